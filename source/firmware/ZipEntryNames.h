#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Checks the entry names of a ZIP archive held in memory before juce::ZipFile reads it: JUCE
    copies each name as UTF-8 without checking it, and a broken sequence leaves a text that reads
    past its own end. The central directory is found and walked exactly as juce::ZipFile does (the
    last end record within the final MiB, its entry count and offset, the same four-byte
    correction, entries read without their signatures), so every name JUCE would read is checked.

    Any thread.
*/
class ZipEntryNames
{
public:
    /** Ok, or a failure naming why: "an entry's name is not valid UTF-8". */
    static juce::Result check (const void* data, size_t size);

    /** The CRC-32 each entry's directory record gives, in juce::ZipFile's order (its entry i is
        element i), so that what an entry inflates to can be held to its archive. */
    static std::vector<juce::uint32> checksums (const void* data, size_t size);
};
