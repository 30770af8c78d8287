#pragma once

#include "support/Patience.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <utility>

namespace test
{
    /** Runs the message loop until `condition` holds; false when it did not within patienceMs.
        Only for what the program does on its own clock (its threads, timers, polls, a reconnection),
        which `awaited` names, as a failure does; what a test can order it orders with a barrier. */
    bool pumpMessagesUntil (const juce::String& awaited, const std::function<bool()>& condition);

    /** The message thread's barrier: returns once a message posted now has been handled, and with
        it every message posted before. */
    bool handlePostedMessages();

    /** Runs the message loop for about `ms` milliseconds. */
    void pumpMessages (int ms);

    /** A fresh, empty folder for one test, deleted with the object. */
    class ScopedTestFolder
    {
    public:
        ScopedTestFolder();
        ~ScopedTestFolder();

        const juce::File& get() const noexcept  { return folder; }
        juce::File operator/ (const juce::String& relative) const  { return folder.getChildFile (relative); }

    private:
        juce::File folder;
    };

    /** Points the program's three base folders at subfolders of `root` for one scope. */
    class ScopedFolderOverrides
    {
    public:
        explicit ScopedFolderOverrides (const juce::File& root);
        ~ScopedFolderOverrides();

        juce::File documents, publicDocuments, temporary;

    private:
        juce::StringPairArray saved;
    };

    struct ProcessResult
    {
        int exitCode = -1;
        juce::String output;   // standard output and error together
    };

    /** Runs a program to completion (killed after `timeoutMs`). */
    ProcessResult runProcess (const juce::StringArray& arguments, int timeoutMs = 60000);

    /** Runs a Python snippet or script with Debian's interpreter. */
    ProcessResult runPython (const juce::StringArray& arguments, int timeoutMs = 60000);

    /** Becomes JUCE's current logger for one scope and keeps every line that reaches it from its
        start on (the program's log lines after a flush, and lines written straight to the
        logger). Lines logged before it began, which the program's logger holds while no logger
        is set, are not its own: an earlier test's line would otherwise be counted here. */
    class ScopedLogCapture : public juce::Logger
    {
    public:
        ScopedLogCapture();
        ~ScopedLogCapture() override;

        /** Flushes the program's logger, then returns every line so far. */
        juce::StringArray lines();
        bool contains (const juce::String& text);

        /** The number of lines so far that contain `text`. */
        int count (const juce::String& text);

        void logMessage (const juce::String& message) override;

    private:
        juce::CriticalSection lock;
        juce::StringArray captured;
    };

    /** The folder the process's tests keep their files in (the base folders point below it). */
    juce::File processRootFolder();

    /** Every file and folder below `root` (links not followed) with its inode and modification
        time in nanoseconds: what a run that should write nothing must leave as it is. */
    std::map<juce::String, std::pair<juce::uint64, juce::int64>> folderSnapshot (const juce::File& root);
}
