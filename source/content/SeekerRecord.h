#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/**
    The device's 28-byte record of one seeker, in memory. Little-endian; no header, version or
    checksum. Kind 0 is a note seeker, kind 1 a controller seeker.

    byte  0      kind (signed)
          1      source code (signed; kinds 0 and 1 only): a note seeker's event source, a
                 controller seeker's sensor metric
          2, 3   chain and priority of a modifier source
          4      input length (8 shows as "Default")
          5      carried unchanged
          6      kind 0: note offset; kind 1: controller (128 pitch bend, 129 aftertouch, else a CC)
          7-8    kind 1: maximum rate
          9      kind 1: trigger rule (3 Source, 1 Any, else Always)
          10     kind 1: trigger source (1 default note source, 9 secondary, 10 shake)
          11-13  kind 1: three flags, carried (any non-zero byte reads as 1)
          14-15  kind 1: a word carried unchanged
          16-17  a word carried unchanged
          18-21  input minimum and maximum, times 32767
          22-25  output minimum and maximum (MIDI values; 14-bit for pitch bend)
          26     a flag, carried
          27     a byte carried unchanged (signed)
    Bytes 6 to 15 belong to the kinds as listed; other kinds carry neither them nor byte 1, which are
    then neither read nor written (left 0). The reader and the writer walk one table of these
    fields (SeekerRecord.cpp), checked at compile time to hold each byte once.
*/
struct SeekerRecord
{
    static constexpr size_t size = 28;

    int32_t kind = 0;
    int32_t source = 0;
    uint8_t sourceChain = 0;
    uint8_t sourcePriority = 0;
    uint8_t inputLength = 0;
    uint8_t auxByte5 = 0;
    uint8_t value = 0;                       // note offset or controller
    int16_t maxRate = 0;
    int32_t triggerRule = 0;
    int32_t triggerSource = 0;
    std::array<bool, 3> controllerFlags {};
    int16_t auxWord14 = 0;
    std::array<int16_t, 5> words {};         // auxiliary word, input min, input max, output min, output max
    bool auxFlag26 = false;
    int32_t auxByte27 = 0;

    /** Decodes the text and reads it; a text that decodes to fewer than 28 bytes reads as if the
        missing bytes were 0, and bytes beyond the 28th are ignored. */
    static SeekerRecord fromBase64 (const juce::String& text);
    /** The 28 bytes as base64 (40 characters). */
    juce::String toBase64() const;

    bool isController() const noexcept      { return kind != 0; }
    int controllerIndex() const noexcept;       // 129 gives 0, 128 gives 1, else 2
    int triggerRuleIndex() const noexcept;      // 3 gives 0, 1 gives 1, else 2
    int triggerSourceIndex() const noexcept;    // 1 gives 0, 9 gives 1, 10 gives 3, else 0
    int metricSensorIndex() const noexcept;     // 35, 38, 40, 41 give 0 (motion); 1, 9, 25 give 1 (note); else 2
    int noteSourceIndex() const noexcept;       // 1 gives 0, 9 gives 1, 11 gives 2, 10 gives 4, else 0
    int metricSelectionCode() const noexcept;   // 0 MPE X, 1 MPE Y, 2 MPE Z, 3 modifier, 4 shake, 9 slide, 10 roll
    int modifierSubIndex() const noexcept;      // 44 gives 1, 45 gives 2, 46 gives 3, else 0

    int getChain() const noexcept           { return sourceChain; }
    int getPriority() const noexcept        { return sourcePriority; }
    int getInputLength() const noexcept     { return inputLength; }
    int getValue() const noexcept           { return value; }
    int getMaxRate() const noexcept         { return static_cast<uint16_t> (maxRate); }
    int getInputMinimum() const noexcept    { return words[1]; }
    int getInputMaximum() const noexcept    { return words[2]; }
    int getOutputMinimum() const noexcept   { return words[3]; }
    int getOutputMaximum() const noexcept   { return words[4]; }
};

/** Fills the record from up to numBytes bytes; missing bytes count as 0. */
void seekerRecordRead (const uint8_t* bytes, size_t numBytes, SeekerRecord& record);

/** Sizes the buffer to exactly 28 bytes, zero-fills it and writes the record. */
void seekerRecordWrite (const SeekerRecord& record, std::vector<uint8_t>& buffer);
