#pragma once

#include "harness/PeerRecord.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/**
    The Python device peer (tests/comm/peer/kiru_peer.py) as a child process, on a pseudo-terminal
    that this object makes: the master goes to the peer, and a symbolic link at the path the caller
    names (in its own test folder) leads the program to the slave. While plugged in, this object
    keeps both ends open as well: a peer that dies leaves the pair standing, silent, and the pair's
    number goes back to the kernel only once its path is gone, so no path ever leads to another
    test's pair.

    Commands go to the peer's standard input (a Unix socket, which also carries the master) and
    each is answered on its standard output. The peer's record is read only through sync(), the
    peer's half of the barrier (peerlink::Session::settle is both halves).

    Every wait here ends after test::patienceMs.
*/
class DevicePeerProcess
{
public:
    DevicePeerProcess();

    /** Unplugs and stops the peer. */
    ~DevicePeerProcess();

    /** Starts the peer with extra command-line options and plugs it in at `link` (its folder is
        made); false, with the reason in getLastError(), when it did not start. */
    bool start (const juce::File& link, const juce::StringArray& options = {});

    /** Unplugs the peer, closes its input (it quits) and waits for it, killing it at the end of the
        time-out. Nothing when not started. */
    void stop();

    /** The path the program opens: the link, while plugged in. */
    juce::String getPortPath() const            { return link.getFullPathName(); }
    bool isPlugged() const noexcept             { return master >= 0; }

    /** One control command; true once the peer says it took effect. */
    bool command (const juce::String& line);

    /** The peer's record since the last sync, once every frame it has read is answered and
        recorded; a failed record (isComplete false) when the peer did not answer. */
    PeerRecord sync();

    /** The device's cable pulled: the link's path goes, then the pair, and the program's end hangs
        up. The peer keeps running, with what its device stores. */
    void unplug();

    /** The device plugged in again: a new pair at the same path. The device restarted: what it
        stores stays, its transfers in flight and the misbehaviour go. */
    bool plug();

    /** Why the last start, command, plug or sync failed. */
    juce::String getLastError() const;

private:
    bool send (const juce::String& line, int descriptor = -1);
    bool fail (const juce::String& reason);
    juce::var answer (const juce::String& line);
    void readAnswers();

    int pid = -1;
    int control = -1;       // our end of the peer's standard input
    int fromPeer = -1;
    int master = -1, slave = -1;
    juce::File link;
    std::thread reader;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<juce::var> answers;
    bool ended = false;
    juce::String lastError;
};
