/*
 * Turns a ZIP held in memory into a folder of files, testing it in stages from cheap to costly:
 * entry names, the directory's claims, then the bytes as they inflate and as they read back.
 * unpack runs the stages in that order and passes one Outcome along; the first stage that objects
 * ends the work with its reason. Files gather in a staging folder, and putInPlace exchanges that
 * folder for the target by renames, so the target is not touched while writing can still fail. The
 * staging folder is removed however those later stages end.
 */
#include "firmware/service/FirmwareUnpacker.h"

#include "firmware/ZipEntryNames.h"
#include "shell/FileReplacement.h"
#include "shell/RegularFileReader.h"

#include <cerrno>
#include <cstring>
#include <zlib.h>

namespace
{
    // The rule an update archive's entry breaks that makes the whole archive unacceptable, or
    // nothing: a link, a name that climbs out ("..", as a whole step), an absolute or drive name,
    // or a backslash. Two dots inside a name ("fw..v2.bin") are only a name.
    juce::String brokenRule (const juce::ZipFile::ZipEntry& entry)
    {
        const auto& name = entry.filename;

        if (entry.isSymbolicLink)
            return "is a link";

        if (name.startsWithChar ('/'))
            return "is an absolute path";

        if (name.containsChar ('\\'))
            return "holds a backslash";

        if (name.containsChar (':'))
            return "names a drive";

        for (const auto& step : juce::StringArray::fromTokens (name, "/", {}))
            if (step == "..")
                return "climbs out of the folder it is unpacked into (\"..\")";

        return {};
    }

    // Continues a running CRC-32: pass the sum so far with the next bytes. With a null pointer
    // zlib returns its start value, which is how a new sum begins. The count is narrowed to zlib's
    // uInt, so a block must fit that type.
    juce::uint32 crcOf (juce::uint32 crc, const void* bytes, size_t count)
    {
        return (juce::uint32) ::crc32 (crc, static_cast<const Bytef*> (bytes), (uInt) count);
    }

    // The MiB figure is rounded down by the integer division, so the exact bytes stand beside it:
    // 1572864 gives "1 MiB (1572864 bytes)".
    juce::String describeBytes (juce::int64 bytes)
    {
        return juce::String (bytes / (1024 * 1024)) + " MiB (" + juce::String (bytes) + " bytes)";
    }

    // Compares message texts, as the callers hand over a string and no error number. A reason
    // worded differently gets the general message.
    bool isFullDisk (const juce::String& reason)
    {
        return reason == std::strerror (ENOSPC) || reason == std::strerror (EDQUOT);
    }

    /** Why nothing could be unpacked into the target: the disk is full, or the system's reason. */
    FirmwareUnpacker::Outcome notWritten (const juce::File& target, const juce::String& reason)
    {
        const auto folder = target.getFullPathName();
        return { FirmwareUnpacker::Outcome::notWritten, {},
                 isFullDisk (reason) ? "the disk is full: the update cannot be unpacked into " + folder + " (" + reason + ")"
                                     : "the update cannot be unpacked into " + folder + ": " + reason };
    }

    FirmwareUnpacker::Outcome refusal (const juce::String& reason)
    {
        return { FirmwareUnpacker::Outcome::refused, {}, reason };
    }
}

FirmwareUnpacker::FirmwareUnpacker (FirmwareUpdateLog& updateLog, juce::int64 maximumBytes, int maximumEntryCount)
    : log (updateLog), maximumLength (maximumBytes), maximumEntries (maximumEntryCount)
{
}

juce::File FirmwareUnpacker::stagingFolderFor (const juce::File& target)
{
    // A target "Update" gives ".Update.unpacking" in the same parent folder, so that putInPlace
    // can move it with a plain rename, which does not work across file systems.
    return target.getSiblingFile ("." + target.getFileName() + ".unpacking");
}

FirmwareUnpacker::Outcome FirmwareUnpacker::unpack (const juce::MemoryBlock& archive, const juce::File& target)
{
    if (const auto names = ZipEntryNames::check (archive.getData(), archive.getSize()); names.failed())
        return refusal (names.getErrorMessage());

    // The stream reads the caller's block without copying it, so the archive has to outlive the
    // zip object; the zip object deletes the stream.
    juce::ZipFile zip (new juce::MemoryInputStream (archive.getData(), archive.getSize(), false), true);

    // One sum per directory entry: unpackInto pairs sum i with entry i.
    const auto sums = ZipEntryNames::checksums (archive.getData(), archive.getSize());

    if (const auto refused = refusalOf (zip, sums.size()); refused.isNotEmpty())
        return refusal (refused);

    const auto staging = stagingFolderFor (target);
    // Files left by a run that was cut off would otherwise move into the target together with the
    // new ones.
    staging.deleteRecursively();

    if (const auto made = staging.createDirectory(); made.failed())
        return notWritten (target, made.getErrorMessage());

    auto outcome = unpackInto (zip, sums, staging, target);

    if (outcome.kind == Outcome::unpacked)
        outcome = putInPlace (staging, target, std::move (outcome));

    // After a successful exchange nothing is left under this name; after a refusal or a failed
    // write this clears the half-filled folder.
    staging.deleteRecursively();
    return outcome;
}

juce::String FirmwareUnpacker::refusalOf (const juce::ZipFile& zip, size_t numChecksums) const
{
    if (zip.getNumEntries() > maximumEntries)
        return "it holds " + juce::String (zip.getNumEntries()) + " entries, more than the " + juce::String (maximumEntries)
               + " an update may hold";

    juce::int64 claimed = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& entry = *zip.getEntry (i);

        if (const auto rule = brokenRule (entry); rule.isNotEmpty())
            return "the entry \"" + entry.filename + "\" " + rule;

        claimed += entry.uncompressedSize;

        // Tested after each entry, so the message names the one that passes the limit. With a
        // limit of 100 and sizes 60 and 50, the second is refused at 110; a total of exactly 100
        // is accepted.
        if (claimed > maximumLength)
            return "the entries up to \"" + entry.filename + "\" unpack to more than " + describeBytes (maximumLength)
                   + ", the most an update may hold";
    }

    // unpackInto uses the entry number as index into the sums, so unequal counts would compare a
    // file with the wrong sum or read past the end.
    if ((int) numChecksums != zip.getNumEntries())
        return "its directory does not list the entries it holds";

    return {};
}

FirmwareUnpacker::Outcome FirmwareUnpacker::unpackInto (juce::ZipFile& zip, const std::vector<juce::uint32>& sums,
                                                        const juce::File& staging, const juce::File& target)
{
    // The kind starts as unpacked, so an archive with nothing but folders or hidden files succeeds
    // with an empty list; runJob then finds no files to install.
    Outcome outcome;
    juce::int64 bytesWritten = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& entry = *zip.getEntry (i);
        const auto& name = entry.filename;

        // "docs/notes.txt" and ".info" are passed over without being inflated, though refusalOf
        // has counted their claimed sizes.
        if (name.isEmpty() || name.containsChar ('/') || name.startsWithChar ('.'))
            continue;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));

        if (in == nullptr)
            return refusal ("the entry \"" + name + "\" cannot be read from the archive");

        const auto file = staging.getChildFile (name);
        FileReplacement out (file);

        if (out.getStatus().failed())
            return notWritten (target, FileReplacement::reasonOf (out.getStatus()));

        char buffer[1 << 15];
        juce::uint32 crc = crcOf (0, nullptr, 0);
        juce::int64 entryBytes = 0;

        for (;;)
        {
            const auto got = in->read (buffer, sizeof (buffer));

            // Zero or a negative count ends the loop, so a broken stream looks like the end here;
            // the size and CRC test below tells them apart.
            if (got <= 0)
                break;

            // Counted as inflated, so an entry that claims less than it inflates to is caught too.
            bytesWritten += got;
            entryBytes += got;
            crc = crcOf (crc, buffer, static_cast<size_t> (got));

            // The total runs over all entries written so far and is tested before the write, so
            // the block that passes the limit never reaches the disk.
            if (bytesWritten > maximumLength)
                return refusal ("the entries up to \"" + name + "\" unpack to more than " + describeBytes (maximumLength)
                                + ", the most an update may hold");

            if (! out.write (buffer, static_cast<size_t> (got)))
                return notWritten (target, FileReplacement::reasonOf (out.getStatus()));
        }

        if (entryBytes != entry.uncompressedSize || crc != sums[(size_t) i])
            return refusal ("the entry \"" + name + "\" does not match its archive entry (its size or CRC-32 differs)");

        if (const auto committed = out.commit(); committed.failed())
            return notWritten (target, FileReplacement::reasonOf (committed));

        juce::MemoryBlock onDisk;

        // The load is capped at maximumLength as well. Size and sum are compared with what was
        // inflated, which by now is known to match the archive.
        if (RegularFileReader::load (file, maximumLength, onDisk).failed()
            || (juce::int64) onDisk.getSize() != entryBytes || crcOf (crcOf (0, nullptr, 0), onDisk.getData(), onDisk.getSize()) != crc)
        {
            log.addLine ("\"" + file.getFullPathName() + "\" does not read back as it was written");
            return notWritten (target, "\"" + name + "\" does not read back as it was written");
        }

        // Names the file's place in the target although it still lies in staging; the path holds
        // once putInPlace has succeeded.
        outcome.files.add (target.getChildFile (name).getFullPathName());
    }

    return outcome;
}

FirmwareUnpacker::Outcome FirmwareUnpacker::putInPlace (const juce::File& staging, const juce::File& target, Outcome unpacked)
{
    // The earlier folder steps aside first, so that it can come back should the new one not go in.
    const auto earlier = target.getSiblingFile ("." + target.getFileName() + ".earlier");
    // A rename onto a folder that still has files in it fails, so a leftover one has to go first.
    earlier.deleteRecursively();

    const bool hadEarlier = target.exists();

    if (hadEarlier && std::rename (target.getFullPathName().toRawUTF8(), earlier.getFullPathName().toRawUTF8()) != 0)
        return notWritten (target, std::strerror (errno));

    if (std::rename (staging.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        // Copied before the rename back, which may overwrite errno.
        const auto reason = juce::String (std::strerror (errno));

        if (hadEarlier)
            std::rename (earlier.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());

        return notWritten (target, reason);
    }

    // Removed only now that the new folder is in place, since until then it is the way back.
    earlier.deleteRecursively();
    return unpacked;
}
