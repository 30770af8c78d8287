#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Runs a flashing tool as a child process and waits for it.

    The executable gets its argument array as is (no shell), /dev/null as standard input and a
    process group of its own; standard output and error share one pipe, read in chunks of at most
    1024 bytes and handed to the caller as they come. After the pipe closes, the run waits for the
    process itself, since a tool may close its output and go on running.

    A time-out, or `shouldStop` turning true (polled about every 100 ms), ends the run: the whole
    group gets SIGTERM, and SIGKILL 2 s later if it is still there. One thread; the call blocks for
    the tool's whole run.
*/
class ToolRunner
{
public:
    enum class Ending { exited, signalled, notStarted, timedOut, stopped };

    struct Outcome
    {
        Ending ending = Ending::notStarted;

        /** The exit code; 128 + the signal for a process a signal ended (also after a time-out
            or a stop); -1 when the tool could not be started. */
        int exitCode = -1;

        /** Why it could not start, or empty. */
        juce::String error;
    };

    static constexpr int defaultTimeoutMs = 10 * 60 * 1000;
    static constexpr int killGraceMs = 2000;
    static constexpr size_t chunkSize = 1024;

    /** `arguments[0]` is the executable's path. */
    static Outcome run (const juce::StringArray& arguments,
                        const std::function<void (const char* data, size_t size)>& onOutput,
                        const std::function<bool()>& shouldStop = {},
                        int timeoutMs = defaultTimeoutMs);
};
