/*
 * Starts a tool with its output on a pipe, passes that output on, and turns the way it ended into
 * an Outcome. run calls start, then readOutput until the pipe closes, then polls waitpid; one
 * mustEnd check serves both waits and records why the run was cut short. Each path after a
 * successful start waits for the child, either in that loop or in endGroup, so that it does not
 * stay behind as a zombie. The calling thread does all the work, and onOutput is called on it.
 */
#include "firmware/service/ToolRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// POSIX leaves this declaration to the program; start passes it on so that the tool inherits the
// environment.
extern char** environ;

namespace
{
    // Longest wait for output before the stop request and the deadline are looked at again.
    constexpr int pollMs = 100;

    // Turns a waitpid status into one number: exit(3) gives 3, and death by SIGTERM (15) gives
    // 143.
    int codeOf (int status)
    {
        if (WIFEXITED (status))
            return WEXITSTATUS (status);

        if (WIFSIGNALED (status))
            return 128 + WTERMSIG (status);

        return -1;
    }

    // Ends the whole group: SIGTERM, then SIGKILL when it has not gone within the grace time.
    int endGroup (pid_t pid)
    {
        ::kill (-pid, SIGTERM);
        int status = 0;

        // Looks every 20 ms, up to 100 times in the 2000 ms of grace, so a tool that obeys SIGTERM
        // is not waited for longer than needed.
        for (int waited = 0; waited < ToolRunner::killGraceMs; waited += 20)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                ::kill (-pid, SIGKILL);   // anything the tool left behind in its group
                return codeOf (status);
            }

            juce::Thread::sleep (20);
        }

        ::kill (-pid, SIGKILL);

        // SIGKILL cannot be caught, so this wait can block; it is repeated when a signal
        // interrupts it.
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

        return codeOf (status);
    }

    /** The started tool: its process, and the read end of the pipe its output goes into. */
    struct Started
    {
        pid_t pid = 0;
        int output = -1;
        juce::String error;     // why it did not start; empty when it did
    };

    Started start (const juce::StringArray& arguments)
    {
        Started started;
        std::vector<std::string> storage;
        for (const auto& a : arguments)
            storage.push_back (a.toStdString());

        // Pointers are taken only once storage is complete: a growing vector moves its strings,
        // and short ones keep their text inside the object.
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        int pipeEnds[2];

        // Close-on-exec keeps the two pipe descriptors themselves out of the tool; the dup2 copies
        // made below as 1 and 2 do not carry the flag and stay open.
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        {
            started.error = "cannot make a pipe: " + juce::String (std::strerror (errno));
            return started;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        // Group 0 means a new group with the child's own pid as its id, which is what lets
        // endGroup signal -pid.
        posix_spawnattr_setpgroup (&attributes, 0);

        // The signals this process ignores or blocks must not carry over into the tool.
        sigset_t none, all;
        sigemptyset (&none);
        sigfillset (&all);
        // The actions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set.
        sigdelset (&all, SIGKILL);
        sigdelset (&all, SIGSTOP);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &all);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error
        // number, hence strerror (spawned) below and not errno.
        const auto spawned = ::posix_spawn (&started.pid, argv[0], &actions, &attributes, argv.data(), environ);

        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        ::close (pipeEnds[1]);

        // The parent's write end is closed by now; left open, it would keep readOutput from ever
        // seeing the end of the output.
        if (spawned != 0)
        {
            ::close (pipeEnds[0]);
            started.error = "cannot start " + arguments[0] + ": " + juce::String (std::strerror (spawned));
            return started;
        }

        started.output = pipeEnds[0];
        return started;
    }

    /** Hands the output on until the pipe closes; false (the pipe closed) when mustEnd asks the
        run to end first. */
    template <typename MustEnd>
    bool readOutput (int fd, const std::function<void (const char*, size_t)>& onOutput, MustEnd&& mustEnd)
    {
        char buffer[ToolRunner::chunkSize];
        bool ended = false;

        while (fd >= 0)
        {
            // Tested before each read as well as after an idle poll, so a tool that writes without
            // a break can still be stopped.
            if (mustEnd())
            {
                ended = true;
                break;
            }

            pollfd p { fd, POLLIN, 0 };
            const auto ready = ::poll (&p, 1, pollMs);

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready <= 0)
                continue;

            const auto got = ::read (fd, buffer, sizeof (buffer));

            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;

            // 0 means that the last write end is closed, including those inherited by the tool's
            // own children; a read error ends the loop too.
            if (got <= 0)
                break;

            if (onOutput)
                onOutput (buffer, (size_t) got);
        }

        ::close (fd);
        return ! ended;
    }
}

ToolRunner::Outcome ToolRunner::run (const juce::StringArray& arguments,
                                     const std::function<void (const char*, size_t)>& onOutput,
                                     const std::function<bool()>& shouldStop,
                                     int timeoutMs)
{
    Outcome outcome;

    if (arguments.isEmpty() || arguments[0].isEmpty())
    {
        outcome.error = "no executable";
        return outcome;
    }

    const auto started = start (arguments);

    if (started.error.isNotEmpty())
    {
        outcome.error = started.error;
        return outcome;
    }

    // Counted from the start of the tool and shared by both waits, so closing the output does not
    // grant more time.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    auto ending = Ending::exited;
    const auto mustEnd = [&]
    {
        // The stop request comes first, so a run that is both stopped and out of time ends as
        // stopped.
        if (shouldStop && shouldStop())
            ending = Ending::stopped;
        else if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            ending = Ending::timedOut;
        else
            return false;

        return true;
    };

    // The output first, until the pipe closes; then the process, which may run on after closing
    // its output.
    if (readOutput (started.output, onOutput, mustEnd))
    {
        for (int status = 0;;)
        {
            // WNOHANG keeps the stop request and the deadline working for a tool that has closed
            // its output but runs on.
            const auto done = ::waitpid (started.pid, &status, WNOHANG);

            if (done == started.pid)
            {
                outcome.ending = WIFSIGNALED (status) ? Ending::signalled : Ending::exited;
                outcome.exitCode = codeOf (status);
                return outcome;
            }

            // No status can be had, for example with ECHILD, so the code is -1 and cannot pass for
            // success.
            if (done < 0 && errno != EINTR)
            {
                outcome.ending = Ending::exited;
                outcome.exitCode = -1;
                return outcome;
            }

            if (mustEnd())
                break;

            juce::Thread::sleep (20);
        }
    }

    // Reached only after mustEnd returned true, so ending is stopped or timedOut by now.
    outcome.ending = ending;
    outcome.exitCode = endGroup (started.pid);
    return outcome;
}
