#include "device/KiruFileRequest.h"

#include <cstring>
#include <string>

namespace KiruFileRequest
{
    namespace
    {
        const juce::String nameCharacters ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!@#$%^&()-_.");
        const juce::String separator ("/");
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

    juce::String refusalOf (const juce::String& field)
    {
        if (! isValidDeviceFileName (field))
            return "holds a character device file names may not hold";

        if (field.getNumBytesAsUTF8() > static_cast<size_t> (maxFieldBytes))
            return "is longer than " + juce::String (maxFieldBytes) + " bytes";

        return {};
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

            const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                              || (c != 0 && std::strchr ("$_-.!", c) != nullptr);

            if (kept)
            {
                out.writeByte (static_cast<char> (c));
            }
            else
            {
                out.writeByte ('%');
                out.writeByte (hex[c >> 4]);
                out.writeByte (hex[c & 15]);
            }
        }

        return out.toString();
    }

    juce::String localFileNameFor (const juce::String& deviceFileName)
    {
        if (! deviceFileName.containsChar ('%'))
            return deviceFileName;

        const auto* bytes = deviceFileName.toRawUTF8();
        const auto size = deviceFileName.getNumBytesAsUTF8();
        std::string decoded;
        decoded.reserve (size);

        for (size_t i = 0; i < size; ++i)
        {
            auto c = static_cast<unsigned char> (bytes[i]);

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

    juce::String deviceFileNameOfUrl (const juce::URL& deviceUrl)
    {
        // With its "parameters": juce::URL keeps a "#" part apart from the rest of the text.
        return deviceUrl.toString (true).fromLastOccurrenceOf ("/", false, false);
    }
}
