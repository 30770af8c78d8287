#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/**
    The text form of every binary record kept in a tree: base64 with the standard alphabet
    ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), "=" fill to a multiple of four characters and no line
    breaks.
*/
namespace Base64Text
{
    juce::String encode (const void* data, size_t numBytes);
    juce::String encode (const std::vector<uint8_t>& bytes);

    /** Reads the text in groups of four characters and stops at the first character outside the
        alphabet ("=" counts only as the third or fourth of a group), keeping the bytes of the whole
        groups read up to there. Never fails: a text that is not base64 gives fewer bytes, or none. */
    std::vector<uint8_t> decode (const juce::String& text);

    /** The whole text or nothing: a length that is a multiple of four, only alphabet characters,
        and "=" only as the last one or two characters. Anything else gives no value, so a damaged
        text is never taken for a shorter one. The empty text gives no bytes. */
    std::optional<std::vector<uint8_t>> decodeStrict (const juce::String& text);
}
