/*
 * Converts device file names between raw bytes, a text form with backslash escapes and local file
 * names, and joins, splits and checks the fields of a request. deviceNameBytes undoes
 * deviceNameText, and localFileNameFor undoes the percent escapes of deviceFileNameFor while also
 * reading backslash escapes. refusalOf has to run before joinFileRequestFields, because joining
 * adds no quoting and a bar inside a field would split it in two. The functions keep no state
 * between calls.
 */
#include "device/KiruFileRequest.h"

#include <cstring>
#include <string>

namespace KiruFileRequest
{
    namespace
    {
        const juce::String nameCharacters ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!@#$%^&()-_.");
        const juce::String separator ("/");
        const char* const hexDigits = "0123456789ABCDEF";

        /** The length of the UTF-8 sequence at p, in its shortest form and no surrogate; 0 when
            none begins there. */
        size_t utf8SequenceLength (const unsigned char* p, size_t left)
        {
            // Reads p[0] unconditionally, so left must be at least 1. C0 and C1 could only start
            // over-long forms and F5 upwards would pass U+10FFFF, so they get length 0, as does a
            // continuation byte (80 to BF) with no lead.
            const auto b = p[0];
            const size_t length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;

            if (length == 0 || length > left)
                return 0;

            for (size_t i = 1; i < length; ++i)
                if ((p[i] & 0xC0) != 0x80)
                    return 0;

            const auto next = length > 1 ? p[1] : 0;

            // The second byte settles what the lead byte cannot: E0 below A0 and F0 below 90 are
            // over-long, ED from A0 is a surrogate, and F4 from 90 lies beyond U+10FFFF.
            if ((b == 0xE0 && next < 0xA0) || (b == 0xED && next >= 0xA0) || (b == 0xF0 && next < 0x90) || (b == 0xF4 && next >= 0x90))
                return 0;

            return length;
        }

        /** The byte written as "\" and two hex digits at i; none when there is no such escape. */
        int escapedByteAt (const std::string& bytes, size_t i)
        {
            // Both digits must lie inside the text, so a backslash among the last two bytes counts
            // as an ordinary character.
            if (i + 2 >= bytes.size() || bytes[i] != '\\')
                return -1;

            // Lower-case digits are accepted too, though deviceNameText writes upper case. The
            // cast through unsigned char keeps bytes from 80 up from becoming negative characters.
            const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 1]);
            const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 2]);
            return high >= 0 && low >= 0 ? (high << 4) | low : -1;
        }

        std::string utf8Of (const juce::String& text)
        {
            return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
        }
    }

    juce::String joinFileRequestFields (const juce::StringArray& fields)
    {
        return fields.joinIntoString ("|");
    }

    juce::StringArray splitFileRequestFields (const juce::String& text)
    {
        juce::StringArray fields;
        fields.addTokens (text, "|", "\"");
        return fields;
    }

    bool isValidDeviceFileName (juce::String text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (! nameCharacters.containsChar (c) && ! separator.containsChar (c))
                return false;
        }

        return true;
    }

    // The returned text continues a sentence that starts with the field's name; empty means
    // accepted.
    juce::String refusalOf (const juce::String& field)
    {
        if (field.containsAnyOf ("|\""))
            return "holds a \"|\" or a double quote, which a file request cannot carry";

        // The zero and length checks look at decoded bytes: "\00" is caught as a zero byte, and
        // "\23" counts as one byte towards the limit, not three. Exactly maxFieldBytes still
        // passes.
        const auto bytes = deviceNameBytes (field);

        if (bytes.find ('\0') != std::string::npos)
            return "holds a zero byte";

        if (bytes.size() > static_cast<size_t> (maxFieldBytes))
            return "is longer than " + juce::String (maxFieldBytes) + " bytes";

        return {};
    }

    juce::String deviceNameText (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        std::string text;
        text.reserve (size);

        for (size_t i = 0; i < size;)
        {
            const auto c = bytes[i];
            const auto length = utf8SequenceLength (bytes + i, size - i);
            // The backslash is itself escaped, as "\5C", so a backslash in the result always
            // starts an escape and deviceNameBytes can restore the exact bytes. "No#1.wav" becomes
            // "No\231.wav"; the decoder takes just two digits, so the following "1" stays a
            // character.
            const bool escaped = length == 0 || c < 0x20 || c == 0x7F || c == '\\' || c == '#' || c == '?';

            if (escaped)
            {
                text += '\\';
                text += hexDigits[c >> 4];
                text += hexDigits[c & 15];
                // Only one byte is consumed, even when it looked like the lead of a longer
                // sequence, so the next byte is judged afresh and may begin a valid one.
                ++i;
            }
            else
            {
                text.append (reinterpret_cast<const char*> (bytes + i), length);
                i += length;
            }
        }

        // Only whole valid sequences and ASCII escapes were appended, so this reads as UTF-8
        // without loss.
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    std::string deviceNameBytes (const juce::String& text)
    {
        const auto utf8 = utf8Of (text);

        if (utf8.find ('\\') == std::string::npos)
            return utf8;

        std::string bytes;
        bytes.reserve (utf8.size());

        for (size_t i = 0; i < utf8.size(); ++i)
        {
            if (const auto escaped = escapedByteAt (utf8, i); escaped >= 0)
            {
                bytes.push_back (static_cast<char> (escaped));
                // Skips the two digits; the loop's own increment passes the backslash.
                i += 2;
            }
            else
            {
                // A backslash without two hex digits after it stands for itself.
                bytes.push_back (utf8[i]);
            }
        }

        return bytes;
    }

    juce::String deviceFileNameFor (const juce::String& localFileName)
    {
        static const char* const hex = "0123456789ABCDEF";
        const auto* bytes = localFileName.toRawUTF8();
        const auto size = localFileName.getNumBytesAsUTF8();
        juce::MemoryOutputStream out (size + 16);

        for (size_t i = 0; i < size; ++i)
        {
            const auto c = static_cast<unsigned char> (bytes[i]);

            // strchr also matches the terminating zero of its list, hence the separate test for c.
            // "%" is not in the list and becomes "%25", which keeps decoding unambiguous.
            const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                              || (c != 0 && std::strchr ("$_-.!", c) != nullptr);

            if (kept)
            {
                out.writeByte (static_cast<char> (c));
            }
            else
            {
                // Works per UTF-8 byte, not per character: "é" is C3 A9 and comes out as "%C3%A9".
                out.writeByte ('%');
                out.writeByte (hex[c >> 4]);
                out.writeByte (hex[c & 15]);
            }
        }

        return out.toString();
    }

    juce::String localFileNameFor (const juce::String& deviceFileName)
    {
        if (! deviceFileName.containsAnyOf ("%\\"))
            return deviceFileName;

        const auto utf8 = utf8Of (deviceFileName);
        const auto* bytes = utf8.data();
        const auto size = utf8.size();
        std::string decoded;
        decoded.reserve (size);

        for (size_t i = 0; i < size; ++i)
        {
            auto c = static_cast<unsigned char> (bytes[i]);

            // Backslash escapes are tried first and their result is not decoded again: "\2541"
            // gives "%41", not "A".
            if (const auto escaped = escapedByteAt (utf8, i); escaped >= 0)
            {
                // A byte the listing could not carry: printable, it is itself; a control byte or
                // a stray byte of no UTF-8 would make no usable local name.
                decoded.push_back (escaped >= 0x20 && escaped < 0x7F ? static_cast<char> (escaped) : '_');
                i += 2;
                continue;
            }

            // A "%" without two hex digits after it is kept as it is.
            if (c == '%' && i + 2 < size)
            {
                const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 1]);
                const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 2]);

                if (high >= 0 && low >= 0)
                {
                    c = static_cast<unsigned char> ((high << 4) | low);
                    i += 2;
                }
            }

            decoded.push_back (static_cast<char> (c));
        }

        return juce::String::fromUTF8 (decoded.data(), (int) decoded.size());
    }

    // A text with no "/" at all comes back whole, as fromLastOccurrenceOf does when it finds
    // nothing.
    juce::String deviceFileNameOfUrl (const juce::URL& deviceUrl)
    {
        // With its "parameters": juce::URL keeps a "#" part apart from the rest of the text.
        return deviceUrl.toString (true).fromLastOccurrenceOf ("/", false, false);
    }
}
