/*
 * Tests how a value tree is loaded from an XML file and saved back after changes. The fixture
 * replaces time with a clock that it moves in steps and ticks that it fires by hand, while the
 * writing still happens on another thread. A test binds a tree to a file, changes it and calls
 * advance, which drives the ticks and waits for a write once it has started, so that counts and
 * times can be compared exactly. The cases cover loading, unreadable files, the timing of saves,
 * the file format, destruction and failed writes.
 */
#include "shell/ValueTreeFile.h"
#include "shell/VeltLogger.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace
{
    /** A manual clock and a count of the save thread's writes. */
    struct SaveFixture : ::testing::Test
    {
        test::ScopedTestFolder folder;
        juce::File file = folder / "app.properties";
        juce::ValueTree tree { "PersistentRoot" };
        std::atomic<juce::uint32> clock { 1000 };
        std::atomic<int> writes { 0 }, failures { 0 };
        std::vector<juce::uint32> writeTimes;   // the clock at each successful write
        juce::WaitableEvent written;
        // Declared after the clock, the counts and the event, so it is destroyed before them: its
        // destructor may still write a pending change and call back.
        std::unique_ptr<ValueTreeFile> settings;
        ManualTickSource* ticks = nullptr;

        void SetUp() override
        {
            settings = std::make_unique<ValueTreeFile> ([this] { return clock.load(); });
            ticks = &settings->useManualTicks();
            settings->onWriteFinished = [this] (bool ok)
            {
                // The time is added before the atomic count goes up, so a test that has seen the
                // new count can read the vector.
                if (ok)
                    writeTimes.push_back (clock);

                ++(ok ? writes : failures);
                written.signal();
            };
        }

        /** Advances the clock in steps of 100 ms, ticking every 500 ms while the ticks run, as the
            real timer would; `each` runs at every step before the tick. */
        void advance (juce::uint32 ms, const std::function<void (juce::uint32)>& each = {})
        {
            // The clock moves in whole steps, so an advance of 250 would move it by 300.
            for (juce::uint32 step = 0; step < ms; step += 100)
            {
                clock += 100;

                if (each)
                    each (clock);

                // The tick follows the clock's value and not the steps of this call: an advance of
                // 600 from 1900 ticks at 2000 and, if a save is still due, at 2500.
                if (settings->isWaitingToSave() && clock % 500 == 0)
                {
                    const int before = writes + failures;
                    EXPECT_TRUE (ticks->tick());

                    // No longer waiting means that the save was handed to the thread. Waiting for
                    // its result here keeps the clock still, so the write records the time of this
                    // tick.
                    if (! settings->isWaitingToSave())
                    {
                        ASSERT_TRUE (waitForWrites (before + 1));
                    }
                }
            }
        }

        bool waitForWrites (int count)
        {
            // At most 100 waits of 100 ms, about 10 seconds. A signal left from an earlier write
            // only cuts one wait short, as the loop checks the counts again.
            for (int i = 0; i < 100 && writes + failures < count; ++i)
                written.wait (100);

            return writes + failures >= count;
        }
    };
}

TEST_F (SaveFixture, MissingFileLoadsNothingAndWritesNothing)
{
    tree.setProperty ("kept", "yes", nullptr);
    settings->bind (tree, file);

    EXPECT_EQ (tree["kept"].toString(), "yes");
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (settings->isWaitingToSave());
}

TEST_F (SaveFixture, LoadingCopiesContentKeepsTheTypeAndDoesNotSave)
{
    file.replaceWithText ("<?xml version=\"1.0\"?>\n<PersistentRoot volume=\"7\"><GUI boundsX=\"10\"/><PelundType/></PersistentRoot>");
    // The property and the child added here must both disappear: loading replaces the tree's
    // content and does not merge into it.
    tree.setProperty ("stale", 1, nullptr);
    tree.appendChild (juce::ValueTree ("Stale"), nullptr);

    settings->bind (tree, file);

    EXPECT_EQ (tree.getType().toString(), "PersistentRoot");
    EXPECT_EQ (tree["volume"].toString(), "7");
    EXPECT_FALSE (tree.hasProperty ("stale"));
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "GUI");
    EXPECT_FALSE (settings->isWaitingToSave());

    tree.setProperty ("volume", 8, nullptr);
    advance (2000);
    ASSERT_EQ (writes, 1);

    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "PersistentRoot");
    EXPECT_EQ (saved->getStringAttribute ("volume"), "8");
}

TEST_F (SaveFixture, AnUnreadableFileIsReportedMovedAsideAndKeptByTheNextSave)
{
    const auto text = [] (const char* bytes) { return juce::MemoryBlock (bytes, std::strlen (bytes)); };
    const auto nested = [] (int levels)
    {
        juce::MemoryOutputStream out;
        out << "<PersistentRoot>";
        for (int i = 0; i < levels; ++i) out << "<a>";
        for (int i = 0; i < levels; ++i) out << "</a>";
        out << "</PersistentRoot>";
        return out.getMemoryBlock();
    };

    // append copies one byte from the start of the int, which is its low byte on a little-endian
    // machine, so the block holds each value from 0 to 255 once.
    juce::MemoryBlock binary;
    for (int i = 0; i < 256; ++i)
        binary.append (&i, 1);

    // `takenAsides` is the number of moved files that already exist, so with 2 the next one gets
    // number 3. `keptAside` is false where the file holds nothing or only line breaks.
    struct Case { const char* name; juce::MemoryBlock bytes; int takenAsides; bool keptAside; };
    const Case cases[] = {
        { "not XML",            text ("this is not XML <<<"),                          0, true  },
        { "cut short",          text ("<?xml version=\"1.0\"?>\n<PersistentRoot volume=\"7\"><GUI"), 0, true },
        { "another format",     binary,                                                               0, true  },
        { "earlier aside kept", text ("{ \"json\": true }"),                          2, true  },
        { "empty",              juce::MemoryBlock(),                                                  0, false },
        { "blank lines",        text ("\r\n\r\n"),                                      0, false },
        { "another root",       text ("<?xml version=\"1.0\"?>\n<OldRoot volume=\"7\"><GUI/></OldRoot>"), 0, true },
        { "internal entity",    text ("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"&&&a;\">]>\n<PersistentRoot v=\"&a;\"/>"), 0, true },
        { "external entity",    text ("<!DOCTYPE r [<!ENTITY x SYSTEM \"/etc/passwd\">]><PersistentRoot v=\"&x;\"/>"), 0, true },
        { "nested too deep",    nested (100000),                                                      0, true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.get().deleteRecursively();
        folder.get().createDirectory();
        // The test framework has already run this once for the whole test. Calling it again gives
        // each case a new ValueTreeFile, as the end of the loop destroys the old one.
        SetUp();
        writes = failures = 0;
        tree = juce::ValueTree ("PersistentRoot");

        // (replaceWithData deletes the file when given no bytes)
        ASSERT_TRUE (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        ASSERT_TRUE (file.existsAsFile());
        for (int n = 1; n <= c.takenAsides; ++n)
            file.getSiblingFile ("app.properties.corrupt-" + juce::String (n)).replaceWithText ("older " + juce::String (n));

        // Set before binding, because a failed load must leave the tree's present values alone.
        tree.setProperty ("default", 1, nullptr);

        test::ScopedLogCapture log;
        settings->bind (tree, file);

        EXPECT_TRUE (log.lines().contains ("File \"" + file.getFullPathName() + "\" is corrupted and cannot be read!"));
        EXPECT_EQ ((int) tree["default"], 1);

        const auto aside = file.getSiblingFile ("app.properties.corrupt-" + juce::String (c.takenAsides + 1));
        EXPECT_EQ (settings->getMovedAsideFile(), c.keptAside ? aside : juce::File());

        tree.setProperty ("default", 2, nullptr);
        advance (2000);
        ASSERT_EQ (writes, 1);
        EXPECT_NE (juce::parseXML (file), nullptr);

        if (c.keptAside)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (aside.loadFileAsData (kept));
            EXPECT_EQ (kept, c.bytes) << "the unreadable file is kept byte for byte";

            bool logged = false;
            for (const auto& line : log.lines())
                logged = logged || (line.contains ("(ValueTreeFile) -> Moved the unreadable")
                                    && line.contains (file.getFullPathName()) && line.contains (aside.getFullPathName()));
            EXPECT_TRUE (logged) << log.lines().joinIntoString ("\n");

            for (int n = 1; n <= c.takenAsides; ++n)
                EXPECT_EQ (file.getSiblingFile ("app.properties.corrupt-" + juce::String (n)).loadFileAsString(),
                           "older " + juce::String (n));
        }
        else
        {
            EXPECT_FALSE (aside.exists()) << "an empty file is simply replaced";
        }

        // Ends this case's ValueTreeFile before the next case deletes the folder under it.
        settings.reset();
    }
}

TEST_F (SaveFixture, AFolderWhereTheFileShouldBeIsMovedAsideWithItsContent)
{
    // A folder at the file's own path can neither be read nor overwritten as a file, so it has to
    // be moved as a whole.
    ASSERT_TRUE (file.createDirectory());
    file.getChildFile ("inside.txt").replaceWithText ("keep me");

    settings->bind (tree, file);
    tree.setProperty ("a", 1, nullptr);
    advance (2000);
    ASSERT_EQ (writes, 1);

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (settings->getMovedAsideFile().getChildFile ("inside.txt").loadFileAsString(), "keep me");
}

TEST_F (SaveFixture, OneChangeIsSavedOnceAfterTheQuietTime)
{
    settings->bind (tree, file);
    tree.setProperty ("a", 1, nullptr);

    // The change was made at 1000, so the tick at 1500 comes too early and saves nothing; the one
    // at 2000, in the next advance, completes the 1000 ms of quiet.
    advance (900);
    EXPECT_EQ (writes, 0);
    EXPECT_TRUE (settings->isWaitingToSave());

    advance (600);   // 1000 to 1500 ms after the change
    EXPECT_EQ (writes, 1);
    EXPECT_FALSE (settings->isWaitingToSave());

    advance (5000);
    EXPECT_EQ (writes, 1);
}

TEST_F (SaveFixture, ATreeThatKeepsChangingIsSavedAboutEveryFiveSeconds)
{
    settings->bind (tree, file);
    tree.setProperty ("n", 0, nullptr);   // first unsaved change at 1000

    int n = 0;
    // A change every 200 ms never leaves 1000 ms of quiet, so only the 5000 ms limit brings a
    // save. At 6000 the change comes before the tick and is part of that save, so the next wait
    // counts from the change at 6200, is over at 11200 and is met by the tick at 11500.
    advance (10500, [&] (juce::uint32 now)
    {
        if (now % 200 == 0)
            tree.setProperty ("n", ++n, nullptr);
    });

    // 5000 ms after the first change, on the next tick; then 5000 to 5500 ms after the next one (6200).
    EXPECT_EQ (writeTimes, (std::vector<juce::uint32> { 6000, 11500 }));
}

TEST_F (SaveFixture, FileFormatIsWhatOtherToolsRead)
{
    settings->bind (tree, file);

    juce::ValueTree gui ("GUI");
    // Each attribute takes more than 40 characters, so eight of them need several lines, and the &
    // and < in the values test the escaping.
    for (int i = 0; i < 8; ++i)
        gui.setProperty ("attribute" + juce::String (i), "value number " + juce::String (i) + " & <more>", nullptr);
    tree.appendChild (gui, nullptr);
    tree.setProperty ("name", juce::String::fromUTF8 ("Caf\xc3\xa9"), nullptr);

    advance (1500);
    ASSERT_EQ (writes, 1);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PersistentRoot"));
    // With the CR LF pairs taken out, a CR or LF that is left must have stood alone.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CR LF";
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1);

    // Attributes start a new line once the line is longer than 60 characters.
    const auto lines = juce::StringArray::fromTokens (text, "\r\n", {});
    int guiLines = 0;
    for (const auto& line : lines)
    {
        if (line.contains ("attribute"))
        {
            ++guiLines;
            // Only the start of the last attribute counts: a line may run on past the limit as
            // long as no attribute begins beyond it.
            const auto lastAttribute = line.lastIndexOf (" attribute");
            EXPECT_LE (lastAttribute, 61) << line;
        }
    }
    EXPECT_GT (guiLines, 2);

    // xmllint does not share JUCE's parser, so it shows that other programs accept the file.
    const auto check = test::runProcess ({ SOLVANE_XMLLINT, "--noout", file.getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;

    const auto value = test::runProcess ({ SOLVANE_XMLLINT, "--xpath", "string(/PersistentRoot/GUI/@attribute7)", file.getFullPathName() });
    // XPath's string() gives the value with the escapes undone, and trim drops the line end that
    // the tool prints after it.
    EXPECT_EQ (value.output.trim(), "value number 7 & <more>");
    const auto name = test::runProcess ({ SOLVANE_XMLLINT, "--xpath", "string(/PersistentRoot/@name)", file.getFullPathName() });
    EXPECT_EQ (name.output.trim(), juce::String::fromUTF8 ("Caf\xc3\xa9"));
}

TEST_F (SaveFixture, DestructionWritesWhatWasNotSavedYet)
{
    settings->bind (tree, file);
    tree.setProperty ("lastSecond", "kept", nullptr);
    advance (200);   // well before the save would happen
    EXPECT_EQ (writes, 0);

    // The reset must finish the write before it returns, as the file is read straight after it.
    settings.reset();

    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("lastSecond"), "kept");
}

TEST_F (SaveFixture, DestructionWithNothingChangedWritesNothing)
{
    settings->bind (tree, file);
    settings.reset();
    EXPECT_FALSE (file.exists());
}

TEST_F (SaveFixture, AFailedWriteIsLoggedOnceAndRetried)
{
    // A regular file stands where the parent folder should be, so the folder cannot be made and
    // writes fail until the blocker is replaced below.
    const auto blocker = folder / "blocked";
    blocker.replaceWithText ("a file where the folder should be");
    file = blocker.getChildFile ("app.properties");

    test::ScopedLogCapture log;
    ::testing::internal::CaptureStderr();
    settings->bind (tree, file);
    tree.setProperty ("a", 1, nullptr);

    // The change made at 1000 is first tried by the tick at 2000 and fails; the next advance gives
    // it ticks at 2500 and 3000 to try again.
    advance (1000);
    ASSERT_EQ (failures, 1);
    EXPECT_TRUE (settings->isWaitingToSave()) << "the change stays pending";

    advance (1000);
    EXPECT_GE (failures, 2) << "it tries again";

    // The log may be what cannot be written: stderr says it once too, with the reason.
    const juce::String errors (::testing::internal::GetCapturedStderr());
    EXPECT_EQ (errors, "Cannot write \"" + file.getFullPathName() + "\": " + blocker.getFullPathName() + " is a file, not a folder\n");

    const auto lines = log.lines();
    int reported = 0;
    for (const auto& line : lines)
        if (line.contains ("(ValueTreeFile) -> Failed to write \"" + file.getFullPathName() + "\""))
            ++reported;
    EXPECT_EQ (reported, 1);

    // With a folder in the blocker's place the path can be written, and the pending change must
    // then be saved without a new change to the tree.
    blocker.deleteFile();
    blocker.createDirectory();
    advance (1000);
    ASSERT_EQ (writes, 1);
    EXPECT_FALSE (settings->isWaitingToSave());
    EXPECT_EQ (juce::parseXML (file)->getStringAttribute ("a"), "1");
}
