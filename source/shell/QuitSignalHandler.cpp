/*
 * Passes SIGINT and SIGTERM on to onQuitRequested through a pipe. A signal handler is given no
 * object, so the write end and the previous actions stand at file level. The constructor opens the
 * pipe, watches it and then installs the handlers; the destructor goes the other way, so no
 * handler is installed while its pipe is unwatched.
 */
#include "shell/QuitSignalHandler.h"

#include "shell/VeltLogger.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    std::atomic<int> signalWriteEnd { -1 };
    struct sigaction previousInterrupt {};
    struct sigaction previousTerminate {};

    void onSignal (int signalNumber)
    {
        // The interrupted code may be about to read errno, which write can change.
        const int savedErrno = errno;

        if (const int fd = signalWriteEnd.load(); fd >= 0)
        {
            const auto byte = static_cast<char> (signalNumber);
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

        errno = savedErrno;
    }
}

QuitSignalHandler::QuitSignalHandler (std::function<void()> callback)
    : onQuitRequested (std::move (callback))
{
    int fds[2];

    // Without O_NONBLOCK a full pipe would block the handler, and drainPipe's last read would
    // block the message thread.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        VeltLogger::log ("SolvaneApplication", "Cannot watch for quit signals: " + juce::String (std::strerror (errno)));
        return;
    }

    readEnd = fds[0];
    signalWriteEnd = fds[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { drainPipe(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGINT, &action, &previousInterrupt);
    ::sigaction (SIGTERM, &action, &previousTerminate);
}

QuitSignalHandler::~QuitSignalHandler()
{
    if (readEnd < 0)
        return;

    ::sigaction (SIGINT, &previousInterrupt, nullptr);
    ::sigaction (SIGTERM, &previousTerminate, nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);

    ::close (signalWriteEnd.exchange (-1));
    ::close (readEnd);
}

void QuitSignalHandler::drainPipe()
{
    char buffer[64];
    bool received = false;

    while (::read (readEnd, buffer, sizeof (buffer)) > 0)
        received = true;

    // Signals that pile up before the loop runs give one call, not one each.
    if (received && onQuitRequested)
        onQuitRequested();
}
