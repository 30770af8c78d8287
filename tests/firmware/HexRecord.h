#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One Intel HEX record line with its checksum (plus `checksumError`), ended by CR LF, as a
    writer of the format makes it. */
inline juce::String hexRecord (int address, int type, const std::vector<int>& data, int checksumError = 0)
{
    int sum = (int) data.size() + ((address >> 8) & 0xff) + (address & 0xff) + type;
    juce::String line (":" + juce::String::toHexString ((int) data.size()).paddedLeft ('0', 2)
                       + juce::String::toHexString (address & 0xffff).paddedLeft ('0', 4)
                       + juce::String::toHexString (type).paddedLeft ('0', 2));

    for (const auto b : data)
    {
        line << juce::String::toHexString (b).paddedLeft ('0', 2);
        sum += b;
    }

    return (line + juce::String::toHexString ((-sum + checksumError) & 0xff).paddedLeft ('0', 2)).toUpperCase() + "\r\n";
}
