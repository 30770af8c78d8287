/*
 * Checks VeltLogger, which takes lines from many threads into a buffer and writes them out later,
 * on its own writer thread or in a flush by a caller. Lines go to the current logger or, when none
 * is set, to stderr or into a store that waits for the next logger. Logger, buffer and echo
 * setting belong to the whole process, so several cases flush first and put back what they
 * changed. A logger is registered by plain pointer and has to be unregistered before it is
 * destroyed.
 */
#include "shell/VeltLogger.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    /** Points stderr at a file for its lifetime; `text` reads what arrived, once restored. */
    class StderrCapture
    {
    public:
        explicit StderrCapture (const juce::File& target) : file (target)
        {
            // Text that is still buffered belongs to the old target, so it goes out before the
            // descriptor is switched.
            std::fflush (stderr);
            // Keeps a second handle to the real stderr, which restore later puts back on
            // descriptor 2.
            saved = ::dup (2);
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // If the file cannot be opened, stderr stays as it was; callers check isOpen before
            // they rely on the capture.
            opened = fd >= 0;
            if (opened)
            {
                ::dup2 (fd, 2);
                ::close (fd);
            }
        }

        // Also covers a test that leaves early through a failed ASSERT.
        ~StderrCapture()    { restore(); }

        bool isOpen() const { return opened; }

        void restore()
        {
            // Calling this twice is normal, once from text and once from the destructor. A `saved`
            // of -1 makes the second call do nothing.
            if (saved < 0)
                return;

            // Flushed while descriptor 2 still points at the file, or the last captured text would
            // land on the console.
            std::fflush (stderr);
            std::cerr.flush();
            ::dup2 (saved, 2);
            ::close (saved);
            saved = -1;
        }

        // Ends the capture before reading, so the file is complete and later test messages go to
        // the real stderr again.
        juce::String text()
        {
            restore();
            return file.loadFileAsString();
        }

    private:
        juce::File file;
        int saved = -1;
        bool opened = false;
    };
}

TEST (VeltLogger, LineFormat)
{
    struct Case { juce::int64 sinceStart, sincePrevious; const char* expected; };
    // The widths of 10 and 4 digits are minimums filled with zeros: 7 becomes 0007, while 123456
    // and the eleven-digit time are written in full.
    const Case cases[] = {
        { 123456, 7,             "[0000123456]+0007 [t:Comm] (Source) -> text" },
        { 0, 0,                  "[0000000000]+0000 [t:Comm] (Source) -> text" },
        { 12345678901LL, 123456, "[12345678901]+123456 [t:Comm] (Source) -> text" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VeltLogger::formatLine (c.sinceStart, c.sincePrevious, "Comm", "Source", "text"), c.expected);
}

TEST (VeltLogger, ThreadNames)
{
    EXPECT_EQ (VeltLogger::describeCurrentThread(), "MessageManager");

    juce::String fromNamedThread, fromUnnamedThread, fromPlainThread;

    struct Named : juce::Thread
    {
        // Refers to a string of the test, which has to outlive the thread.
        juce::String& out;
        Named (const juce::String& name, juce::String& o) : juce::Thread (name), out (o) {}
        void run() override { out = VeltLogger::describeCurrentThread(); }
    };

    Named named ("dequeueThread", fromNamedThread);
    named.startThread();
    // Waits up to five seconds for run to finish, so the string is written before it is compared.
    named.stopThread (5000);

    // With an empty name there is nothing to show, so the description falls back to at least eight
    // hex digits, as for a plain std::thread.
    Named unnamed ({}, fromUnnamedThread);
    unnamed.startThread();
    unnamed.stopThread (5000);

    std::thread plain ([&] { fromPlainThread = VeltLogger::describeCurrentThread(); });
    plain.join();

    EXPECT_EQ (fromNamedThread, "dequeueThread");
    EXPECT_TRUE (std::regex_match (fromUnnamedThread.toStdString(), std::regex ("[0-9a-f]{8,}")));
    EXPECT_TRUE (std::regex_match (fromPlainThread.toStdString(), std::regex ("[0-9a-f]{8,}")));
}

TEST (VeltLogger, LinesFromSeveralThreadsReachTheFileInOrder)
{
    test::ScopedTestFolder folder;
    const auto logFile = folder / "KiruDebugLog.txt";
    auto fileLogger = std::make_unique<juce::FileLogger> (logFile, "header");
    // The logger stays owned by fileLogger; only its address is handed over.
    VeltLogger::setCurrentLogger (fileLogger.get());

    constexpr int linesPerThread = 200;

    struct Writer : juce::Thread
    {
        Writer() : juce::Thread ("writer") {}
        void run() override
        {
            for (int i = 0; i < linesPerThread; ++i)
                VeltLogger::log ("Named", "line " + juce::String (i));
        }
    } named;

    // Three sources now log at the same time: a named JUCE thread, a plain std::thread and the
    // message thread.
    named.startThread();
    std::thread plain ([] { for (int i = 0; i < linesPerThread; ++i) VeltLogger::log ("Plain", "line " + juce::String (i)); });

    for (int i = 0; i < linesPerThread; ++i)
        VeltLogger::log ("Main", "line " + juce::String (i));

    plain.join();
    named.stopThread (5000);

    // The writer thread takes the lines within about 100 ms; flushNow takes whatever is left.
    const auto allWritten = [&]
    {
        const auto text = logFile.loadFileAsString();
        const auto last = " -> line " + juce::String (linesPerThread - 1);
        return text.contains ("(Plain)" + last) && text.contains ("(Named)" + last) && text.contains ("(Main)" + last);
    };
    ASSERT_TRUE (test::pumpMessagesUntil ("the writers' threads", allWritten));

    // Unregistered first, so that the writer thread has no pointer to the file logger when it is
    // destroyed in the next step.
    VeltLogger::setCurrentLogger (nullptr);
    fileLogger.reset();

    // The groups are time, step, thread, source and line number; the loop below uses the last
    // three.
    const std::regex linePattern (R"(\[(\d{10,})\]\+(\d{4,}) \[t:([^\]]+)\] \((Main|Named|Plain)\) -> line (\d+))");
    std::map<std::string, int> nextLine;
    std::map<std::string, std::string> threadOf;
    int matched = 0;

    for (const auto& raw : juce::StringArray::fromLines (logFile.loadFileAsString()))
    {
        const auto line = raw.toStdString();
        std::smatch m;

        // Skips the file's header and blank lines.
        if (! std::regex_match (line, m, linePattern))
            continue;

        ++matched;
        const auto source = m[4].str();
        // The map starts each source at 0, so a source must count 0, 1, 2 without a gap or a swap.
        // Lines of different sources may mix freely.
        EXPECT_EQ (std::stoi (m[5].str()), nextLine[source]++) << line;

        threadOf[source] = m[3].str();
    }

    // 600 lines in all. A line torn by another thread would not match the pattern and would be
    // missing from this count.
    EXPECT_EQ (matched, 3 * linesPerThread);
    EXPECT_EQ (threadOf["Main"], "MessageManager");
    EXPECT_EQ (threadOf["Named"], "writer");
    EXPECT_TRUE (std::regex_match (threadOf["Plain"], std::regex ("[0-9a-f]{8,}")));
}

TEST (VeltLogger, FlushWritesOnlyWhatIsBuffered)
{
    // What cases before this one left in the buffer goes out before the capture starts.
    VeltLogger::flushNow();
    test::ScopedLogCapture collector;
    VeltLogger::log ("Test", "one");
    VeltLogger::flushNow();
    // Nothing is left to write, which still counts as success; the single collected line shows
    // that "one" was not written twice.
    EXPECT_TRUE (VeltLogger::tryFlushNow (100));

    const auto lines = collector.lines();
    ASSERT_EQ (lines.size(), 1);
    // Only the end is compared, because times and thread vary.
    EXPECT_TRUE (lines[0].endsWith ("(Test) -> one"));
}

TEST (VeltLogger, Header)
{
    const auto lines = juce::StringArray::fromTokens (makeLogHeader ("Kiru 2", "1.0.61"), "\n", {});
    ASSERT_EQ (lines.size(), 10);   // nine lines, each ended by a new line
    EXPECT_EQ (lines[9], "");

    // The values depend on the machine, so most fields just have to be non-empty, and the CPU
    // speed may be "n/a".
    const char* const patterns[] = {
        R"(Kiru 2 - v1\.0\.61 Log File)",
        R"( OS: .+)",
        R"( Device Description: .+)",
        R"( Device Manufacturer: .+)",
        R"( CPU Vendor: .+)",
        R"( CPU Model: .+)",
        R"( CPU Speed: (\d+|n/a))",
        R"( Logical/Physicals CPUs: \d+/\d+)",
        R"( Memory: \d+mb)",
    };

    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE (std::regex_match (lines[i].toStdString(), std::regex (patterns[i]))) << lines[i];
}

TEST (VeltLogger, BoundedFlushGivesUpWhileAnotherThreadHoldsTheLogger)
{
    // A logger that blocks inside a write keeps the program's logger locked, as a thread that
    // crashed while writing would.
    struct BlockingLogger : juce::Logger
    {
        // A default id belongs to no running thread, so nobody blocks until the holder thread
        // enters its own.
        std::atomic<std::thread::id> blockOn;
        // Both events stay signalled once set. `entered` is waited for by the holder's loop and by
        // the test, and a self-resetting event would serve just one of them.
        juce::WaitableEvent entered { true }, release { true };

        void logMessage (const juce::String&) override
        {
            if (std::this_thread::get_id() != blockOn.load())
                return;   // the logger's own writer thread passes

            entered.signal();
            // The wait has a limit, so a failing test cannot hang here forever.
            release.wait (test::patienceMs);
        }
    } blocking;

    VeltLogger::setCurrentLogger (&blocking);
    std::thread holder ([&]
    {
        blocking.blockOn = std::this_thread::get_id();

        // Until a flush of this thread finds a line of its own (the writer thread may take it first).
        while (! blocking.entered.wait (0))
        {
            VeltLogger::log ("Test", "held");
            VeltLogger::flushNow();
        }
    });
    ASSERT_TRUE (blocking.entered.wait (test::patienceMs));

    // The holder is still inside logMessage, so the flush must give up after about 50 ms and
    // report false.
    EXPECT_FALSE (VeltLogger::tryFlushNow (50));

    blocking.release.signal();
    holder.join();
    // The holder has left the logger, so the same call now gets through.
    EXPECT_TRUE (VeltLogger::tryFlushNow (1000));
    VeltLogger::setCurrentLogger (nullptr);
}

TEST (VeltLogger, LinesWrittenToStandardErrorNeverLandInsideAnEchoedLine)
{
    // With no logger set, each logged line is echoed to stderr; a line written there at the same
    // time from another thread must stand on a line of its own. What earlier tests of the process
    // logged goes out before the capture starts.
    VeltLogger::setCurrentLogger (nullptr);
    VeltLogger::flushNow();
    test::ScopedTestFolder folder;
    StderrCapture captured (folder / "stderr.txt");
    ASSERT_TRUE (captured.isOpen());

    constexpr int lines = 400;

    std::thread echoing ([]
    {
        for (int i = 0; i < lines; ++i)
        {
            VeltLogger::log ("Echo", "line " + juce::String (i));

            // Flushing at every eighth line makes 50 flushes in 400 lines, so echoes go out while
            // the other thread is writing its direct lines.
            if (i % 8 == 0)
                VeltLogger::flushNow();
        }

        // Pushes out the remaining lines before the thread ends and the capture is read.
        VeltLogger::flushNow();
    });

    for (int i = 0; i < lines; ++i)
        VeltLogger::writeToStandardError ("Direct line " + juce::String (i));

    echoing.join();
    const auto output = captured.text();

    const std::regex echoPattern (R"(\[\d{10,}\]\+\d{4,} \[t:[^\]]+\] \(Echo\) -> line \d+)");
    int direct = 0, echoed = 0;

    for (const auto& raw : juce::StringArray::fromLines (output))
    {
        const auto line = raw.toStdString();

        // The whole line has to match. A direct line with an echo glued to it fits neither pattern
        // and is reported below.
        if (std::regex_match (line, std::regex (R"(Direct line \d+)")))
            ++direct;
        else if (std::regex_match (line, echoPattern))
            ++echoed;
        else
            EXPECT_TRUE (line.empty()) << "a mixed line: " << line;
    }

    // The two counts show that no line was lost, beyond none being mixed.
    EXPECT_EQ (direct, lines);
    EXPECT_EQ (echoed, lines);
}

TEST (VeltLogger, AQuietConsoleKeepsLinesForTheNextLogger)
{
    // A Release build's console: lines logged before any logger exists wait for it, none reach stderr.
    test::ScopedTestFolder folder;
    // The echo setting outlives this test, so the old value is kept and put back at the end.
    const auto wasEchoing = VeltLogger::isConsoleEcho();
    VeltLogger::setCurrentLogger (nullptr);
    VeltLogger::flushNow();
    VeltLogger::setConsoleEcho (false);

    StderrCapture captured (folder / "stderr.txt");
    ASSERT_TRUE (captured.isOpen());

    for (int i = 0; i < VeltLogger::maxHeldLines + 5; ++i)
        VeltLogger::log ("Early", "line " + juce::String (i));
    VeltLogger::flushNow();

    EXPECT_EQ (captured.text(), "") << "nothing on the console";

    // The program's first logger, which takes the held lines (a test's log capture leaves them).
    struct FirstLogger : juce::Logger
    {
        // Registering in the constructor and unregistering in the destructor ties the pointer to
        // the object's life.
        FirstLogger()           { VeltLogger::setCurrentLogger (this); }
        ~FirstLogger() override { VeltLogger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    {
        FirstLogger first;
        VeltLogger::log ("Late", "after the logger");
        VeltLogger::flushNow();
        const auto& lines = first.lines;
        ASSERT_EQ (lines.size(), VeltLogger::maxHeldLines + 1) << "the last held lines, then the new one";
        EXPECT_TRUE (lines[0].endsWith ("(Early) -> line 5")) << lines[0];
        EXPECT_TRUE (lines[VeltLogger::maxHeldLines - 1].endsWith ("(Early) -> line " + juce::String (VeltLogger::maxHeldLines + 4)));
        EXPECT_TRUE (lines.strings.getLast().endsWith ("(Late) -> after the logger"));
    }

    {
        // The first logger has already received the held lines, so nothing may be delivered again.
        FirstLogger second;
        VeltLogger::flushNow();
        EXPECT_TRUE (second.lines.isEmpty()) << "held lines go to one logger only";
    }

    VeltLogger::setConsoleEcho (wasEchoing);
}
