#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <vector>

/**
    The device's 177-byte record of one modifier, in memory: a 49-byte header and a 128-byte
    parameter block. Little-endian; no header, version or checksum. Source i is metric source i
    (0 to 3), output i metric output i (0 to 1).

    byte  0        type (signed): 2 Chord, 3 MIDI File Processor, else none
          1, 2     chain index, priority index
          3-6      source types (signed): 0 ends the sources, 1 MPE Z, 9 MPE Y, 17 MPE X,
                   43 to 46 the output of a modifier (sub-index 0 to 3)
          7-10     source lengths        11-14  source strides
          15-18    one byte per source, carried unchanged (signed)
          19-26    per source the chain, then the priority, of the modifier it reads
          27       events-in source (signed): 1 default note source, 9 secondary, 11 a modifier
          28-30    events-in length, chain, priority
          31-38    source gains (signed words, 1024 = 1.0)
          39-40    output lengths (0 ends the outputs)   41-42 output strides   43-44 output curves
          45       carried unchanged     46  events-out curve     47-48  events-in gain (1024 = 1.0)
          49-176   parameter block, carried unchanged; a Chord keeps its major chords at 50-81 and
                   its minor chords at 82-113, eight chords of four signed semitone offsets each.
    The reader and the writer walk one table of these fields (ModifierRecord.cpp), checked at
    compile time to hold each byte once.
*/
struct ModifierRecord
{
    static constexpr size_t size = 177;
    static constexpr size_t parameterBlockSize = 128;
    static constexpr int maxSources = 4;
    static constexpr int maxOutputs = 2;
    static constexpr int unityGain = 1024;

    /** The source code of a modifier's output where another record reads it (a modifier's
        source type, a seeker's source byte): 43 to 46 for sub-index 0 to 3, the modifier named by
        the chain and priority beside the code. */
    static constexpr int outputSourceCode = 43;
    static constexpr int numOutputSourceCodes = 4;
    static constexpr bool isOutputSourceCode (int code) noexcept
    {
        return code >= outputSourceCode && code < outputSourceCode + numOutputSourceCodes;
    }
    /** The sub-index of an output source code; 0 for any other code. */
    static constexpr int outputSubIndex (int code) noexcept  { return isOutputSourceCode (code) ? code - outputSourceCode : 0; }

    using ChordList = std::array<std::array<int, 4>, 8>;

    int32_t type = 0;
    uint8_t chainIndex = 0;
    uint8_t prioIndex = 0;
    std::array<int32_t, maxSources> sourceType {};
    std::array<uint8_t, maxSources> sourceLength {};
    std::array<uint8_t, maxSources> sourceStride {};
    std::array<int32_t, maxSources> sourceAux {};
    std::array<uint8_t, maxSources> sourceChain {};
    std::array<uint8_t, maxSources> sourcePriority {};
    int32_t eventsInSource = 0;
    uint8_t eventsInLength = 0;
    uint8_t eventsInChain = 0;
    uint8_t eventsInPriority = 0;
    std::array<int16_t, maxSources> sourceGain { unityGain, unityGain, unityGain, unityGain };
    std::array<uint8_t, maxOutputs> outLength {};
    std::array<uint8_t, maxOutputs> outStride {};
    std::array<uint8_t, maxOutputs> outCurve {};
    uint8_t auxByte45 = 0;
    uint8_t eventsOutCurve = 0;
    int16_t eventsInGain = unityGain;
    std::array<uint8_t, parameterBlockSize> params {};

    /** Decodes the text and reads it; a text that decodes to fewer than 177 bytes reads as if the
        missing bytes were 0, and bytes beyond the 177th are ignored. */
    static ModifierRecord fromBase64 (const juce::String& text);
    /** The 177 bytes as base64 (236 characters). */
    juce::String toBase64() const;

    int getChain() const noexcept       { return chainIndex; }
    int getPriority() const noexcept    { return prioIndex; }
    int typeIndex() const noexcept;                 // 2 gives 1, 3 gives 2, else 0

    int eventsInSourceIndex() const noexcept;       // 1 gives 0, 9 gives 1, 11 gives 2, else 0
    int getEventsInChain() const noexcept       { return eventsInChain; }
    int getEventsInPriority() const noexcept    { return eventsInPriority; }
    float getEventsInGain() const noexcept      { return static_cast<float> (eventsInGain) / unityGain; }
    int getEventsOutCurve() const noexcept      { return eventsOutCurve; }

    /** The leading sources whose type is not 0. */
    int numSources() const noexcept;
    /** The leading outputs whose length is not 0. */
    int numOutputs() const noexcept;

    // Sources and outputs out of range read 0 and are not written.
    int sourceTypeIndex (int i) const noexcept;     // 17 gives 0, 9 gives 1, 1 gives 2, 43 to 46 give 3, else 4
    int modifierSubIndex (int i) const noexcept;    // 44 gives 1, 45 gives 2, 46 gives 3, else 0
    int getSourceChain (int i) const noexcept;
    int getSourcePriority (int i) const noexcept;
    int getSourceLength (int i) const noexcept;
    int getSourceStride (int i) const noexcept;
    float getSourceGain (int i) const noexcept;
    int getOutputLength (int i) const noexcept;
    int getOutputStride (int i) const noexcept;
    int getOutputCurve (int i) const noexcept;

    /** Index 0 stores MPE X (17), 1 MPE Y (9), 2 MPE Z (1), each with length 8; any other index
        changes nothing. */
    void setSourceType (int i, int index) noexcept;
    /** Reads the output of the modifier at chain and priority (type 43). */
    void setSourceModifier (int i, int chain, int priority) noexcept;
    void setSourceLength (int i, int length) noexcept;
    void setSourceStride (int i, int stride) noexcept;
    /** Stores gain x 1024, rounded to nearest and held to the word's range. */
    void setSourceGain (int i, float gain) noexcept;
    void setOutputLength (int i, int length) noexcept;
    void setOutputStride (int i, int stride) noexcept;
    void setOutputCurve (int i, int curve) noexcept;

    /** Major and minor chords from the parameter block, as semitone offsets. */
    ChordList majorChords() const noexcept;
    ChordList minorChords() const noexcept;

    /** Fills the next source slot from a "MetricSource" tree: type "MPE X", "MPE Y", "MPE Z" or
        "Modifier c p [s]" (any other text leaves the type), length and stride other than
        "Default" as numbers, gain x 1024. Returns false, writing nothing, when slot is beyond the
        sources. */
    bool setSourceFromMetricSource (int slot, const juce::ValueTree& metricSource);
    /** Fills an output slot from a "MetricOut" tree: length and stride other than "Default" as
        numbers, curve "Linear" as 0 and a number as itself. */
    bool setOutputFromMetricOut (int slot, const juce::ValueTree& metricOut);
};

/** Fills the record from up to numBytes bytes; missing bytes count as 0. */
void modifierRecordRead (const uint8_t* bytes, size_t numBytes, ModifierRecord& record);

/** Sizes the buffer to exactly 177 bytes, zero-fills it and writes the record. */
void modifierRecordWrite (const ModifierRecord& record, std::vector<uint8_t>& buffer);

/** 1 and 2 stay as they are; every other modifier type counts as 0. */
int normaliseModifierType (int type) noexcept;
