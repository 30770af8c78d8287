/*
 * Walks folders for leftover temporaries and unlinks them, judging each by name, age and owner.
 * removeAtStart drives it: it takes the process's start time as the age limit, searches the maker
 * folders, then claims the temporary folder before searching it, because the claim's answer
 * decides whether .name files may go. One Search goes down the whole folder tree, carrying the
 * settings and gathering the removed files.
 */
#include "shell/StaleTemporaries.h"

#include "shell/Pathfinder.h"
#include "shell/SystemFolders.h"
#include "shell/VeltLogger.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Named, not anonymous: the library is built as one unit, and these names are common.
namespace stale_temporaries
{
    constexpr const char* logSource = "StaleTemporaries";
    constexpr int deepest = 16;   // folders below the one searched
    const juce::String savingTag { ".saving-" };
    constexpr const char* claimFileName = ".in-use";

    bool isHex (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789abcdefABCDEF");
    }

    // The process id in ".<name>.saving-<pid>-<n>-<attempt>", or 0 when the name is not of that form.
    pid_t savingPid (const juce::String& fileName)
    {
        // The last tag counts, so a name that itself contains the tag still parses. A dot and at
        // least one character must stand before it, hence the limit of 2 below.
        const auto at = fileName.lastIndexOf (savingTag);

        if (! fileName.startsWithChar ('.') || at < 2)
            return 0;

        // ".a.saving-1f4-2-0" has its tag at 2 and gives the parts 1f4, 2 and 0, so process 500.
        // More than 8 hex digits would not fit the 32 bits read at the end.
        const auto parts = juce::StringArray::fromTokens (fileName.substring (at + savingTag.length()), "-", {});

        if (parts.size() != 3 || ! isHex (parts[0]) || ! isHex (parts[1]) || parts[2].isEmpty() || ! parts[2].containsOnly ("0123456789")
            || parts[0].length() > 8)
            return 0;

        return (pid_t) parts[0].getHexValue32();
    }

    // Accepts a dot, 32 hex digits and the suffix, nothing more: for .veltpreset.name, which has
    // 16 characters, the length must be 1 + 32 + 16 = 49.
    bool isNameFile (const juce::String& fileName)
    {
        for (const auto* suffix : { ".veltpreset.name", ".veltsong.name" })
            if (fileName.endsWith (suffix))
                return fileName.length() == 1 + 32 + (int) std::strlen (suffix) && fileName.startsWithChar ('.')
                       && isHex (fileName.substring (1, 33));

        return false;
    }

    juce::String executableOf (const juce::String& process)
    {
        char path[4096];
        const auto length = ::readlink (("/proc/" + process + "/exe").toRawUTF8(), path, sizeof (path) - 1);

        if (length <= 0)
            return {};

        path[length] = 0;
        // Linux adds this ending when the running program's file has been deleted. With it cut
        // off, a copy started before an update still matches one started from the new file at the
        // same path.
        return juce::String::fromUTF8 (path).upToLastOccurrenceOf (" (deleted)", false, false);
    }

    // Process ids are reused, so the process must also run the same executable. Our own id is not
    // another copy: a file that bears it and predates this process came from an earlier holder of
    // the id.
    bool isOtherCopy (pid_t pid)
    {
        if (pid <= 0 || pid == ::getpid())
            return false;

        const auto ours = executableOf ("self");
        return ours.isNotEmpty() && executableOf (juce::String ((int) pid)) == ours;
    }

    juce::int64 millisecondsOf (const timespec& time)
    {
        return (juce::int64) time.tv_sec * 1000 + (juce::int64) time.tv_nsec / 1000000;
    }

    struct Search
    {
        bool nameFilesToo;
        juce::int64 startedAt;
        juce::Array<juce::File> removed;

        bool isStale (const juce::String& fileName) const
        {
            if (const auto pid = savingPid (fileName); pid != 0)
                return ! isOtherCopy (pid);

            return nameFilesToo && isNameFile (fileName);
        }

        void in (const juce::File& folder, int depth)
        {
            DIR* listing = ::opendir (folder.getFullPathName().toRawUTF8());

            if (listing == nullptr)
                return;

            // Subfolders are gathered here and entered after closedir, so the search holds one
            // directory handle open at a time, however deep it goes.
            juce::Array<juce::File> below;

            while (const auto* entry = ::readdir (listing))
            {
                const auto name = juce::String::fromUTF8 (entry->d_name);

                if (name == "." || name == "..")
                    continue;

                const auto file = folder.getChildFile (name);
                struct stat info {};

                // lstat describes a link itself, which is neither a folder nor a regular file in
                // the tests below, so links are passed over.
                if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
                    continue;

                if (S_ISDIR (info.st_mode))
                {
                    // The searched folder has depth 0, so folders at depth 16 are still read, but
                    // not those below them.
                    if (depth < deepest)
                        below.add (file);
                }
                else if (S_ISREG (info.st_mode) && info.st_uid == ::getuid() && millisecondsOf (info.st_mtim) < startedAt
                         && isStale (name))
                {
                    remove (file);
                }
            }

            ::closedir (listing);

            for (const auto& folderBelow : below)
                in (folderBelow, depth + 1);
        }

        void remove (const juce::File& file)
        {
            if (::unlink (file.getFullPathName().toRawUTF8()) == 0)
            {
                removed.add (file);
                VeltLogger::log (logSource, "Removed \"" + file.getFullPathName() + "\", a temporary file left by an earlier run");
            }
            else
            {
                VeltLogger::log (logSource, "Cannot remove \"" + file.getFullPathName() + "\", a temporary file left by an earlier run: "
                                                + juce::String (std::strerror (errno)));
            }
        }
    };
}

namespace StaleTemporaries
{
    using namespace stale_temporaries;

    bool isTemporaryName (const juce::String& fileName, bool nameFilesToo)
    {
        return savingPid (fileName) != 0 || (nameFilesToo && isNameFile (fileName));
    }

    juce::Array<juce::File> removeFrom (const juce::File& folder, bool nameFilesToo, juce::Time startedAt)
    {
        Search search { nameFilesToo, startedAt.toMilliseconds() };

        if (folder.getFullPathName().isNotEmpty())
            search.in (folder, 0);

        return search.removed;
    }

    juce::Time processStartTime()
    {
        // Field 22 of the process's line, counted after the name in parentheses (which may hold
        // anything), is its start in ticks after the boot; "btime" is the boot in seconds.
        const auto stat = juce::File ("/proc/self/stat").loadFileAsString();
        auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        fields.removeEmptyStrings();
        const auto boot = juce::StringArray::fromLines (juce::File ("/proc/stat").loadFileAsString());
        const auto ticksPerSecond = ::sysconf (_SC_CLK_TCK);

        // The text after the last parenthesis begins with field 3, so field 22 is at index 19.
        // With btime 1000 and 12345 ticks at 100 a second, the result is 1000000 + 123450 =
        // 1123450 ms. The check on ticksPerSecond also covers a failed sysconf, which returns -1.
        for (const auto& line : boot)
            if (line.startsWith ("btime ") && fields.size() > 19 && ticksPerSecond > 0)
                return juce::Time (line.substring (6).trim().getLargeIntValue() * 1000
                                   + fields[19].getLargeIntValue() * 1000 / ticksPerSecond);

        return juce::Time::getCurrentTime();
    }

    FolderClaim::FolderClaim (const juce::File& folder)
    {
        const auto path = folder.getChildFile (claimFileName).getFullPathName();

        if (! folder.isDirectory() && folder.createDirectory().failed())
            return;

        // O_CLOEXEC keeps programs started from this one from inheriting the descriptor, and the
        // lock with it. When the folder or the file cannot be opened, alone stays false, so the
        // .name files are kept.
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

        if (fd < 0)
            return;

        // Held shared for the process's life: a copy that starts later cannot take it alone.
        alone = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
        ::flock (fd, LOCK_SH | LOCK_NB);
    }

    FolderClaim::~FolderClaim()
    {
        if (fd >= 0)
            ::close (fd);
    }

    void removeAtStart()
    {
        const auto startedAt = processStartTime();
        juce::Array<juce::File> makerFolders;

        for (const auto location : { Pathfinder::documents, Pathfinder::publicDocuments })
            makerFolders.addIfNotAlreadyThere (Pathfinder::getMakerFolder (location, {}));

        for (const auto& folder : makerFolders)
            removeFrom (folder, false, startedAt);

        // The ".name" files of another copy that uses the same temporary folder may be in use.
        // The claim is held until the process ends, or until a start of the program in the same
        // process (a test's) claims its folder afresh.
        const auto temporary = SystemFolders::getTemporaryFolder();
        static std::unique_ptr<FolderClaim> claim;
        // The old claim must go first: flock treats two openings of a file as rivals even within
        // one process, so a claim still held would make the new one find itself not alone.
        claim.reset();
        claim = std::make_unique<FolderClaim> (temporary);
        removeFrom (temporary, claim->wasAlone(), startedAt);
    }
}
