// An export renders the deep copy of the song taken when it starts, on a thread of its own, while
// the message thread may go on editing the song. Built for ThreadSanitizer too (label threaded):
// the two threads must share nothing unguarded.

#include "export/ExportFixture.h"
#include "looper/SongFixture.h"

#include <gtest/gtest.h>

using namespace exporttest;

namespace
{
    bool sameFiles (const juce::File& a, const juce::File& b)
    {
        return test::runProcess ({ "cmp", a.getFullPathName(), b.getFullPathName() }).exitCode == 0;
    }
}

TEST (SongExportThreads, AnExportWhileTheMessageThreadEditsTheSongWritesTheSongAsItStarted)
{
    struct Case { const char* type; const char* extension; };
    const Case cases[] = { { "midi", ".mid" }, { "audio", ".wav" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        test::ScopedTestFolder folder;
        const auto untouched = folder / (juce::String ("untouched") + c.extension);
        const auto edited = folder / (juce::String ("edited") + c.extension);

        // The same song exported with nobody touching it.
        {
            ExportRun reference (untouched);
            reference.start (c.type, makeSong ("Song", 120.0f, 4));
            ASSERT_TRUE (reference.waitForEnd());
            ASSERT_TRUE (reference.log.statuses.contains ("success")) << reference.log.statuses.joinIntoString (", ");
        }

        auto song = makeSong ("Song", 120.0f, 4);
        ExportRun run (edited);
        run.start (c.type, song);

        // Every turn of the message loop changes the song: tempo, name, loop lengths, parts.
        int edits = 0;
        ASSERT_TRUE (test::pumpMessagesUntil ("the export thread's end", [&]
        {
            song.setProperty ("tempo", 60.0f + (float) (edits % 90), nullptr);
            song.setProperty ("name", "Edited " + juce::String (edits), nullptr);

            if (edits % 2 == 0)
                song.appendChild (looptest::makePart ("Lead", looptest::LoopBuilder().note (0, 0, 74, 90, 0, 240).bytes, 1 + edits % 3), nullptr);
            else
                song.removeChild (0, nullptr);

            ++edits;
            return run.finished > 0 && run.log.isFinal();
        }));

        EXPECT_TRUE (run.log.statuses.contains ("success")) << run.log.statuses.joinIntoString (", ");
        EXPECT_TRUE (sameFiles (untouched, edited)) << edits << " edits reached the export";
    }
}
