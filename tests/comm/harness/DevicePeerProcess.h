#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

/**
    The Python device peer (tests/comm/peer/kiru_peer.py) as a child process: it makes a socat
    pseudo-terminal pair, serves the far end and reports what it sees as JSON events on its
    standard output, which a thread of this object collects. Commands go to its standard input.

    Every wait here is on an event with a deadline, never a fixed sleep.
*/
class DevicePeerProcess
{
public:
    using Event = juce::var;    // a JSON object: event, t, seq, payload, raw, ...

    DevicePeerProcess();

    /** Ends the peer (its standard input closes) and waits for it, killing it after 5 s. */
    ~DevicePeerProcess();

    /** Starts the peer on a link in `folder` with extra command-line options; true once ready. */
    bool start (const juce::File& folder, const juce::StringArray& options = {}, int timeoutMs = 30000);

    /** The program's end of the pair. */
    juce::String getPortPath() const            { return portPath; }

    /** Sends one control command and waits until the peer says it took effect. */
    bool command (const juce::String& line, int timeoutMs = 10000);

    /** Kills socat directly: both ends of the link disappear, their paths with them, as when the
        device is unplugged. */
    void killSocat();

    /** Every event so far of that kind (all events when empty). */
    std::vector<Event> getEvents (const juce::String& kind = {}) const;

    /** Waits until at least `count` events of that kind match; returns whether they did. */
    bool waitForEvents (const juce::String& kind, size_t count, int timeoutMs,
                        const std::function<bool (const Event&)>& matches = {});

    /** The same, counting only the events from index `first` on (the size of getEvents() before
        the step waited for): a peer shared by several cases holds the events of the earlier ones. */
    bool waitForEventsFrom (size_t first, const juce::String& kind, size_t count, int timeoutMs,
                            const std::function<bool (const Event&)>& matches = {});

    /** The frames seen with this sequence number. */
    std::vector<Event> framesWithSequence (int sequence) const;

private:
    void readEvents();

    /** Removes the links socat made for the pair, if still there. Killed, socat cannot: a link
        left to a dead pseudo-terminal leads whoever opens the path next (a link engine
        reconnecting) to the next pair given that number, another test's. A link is known by its
        file (device, inode, change time), as the peer knows it: a later pair at the same path, a
        restart's, often leads to the same pseudo-terminal numbers. */
    void removeLinks();

    int pid = -1;
    int socatPid = 0;
    int toPeer = -1;
    int fromPeer = -1;
    juce::String portPath;
    struct Link { std::string path; dev_t device; ino_t inode; timespec changed; };
    std::vector<Link> links;
    std::thread reader;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
    bool ended = false;
};

/** Event field helpers. */
namespace peerEvent
{
    inline juce::String kind (const juce::var& e)       { return e["event"].toString(); }
    inline int sequence (const juce::var& e)            { return (int) e["seq"]; }
    inline double time (const juce::var& e)             { return (double) e["t"]; }
    inline juce::String payload (const juce::var& e)    { return e["payload"].toString(); }
    inline juce::String raw (const juce::var& e)        { return e["raw"].toString(); }
}
