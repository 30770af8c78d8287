#pragma once

#include "FactoryCatalogue.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>

/**
    Writes the factory content into a folder, file by file, with the program's own classes (the
    preset and song entries save themselves, the engine makes the sound presets, the pool's WAV
    writer writes the samples, the looper records the songs' loops), then packs that folder into
    the bundle: a ZIP archive whose entries are the written files in the order of their paths,
    deflated, each stamped with the same fixed date so that the archive's bytes depend on nothing
    but the content.

    Layout under the folder: "Images/" (covers), "Presets/Drum|Bass|Chord|Lead/" (".veltpreset"),
    "SamplePools/VeltranoBasic/<instrument>/" (".wav"), "Songs/" (".veltsong" and
    "Pelund.defaultsong").
*/
class FactoryContentBuilder
{
public:
    /** Everything is written below contentFolder, which is emptied first. */
    explicit FactoryContentBuilder (juce::File contentFolder);

    /** Writes every file; the first failure ends the run and is returned. */
    juce::Result writeContent();

    /** Packs the written files into the archive (replacing it) and returns the outcome. */
    juce::Result writeBundle (const juce::File& archive) const;

    /** The written files' paths relative to the folder, with "/" separators, in archive order. */
    juce::StringArray getEntryPaths() const;

    /** One line per entry: its size in bytes, one space, its path. */
    juce::String describeEntries() const;

private:
    juce::Result writeCovers();
    juce::Result writeSamples();
    juce::Result writePresets();
    juce::Result writeSongs();

    juce::Result writePreset (const FactoryCatalogue::Preset& preset);
    juce::Result writeSong (const FactoryCatalogue::Song& song, const juce::File& file);
    juce::Result writeFile (const juce::String& relativePath, const void* data, size_t size);
    juce::Result recordSaved (const juce::String& relativePath, const juce::Result& saved);

    /** The "SoundPreset" the engine makes for the preset's part, with its sample set when sampled;
        a failure when a parameter is unknown or out of its range. */
    juce::Result makeSoundPreset (const FactoryCatalogue::Preset& preset, juce::ValueTree& soundPreset) const;
    juce::ValueTree makeSampleSet (const FactoryCatalogue::Preset& preset, const FactoryCatalogue::Instrument& instrument) const;

    /** A song part's loop, recorded from the song's line for that part. */
    static juce::Result makeLoop (const FactoryCatalogue::Song& song, KiruMode::ModeId mode, juce::ValueTree& loopData);

    /** Where each sample's loop lies, by sample uuid, as writeSamples made them. */
    struct LoopPoints
    {
        int start = 0, end = 0;
        float pitch = 0.0f;
    };

    juce::File folder;
    juce::StringArray written;
    std::map<juce::String, LoopPoints> loops;
};

namespace FactoryFileNames
{
    /** name + "_" + uuid + extension, the name made legal for a file name. */
    juce::String itemFile (const juce::String& name, const juce::String& uuid, const juce::String& extension);

    /** The pool file of a sample, named as the program names the samples it writes. */
    juce::String sampleFile (const FactoryCatalogue::Zone& zone);

    /** "Presets/<mode folder>/" + the preset's file name. */
    juce::String presetPath (const FactoryCatalogue::Preset& preset);
}
