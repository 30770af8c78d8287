/*
 * Writes the entries of an in-memory zip archive into a folder in two passes. The first puts each
 * entry to refusalOf and stops at a refusal before the disk is touched. The second hands them one
 * by one to unpackEntry, which makes the folders, asks holdsEntry whether the file is already
 * right and calls writeEntry only when it is not. Failures travel as juce::Result; unpack counts
 * them and keeps the first. The second pass relies on the first, as it does not look for ".."
 * itself.
 */
#include "shell/ArchiveUnpacker.h"

#include "shell/FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr size_t unpackBlockSize = 64 * 1024;

    juce::String unpackErrnoText()
    {
        return juce::String (std::strerror (errno));
    }

    // Why the entry may not be unpacked, or an empty text when it may.
    juce::String refusalOf (const juce::ZipFile::ZipEntry& entry)
    {
        const auto& name = entry.filename;

        if (entry.isSymbolicLink)
            return "entry " + name + " is a symbolic link";

        // Both kinds of slash count on this platform too, and a colon is refused anywhere in the
        // name.
        if (name.startsWithChar ('/') || name.startsWithChar ('\\') || name.containsChar (':'))
            return "entry " + name + " is outside the folder";

        // Whole steps are compared: "a/../b" is refused although it would stay inside, while
        // "a..b" is an ordinary name.
        for (const auto& step : juce::StringArray::fromTokens (name, "/\\", {}))
            if (step == "..")
                return "entry " + name + " is outside the folder";

        return {};
    }

    // The folders of the path, made where missing; never through a link or over a file.
    juce::Result makeFolders (const juce::File& folder, const juce::StringArray& steps)
    {
        auto at = folder;

        for (const auto& step : steps)
        {
            if (step.isEmpty() || step == ".")
                continue;

            at = at.getChildFile (step);
            struct stat info {};

            // lstat describes a link itself where stat would follow it, so a link to a folder is
            // seen as a link and stops the entry.
            if (::lstat (at.getFullPathName().toRawUTF8(), &info) == 0)
            {
                if (S_ISLNK (info.st_mode))
                    return juce::Result::fail ("\"" + at.getFullPathName() + "\" is a symbolic link, not a folder");

                if (! S_ISDIR (info.st_mode))
                    return juce::Result::fail ("\"" + at.getFullPathName() + "\" is a file, not a folder");

                continue;
            }

            if (::mkdir (at.getFullPathName().toRawUTF8(), 0777) != 0 && errno != EEXIST)
                return juce::Result::fail ("cannot make \"" + at.getFullPathName() + "\": " + unpackErrnoText());
        }

        return juce::Result::ok();
    }

    // True when a regular file (not a link) at the path holds exactly what the entry does.
    bool holdsEntry (const juce::File& file, juce::ZipFile& zip, int index)
    {
        struct stat info {};

        // The size is compared first, so a file of another length is turned down without inflating
        // the entry.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
            || (juce::int64) info.st_size != zip.getEntry (index)->uncompressedSize)
            return false;

        juce::FileInputStream onDisk (file);
        std::unique_ptr<juce::InputStream> carried (zip.createStreamForEntry (index));

        if (onDisk.failedToOpen() || carried == nullptr)
            return false;

        std::vector<char> a (unpackBlockSize), b (unpackBlockSize);

        for (;;)
        {
            const auto got = carried->read (a.data(), (int) a.size());

            if (got < 0)
                return false;

            // The entry may end before the size it states, so the file must be at its end as well
            // before the two count as equal.
            if (got == 0)
                return onDisk.isExhausted();

            if (onDisk.read (b.data(), got) != got || std::memcmp (a.data(), b.data(), (size_t) got) != 0)
                return false;
        }
    }

    juce::Result writeEntry (juce::ZipFile& zip, int index, const juce::File& target)
    {
        const auto& entry = *zip.getEntry (index);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return FileReplacement::failure (target, "entry " + entry.filename + " cannot be read");

        FileReplacement out (target);
        std::vector<char> block (unpackBlockSize);
        juce::int64 written = 0;

        // A read error and the end of the entry both leave the loop through the same break; the
        // byte count below tells a cut entry from a whole one.
        while (out.getStatus().wasOk())
        {
            const auto got = in->read (block.data(), (int) block.size());

            if (got <= 0)
                break;

            out.write (block.data(), (size_t) got);
            written += got;
        }

        // An entry that states 1000 bytes but yields 900 is given up here. After a failed write
        // this test is skipped, so that commit can return the reason of that write.
        if (out.getStatus().wasOk() && (written != entry.uncompressedSize || ! in->isExhausted()))
        {
            out.abandon();
            return FileReplacement::failure (target, "entry " + entry.filename + " holds " + juce::String (written)
                                                     + " bytes, not the " + juce::String (entry.uncompressedSize) + " it says");
        }

        if (const auto committed = out.commit(); committed.failed())
            return committed;

        // The time is set after the commit, because the rename puts a new file at this path and a
        // time set earlier would have gone to the old one.
        target.setLastModificationTime (entry.fileTime);
        return juce::Result::ok();
    }

    juce::Result unpackEntry (juce::ZipFile& zip, int index, const juce::File& folder)
    {
        const auto& name = zip.getEntry (index)->filename;
        auto steps = juce::StringArray::fromTokens (name, "/\\", {});
        steps.removeEmptyStrings();

        if (steps.isEmpty())
            return juce::Result::ok();

        const bool isFolder = name.endsWithChar ('/') || name.endsWithChar ('\\');
        // "docs/en/a.txt" gives the folders docs and en and the leaf a.txt; "docs/en/" keeps both
        // steps as folders and has no leaf.
        const auto leaf = isFolder ? juce::String() : steps[steps.size() - 1];

        if (! isFolder)
            steps.remove (steps.size() - 1);

        // An entry that is a folder is finished once its folders stand, so success is returned
        // here for it as well.
        if (const auto made = makeFolders (folder, steps); made.failed() || isFolder)
            return made;

        auto target = folder;

        for (const auto& step : steps)
            target = target.getChildFile (step);

        target = target.getChildFile (leaf);

        if (holdsEntry (target, zip, index))
            return juce::Result::ok();

        const auto written = writeEntry (zip, index, target);

        // What stood there was not the entry: a cut or stale copy is worse than none.
        if (written.failed() && ! target.isDirectory())
            ::unlink (target.getFullPathName().toRawUTF8());

        return written;
    }
}

namespace ArchiveUnpacker
{
    juce::Result unpack (const void* data, size_t size, const juce::File& folder)
    {
        if (data == nullptr || size == 0)
            return juce::Result::fail ("the archive holds no bytes");

        // The stream reads the caller's bytes in place without a copy, so they must stay valid
        // until unpack returns. The ZipFile owns the stream and deletes it.
        juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

        if (zip.getNumEntries() == 0)
            return juce::Result::fail ("the archive holds no entries");

        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (const auto refusal = refusalOf (*zip.getEntry (i)); refusal.isNotEmpty())
                return juce::Result::fail (refusal);

        // The folder itself may be a link (the user's content on another disk); what is inside
        // it is only ever reached through folders.
        if (! folder.isDirectory())
            if (const auto made = folder.createDirectory(); made.failed())
                return juce::Result::fail ("cannot make \"" + folder.getFullPathName() + "\": " + made.getErrorMessage());

        int failed = 0;
        auto first = juce::Result::ok();

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            // A failed entry does not end the loop. If the second and fifth of 8 entries fail, the
            // result says 2 of 8 and gives the reason of the second.
            if (const auto result = unpackEntry (zip, i, folder); result.failed())
            {
                ++failed;

                if (first.wasOk())
                    first = result;
            }
        }

        if (failed == 0)
            return juce::Result::ok();

        return juce::Result::fail (juce::String (failed) + " of " + juce::String (zip.getNumEntries()) + " entries were not unpacked; the first: "
                                   + first.getErrorMessage());
    }
}
