/*
 * Matches a GET reply's group and id to a row that says how its data reads and where the value
 * goes, and decodes the data that has no fixed width. findRow comes first, since its row holds the
 * Value that widthOf turns into a byte count. Reply::text and Reply::numbers then read the two
 * kinds for which that count is 0. The table is constant and the functions keep no state, so one
 * call does not affect another.
 */
#include "device/commands/Kiru_ParseFuncs.h"

#include "device/commands/KiruCommandTables.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Kiru_ParseFuncs
{
    namespace
    {
        namespace g = KiruCommandTables::group;
        namespace i = KiruCommandTables::id;

        // Rows are searched from the top and the first match wins, so id ranges within one group
        // must not overlap. A range row names one target for several ids: 25 to 28 all give
        // presetName, and the id itself has to tell them apart.
        constexpr ReplyRow replyRows[] {
            { g::system,      i::systemMode,              i::systemMode,              Value::byte,       Target::activeMode },
            { g::system,      i::systemReloadSynthPart,   i::systemReloadSynthPart,   Value::flag,       Target::reloadSynthPart },
            { g::system,      i::systemSeekerVersion,     i::systemSeekerVersion,     Value::byte,       Target::seekerVersion },
            { g::system,      i::systemModifierVersion,   i::systemModifierVersion,   Value::byte,       Target::modifierVersion },
            { g::system,      i::systemAutoPowerDown,     i::systemAutoPowerDown,     Value::flag,       Target::autoPowerDown },
            { g::system,      i::systemUsbMode,           i::systemUsbMode,           Value::flag,       Target::usbMode },

            { g::audioEngine, 0x5000,                     0x5019,                     Value::byte,       Target::mixer },

            { g::state,       i::stateAmpVolume,          i::stateAmpVolume,          Value::uint32LE,   Target::ampVolume },
            { g::state,       8,                          11,                         Value::tuning,     Target::tuning },
            { g::state,       i::stateSpeakerEnable,      i::stateSpeakerEnable,      Value::flag,       Target::speakerEnable },
            { g::state,       i::stateMidiMode,           i::stateMidiMode,           Value::byte,       Target::midiMode },
            { g::state,       i::statePitchBendRange,     i::statePitchBendRange,     Value::byte,       Target::pitchBendRange },
            { g::state,       i::stateBattery,            i::stateBattery,            Value::byte,       Target::battery },
            { g::state,       i::stateRootNote,           i::stateRootNote,           Value::signedByte, Target::rootNote },
            { g::state,       i::stateScale,              i::stateScale,              Value::signedByte, Target::scale },
            { g::state,       i::stateLooperCrcs,         i::stateLooperCrcs,         Value::crcList,    Target::looperCrcs },
            { g::state,       i::stateSongName,           i::stateSongName,           Value::text,       Target::songName },
            { g::state,       i::statePresetCrcs,         i::statePresetCrcs,         Value::crcList,    Target::presetCrcs },
            { g::state,       25,                         28,                         Value::text,       Target::presetName },
            { g::state,       i::stateVibration,          i::stateVibration,          Value::flag,       Target::vibration },
            { g::state,       i::stateMetronomeMode,      i::stateMetronomeMode,      Value::byte,       Target::metronomeMode },
            { g::state,       i::statePresetDirCounter,   i::statePresetDirCounter,   Value::uint32LE,   Target::presetDirCounter },
            { g::state,       i::stateSongDirCounter,     i::stateSongDirCounter,     Value::uint32LE,   Target::songDirCounter },
            { g::state,       i::stateSamplePoolDirCounter, i::stateSamplePoolDirCounter, Value::uint32LE, Target::samplePoolDirCounter },

            { g::looper,      i::looperTransportState,    i::looperTransportState,    Value::byte,       Target::transportState },
            { g::looper,      3,                          6,                          Value::byte,       Target::quantize },
            { g::looper,      i::looperTempo,             i::looperTempo,             Value::uint16BE,   Target::tempo },
            { g::looper,      i::looperAnyEvents,         i::looperAnyEvents,         Value::flag,       Target::anyEvents },

            { g::file,        i::fileGetCrc,              i::fileGetCrc,              Value::uint16BE,   Target::fileCrc },
        };
    }

    // The pointer goes into the constant table, so it stays valid for the whole run and the caller
    // must not free it.
    const ReplyRow* findRow (std::uint8_t group, std::uint16_t id)
    {
        // Both ends of a range count: in the audio engine group 0x5019 still finds the mixer row,
        // while 0x501A matches none and ends in nullptr.
        for (const auto& row : replyRows)
            if (row.group == group && id >= row.firstId && id <= row.lastId)
                return &row;

        return nullptr;
    }

    // An empty text and a failed one differ: data that starts with a zero byte, or has no bytes,
    // gives an empty string, and nullopt is kept for bytes that fail the checks below.
    std::optional<juce::String> Reply::text() const
    {
        // Without a zero byte the search stops at data + size, so a text that fills its field
        // needs no terminator. The bytes 'A', 'B', 0, 'C' give numBytes 2.
        const auto* end = std::find (data, data + size, (std::uint8_t) 0);
        const auto numBytes = (int) (end - data);

        const auto* bytes = reinterpret_cast<const char*> (data);

        // Checked before decoding, because fromUTF8 expects valid input.
        if (! juce::CharPointer_UTF8::isValidString (bytes, numBytes))
            return std::nullopt;

        // JUCE's check passes characters written longer than they need (an overlong NUL among
        // them, which would end the text inside the string); only text that reads back as the
        // same bytes is UTF-8.
        const auto decoded = juce::String::fromUTF8 (bytes, numBytes);

        // The lengths are compared first, so memcmp runs only when both sides hold numBytes bytes.
        if (decoded.getNumBytesAsUTF8() != (size_t) numBytes || std::memcmp (decoded.toRawUTF8(), bytes, (size_t) numBytes) != 0)
            return std::nullopt;

        // Trimmed only after the comparison, as removing spaces earlier would change the length
        // and reject good text.
        return decoded.trim();
    }

    // Unlike text(), a zero byte does not end the list: the bytes 0, 12, 255 give "0, 12, 255". No
    // data gives an empty string.
    juce::String Reply::numbers() const
    {
        juce::StringArray list;

        for (std::size_t i = 0; i < size; ++i)
            list.add (juce::String ((int) data[i]));

        return list.joinIntoString (", ");
    }

    // A 0 here means that the length is open, not that the value has no data, so a caller must
    // handle it apart from the fixed widths.
    std::size_t widthOf (Value value)
    {
        switch (value)
        {
            case Value::byte:
            case Value::flag:
            case Value::signedByte:     return 1;
            case Value::uint16BE:       return 2;
            case Value::uint32LE:       return 4;
            // Four checksums of 4 bytes each, which Reply::u32 can read at offsets 0, 4, 8 and 12.
            case Value::crcList:        return 16;
            case Value::text:
            case Value::tuning:         return 0;
        }

        // Reached only by a number cast to Value that matches no enumerator.
        return 0;
    }
}
