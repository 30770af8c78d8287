#include "device/KiruFileRequest.h"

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
}
