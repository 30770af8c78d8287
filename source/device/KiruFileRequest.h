#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    The text form of the device's file requests: fields joined by "|" with no escaping (field 0 a
    device folder such as "/SamplePools/User", field 1 a file name in it), and the check every
    path and name passes before a request is written. Fields that pass hold no "|" and no double
    quote, so a written request always splits back into the fields that were joined.

    Device names in the program's texts (listings, device URLs, request fields, slot names) are
    the device's bytes as listed, in one text form: a byte that a listing line or a URL cannot
    carry as it is (a control byte, "\", "#", "?", or a byte of no valid UTF-8) is written "\"
    and two upper-case hex digits; every other byte stands for itself. So the program's own
    names (deviceFileNameFor) are their own text form, and a name another tool put on the device
    ("Caf\u00e9 Mix.veltsong", "No#1.wav", a line break) is asked for by exactly its bytes.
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
        "/"; the empty text passes. The set the program's own device names keep to. */
    bool isValidDeviceFileName (juce::String text);

    /** Why a request field is refused, or empty when it may be sent: a "|" or a double quote,
        which would change the request's fields, a zero, or more bytes (deviceNameBytes) than the
        device's field holds. Any other name the device listed passes. */
    juce::String refusalOf (const juce::String& field);

    //==============================================================================================
    // The text form of device names

    /** The text form of a device name's bytes (see above). */
    juce::String deviceNameText (const void* bytes, size_t size);

    /** The bytes a text form stands for: each "\" with two hex digits that byte, the rest its
        UTF-8 bytes. What a request field puts on the link. */
    std::string deviceNameBytes (const juce::String& text);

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
        (the whole read as UTF-8); a name without them is its own local name. A byte written
        "\" and two hex digits (deviceNameText) is that character when it is a printable one
        ("#", "?", "\") and "_" otherwise: a local name holds no line break. */
    juce::String localFileNameFor (const juce::String& deviceFileName);

    /** The device name in a device URL ("kiru://" + serial + folder + "/" + name): the text after
        its last "/", a "#" part included. Listed names reach URLs in their text form, which holds
        no "#" or "?", so juce::URL keeps them whole. */
    juce::String deviceFileNameOfUrl (const juce::URL& deviceUrl);
}
