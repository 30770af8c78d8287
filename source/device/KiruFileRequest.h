#pragma once

#include <juce_core/juce_core.h>

/**
    The text form of the device's file requests: fields joined by "|" with no escaping (field 0 a
    device folder such as "/SamplePools/User", field 1 a file name in it), and the character check
    every path and name passes before a request is written. Names that pass hold no "|" and no
    double quote, so a written request always splits back into the fields that were joined.
*/
namespace KiruFileRequest
{
    /** The widest field the device's File group carries, in UTF-8 bytes. */
    constexpr int maxFieldBytes = 128;

    juce::String joinFileRequestFields (const juce::StringArray& fields);

    /** Cut at every "|" outside a double-quoted section (the quotes stay); no fields for the empty
        text, an empty field between two adjacent bars and after a trailing one. */
    juce::StringArray splitFileRequestFields (const juce::String& text);

    /** True when every code point is an ASCII letter or digit, one of ! @ # $ % ^ & ( ) - _ . or
        "/"; the empty text passes. */
    bool isValidDeviceFileName (juce::String text);

    /** Why a request field is refused, or empty when it may be sent: a character outside the
        set above, or more UTF-8 bytes than the device's field holds. */
    juce::String refusalOf (const juce::String& field);

    //==============================================================================================
    // Device names of local files

    /** The one name a local file has on the device: the file is written under it, its device URL
        holds it and a slot is assigned it. The name's UTF-8 bytes are kept when they are an ASCII
        letter or digit or one of $ _ - . ! and written as "%" and two upper-case hex digits
        otherwise, so "Warm Pad.veltpreset" becomes "Warm%20Pad.veltpreset", as in a file URL.
        The result always passes isValidDeviceFileName, holds no "#" (which a URL would take
        for its end) and decodes back to the name. */
    juce::String deviceFileNameFor (const juce::String& localFileName);

    /** The local file name of a device name: every "%" with two hex digits becomes that byte
        (the whole read as UTF-8); a name without them is its own local name. */
    juce::String localFileNameFor (const juce::String& deviceFileName);

    /** The device name in a device URL ("kiru://" + serial + folder + "/" + name): the text after
        its last "/", a "#" part included. */
    juce::String deviceFileNameOfUrl (const juce::URL& deviceUrl);
}
