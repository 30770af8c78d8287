#pragma once

#include <juce_core/juce_core.h>

/**
    Why an export's file could not be written, in the program's words, for the user and the log.

    The system's own text (a stream's status, FileReplacement's reason: "No space left on device")
    is kept in brackets after the program's words, so what the user reads and what a search finds
    agree. A full disk, a file size limit, a folder that takes no files and a read-only disk name
    the folder; anything else names the file.
*/
namespace ExportFailure
{
    /** The reason writing `target` failed, from the text the writer gave. */
    juce::String describeWriteFailure (const juce::File& target, const juce::String& systemText);

    /** The line the user reads: 'The song "<name>" was not exported: <reason>.' */
    juce::String notExported (const juce::String& songName, const juce::String& reason);
}
