/*
 * Converts a seeker record between base64 text, bytes and fields, and maps its raw codes to small
 * indices. Reading and writing share one table, so a layout change is made in a single place. The
 * index methods only look at fields already read, and each has a fallback for codes it does not
 * list.
 */
#include "content/SeekerRecord.h"

#include "content/Base64Text.h"
#include "content/ModifierRecord.h"
#include "shell/RecordTable.h"

namespace
{
    // Bytes 1 and 6 belong to note and controller seekers, 7 to 15 to controller seekers only.
    bool isNoteOrController (const SeekerRecord& record)    { return record.kind == 0 || record.kind == 1; }
    // Accepts kind 1 only, whereas the member function of the same name accepts any kind but 0. A
    // record of kind 2 passes that one, yet its bytes 6 to 15 are not carried.
    bool isController (const SeekerRecord& record)          { return record.kind == 1; }

    using F = RecordField;
    using S = SeekerRecord;

    // The kind comes first: the rows after it that only some kinds carry read it back.
    constexpr RecordTable<S>::Row seekerRows[] {
        // The words take two bytes each from offset 16, so words[3], the output minimum, sits at
        // 16 + 2 * 3 = 22.
        recordRow<&S::kind>             (F::s8 (0)),
        recordRow<&S::source>           (F::s8 (1),     isNoteOrController),
        recordRow<&S::sourceChain>      (F::u8 (2)),
        recordRow<&S::sourcePriority>   (F::u8 (3)),
        recordRow<&S::inputLength>      (F::u8 (4)),
        recordRow<&S::auxByte5>         (F::u8 (5)),
        recordRow<&S::value>            (F::u8 (6),     isNoteOrController),
        recordRow<&S::maxRate>          (F::s16 (7),    isController),
        recordRow<&S::triggerRule>      (F::s8 (9),     isController),
        recordRow<&S::triggerSource>    (F::s8 (10),    isController),
        recordRow<&S::controllerFlags>  (F::flag (11),  isController),      // 11-13
        recordRow<&S::auxWord14>        (F::s16 (14),   isController),
        recordRow<&S::words>            (F::s16 (16)),                      // 16-25
        recordRow<&S::auxFlag26>        (F::flag (26)),
        recordRow<&S::auxByte27>        (F::s8 (27)),
    };

    constexpr RecordTable<S> seekerTable { seekerRows };
    static_assert (seekerTable.isSound());
}

void seekerRecordRead (const uint8_t* data, size_t numBytes, SeekerRecord& record)
{
    seekerTable.read (data, numBytes, record);
}

void seekerRecordWrite (const SeekerRecord& record, std::vector<uint8_t>& buffer)
{
    seekerTable.write (record, buffer);
}

SeekerRecord SeekerRecord::fromBase64 (const juce::String& text)
{
    const auto bytes = Base64Text::decode (text);
    // A fresh record matters here: fields that the kind does not carry keep their zero defaults.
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

// The codes 128 and 129 can match because value is an unsigned byte; read as signed, they would be
// negative.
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

// An unlisted code such as 5 counts as the default note source. The result 2 is never returned.
int SeekerRecord::triggerSourceIndex() const noexcept
{
    switch (triggerSource)
    {
        case 9:  return 1;
        case 10: return 3;
        default: return 0;
    }
}

// Codes 33 and 42, which metricSelectionCode lists, give 2 here, so SeekerEntry leaves the
// metricSensor property alone for them.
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
    // Modifier outputs are tested first, as one that the switch does not list would otherwise end
    // as 2, MPE Z.
    if (ModifierRecord::isOutputSourceCode (source))
        return 3;

    // Two codes can share a metric and differ in sensor: 25 and 40 both give 0, but
    // metricSensorIndex gives 1 for 25 and 0 for 40.
    switch (source)
    {
        case 25: case 40:   return 0;
        case 9:  case 38:   return 1;
        case 41:            return 4;
        case 42:            return 9;
        case 33:            return 10;
        default:            return 2;
    }
}

// SeekerEntry uses this only with selection code 3, where the number is appended to the modifier's
// text.
int SeekerRecord::modifierSubIndex() const noexcept
{
    return ModifierRecord::outputSubIndex (source);
}
