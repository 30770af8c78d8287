#include "content/SeekerRecord.h"

#include "content/Base64Text.h"
#include "content/RecordBytes.h"

void seekerRecordRead (const uint8_t* data, size_t numBytes, SeekerRecord& record)
{
    const RecordBytes bytes (data, numBytes, SeekerRecord::size);

    record.kind = bytes.s8 (0);

    if (record.kind == 0 || record.kind == 1)
        record.source = bytes.s8 (1);

    record.sourceChain = bytes.u8 (2);
    record.sourcePriority = bytes.u8 (3);
    record.inputLength = bytes.u8 (4);
    record.auxByte5 = bytes.u8 (5);

    if (record.kind == 0)
    {
        record.value = bytes.u8 (6);
    }
    else if (record.kind == 1)
    {
        record.value = bytes.u8 (6);
        record.maxRate = bytes.s16 (7);
        record.triggerRule = bytes.s8 (9);
        record.triggerSource = bytes.s8 (10);

        for (size_t i = 0; i < record.controllerFlags.size(); ++i)
            record.controllerFlags[i] = bytes.flag (11 + i);

        record.auxWord14 = bytes.s16 (14);
    }

    for (size_t i = 0; i < record.words.size(); ++i)
        record.words[i] = bytes.s16 (16 + 2 * i);

    record.auxFlag26 = bytes.flag (26);
    record.auxByte27 = bytes.s8 (27);
}

void seekerRecordWrite (const SeekerRecord& record, std::vector<uint8_t>& buffer)
{
    buffer.assign (SeekerRecord::size, 0);

    RecordWriter::u8 (buffer, 0, record.kind);

    if (record.kind == 0 || record.kind == 1)
        RecordWriter::u8 (buffer, 1, record.source);

    RecordWriter::u8 (buffer, 2, record.sourceChain);
    RecordWriter::u8 (buffer, 3, record.sourcePriority);
    RecordWriter::u8 (buffer, 4, record.inputLength);
    RecordWriter::u8 (buffer, 5, record.auxByte5);

    if (record.kind == 0)
    {
        RecordWriter::u8 (buffer, 6, record.value);
    }
    else if (record.kind == 1)
    {
        RecordWriter::u8 (buffer, 6, record.value);
        RecordWriter::s16 (buffer, 7, record.maxRate);
        RecordWriter::u8 (buffer, 9, record.triggerRule);
        RecordWriter::u8 (buffer, 10, record.triggerSource);

        for (size_t i = 0; i < record.controllerFlags.size(); ++i)
            RecordWriter::u8 (buffer, 11 + i, record.controllerFlags[i] ? 1 : 0);

        RecordWriter::s16 (buffer, 14, record.auxWord14);
    }

    for (size_t i = 0; i < record.words.size(); ++i)
        RecordWriter::s16 (buffer, 16 + 2 * i, record.words[i]);

    RecordWriter::u8 (buffer, 26, record.auxFlag26 ? 1 : 0);
    RecordWriter::u8 (buffer, 27, record.auxByte27);
}

SeekerRecord SeekerRecord::fromBase64 (const juce::String& text)
{
    const auto bytes = Base64Text::decode (text);
    SeekerRecord record;
    seekerRecordRead (bytes.data(), bytes.size(), record);
    return record;
}

juce::String SeekerRecord::toBase64() const
{
    std::vector<uint8_t> buffer;
    seekerRecordWrite (*this, buffer);
    return Base64Text::encode (buffer);
}

int SeekerRecord::controllerIndex() const noexcept
{
    switch (value)
    {
        case 129: return 0;
        case 128: return 1;
        default:  return 2;
    }
}

int SeekerRecord::triggerRuleIndex() const noexcept
{
    switch (triggerRule)
    {
        case 3:  return 0;
        case 1:  return 1;
        default: return 2;
    }
}

int SeekerRecord::triggerSourceIndex() const noexcept
{
    switch (triggerSource)
    {
        case 9:  return 1;
        case 10: return 3;
        default: return 0;
    }
}

int SeekerRecord::metricSensorIndex() const noexcept
{
    switch (source)
    {
        case 35: case 38: case 40: case 41: return 0;
        case 1:  case 9:  case 25:          return 1;
        default:                            return 2;
    }
}

int SeekerRecord::noteSourceIndex() const noexcept
{
    switch (source)
    {
        case 9:  return 1;
        case 11: return 2;
        case 10: return 4;
        default: return 0;
    }
}

int SeekerRecord::metricSelectionCode() const noexcept
{
    switch (source)
    {
        case 25: case 40:                   return 0;
        case 9:  case 38:                   return 1;
        case 43: case 44: case 45: case 46: return 3;
        case 41:                            return 4;
        case 42:                            return 9;
        case 33:                            return 10;
        default:                            return 2;
    }
}

int SeekerRecord::modifierSubIndex() const noexcept
{
    switch (source)
    {
        case 44: return 1;
        case 45: return 2;
        case 46: return 3;
        default: return 0;
    }
}
