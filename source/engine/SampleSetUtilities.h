#pragma once

#include "engine/dsp/SampleSet.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

/**
    The vocabulary of the stored sample set and its conversions to and from the engine record.

    Tree "SampleSet": name, noteThresholds ("55,79,91": the highest note of every range but the
    last), velocityThresholds (one bracket group per range, "[32,80][32,80][]"), sampleMap (one
    bracket group of slots per range, "[0,1,2][3,4,5]"), localDirectory; children "SampledSound"
    (sampleIndex, name, fileName, pool, subdirectory, pitch, loopStart, loopEnd), each with an
    optional "SampleFileImport" child (filePath, startIndex, endIndex, importGain, pitch,
    sampleRate).

    The three lists parse in the order notes, velocities, map: the velocity parser pads the layer
    counts up to the number of ranges the notes gave. The writers tell every listener but the one
    excluded, so a manager does not parse what it has just written. No state besides the names.
*/
class SampleSetUtilities
{
public:
    virtual ~SampleSetUtilities() = default;

    static inline const juce::Identifier sampleSetType { "SampleSet" };
    static inline const juce::Identifier sampledSoundType { "SampledSound" };
    static inline const juce::Identifier nameId { "name" };
    static inline const juce::Identifier noteThresholdsId { "noteThresholds" };
    static inline const juce::Identifier velocityThresholdsId { "velocityThresholds" };
    static inline const juce::Identifier sampleMapId { "sampleMap" };
    static inline const juce::Identifier localDirectoryId { "localDirectory" };
    static inline const juce::Identifier sampleIndexId { "sampleIndex" };
    static inline const juce::Identifier pitchId { "pitch" };
    static inline const juce::Identifier loopStartId { "loopStart" };
    static inline const juce::Identifier loopEndId { "loopEnd" };
    static inline const juce::Identifier fileNameId { "fileName" };
    static inline const juce::Identifier poolId { "pool" };
    static inline const juce::Identifier subdirectoryId { "subdirectory" };
    static inline const juce::Identifier sampleFileImportType { "SampleFileImport" };
    static inline const juce::Identifier filePathId { "filePath" };
    static inline const juce::Identifier sampleRateId { "sampleRate" };
    static inline const juce::Identifier startIndexId { "startIndex" };
    static inline const juce::Identifier endIndexId { "endIndex" };
    static inline const juce::Identifier importGainId { "importGain" };
    static inline const juce::Identifier automateOperationType { "automateOperation" };
    static inline const juce::Identifier autoFillRangesId { "autoFillRanges" };
    static inline const juce::Identifier normalizeRangeId { "normalizeRange" };
    static inline const juce::String userPoolName { "User" };

    /** The tree's sampleIndex as an integer; absent: 0. */
    static int getSampleIndex (const juce::ValueTree& tree);

    /** The first SampledSound child with this sample index, or an invalid tree. */
    static juce::ValueTree findSampledSound (const juce::ValueTree& sampleSet, int slot);

    static void parseNoteThresholds (stSampleSet& record, const juce::ValueTree& sampleSet);
    static void parseVelocityThresholds (stSampleSet& record, const juce::ValueTree& sampleSet);
    static void parseSampleMap (stSampleSet& record, const juce::ValueTree& sampleSet);

    static void writeNoteThresholds (juce::ValueTree& sampleSet, const stSampleSet& record, juce::ValueTree::Listener* excluded);
    static void writeVelocityThresholds (juce::ValueTree& sampleSet, const stSampleSet& record, juce::ValueTree::Listener* excluded);
    static void writeSampleMap (juce::ValueTree& sampleSet, const stSampleSet& record, juce::ValueTree::Listener* excluded);

    /** Some SampledSound has no pool property, or this pool. */
    static bool usesLocalOrPool (const juce::ValueTree& sampleSet, const juce::String& pool);

    /** Some SampledSound has no pool property (one with no properties at all counts). */
    static bool hasLocalSamples (const juce::ValueTree& sampleSet);

    /** Empty name and note thresholds, velocityThresholds "[]", sampleMap "[]": one range, one
        layer, slot 0. */
    static juce::ValueTree createDefaultSampleSet();
};

/** Comma-separated decimal values, low 8 bits each, into dest (at most max); a 0 is not kept.
    Returns the count kept. */
int parseByteList (juce::StringRef text, uint8_t* dest, int max);

/** The same for up to 4 values with their low 16 bits; a 0 is kept. */
int parseShortList (juce::StringRef text, uint16_t* dest);

/** The values as unsigned decimals joined by ","; a count of 0 or less gives "". */
juce::String joinByteList (const uint8_t* values, int count);
juce::String joinShortList (const uint16_t* values, int count);

/** The texts between "[" and the next "]", in order, at most 32; reading stops at a "[" that no
    "]" follows. Returns the number of groups. */
int splitBracketGroups (const juce::String& text, juce::String (&groups)[32]);

/** int(ln f x 17.31234 - 35.87632), truncated: the nearest note for f above about 8.2 Hz. A
    frequency that is not finite or not above 0 gives 60. */
int frequencyToNote (float frequency);
