#pragma once

#include "firmware/service/FirmwareUpdateLog.h"

#include <juce_core/juce_core.h>

/**
    Unpacks an update archive (a ZIP held in memory) into a folder, or refuses the whole archive.

    Refused, with the entry and the rule it broke: entry names that ZipEntryNames::check refuses,
    more than the maximum of entries, any entry that is a link, climbs out (".." as a whole step),
    is absolute, names a drive or holds a backslash, and entries that together unpack to more than
    the maximum length (as their directory claims them, or as they inflate). The feed's digest
    covers the archive; each file is held to its entry's CRC-32 and size, as inflated and as read
    back from the disk, since JUCE's reader checks neither. Only the archive's own top-level files
    are firmware: folders and hidden files are passed over.

    The files are unpacked into a hidden folder beside the target (".<name>.unpacking"), which
    takes the target's place only once every file is written and read back: what an earlier job
    left in the target is then gone with it (it would be installed with this update), and a
    refused archive or a failed write (a full disk) leaves the target exactly as it was and
    nothing beside it. Service thread.
*/
class FirmwareUnpacker
{
public:
    FirmwareUnpacker (FirmwareUpdateLog& log, juce::int64 maximumLength, int maximumEntries);

    /** What an unpack came to: the full paths of the files in `target`, or why there are none. */
    struct Outcome
    {
        enum Kind { unpacked, refused, notWritten };

        Kind kind = unpacked;
        juce::StringArray files;
        /** Refused: the entry and the rule it broke ("the entry \"../a.bin\" climbs out of the
            folder it is unpacked into"). Not written: the folder and why ("the disk is full: ...
            cannot be unpacked into <folder> (No space left on device)"). */
        juce::String reason;
    };

    Outcome unpack (const juce::MemoryBlock& archive, const juce::File& target);

    /** The staging folder of a target: hidden, beside it. */
    static juce::File stagingFolderFor (const juce::File& target);

private:
    /** The entry and the rule it broke, or nothing when the archive may be unpacked. */
    juce::String refusalOf (const juce::ZipFile& zip, size_t numChecksums) const;
    Outcome unpackInto (juce::ZipFile& zip, const std::vector<juce::uint32>& sums, const juce::File& staging,
                        const juce::File& target);
    Outcome putInPlace (const juce::File& staging, const juce::File& target, Outcome unpacked);

    FirmwareUpdateLog& log;
    const juce::int64 maximumLength;
    const int maximumEntries;
};
