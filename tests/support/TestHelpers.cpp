/*
 * Gives tests control over time, files, processes and logs. Waits poll a condition between short
 * runs of JUCE's message loop, so they belong on the message thread. Test folders lie below the
 * one named by SOLVANE_TEST_ROOT, which must be set before a ScopedTestFolder is made. The folder
 * overrides and the log capture change process-wide state, the environment and the current logger,
 * for as long as the object lives, so overlapping ones must be properly nested.
 */
#include "support/TestHelpers.h"

#include "shell/VeltLogger.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace test
{
    bool pumpMessagesUntil (const juce::String& awaited, const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) patienceMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
            {
                // The condition may have come true between the loop's check and the clock reading,
                // so it gets one last look before the wait counts as failed.
                if (condition())
                    return true;

                std::cerr << "waited " << patienceMs / 1000 << " s in vain for " << awaited << std::endl;
                return false;
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    bool handlePostedMessages()
    {
        // Shared with the posted lambda: if the wait gives up first, a message handled later still
        // writes to a live flag.
        auto handled = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([handled] { handled->store (true); });
        return pumpMessagesUntil ("the messages posted before", [handled] { return handled->load(); });
    }

    void pumpMessages (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    //==============================================================================================
    ScopedTestFolder::ScopedTestFolder()
        : folder (processRootFolder().getChildFile ("cases").getNonexistentChildFile ("case", {}, false))
    {
        // Creates missing parent folders too. The name was free when chosen: with "case" taken the
        // next object gets "case2", so two can exist at once.
        folder.createDirectory();
    }

    ScopedTestFolder::~ScopedTestFolder()
    {
        folder.deleteRecursively();
    }

    //==============================================================================================
    namespace
    {
        // The order matters: the constructor pairs the entries by index with documents,
        // publicDocuments and temporary.
        constexpr const char* overrideNames[] { "SOLVANE_DOCUMENTS_DIR", "SOLVANE_PUBLIC_DOCUMENTS_DIR", "SOLVANE_TEMP_DIR" };
    }

    ScopedFolderOverrides::ScopedFolderOverrides (const juce::File& root)
        : documents (root.getChildFile ("Documents")),
          publicDocuments (root.getChildFile ("Public")),
          temporary (root.getChildFile ("Temp"))
    {
        // Saved before the first setenv below, or the destructor would bring back the overrides.
        // The three folders are named here, not created.
        for (const auto* name : overrideNames)
            saved.set (name, juce::SystemStats::getEnvironmentVariable (name, {}));

        ::setenv (overrideNames[0], documents.getFullPathName().toRawUTF8(), 1);
        ::setenv (overrideNames[1], publicDocuments.getFullPathName().toRawUTF8(), 1);
        ::setenv (overrideNames[2], temporary.getFullPathName().toRawUTF8(), 1);
    }

    ScopedFolderOverrides::~ScopedFolderOverrides()
    {
        for (const auto* name : overrideNames)
            ::setenv (name, saved[name].toRawUTF8(), 1);
    }

    //==============================================================================================
    ProcessResult runProcess (const juce::StringArray& arguments, int timeoutMs)
    {
        juce::ChildProcess process;
        ProcessResult result;

        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            result.output = "cannot start " + arguments.joinIntoString (" ");
            return result;
        }

        // Reading blocks until the child closes its output, so the deadline is kept by a
        // watchdog that kills it: a hung child then ends the read instead of the whole test run.
        std::mutex mutex;
        std::condition_variable finished;
        bool outputEnded = false, timedOut = false;

        std::thread watchdog ([&]
        {
            std::unique_lock<std::mutex> lock (mutex);

            // Returns false when the time is up with the output still open. The predicate is
            // tested before sleeping too, so a child that ended before this thread got here is not
            // missed.
            if (! finished.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return outputEnded; }))
            {
                timedOut = true;
                process.kill();
            }
        });

        result.output = process.readAllProcessOutput();
        {
            // Set under the mutex, or the change could fall between the watchdog's test and its
            // sleep and the wake-up be lost.
            std::lock_guard<std::mutex> lock (mutex);
            outputEnded = true;
        }
        finished.notify_all();
        watchdog.join();

        // Reading timedOut needs no lock after the join. A child that closed its output but lives
        // on gets a second wait here, so a call can take about twice timeoutMs. On a timeout
        // exitCode keeps its initial -1.
        if (timedOut || ! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            result.output << "\n(timed out)";
            return result;
        }

        result.exitCode = (int) process.getExitCode();
        return result;
    }

    ProcessResult runPython (const juce::StringArray& arguments, int timeoutMs)
    {
        juce::StringArray all { SOLVANE_PYTHON };
        all.addArray (arguments);
        return runProcess (all, timeoutMs);
    }

    ScopedLogCapture::ScopedLogCapture()
    {
        VeltLogger::flushNow();
        VeltLogger::setCurrentLogger (this);
        // Cleared after becoming the logger, so that older lines delivered by the switch are
        // dropped as well.
        const juce::ScopedLock sl (lock);
        captured.clear();
    }

    ScopedLogCapture::~ScopedLogCapture()   { VeltLogger::flushNow(); VeltLogger::setCurrentLogger (nullptr); }

    void ScopedLogCapture::logMessage (const juce::String& message)
    {
        const juce::ScopedLock sl (lock);
        captured.add (message);
    }

    juce::StringArray ScopedLogCapture::lines()
    {
        // Flushed before the lock is taken, because delivery goes through logMessage, which takes
        // the same lock.
        VeltLogger::flushNow();
        const juce::ScopedLock sl (lock);
        return captured;
    }

    bool ScopedLogCapture::contains (const juce::String& text)
    {
        for (const auto& line : lines())
            if (line.contains (text))
                return true;

        return false;
    }

    int ScopedLogCapture::count (const juce::String& text)
    {
        int found = 0;

        for (const auto& line : lines())
            found += line.contains (text) ? 1 : 0;

        return found;
    }

    juce::File processRootFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("SOLVANE_TEST_ROOT", {}));
    }

    std::map<juce::String, std::pair<juce::uint64, juce::int64>> folderSnapshot (const juce::File& root)
    {
        std::map<juce::String, std::pair<juce::uint64, juce::int64>> seen;

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        {
            struct stat s {};
            ::lstat (entry.getFile().getFullPathName().toRawUTF8(), &s);
            // Widened to 64 bits before the multiplication; 2 s and 5 ns become 2000000005.
            seen[entry.getFile().getRelativePathFrom (root)] = { (juce::uint64) s.st_ino,
                                                                 (juce::int64) s.st_mtim.tv_sec * 1000000000 + s.st_mtim.tv_nsec };
        }

        return seen;
    }
}
