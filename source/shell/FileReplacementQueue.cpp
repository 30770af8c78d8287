/*
 * Runs queued writes one by one on a background thread and hands their results back on the message
 * thread. Callbacks stay behind in a list of their own: a write and its result carry no link to
 * their callback, only their equal order pairs them. The lock covers the moves in and out of the
 * lists, not the writes or callbacks.
 */
#include "shell/FileReplacementQueue.h"

#include "shell/VeltLogger.h"

FileReplacementQueue::FileReplacementQueue (const juce::String& nameOfThread, int boundMs)
    : juce::Thread (nameOfThread),
      shutdownBoundMs (boundMs)
{
}

FileReplacementQueue::~FileReplacementQueue()
{
    cancelPendingUpdate();

    // The thread ends once the queue is empty: what was asked is still written.
    signalThreadShouldExit();
    // The idle thread waits on this event without a timeout, and the exit flag alone does not wake
    // it.
    writeQueued.signal();

    if (! stopThread (shutdownBoundMs))
        VeltLogger::log (getThreadName(), "the writes did not end within " + juce::String (shutdownBoundMs / 1000.0, 1)
                                              + " s; the thread was stopped");
}

void FileReplacementQueue::enqueue (Write write, Written written)
{
    // An empty callback is queued too, since handleAsyncUpdate takes one off for each result.
    callbacks.push_back (std::move (written));

    {
        const juce::ScopedLock sl (lock);
        queued.push_back (std::move (write));
    }

    if (! isThreadRunning())
        startThread();

    writeQueued.signal();
}

void FileReplacementQueue::run()
{
    for (;;)
    {
        Write write;

        {
            const juce::ScopedLock sl (lock);

            if (! queued.empty())
            {
                write = std::move (queued.front());
                queued.pop_front();
            }
        }

        if (write == nullptr)
        {
            if (threadShouldExit())
                return;

            // A signal given after the queue was found empty stays set, so this wait then returns
            // at once and no write is missed.
            writeQueued.wait (-1);
            continue;
        }

        auto result = write();
        // The write's captures go here, off the message thread, with nothing locked.
        write = nullptr;

        {
            const juce::ScopedLock sl (lock);
            results.push_back (std::move (result));
        }

        triggerAsyncUpdate();
    }
}

void FileReplacementQueue::handleAsyncUpdate()
{
    std::vector<juce::Result> done;

    {
        const juce::ScopedLock sl (lock);
        done.swap (results);
    }

    // A callback may end this queue's owner, and the queue with it.
    const juce::WeakReference<FileReplacementQueue> alive (this);

    for (const auto& result : done)
    {
        auto written = std::move (callbacks.front());
        callbacks.pop_front();

        if (written)
            written (result);

        if (alive == nullptr)
            return;
    }
}
