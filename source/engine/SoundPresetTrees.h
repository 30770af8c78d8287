#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <span>

/**
    The stored form of the engine's patches: the "SoundPreset" tree of one part with its
    "SynthPatch", "KitPatch" or "MixPatch" child, whose "Compatibility" child names the engine
    version the patch needs (this engine is 1.12). Numbers are read as the decimal at the start of
    their text (any stray text after it ignored) and written as decimal text.
*/
namespace SoundPresetTrees
{
    inline const juce::Identifier soundPresetType { "SoundPreset" };
    inline const juce::Identifier synthPatchType { "SynthPatch" };
    inline const juce::Identifier kitPatchType { "KitPatch" };
    inline const juce::Identifier mixPatchType { "MixPatch" };
    inline const juce::Identifier compatibilityType { "Compatibility" };
    inline const juce::Identifier audioEngineMajorId { "audioEngineMajor" };
    inline const juce::Identifier audioEngineMinorId { "audioEngineMinor" };
    inline const juce::Identifier samplePlaybackId { "samplePlayback" };
    inline const juce::Identifier numDrumsId { "numDrums" };
    inline const juce::Identifier numCymbalsId { "numCymbals" };
    inline const juce::Identifier numShakersId { "numShakers" };
    inline const juce::Identifier numSampleDrumsId { "numSampleDrums" };
    inline const juce::Identifier indexId { "index" };
    inline const juce::Identifier noteId { "note" };
    inline const juce::Identifier midiNoteId { "midiNote" };
    inline const juce::Identifier priorityId { "priority" };
    inline const juce::Identifier nameId { "name" };

    constexpr int engineMajor = 1;
    constexpr int engineMinor = 12;

    /** The property as its number (0 when missing or without digits). */
    int readNumber (const juce::ValueTree& tree, const juce::Identifier& property);

    /** The property's number stored as its low 8 bits, or 0 when the tree lacks it. */
    void readByteProperty (const juce::ValueTree& tree, const juce::Identifier& property, uint8_t& byte);

    /** False for a patch that needs a newer engine, or a kit with more instruments than ours. A
        patch without "Compatibility" reads as version 0.0 and is accepted. */
    bool isPatchCompatible (const juce::ValueTree& patch);

    /** Reads a "MixPatch" over the default mix into a copy, and only on success into bytes: a value
        outside its row's range fails and leaves bytes as they were. An old mix (version 1.0, no
        "Compatibility" counts as 1.0) whose delay and reverb levels are both 0 gets 100 and 149. */
    bool readMixPatch (std::array<uint8_t, 52>& bytes, const juce::ValueTree& mixPatch);

    /** A "MixPatch" with one property per parameter; signed rows (pans) written signed. */
    juce::ValueTree createMixPatchTree (std::span<const uint8_t, 52> bytes);

    /** Reads a "SynthPatch" over the bytes: each parameter the tree has; a missing one keeps its
        byte. */
    void readSynthPatch (std::span<uint8_t, 128> bytes, const juce::ValueTree& synthPatch);

    /** A "SynthPatch" with one property per parameter, as unsigned bytes. */
    juce::ValueTree createSynthPatchTree (std::span<const uint8_t, 128> bytes);

    /** The engine minor version a synth patch needs: 8 with an envelope routing or a resonance
        envelope, 4 for synth modes 1 to 5, 3 for LFO mode 1, else 0. */
    int synthPatchMinor (std::span<const uint8_t, 128> bytes);

    /** Reads a "KitPatch" over a kit record: every instrument's default MIDI note and priority
        255 first, then each DrumPatch, CymbalPatch, ShakerPatch and SampleDrumPatch child by its
        index (with its note, MIDI note and priority); the priorities the tree does not give rank
        after those it gives, and all are then ranked 0..24. Returns the children skipped for an
        index out of range, as "<type> with index <index>". */
    juce::StringArray readKitPatch (std::span<uint8_t> kitRecord, const juce::ValueTree& kitPatch);

    /** A "KitPatch" of a kit record, one child per instrument (index, sound and mix parameters,
        note, MIDI note, priority); of the sample drums only the first sampleDrums. */
    juce::ValueTree createKitPatchTree (std::span<const uint8_t> kitRecord, int sampleDrums);

    /** Replaces the 25 kit priorities by their ranks 0..24, ordered by (value, instrument). */
    void renumberPriorities (std::span<uint8_t> kitRecord);

    /** The range test of a whole kit record: every block's bytes, each note below 128 (synth
        drums and MIDI notes). */
    bool isKitRecordValid (std::span<const uint8_t> kitRecord);
}
