/*
 * Unpacks the helper tools carried in the program as zip data into a utilities folder and repairs
 * single files there. unzipEmbeddedArchive checks the entry names, then looks at every entry with
 * refusalOf before writeEntry puts the first one on disk. ensureExecutable takes a path such as
 * "nxp/name", finds its archive by the folder name, compares the file with the carried one by hash
 * and rewrites just that entry if they differ. Both end in writeEntry, which sets modes and times.
 */
#include "firmware/EmbeddedTools.h"

#include "firmware/ZipEntryNames.h"
#include "shell/FileReplacement.h"

#include "EmbeddedToolData.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>

extern const long long solvaneBuildTimeSeconds;

namespace
{
    constexpr mode_t folderMode = 0700;
    constexpr mode_t defaultFileMode = 0600;

    // The row order is the kind number that getArchive takes, and the folder names are also what
    // ensureExecutable matches. The flag is replaceWhenOlder.
    const EmbeddedTools::Archive archives[EmbeddedTools::numKinds] = {
        { "veltrano_esp32v4_programmer", true,  EmbeddedToolData::esp32_programmer_zip, (size_t) EmbeddedToolData::esp32_programmer_zipSize },
        { "dfu-util-win",                false, EmbeddedToolData::dfu_util_zip,         (size_t) EmbeddedToolData::dfu_util_zipSize },
        { "capsense",                    false, EmbeddedToolData::capsense_zip,         (size_t) EmbeddedToolData::capsense_zipSize },
        { "kiruFw",                      false, EmbeddedToolData::kiru_fw_zip,          (size_t) EmbeddedToolData::kiru_fw_zipSize },
        { "nxp",                         false, EmbeddedToolData::nxp_zip,              (size_t) EmbeddedToolData::nxp_zipSize },
    };

    // Entry names use "/", some tools write "\"; both separate folders here.
    juce::String entryPath (const juce::ZipFile::ZipEntry& entry)
    {
        return entry.filename.replaceCharacter ('\\', '/');
    }

    // The permission bits the entry was stored with (a Unix-made archive keeps them in the upper
    // half of its external attributes); none stored: owner read and write.
    mode_t storedMode (const juce::ZipFile::ZipEntry& entry)
    {
        // An upper half of 0100755 gives 0755, and after masking 0700; 0100644 gives 0600. Group
        // and others get nothing.
        const auto mode = (mode_t) ((entry.externalFileAttributes >> 16) & 0777);
        return mode != 0 ? (mode & 0700) : defaultFileMode;
    }

    // By the text of the paths: JUCE's own child test recurses once per level, and a name it
    // cannot split keeps it from ever reaching the top.
    bool isInside (const juce::File& folder, const juce::File& file)
    {
        // The added "/" keeps "/tools/nxp2" from counting as inside "/tools/nxp"; the length test
        // leaves out the folder itself.
        const auto prefix = folder.getFullPathName() + "/";
        return file.getFullPathName().startsWith (prefix) && file.getFullPathName().length() > prefix.length();
    }

    // Shows that a step upwards made progress; the loops over parent folders rely on it to end.
    bool isShorter (const juce::File& parent, const juce::File& child)
    {
        return parent.getFullPathName().length() < child.getFullPathName().length();
    }

    // Why the entry may not be unpacked into the folder, or empty when it may.
    juce::String refusalOf (const juce::ZipFile::ZipEntry& entry, const juce::File& folder)
    {
        const auto path = entryPath (entry);

        // Nothing to refuse: writeEntry skips an entry with an empty name.
        if (path.isEmpty())
            return {};

        if (entry.isSymbolicLink)
            return "entry " + path + " is a symbolic link";

        // The colon catches drive forms such as "C:/x".
        if (path.startsWithChar ('/') || path.containsChar (':'))
            return "entry " + path + " has an absolute path";

        // Whole steps are compared, so a name like "a..b" passes.
        for (const auto& step : juce::StringArray::fromTokens (path, "/", {}))
            if (step == "..")
                return "entry " + path + " steps out of its folder";

        // Tests the resolved path too, after getChildFile has joined the two.
        if (! isInside (folder, folder.getChildFile (path)))
            return "entry " + path + " is outside the target folder";

        return {};
    }

    // A link on the way down would carry the write somewhere else.
    bool passesThroughLink (const juce::File& folder, const juce::File& target)
    {
        // Climbs from the target's parent to the folder, which is not tested itself. A parent
        // whose path does not get shorter counts as a link, so the loop ends and the entry is
        // refused.
        for (auto f = target.getParentDirectory(); f != folder && isInside (folder, f); f = f.getParentDirectory())
            if (f.isSymbolicLink() || ! isShorter (f.getParentDirectory(), f))
                return true;

        return false;
    }

    juce::Result makeFolder (const juce::File& folder)
    {
        // createDirectory also succeeds for a folder that already exists, so its mode is set to
        // 0700 as well.
        if (auto made = folder.createDirectory(); made.failed())
            return made;

        ::chmod (folder.getFullPathName().toRawUTF8(), folderMode);
        return juce::Result::ok();
    }

    juce::Result writeEntry (juce::ZipFile& zip, int index, const juce::File& folder, bool overwrite)
    {
        const auto& entry = *zip.getEntry (index);
        const auto path = entryPath (entry);
        const auto target = folder.getChildFile (path);

        if (path.isEmpty())
            return juce::Result::ok();

        // Zip marks a folder entry by a trailing "/"; it has no content to write.
        if (path.endsWithChar ('/'))
            return makeFolder (target);

        if (passesThroughLink (folder, target) || target.isSymbolicLink())
            return juce::Result::fail ("entry " + path + " would be written through a symbolic link");

        if (target.isDirectory())
            return juce::Result::fail ("a folder stands where " + target.getFullPathName() + " goes");

        // A file already as carried is kept, so a second start writes nothing; its mode is put back.
        if (target.existsAsFile() && (! overwrite || (target.getSize() == entry.uncompressedSize
                                                       && target.getLastModificationTime() == entry.fileTime)))
        {
            ::chmod (target.getFullPathName().toRawUTF8(), storedMode (entry));
            return juce::Result::ok();
        }

        // Goes up from the nearest parent. createDirectory makes missing ancestors too, so later
        // rounds find the upper levels in place.
        for (auto parent = target.getParentDirectory(); parent != folder && isInside (folder, parent) && isShorter (parent.getParentDirectory(), parent);
             parent = parent.getParentDirectory())
            if (! parent.isDirectory())
                if (auto made = makeFolder (parent); made.failed())
                    return made;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return juce::Result::fail ("cannot read entry " + path);

        // Written beside the target first, so a failed write leaves the old copy.
        FileReplacement out (target);

        // -1 reads to the end of the entry. The count must match the size in the zip directory, or
        // the entry is reported as damaged, unless the output's own status explains the failure.
        if (out.writeFromInputStream (*in, -1) != entry.uncompressedSize || ! in->isExhausted())
        {
            if (const auto status = out.getStatus(); status.failed())
                return status;

            return juce::Result::fail ("entry " + path + " is damaged");
        }

        if (const auto written = out.commit(); written.failed())
            return written;

        ::chmod (target.getFullPathName().toRawUTF8(), storedMode (entry));
        // Set after the commit, on the file now in place; the next start compares this time and
        // the size to see that nothing needs writing.
        target.setLastModificationTime (entry.fileTime);
        return juce::Result::ok();
    }

    // Matches the whole path exactly, case included; with duplicate names the first entry wins.
    int findEntry (const juce::ZipFile& zip, const juce::String& relativePath)
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (entryPath (*zip.getEntry (i)) == relativePath)
                return i;

        return -1;
    }

    juce::String sha256Of (juce::InputStream& in)
    {
        return juce::SHA256 (in).toHexString();
    }
}

namespace EmbeddedTools
{
    const Archive* getArchive (int kind)
    {
        return kind >= 0 && kind < numKinds ? &archives[kind] : nullptr;
    }

    juce::Time getBuildTime()
    {
        // juce::Time takes milliseconds, hence the factor of 1000.
        return juce::Time ((juce::int64) solvaneBuildTimeSeconds * 1000);
    }

    juce::Result unzipEmbeddedArchive (const void* data, size_t size, const juce::File& targetFolder,
                                       bool replaceWhenOlder, juce::Time buildTime)
    {
        if (data == nullptr || size == 0)
            return juce::Result::fail ("Unable to find utility");

        // Before JUCE reads the names: it would keep a broken one as a text that runs past its end.
        if (const auto names = ZipEntryNames::check (data, size); names.failed())
            return juce::Result::fail ("Could not extract zipped FW utility to " + targetFolder.getFullPathName() + ": "
                                       + names.getErrorMessage());

        // false: the bytes are not copied, so data must outlive zip. true: zip deletes the stream.
        juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

        if (zip.getNumEntries() == 0)
            return juce::Result::fail ("Zipped FW utility file is empty");

        const auto cannotExtract = [&] (const juce::String& reason)
        {
            return juce::Result::fail ("Could not extract zipped FW utility to " + targetFolder.getFullPathName() + ": " + reason);
        };

        // Every entry is checked before any is written: a tool half unpacked is worse than none.
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (const auto refusal = refusalOf (*zip.getEntry (i), targetFolder); refusal.isNotEmpty())
                return cannotExtract (refusal);

        // Removing the whole folder also clears files that the new archive no longer has. A folder
        // dated exactly at buildTime is kept.
        if (replaceWhenOlder && targetFolder.isDirectory() && targetFolder.getLastModificationTime() < buildTime)
            targetFolder.deleteRecursively();

        if (makeFolder (targetFolder).failed())
            return juce::Result::fail ("Could not create " + targetFolder.getFullPathName());

        // With replaceWhenOlder false, regular files already present are kept whatever their
        // content; only missing ones are written.
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (auto written = writeEntry (zip, i, targetFolder, replaceWhenOlder); written.failed())
                return cannotExtract (written.getErrorMessage());

        return juce::Result::ok();
    }

    juce::Result extractEmbeddedUtility (int kind, const juce::File& utilitiesFolder)
    {
        const auto* archive = getArchive (kind);

        if (archive == nullptr)
            return juce::Result::fail ("unknown utility requested");

        return unzipEmbeddedArchive (archive->data, archive->size, utilitiesFolder.getChildFile (archive->folder),
                                     archive->replaceWhenOlder);
    }

    juce::Result ensureExecutable (const juce::File& utilitiesFolder, const juce::String& relativePath)
    {
        // "nxp/a/b" gives the folder name "nxp" and the inner path "a/b".
        const auto folderName = relativePath.upToFirstOccurrenceOf ("/", false, false);
        const auto inner = relativePath.fromFirstOccurrenceOf ("/", false, false);

        for (const auto& archive : archives)
        {
            if (folderName != archive.folder)
                continue;

            juce::ZipFile zip (new juce::MemoryInputStream (archive.data, archive.size, false), true);
            const auto index = findEntry (zip, inner);

            // Leaves the loop for the failure at the end; folder names in the table are unique, so
            // no other archive could match.
            if (index < 0)
                break;

            const auto folder = utilitiesFolder.getChildFile (archive.folder);
            const auto file = folder.getChildFile (inner);
            const auto& entry = *zip.getEntry (index);

            // The size is compared first because it is cheap; only a match is worth hashing both
            // copies.
            if (file.existsAsFile() && ! file.isSymbolicLink() && file.getSize() == entry.uncompressedSize)
            {
                juce::FileInputStream onDisk (file);
                std::unique_ptr<juce::InputStream> carried (zip.createStreamForEntry (index));

                // The hashes cover the unpacked bytes, so a changed file of the right size and
                // time is still noticed.
                if (onDisk.openedOk() && carried != nullptr && sha256Of (onDisk) == sha256Of (*carried))
                {
                    ::chmod (file.getFullPathName().toRawUTF8(), storedMode (entry));
                    return juce::Result::ok();
                }
            }

            // Deleting forces a rewrite: writeEntry would keep a file whose size and time match,
            // even with other bytes. Links and folders are left for writeEntry to refuse.
            if (! file.isSymbolicLink() && ! file.isDirectory())
                file.deleteFile();

            if (auto made = makeFolder (folder); made.failed())
                return juce::Result::fail ("Could not create " + folder.getFullPathName());

            if (auto written = writeEntry (zip, index, folder, true); written.failed())
                return juce::Result::fail ("Could not extract zipped FW utility to " + folder.getFullPathName() + ": " + written.getErrorMessage());

            return juce::Result::ok();
        }

        return juce::Result::fail ("no embedded tool is called " + relativePath);
    }
}
