#pragma once

#include "firmware/service/FirmwareUpdateLog.h"

#include <juce_core/juce_core.h>

/**
    Unpacks an update archive (a ZIP held in memory) into a folder, or refuses the whole archive.

    Refused: entry names that ZipEntryNames::check refuses, more than the maximum of entries, any
    entry that is a link, climbs out (".." as a whole step), is absolute or names a drive, or holds
    a backslash. The feed's digest covers the archive; each file is held to its entry's CRC-32 and
    size, as inflated and as read back from the disk, since JUCE's reader checks neither; the bytes
    written, all files together, to the maximum length. Only the archive's own top-level files are
    firmware: folders and hidden files are passed over.

    The folder is emptied first (what an earlier job left would be installed with this update) and
    removed again when the archive is refused. Why a file was refused goes into the update log.
    Service thread.
*/
class FirmwareUnpacker
{
public:
    FirmwareUnpacker (FirmwareUpdateLog& log, juce::int64 maximumLength, int maximumEntries);

    /** The full paths of the files written into `target`; false, with `target` removed, when the
        archive is refused. */
    bool unpack (const juce::MemoryBlock& archive, const juce::File& target, juce::StringArray& written);

private:
    bool unpackInto (const juce::MemoryBlock& archive, const juce::File& target, juce::StringArray& written);

    FirmwareUpdateLog& log;
    const juce::int64 maximumLength;
    const int maximumEntries;
};
