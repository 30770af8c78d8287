/*
 * Tests which leftover temporary files are removed from a folder and how running copies of the
 * program claim that folder. The removal test needs real processes, so it forks one child that
 * stays alive and one that has already ended, and builds file names from their ids. Each table row
 * pairs such a name with an age and the outcome expected with and without name files, and the
 * whole table runs once per setting on a rebuilt folder. The claim test needs no other process: it
 * overlaps claim objects within this one.
 */
#include "shell/StaleTemporaries.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace stale_temporaries_test
{
    const juce::String uuid { "0123456789abcdef0123456789abcdef" };

    // Writes the id as the file names below carry it: hexadecimal without a prefix, so 255 becomes
    // "ff".
    juce::String hex (pid_t pid)
    {
        return juce::String::toHexString ((juce::int64) pid);
    }

    /** A child of this process, a copy of this program, kept alive until the end. */
    struct LiveCopy
    {
        // Both processes continue here after the fork. The child sees 0 and waits in pause; it
        // leaves through _exit so that it does not run the parent's remaining tests or exit
        // handlers.
        LiveCopy()
        {
            pid = ::fork();

            if (pid == 0)
            {
                ::pause();
                ::_exit (0);
            }
        }

        // SIGKILL needs no cooperation from the paused child, and waitpid then collects it so that
        // no zombie stays behind.
        ~LiveCopy()
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        pid_t pid = -1;
    };

    /** The id of a process that has ended. */
    pid_t endedProcess()
    {
        const auto pid = ::fork();

        if (pid == 0)
            ::_exit (0);

        ::waitpid (pid, nullptr, 0);
        // The child has been collected by now, so its id no longer names a process, not even a
        // zombie.
        return pid;
    }

TEST (StaleTemporaries, OnlyTheProgramsOwnTemporariesOlderThanTheProcessAreRemoved)
{
    test::ScopedTestFolder folder;
    test::ScopedTestFolder elsewhere;
    const LiveCopy copy;
    const auto ended = hex (endedProcess());
    const auto startedAt = StaleTemporaries::processStartTime();
    // Clearly older than this process, while a file written during the test is newer than its
    // start; `old` picks between the two.
    const auto before = startedAt - juce::RelativeTime::hours (1);

    ASSERT_LE (startedAt, juce::Time::getCurrentTime());
    ASSERT_GT (startedAt, juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)) << "the test process started long ago";

    struct Case { const char* name; juce::String path; bool old; bool removedWithNames; bool removedWithoutNames; };
    // The first number of a save's tag is a process id in hex. The ended id allows removal, and so
    // does id 1, which runs but is no copy of this program; the live copy's id protects its file.
    const Case cases[] = {
        { "a save of an ended run",               ".a.veltpreset.saving-" + ended + "-1-0",                  true,  true,  true },
        { "one of an ended run deep down",        "Presets/Drum/x/.b.veltsong.saving-" + ended + "-1f-2",   true,  true,  true },
        { "one of an unrelated process's id",     "Presets/.c.png.saving-" + hex (1) + "-2-0",               true,  true,  true },
        { "a save of a running copy",             ".d.veltpreset.saving-" + hex (copy.pid) + "-1-0",         true,  false, false },
        { "one made after the process started",   ".e.veltpreset.saving-" + ended + "-3-0",                  false, false, false },
        { "a file not hidden",                    "f.veltpreset.saving-" + ended + "-1-0",                   true,  false, false },
        { "a tag that is not the program's",      ".g.veltpreset.saving-zz-1-0",                             true,  false, false },
        { "no name before the tag",               ".saving-" + ended + "-1-0",                               true,  false, false },
        { "a device name read",                   "TempContent/." + uuid + ".veltpreset.name",               true,  true,  false },
        { "a song's name read",                   "TempContent/." + uuid + ".veltsong.name",                 true,  true,  false },
        { "a name read just now",                 "." + uuid + ".veltsong.name",                             false, false, false },
        { "not a uuid",                           "TempContent/.0123.veltsong.name",                         true,  false, false },
        { "another extension",                    "TempContent/." + uuid + ".wav.name",                      true,  false, false },
    };

    for (const bool withNames : { true, false })
    {
        SCOPED_TRACE (withNames ? "with name files" : "without name files");
        test::ScopedLogCapture log;
        // Each pass starts from an empty folder, since the first pass removes files that the
        // second must find again.
        folder.get().deleteRecursively();
        ASSERT_TRUE (folder.get().createDirectory());

        for (const auto& c : cases)
        {
            const auto file = folder / c.path;
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText ("partial"));
            if (c.old)
            {
                ASSERT_TRUE (file.setLastModificationTime (before));
            }
        }

        // Never a link, nor what one leads to, nor a folder of the name.
        const auto target = elsewhere / ("." + juce::String ("h.veltpreset.saving-") + ended + "-1-0");
        ASSERT_TRUE (target.replaceWithText ("not ours to remove"));
        // Backdated too, so its age would not protect it if the scan went through one of the links
        // made below.
        ASSERT_TRUE (target.setLastModificationTime (before));
        ASSERT_TRUE (target.createSymbolicLink (folder / (".i.veltpreset.saving-" + ended + "-1-0"), true));
        ASSERT_TRUE (elsewhere.get().createSymbolicLink (folder / "Linked", true));
        ASSERT_TRUE ((folder / (".j.saving-" + ended + "-1-0")).createDirectory());

        const auto removed = StaleTemporaries::removeFrom (folder.get(), withNames, startedAt);

        int expected = 0;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const bool gone = withNames ? c.removedWithNames : c.removedWithoutNames;
            const auto file = folder / c.path;
            EXPECT_EQ (file.exists(), ! gone);
            EXPECT_EQ (removed.contains (file), gone);
            EXPECT_EQ (log.count ("(StaleTemporaries) -> Removed \"" + file.getFullPathName() + "\", a temporary file left by an earlier run"),
                       gone ? 1 : 0);
            expected += gone ? 1 : 0;
        }

        // The rows add up to 5 with name files and 3 without, so an equal size also rules out a
        // removal beyond the table, such as a link.
        EXPECT_EQ (removed.size(), expected);
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_TRUE ((folder / (".i.veltpreset.saving-" + ended + "-1-0")).isSymbolicLink());
        EXPECT_TRUE ((folder / (".j.saving-" + ended + "-1-0")).isDirectory());
        target.deleteFile();
    }
}

TEST (StaleTemporaries, EachCopyClaimsTheTemporaryFolderForItsLifeAndTheFirstIsAlone)
{
    test::ScopedTestFolder folder;
    // The optional lets the first claim end at a chosen moment, while the second is still held.
    std::optional<StaleTemporaries::FolderClaim> first;
    first.emplace (folder.get());
    EXPECT_TRUE (first->wasAlone());

    {
        const StaleTemporaries::FolderClaim second (folder.get());
        EXPECT_FALSE (second.wasAlone());
        first.reset();
        EXPECT_FALSE (StaleTemporaries::FolderClaim (folder.get()).wasAlone()) << "the second still runs";
    }

    EXPECT_TRUE (StaleTemporaries::FolderClaim (folder.get()).wasAlone());
    EXPECT_TRUE (StaleTemporaries::FolderClaim (folder / "made/by/the/claim").wasAlone());
    ASSERT_TRUE ((folder / "a-file").replaceWithText ("not a folder"));
    // No folder can be made below a regular file, and a claim that cannot be made must not report
    // that it is alone.
    EXPECT_FALSE (StaleTemporaries::FolderClaim (folder / "a-file/below").wasAlone());
}
}
