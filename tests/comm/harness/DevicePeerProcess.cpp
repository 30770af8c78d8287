#include "DevicePeerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

DevicePeerProcess::DevicePeerProcess() = default;

DevicePeerProcess::~DevicePeerProcess()
{
    if (toPeer >= 0)
        ::close (toPeer);

    if (pid > 0)
    {
        // The peer leaves at the end of its input, closing its link: its output ends with it.
        bool outputEnded = false;
        {
            std::unique_lock<std::mutex> lock (mutex);
            outputEnded = changed.wait_for (lock, std::chrono::seconds (5), [this] { return ended; });
        }

        if (! outputEnded)
            ::kill (pid, SIGKILL);

        int status = 0;
        ::waitpid (pid, &status, 0);
    }

    // In case the peer was killed before it could end its pair.
    removeLinks();

    if (socatPid > 0)
        ::kill (socatPid, SIGKILL);

    if (reader.joinable())
        reader.join();

    if (fromPeer >= 0)
        ::close (fromPeer);
}

bool DevicePeerProcess::start (const juce::File& folder, const juce::StringArray& options, int timeoutMs)
{
    int input[2], output[2];

    if (::pipe2 (input, O_CLOEXEC) != 0 || ::pipe2 (output, O_CLOEXEC) != 0)
        return false;

    juce::StringArray arguments { SOLVANE_PYTHON, "-u", juce::String (SOLVANE_TESTS_DIR) + "/comm/peer/kiru_peer.py",
                                  "--socat-link", folder.getChildFile ("port").getFullPathName() };
    arguments.addArray (options);

    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 1);

    const int result = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    ::close (input[0]);
    ::close (output[1]);
    toPeer = input[1];
    fromPeer = output[0];

    if (result != 0)
    {
        pid = -1;
        return false;
    }

    reader = std::thread ([this] { readEvents(); });

    if (! waitForEvents ("ready", 1, timeoutMs))
        return false;

    const auto ready = getEvents ("ready").front();
    portPath = ready["port"].toString();
    socatPid = (int) ready["socat_pid"];

    for (const auto& path : { portPath.toStdString(), portPath.toStdString() + ".peer" })
        if (struct stat status {}; ::lstat (path.c_str(), &status) == 0 && S_ISLNK (status.st_mode))
            links.push_back ({ path, status.st_dev, status.st_ino, status.st_ctim });

    return true;
}

bool DevicePeerProcess::command (const juce::String& line, int timeoutMs)
{
    size_t first = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);
        first = events.size();   // its "done" can only come after the line is written
    }
    const auto text = line + "\n";

    if (::write (toPeer, text.toRawUTF8(), text.getNumBytesAsUTF8()) != (ssize_t) text.getNumBytesAsUTF8())
        return false;

    return waitForEventsFrom (first, "done", 1, timeoutMs, [&] (const Event& e) { return e["command"].toString() == line; });
}

void DevicePeerProcess::killSocat()
{
    removeLinks();

    if (socatPid > 0)
        ::kill (socatPid, SIGKILL);
}

void DevicePeerProcess::removeLinks()
{
    for (const auto& link : links)
        if (struct stat status {}; ::lstat (link.path.c_str(), &status) == 0 && status.st_dev == link.device
            && status.st_ino == link.inode && status.st_ctim.tv_sec == link.changed.tv_sec && status.st_ctim.tv_nsec == link.changed.tv_nsec)
            ::unlink (link.path.c_str());
}

std::vector<DevicePeerProcess::Event> DevicePeerProcess::getEvents (const juce::String& kind) const
{
    std::lock_guard<std::mutex> lock (mutex);
    std::vector<Event> matching;

    for (const auto& e : events)
        if (kind.isEmpty() || peerEvent::kind (e) == kind)
            matching.push_back (e);

    return matching;
}

bool DevicePeerProcess::waitForEvents (const juce::String& kind, size_t count, int timeoutMs,
                                       const std::function<bool (const Event&)>& matches)
{
    return waitForEventsFrom (0, kind, count, timeoutMs, matches);
}

bool DevicePeerProcess::waitForEventsFrom (size_t first, const juce::String& kind, size_t count, int timeoutMs,
                                           const std::function<bool (const Event&)>& matches)
{
    // Each event is looked at once: a long session holds thousands of frame events, and rescanning
    // them all on every new one (under the lock the reader needs) lets the reader fall far behind.
    std::unique_lock<std::mutex> lock (mutex);
    size_t scanned = first, found = 0;

    const auto scan = [&]
    {
        for (; scanned < events.size(); ++scanned)
            if (peerEvent::kind (events[scanned]) == kind && (! matches || matches (events[scanned])))
                ++found;

        return found >= count || ended;
    };

    changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), scan);
    scan();
    return found >= count;
}

std::vector<DevicePeerProcess::Event> DevicePeerProcess::framesWithSequence (int sequence) const
{
    std::vector<Event> frames;

    for (const auto& e : getEvents ("frame"))
        if (peerEvent::sequence (e) == sequence)
            frames.push_back (e);

    return frames;
}

void DevicePeerProcess::readEvents()
{
    std::string pending;
    char chunk[4096];

    for (;;)
    {
        const auto count = ::read (fromPeer, chunk, sizeof (chunk));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        pending.append (chunk, (size_t) count);

        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            const auto line = juce::String (pending.substr (0, newline));
            pending.erase (0, newline + 1);

            auto parsed = juce::JSON::parse (line);

            std::lock_guard<std::mutex> lock (mutex);
            events.push_back (parsed.isObject() ? parsed : juce::var());
            changed.notify_all();
        }
    }

    std::lock_guard<std::mutex> lock (mutex);
    ended = true;
    changed.notify_all();
}
