#pragma once

#include <juce_core/juce_core.h>

/**
    Reads files that came from outside (library items, settings, downloads) without letting one
    of them hang or swamp the program: only a regular file is read (a link is followed only when
    it ends at a regular file), never a FIFO, a device, a socket or a folder, and never more than
    the limit its caller gives for that kind of file. The file is opened without blocking and
    checked on the opened descriptor, so nothing can be swapped in between the check and the read.

    A refusal or a failure comes back as a Result whose message says why ("it is a FIFO, not a
    regular file", "it is 70000000 bytes, more than the 16777216 allowed"); the caller logs it with
    the path. Safe on any thread.
*/
class RegularFileReader
{
public:
    /** The kind of what stands at the path, when it is not a regular file: "a FIFO", "a
        device", "a socket", "a folder", or an empty text for a regular file (also one reached
        through a link) and for nothing at all. */
    static juce::String describeIrregular (const juce::File& file);

    /** True when a regular file stands at the path (after links). */
    static bool isRegularFile (const juce::File& file);

    /** The whole content, at most maxBytes. */
    static juce::Result load (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content);

    /** The whole content as UTF-8 text (invalid sequences as JUCE reads them). */
    static juce::Result loadText (const juce::File& file, juce::int64 maxBytes, juce::String& text);

    /** Limits for the kinds of file the program reads. */
    static constexpr juce::int64 libraryItemLimit  = 16 * 1024 * 1024;   // a song or a preset
    static constexpr juce::int64 settingsLimit     = 64 * 1024 * 1024;   // app.properties and the like
    static constexpr juce::int64 feedLimit         = 4 * 1024 * 1024;    // the firmware feed
    static constexpr juce::int64 sampleFileLimit   = 256 * 1024 * 1024;  // one WAV or compressed sample
    static constexpr juce::int64 imageLimit        = 32 * 1024 * 1024;   // a cover image
};
