/*
 * Runs the peer as a child and talks to it in lines: a command goes out through send, and answer
 * takes the next JSON line from a queue that the reader thread fills. Replies carry no number and
 * are matched by order alone, so each command's answer has to be taken before the next command is
 * sent, from one thread at a time. The mutex guards the queue, `ended` and `lastError`; the
 * descriptors and the pid belong to the calling thread. Plugging makes a pseudo-terminal pair and
 * passes its master over the same command socket.
 */
#include "harness/DevicePeerProcess.h"

#include "support/Patience.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

extern char** environ;

DevicePeerProcess::DevicePeerProcess() = default;

DevicePeerProcess::~DevicePeerProcess()
{
    stop();
}

bool DevicePeerProcess::start (const juce::File& where, const juce::StringArray& options)
{
    stop();
    link = where;
    link.getParentDirectory().createDirectory();

    int channel[2], output[2];

    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 || ::pipe2 (output, O_CLOEXEC) != 0)
    {
        return fail ("no socket or pipe for the peer: " + juce::String (std::strerror (errno)));
    }

    juce::StringArray arguments { SOLVANE_PYTHON, "-u", juce::String (SOLVANE_TESTS_DIR) + "/comm/peer/kiru_peer.py" };
    arguments.addArray (options);

    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    // These pointers lead into the strings of `storage`, which must neither grow nor go before the
    // spawn.
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Every descriptor made here is close-on-exec; the duplicates at 0 and 1 are not, so those two
    // are all of the channel and pipe that the child keeps.
    posix_spawn_file_actions_adddup2 (&actions, channel[1], 0);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 1);

    const int result = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    ::close (channel[1]);
    ::close (output[1]);
    // With the child's ends closed on this side, the reader sees the end of the output once the
    // child has gone.
    control = channel[0];
    fromPeer = output[0];
    ended = false;
    answers.clear();

    if (result != 0)
    {
        pid = -1;
        return fail ("the peer could not be started: " + juce::String (std::strerror (result)));
    }

    reader = std::thread ([this] { readAnswers(); });

    // The peer's first line answers no command, so it has to leave the queue before plug waits for
    // its own reply.
    const auto ready = answer ({});
    if (ready["event"].toString() != "ready")
        return fail ("the peer did not start (python3-serial, python3-crcmod): " + getLastError());

    return plug();
}

void DevicePeerProcess::stop()
{
    if (pid <= 0)
        return;

    // Unplugging comes before the socket closes, since it still sends a command and waits for the
    // reply.
    unplug();
    ::close (control);
    control = -1;

    // The peer leaves at the end of its input: its output ends with it.
    bool outputEnded = false;
    {
        std::unique_lock<std::mutex> lock (mutex);
        outputEnded = changed.wait_for (lock, std::chrono::milliseconds (test::patienceMs), [this] { return ended; });
    }

    // Without the kill, a peer that hangs would block waitpid, and then the join, for ever.
    if (! outputEnded)
        ::kill (pid, SIGKILL);

    int status = 0;
    ::waitpid (pid, &status, 0);
    pid = -1;

    // The reader uses `fromPeer` until its loop ends, so the descriptor is closed only after the
    // join.
    if (reader.joinable())
        reader.join();

    ::close (fromPeer);
    fromPeer = -1;
}

bool DevicePeerProcess::plug()
{
    unplug();

    // Raw from the first byte: a line discipline's echo would hand the peer its own answers.
    master = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Each step runs only if the one before succeeded; any failure leaves the name null and the
    // slave at -1, which the check below reports.
    const char* name = master >= 0 && ::grantpt (master) == 0 && ::unlockpt (master) == 0 ? ::ptsname (master) : nullptr;
    slave = name != nullptr ? ::open (name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios raw {};
    ::cfmakeraw (&raw);

    if (slave < 0 || ::tcsetattr (slave, TCSANOW, &raw) != 0 || ! link.getParentDirectory().isDirectory()
         || ::symlink (name, link.getFullPathName().toRawUTF8()) != 0)
    {
        // The reason is taken before unplug, whose own system calls may overwrite errno.
        const auto reason = juce::String (std::strerror (errno));
        unplug();
        return fail ("no pseudo-terminal at " + link.getFullPathName() + ": " + reason);
    }

    // The peer receives a duplicate of the master, so this object's own descriptor stays open and
    // is closed separately in unplug.
    if (! send ("plug", master) || answer ("plug")["event"].toString() != "done")
    {
        unplug();
        return false;
    }

    return true;
}

void DevicePeerProcess::unplug()
{
    if (master < 0 && slave < 0)
        return;

    // The path first, while the pair is still this one: once both masters are closed the kernel
    // may hand the number to the next pair made anywhere.
    ::unlink (link.getFullPathName().toRawUTF8());

    // The reply is taken even though its content is ignored: left in the queue, it would pass for
    // the answer to the next command.
    if (control >= 0 && send ("unplug"))
        answer ("unplug");

    // Setting each descriptor to -1 makes a second unplug return at once and isPlugged false.
    for (auto* fd : { &master, &slave })
        if (*fd >= 0)
            ::close (std::exchange (*fd, -1));
}

bool DevicePeerProcess::command (const juce::String& line)
{
    return send (line) && answer (line)["event"].toString() == "done";
}

PeerRecord DevicePeerProcess::sync()
{
    if (! send ("sync"))
        return PeerRecord ({}, getLastError());

    const auto synced = answer ("sync");
    if (synced["event"].toString() != "done")
        return PeerRecord ({}, getLastError());

    return PeerRecord (synced["record"]);
}

juce::String DevicePeerProcess::getLastError() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return lastError;
}

bool DevicePeerProcess::send (const juce::String& line, int descriptor)
{
    const auto text = (line + "\n").toStdString();
    iovec part { const_cast<char*> (text.data()), text.size() };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;

    // The master travels with the line that names it.
    alignas (cmsghdr) char space[CMSG_SPACE (sizeof (int))] {};
    // A descriptor of -1 sends the line alone, with no control data.
    if (descriptor >= 0)
    {
        message.msg_control = space;
        message.msg_controllen = sizeof (space);
        auto* header = CMSG_FIRSTHDR (&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN (sizeof (int));
        std::memcpy (CMSG_DATA (header), &descriptor, sizeof (int));
    }

    // MSG_NOSIGNAL turns a write to an ended peer into an error return; otherwise SIGPIPE could
    // end the test process.
    if (control >= 0 && ::sendmsg (control, &message, MSG_NOSIGNAL) == (ssize_t) text.size())
        return true;

    return fail ("the peer took no command \"" + line + "\": it has ended");
}

bool DevicePeerProcess::fail (const juce::String& reason)
{
    std::lock_guard<std::mutex> lock (mutex);
    lastError = reason;
    return false;
}

juce::var DevicePeerProcess::answer (const juce::String& line)
{
    std::unique_lock<std::mutex> lock (mutex);

    if (! changed.wait_for (lock, std::chrono::milliseconds (test::patienceMs), [this] { return ! answers.empty() || ended; }))
    {
        // `lastError` is set directly here because fail() would lock the mutex this function
        // already holds.
        lastError = "the peer did not answer \"" + line + "\" within " + juce::String (test::patienceMs / 1000) + " s";
        return {};
    }

    // An answer that arrived before the peer ended is still handed out; only an empty queue counts
    // as the end.
    if (answers.empty())
    {
        lastError = "the peer ended before it answered \"" + line + "\"";
        return {};
    }

    auto next = answers.front();
    answers.pop_front();

    // An error reply is returned like any other; callers fail because its event is not the one
    // they compare with.
    if (next["event"].toString() == "error")
        lastError = next["message"].toString();

    return next;
}

void DevicePeerProcess::readAnswers()
{
    std::string pending;
    char chunk[65536];

    for (;;)
    {
        const auto count = ::read (fromPeer, chunk, sizeof (chunk));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        pending.append (chunk, (size_t) count);

        // A read may end anywhere in a line. If "A\nB\nC" arrives, A and B are queued and C waits
        // in `pending` for its newline.
        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            auto parsed = juce::JSON::parse (juce::String::fromUTF8 (pending.data(), (int) newline));
            pending.erase (0, newline + 1);

            std::lock_guard<std::mutex> lock (mutex);
            // A line that is no JSON object still takes its place in the queue, as a void value
            // whose event reads as empty, so its waiter fails at once instead of timing out.
            answers.push_back (parsed.isObject() ? parsed : juce::var());
            changed.notify_all();
        }
    }

    std::lock_guard<std::mutex> lock (mutex);
    // Set under the mutex, so that a waiter cannot miss it between testing its condition and going
    // to sleep.
    ended = true;
    changed.notify_all();
}
