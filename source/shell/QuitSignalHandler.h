#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    Turns SIGINT and SIGTERM into a call on the message thread, so that a terminal's Ctrl+C or a
    session's kill asks the application to quit through its quit protocol (and its settings are
    written) instead of ending the process on the spot.

    The signal handler only writes a byte to a pipe; the message loop watches the pipe. One
    instance at a time; the previous handlers come back when it is destroyed.
*/
class QuitSignalHandler
{
public:
    explicit QuitSignalHandler (std::function<void()> onQuitRequested);
    ~QuitSignalHandler();

    bool isActive() const noexcept  { return readEnd >= 0; }

private:
    void drainPipe();

    std::function<void()> onQuitRequested;
    int readEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (QuitSignalHandler)
};
