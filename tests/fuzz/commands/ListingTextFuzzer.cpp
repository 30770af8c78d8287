// Feeds arbitrary text to the device listing's line parser, as the link hands it on, and checks
// what must hold for any input: every entry's bytes name one path component, its text holds no
// line break, a request may ask for it unless it holds a "|" or a double quote, and the device
// name a local file of the entry's name would get passes the device's character check and
// decodes back to the name.

#include "device/KiruFileRequest.h"
#include "device/instances/DeviceListing.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    /** Every sequence in its shortest form, no surrogates, nothing above U+10FFFF. */
    bool isShortestUtf8 (const std::uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const auto b = data[i];
            const auto next = i + 1 < size ? data[i + 1] : 0;

            if (b == 0xC0 || b == 0xC1 || b >= 0xF5 || (b == 0xE0 && next < 0xA0) || (b == 0xED && next >= 0xA0)
                || (b == 0xF0 && next < 0x90) || (b == 0xF4 && next >= 0x90))
                return false;
        }

        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The link hands on valid UTF-8 only (PelundFileFuncs::listingText); overlong and surrogate
    // forms, which JUCE's check lets through, are left out too: they have no one text.
    const auto* chars = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (chars, (int) size) || ! isShortestUtf8 (data, size))
        return 0;

    const auto text = juce::String::fromUTF8 (chars, (int) size);

    for (const auto& entry : DeviceListing::parse (text))
    {
        check (DeviceListing::isSingleDeviceName (entry.name));
        check (! entry.name.containsAnyOf ("\r\n"));
        check (KiruFileRequest::refusalOf (entry.name).isEmpty() || entry.name.containsAnyOf ("|\"")
               || KiruFileRequest::deviceNameBytes (entry.name).size() > (size_t) KiruFileRequest::maxFieldBytes);

        const auto deviceName = KiruFileRequest::deviceFileNameFor (entry.name);
        check (KiruFileRequest::isValidDeviceFileName (deviceName));
        check (KiruFileRequest::localFileNameFor (deviceName) == entry.name);
    }

    return 0;
}
