#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <vector>

/**
    Writes files one after the other on a named thread of its own, so that the message thread
    does not wait for the disk: a FileReplacement's sync of the file and its folder can take
    hundreds of milliseconds on a busy machine.

    Each request is a write, run on the queue's thread (a function that replaces a file, say
    through FileReplacement, and returns its result), and what to do with that result, run on the
    message thread. Writes run in the order they were asked and never overlap, so two writes of
    one file cannot race and the later one lands last; their results are handed back in the same
    order. A write must touch nothing but what it holds (no tree, nothing of its caller).

    isBusy is true from a request until its result has been handed back. Destroying the queue
    waits for the write that runs and those still queued, at most shutdownBoundMs in all, and
    logs when the thread had to be stopped before they were done; results not yet handed back
    are dropped: nothing is called back once the queue has gone, so a caller that owns its queue
    may capture itself in what it is called back with.

    The thread starts with the first request. Threads: the constructor, enqueue, isBusy and the
    destructor on the message thread; the writes on the queue's thread; nothing is locked while
    a write runs.
*/
class FileReplacementQueue : private juce::Thread,
                             private juce::AsyncUpdater
{
public:
    using Write = std::function<juce::Result()>;
    using Written = std::function<void (const juce::Result&)>;

    static constexpr int defaultShutdownBoundMs = 10000;

    /** nameOfThread: the thread's name in the log and a debugger. */
    explicit FileReplacementQueue (const juce::String& nameOfThread, int shutdownBoundMs = defaultShutdownBoundMs);
    ~FileReplacementQueue() override;

    /** Queues the write; `written` (called only when set) gets its result on the message thread. */
    void enqueue (Write write, Written written);

    /** A write was asked and its result is not handed back yet. */
    bool isBusy() const noexcept    { return ! callbacks.empty(); }

private:
    void run() override;
    void handleAsyncUpdate() override;

    const int shutdownBoundMs;

    // Message thread only: what each write asked and not answered yet wants called, in order.
    // The queue's thread never holds them, so nothing of the callers is touched there.
    std::deque<Written> callbacks;

    juce::CriticalSection lock;   // guards the two lists; never held while a write runs
    std::deque<Write> queued;
    std::vector<juce::Result> results;
    juce::WaitableEvent writeQueued;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileReplacementQueue)
    JUCE_DECLARE_NON_COPYABLE (FileReplacementQueue)
};
