#pragma once

#include "device/KiruMode.h"

#include <array>
#include <span>

/**
    What the factory content bundle holds, written down once: its cover pictures, its sampled
    instruments, its presets and its songs, each with the fixed uuid it carries in every build.

    Item names become file names as they are (name, "_", uuid, extension), so they keep to
    letters, digits and single spaces.
*/
namespace FactoryCatalogue
{
    /** The folder every item lies under inside the bundle, relative to its root. */
    inline constexpr const char* presetsFolder = "Presets";
    inline constexpr const char* songsFolder = "Songs";
    inline constexpr const char* imagesFolder = "Images";
    inline constexpr const char* samplePoolsFolder = "SamplePools";
    inline constexpr const char* poolName = "VeltranoBasic";
    inline constexpr const char* defaultSongFileName = "Pelund.defaultsong";
    inline constexpr const char* artist = "Veltrano";

    /** The default cover, whose bytes are the program's embedded default cover. */
    inline constexpr const char* defaultCoverName = "StockArtKiru";
    inline constexpr const char* defaultCoverUuid = "8224e32e548046ebb6842619d5dbaae6";

    /** A picture drawn by the build: rings on a diagonal gradient between two colours. */
    struct Cover
    {
        const char* name;
        const char* uuid;
        juce::uint32 fromArgb, toArgb, ringArgb;
        int ringSpacing;
    };

    /** One sample-pool file: a decaying tone of a few partials. */
    struct Sample
    {
        const char* name;
        const char* uuid;
        float frequency;        // Hz at 48 kHz
        float decaySeconds;     // time to fall to about a third
        float brightness;       // 0: a sine; towards 1: more upper partials
        int frames;
        int lowestNote;         // the range it serves starts here (the first range starts at 0)
    };

    /** A sampled instrument: its samples, one range each, in a subfolder of the pool. */
    struct Instrument
    {
        const char* subdirectory;
        std::span<const Sample> samples;
    };

    /** A parameter byte of a preset's patch (a synth patch, or every synthesised drum of a kit). */
    struct PatchValue
    {
        const char* id;
        int value;
    };

    struct Preset
    {
        KiruMode::ModeId mode;
        const char* name;
        const char* uuid;
        const char* description;
        const char* tags;
        const char* coverName;              // one of the covers (its file is named with its uuid)
        std::span<const PatchValue> patch;
        const Instrument* instrument;       // null for a synthesised sound
    };

    struct Song
    {
        const char* name;
        const char* uuid;
        const char* description;
        const char* tags;
        const char* coverName;
        float tempo;
        std::array<const char*, 4> presets;     // preset names for Drums, Bass, Chords and Lead
        std::array<int, 4> volumes;
    };

    std::span<const Cover> covers();
    /** The stock images besides the default cover, named "StockArt" + a word. */
    std::span<const Cover> stockArt();
    std::span<const Instrument> instruments();
    std::span<const Preset> presets();
    std::span<const Song> songs();

    /** The song that "Pelund.defaultsong" holds. */
    const Song& defaultSong();

    /** The cover of that name; null when there is none. */
    const Cover* findCover (const juce::String& name);
    /** The preset of that mode and name; null when there is none. */
    const Preset* findPreset (KiruMode::ModeId mode, const juce::String& name);

    /** The folder of a mode's presets: "Drum", "Bass", "Chord" or "Lead". */
    juce::String modeFolderName (KiruMode::ModeId mode);
}
