#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/**
    The one log call of the whole program.

    VeltLogger::log never touches a file: it formats a line with two time stamps and the calling
    thread's name and appends it to an in-memory list. The "VeltLogger" thread, started during
    static initialisation, wakes every 100 ms (or at once when it is told to stop), swaps the list for the other one and writes the lines
    to JUCE's current logger (the log file once the application has made one). With no logger
    set, a Debug build echoes the lines on the console; a Release build keeps the last
    `maxHeldLines` of them for the next logger set, so that a user's console stays quiet and the
    log file still has them. Lines reach the output in the order they were appended.

    Line: "[" + ms since start (10 digits) + "]+" + ms since the previous line (4 digits)
          + " [t:" + thread + "] (" + source + ") -> " + message
*/
class VeltLogger : private juce::Thread
{
public:
    /** Any thread; returns at once. */
    static void log (const juce::String& source, const juce::String& message);

    /** Writes every buffered line straight to the current logger now, after any write pass that
        is under way: every line logged before the call has reached the logger when it returns. */
    static void flushNow();

    /** flushNow for a thread that may have crashed while holding the lock: gives up after
        `timeoutMs` and reports whether the lines were written. */
    static bool tryFlushNow (int timeoutMs);

    /** Replaces JUCE's current logger once no write pass is using the old one, so that the caller
        may delete the old logger afterwards. */
    static void setCurrentLogger (juce::Logger* newLogger);

    /** Whether lines logged while no logger is set go to the console (a Debug build's default)
        or wait for the next logger (a Release build's). */
    static void setConsoleEcho (bool shouldEcho);
    static bool isConsoleEcho();

    static constexpr int maxHeldLines = 2000;

    /** Writes one whole line to stderr, never inside a line the logger is echoing there: the
        loggers echo a line and its end in two writes, which another thread could fall between. */
    static void writeToStandardError (const juce::String& line);

    /** The line for the given times and thread text. */
    static juce::String formatLine (juce::int64 msSinceStart, juce::int64 msSincePreviousLine,
                                    const juce::String& threadText, const juce::String& source,
                                    const juce::String& message);

    /** "MessageManager" on the message thread, else the juce::Thread's name, else the system's
        thread id as at least eight lower-case hexadecimal digits. */
    static juce::String describeCurrentThread();

    /** The process-wide logger, made (and its thread started) on first use. */
    static VeltLogger& getInstance();

private:
    VeltLogger();
    ~VeltLogger() override;

    static constexpr int writePeriodMs = 100;

    void run() override;
    void append (juce::String line);
    void writeLines (juce::StringArray& lines);

    juce::CriticalSection lock;         // guards both lists and the choice of the current one
    juce::CriticalSection writeLock;    // held while lines go to the current logger
    juce::WaitableEvent stopRequested;  // the writer's 100 ms wait, cut short by the destructor
    juce::StringArray lists[2];
    int current = 0;
    juce::CriticalSection heldLock;     // guards heldLines (a bounded flush writes without writeLock)
    juce::StringArray heldLines;        // logged while no logger was set and the console is quiet

    const juce::int64 startTime;
    std::atomic<juce::int64> lastLineTime;
#if defined (NDEBUG)
    std::atomic<bool> consoleEcho { false };
#else
    std::atomic<bool> consoleEcho { true };
#endif

    JUCE_DECLARE_NON_COPYABLE (VeltLogger)
};

/** The header that opens a log file: application name and version, then the machine. */
juce::String makeLogHeader (const juce::String& applicationName, const juce::String& version);
