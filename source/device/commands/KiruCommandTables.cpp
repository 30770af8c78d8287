/*
 * Turns a name into a fixed-size field and a comma-separated tuning text into one byte per number;
 * neither function keeps state.
 */
#include "device/commands/KiruCommandTables.h"

#include <cstdlib>
#include <string>

namespace KiruCommandTables
{
    std::vector<std::uint8_t> nameField (const juce::String& name)
    {
        std::vector<std::uint8_t> field (nameFieldSize, 0);
        const auto* utf8 = reinterpret_cast<const std::uint8_t*> (name.toRawUTF8());
        auto length = name.getNumBytesAsUTF8();

        if (length > nameFieldSize)
        {
            // Back to the first byte of the character that crosses the end of the field.
            length = nameFieldSize;

            // A three-byte character starting at index 62 moves length from 63 to 62, so byte 62
            // stays zero.
            while (length > 0 && (utf8[length] & 0xC0) == 0x80)
                --length;
        }

        std::copy_n (utf8, length, field.begin());
        return field;
    }

    std::vector<std::uint8_t> tuningBytes (const juce::String& tuning)
    {
        std::vector<std::uint8_t> bytes;

        // The loop below pushes a token before it looks for the end, so empty text would otherwise
        // give one 0 byte.
        if (tuning.isEmpty())
            return bytes;

        const std::string text = tuning.toStdString();
        size_t start = 0;

        for (;;)
        {
            const auto comma = text.find (',', start);
            const auto token = text.substr (start, comma == std::string::npos ? std::string::npos : comma - start);
            // "300" becomes 44 here.
            bytes.push_back (static_cast<std::uint8_t> (std::atoi (token.c_str()) & 0xFF));

            if (comma == std::string::npos)
                break;

            start = comma + 1;
        }

        return bytes;
    }
}
