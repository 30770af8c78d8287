/*
 * Supplies default content blocks as base64 text. The curve blocks and the new modifier entry are
 * assembled as bytes and then encoded, while the seeker and modifier records are ready-made text
 * picked by mode. The two patterned blocks are encoded once and kept in function-local statics;
 * the blocks of ones are encoded anew on each call. The functions share no changing state, so they
 * can be called in any order.
 */
#include "content/DefaultContent.h"

#include "content/Base64Text.h"

#include <array>
#include <cstdint>
#include <utility>

namespace
{
    juce::String blockOfOnes (int size)
    {
        // Parentheses select the count-and-value constructor; braces would select the
        // initializer-list one and treat the size as an element.
        return Base64Text::encode (std::vector<uint8_t> (static_cast<size_t> (size), 1));
    }

    // The built-in seeker records, as the device keeps them.
    const char* const noteDefaultSource      = "AAEAAAgAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==";   // note, default note source
    const char* const aftertouchMpeZ         = "AQEAAAgAgRQAAwEBAQEAAAAAAAD/fwAAfwAAAA==";   // channel aftertouch from MPE Z
    const char* const pitchBendMpeX          = "ARkAAAgAgBQAAwEBAQAAIEwdAYD/f9MfLSAAAA==";   // pitch bend from MPE X
    const char* const cc74MpeY               = "AQkAAAgAShQAAwEBAQEAAAAAAYD/fwAAfwAAAA==";   // CC 74 from MPE Y
    const char* const noteSecondarySource    = "AAkAAAEAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==";   // note, secondary note source
    const char* const cc113MotionX           = "ASgAAAEAcSgAAgAAAQEAAAAAAAD/fwAAfwAABA==";   // CC 113 from motion X
    const char* const cc112MotionY           = "ASYAAAEAcBkAAgAAAQEAAAAAAYD/fwAAfwAABA==";   // CC 112 from motion Y
    const char* const cc2Shake               = "ASkAAAEAAjIAAgAAAQEAAAAAAAD/fwAAfwAABA==";   // CC 2 from shake
    const char* const cc1MotionZ             = "ASMAAAEAARQAAgAAAQEAAAAAAAD/fwAAfwAABA==";   // CC 1 from motion Z
    const char* const noteFromModifier       = "AAsAACAAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==";   // note, output of modifier 0 0
    const char* const noteShake              = "AAoAAAEAAAAAAAAAAAAAAAAAAAD/fwAAfwAAAA==";   // note, shake

    const char* const chordModifier =
        "AgAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAAQgAAAAEAAAAAAAAAAABAAEAIAAAAAAABwwQAAcMDwAHDA8ABAcQAAQHDAAD"
        "BwwAAwz8AAQM+wADBwAAAwgAAAQHAAADBwAAAwcAAAQHAAAEBwAAAwcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

    // Keeps the order of the list, which is the device order the callers rely on.
    std::vector<juce::String> texts (std::initializer_list<const char*> records)
    {
        return std::vector<juce::String> (records.begin(), records.end());
    }
}

juce::String defaultBezierCurvesData()
{
    // Built on the first call; later calls return the kept text without encoding again.
    static const juce::String text = []
    {
        constexpr std::array<uint32_t, 8> curve { 0x00000000u, 0x00000000u, 0x4628F471u, 0x4628F471u,
                                                  0x46A8F471u, 0x46A8F471u, 0x46FFFE00u, 0x46FFFE00u };
        std::vector<uint8_t> block;
        block.reserve (DefaultContentSizes::bezierCurvesBlock);

        // Writes 8 curves of 8 words of 4 bytes, 256 in all, lowest byte first whatever the host's
        // byte order: 0x4628F471 becomes 71 F4 28 46.
        for (int c = 0; c < 8; ++c)
            for (auto word : curve)
                for (int shift = 0; shift < 32; shift += 8)
                    block.push_back (static_cast<uint8_t> (word >> shift));

        return Base64Text::encode (block);
    }();

    return text;
}

juce::String defaultEventCurveAssignmentsData()
{
    return blockOfOnes (DefaultContentSizes::eventCurveAssignmentsBlock);
}

juce::String defaultGestureCurveAssignmentsData()
{
    return blockOfOnes (DefaultContentSizes::gestureCurveAssignmentsBlock);
}

// Bass and Lead hold the same nine records in different orders. Chords takes its first note from
// the modifier output instead of the default note source and has no pitch bend record.
std::vector<juce::String> getDefaultSeekerRecords (int mode)
{
    switch (mode)
    {
        case 0:  return texts ({ noteDefaultSource, noteSecondarySource, noteShake, cc2Shake });
        case 1:  return texts ({ noteDefaultSource, pitchBendMpeX, cc74MpeY, aftertouchMpeZ, cc2Shake,
                                 cc1MotionZ, cc112MotionY, noteSecondarySource, cc113MotionX });
        case 2:  return texts ({ noteFromModifier, aftertouchMpeZ, cc74MpeY, noteSecondarySource, cc2Shake,
                                 cc112MotionY, cc1MotionZ, cc113MotionX });
        case 3:  return texts ({ noteDefaultSource, aftertouchMpeZ, pitchBendMpeX, cc74MpeY, noteSecondarySource,
                                 cc113MotionX, cc112MotionY, cc2Shake, cc1MotionZ });
        default: return {};
    }
}

std::vector<juce::String> getDefaultModifierRecords (int mode)
{
    // Mode 2 is also the mode whose seeker list starts with noteFromModifier, so the two defaults
    // belong together.
    if (mode == 2)
        return texts ({ chordModifier });

    return {};
}

juce::String defaultNewModifierEntryData()
{
    static const juce::String text = []
    {
        std::vector<uint8_t> bytes (176, 0);

        // Index and value pairs written over the zeros. The indexing below is unchecked, so every
        // index must stay under 176; the highest here is 46.
        constexpr std::pair<size_t, uint8_t> setBytes[] { { 0, 2 }, { 11, 1 }, { 23, 1 }, { 24, 8 },
                                                          { 29, 4 }, { 40, 1 }, { 44, 1 }, { 46, 32 } };

        for (auto [index, value] : setBytes)
            bytes[index] = value;

        return Base64Text::encode (bytes);
    }();

    return text;
}
