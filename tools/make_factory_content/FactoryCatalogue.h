#pragma once

#include "device/KiruMode.h"

#include <array>
#include <span>

/**
    What the factory content bundle holds, written down once: its cover pictures, its sampled
    instruments, its presets and its songs, each with the fixed uuid it carries in every build.

    Everything here is data a reader can check by eye: a preset is a table of engine parameters
    by their ids (the rows of EngineParameterTables.cpp), a song's loop is a line of notes per
    sixteenth. The builder turns them into files with the program's own classes.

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

    //==============================================================================================
    /** Every picture is a drawing of its own (FactoryPictures draws one per value). */
    enum class Drawing
    {
        waveform, faders, waves, embers, sunrise, stainedGlass, nightRoad, circuit, dunes, bloom,
        abstract, button, darts, marble, moon, peppermint, persimmon, tea, tennis, wood,
        drumhead, room, shockwave, vinyl, speaker, bassStrings, jaws, keys, clouds, pulses, bells,
        pipes, gem, starburst, wind, fan, flute
    };

    /** A picture drawn by the build in three colours of its own. */
    struct Cover
    {
        const char* name;
        const char* uuid;
        Drawing drawing;
        juce::uint32 backgroundArgb, mainArgb, accentArgb;
    };

    //==============================================================================================
    /** How the tones of a sampled instrument are made (FactorySounds): a sum of harmonic partials,
        optionally shared among several players that sway in pitch each at its own rate (an
        ensemble), with a breath of noise, vibrato and tremolo; the sustained part is exactly
        periodic over the instrument's loop. */
    struct Timbre
    {
        std::span<const float> partials;    // amplitude of harmonic 1, 2, 3, ... (relative)
        float rolloffAboveHz;               // partials above this frequency fall by 12 dB an octave
        float attackSeconds;                // rise from silence to the sustained level
        float chiff;                        // a short burst of noise at the start, 0..1
        float breath;                       // steady noise beside the tone, 0..1 of its level
        float breathCentre;                 // where the breath sits, in multiples of the pitch
        float vibratoCents;                 // depth of the vibrato
        float tremolo;                      // depth of the level's wobble, 0..1
        int vibratoCycles;                  // vibrato and tremolo cycles in one loop
        int voices;                         // players taking the partials in turn, each swaying three cycles faster
        int loopSeconds;                    // length of the sustain loop
    };

    /** One zone of a sampled instrument: a tone at its own pitch, serving the notes from
        lowestNote up to the next zone's. */
    struct Zone
    {
        const char* name;
        const char* uuid;
        int frequencyHz;        // whole hertz, so that a loop of whole seconds holds whole cycles
        int lowestNote;         // the first zone serves every note below too
    };

    /** A sampled instrument: its zones, one range each, in a subfolder of the pool. */
    struct Instrument
    {
        const char* name;
        const char* subdirectory;
        Timbre timbre;
        std::span<const Zone> zones;
    };

    //==============================================================================================
    /** One row of a preset's table: a parameter of the engine's SynthPatch table by its id. */
    struct Parameter
    {
        const char* id;
        int value;
    };

    /** The instruments of a kit, by what they play. */
    enum class KitVoice { kick, snare, clap, lowTom, highTom, hat, crash, ride, shaker };

    /** One row of a kit's table: a parameter of the voice's sound or mix table by its id, or
        "note" (the pitch of a synthesised drum). */
    struct KitParameter
    {
        KitVoice voice;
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
        std::span<const Parameter> synth;   // over synthBase() (sampleBase() when sampled)
        std::span<const KitParameter> kit;  // over the engine's default kit
        const char* instrument;             // the sampled instrument's name; null for a synthesised sound
    };

    //==============================================================================================
    /** One voice of a drum loop: a step per sixteenth, "x" a hit, "X" an accent, "o" a soft hit,
        "." none; a line shorter than the loop repeats. */
    struct DrumLine
    {
        KitVoice voice;
        const char* steps;
    };

    /** A song: its parts' presets, tempo and key, and one loop per part. A melodic loop is a line
        of sixteenths, bars separated by "|": a note ("A2", "F#3"), a chord ("A3+C4+E4"), "-" holds
        what sounds, "." is silence; "!" after a note accents it, "?" softens it. */
    struct Song
    {
        const char* name;
        const char* uuid;
        const char* description;
        const char* tags;
        const char* coverName;
        float tempo;
        const char* key;                        // the song's key note, "A" or "Bb"
        bool minor;
        int bars;                               // every loop's length
        std::array<const char*, 4> presets;     // preset names for Drums, Bass, Chords and Lead
        std::array<int, 4> volumes;
        std::span<const DrumLine> drums;
        const char* bass;
        const char* chords;
        const char* lead;
    };

    //==============================================================================================
    std::span<const Cover> covers();
    /** The stock images besides the default cover, named "StockArt" + a word. */
    std::span<const Cover> stockArt();
    std::span<const Instrument> instruments();
    std::span<const Preset> presets();
    std::span<const Song> songs();

    /** The song that "Pelund.defaultsong" holds: no loops, the default presets. */
    const Song& defaultSong();

    /** What every synthesised preset starts from: one plain sawtooth through an open filter. */
    std::span<const Parameter> synthBase();
    /** What every sampled preset starts from: the sample through an open filter, held. */
    std::span<const Parameter> sampleBase();

    /** The MIDI note that plays the voice in every factory kit. */
    int kitNote (KitVoice voice);

    /** The instrument of that name; null when there is none. */
    const Instrument* findInstrument (const juce::String& name);
    /** The cover of that name; null when there is none. */
    const Cover* findCover (const juce::String& name);
    /** The preset of that mode and name; null when there is none. */
    const Preset* findPreset (KiruMode::ModeId mode, const juce::String& name);

    /** The folder of a mode's presets: "Drum", "Bass", "Chord" or "Lead". */
    juce::String modeFolderName (KiruMode::ModeId mode);
}
