/*
 * Passes the audio device's prepare, block and release calls on to registered listeners, and runs
 * queued jobs on a thread of its own. One lock guards the listener lists and stays held while
 * listeners run; another guards the job queue and is let go before a job starts. The device
 * callbacks end in prepare, renderBlock and release, of which only renderBlock gives up when the
 * lock is busy.
 */
#include "ui/library/VideoAudioManagerComponent.h"

namespace
{
    juce::CriticalSection instanceLock;
    VideoAudioManagerComponent* instance = nullptr;
    bool created = false;
}

VideoAudioManagerComponent* VideoAudioManagerComponent::getInstance()
{
    const juce::ScopedLock lock (instanceLock);

    // Made once per run: a request during its construction, or after shutdown deleted it, gets none.
    if (! created)
    {
        // Set before the construction: the lock is re-entrant, so a request from inside the
        // constructor gets past it and must find the flag already true, or it would build a second
        // instance.
        created = true;
        instance = new VideoAudioManagerComponent();
    }

    return instance;
}

VideoAudioManagerComponent::VideoAudioManagerComponent()
    : juce::Thread ("TransportSourceStopThread")
{
    startThread();
}

VideoAudioManagerComponent::~VideoAudioManagerComponent()
{
    // Jobs and the loop use the members, so the thread has to end before they are destroyed.
    stopThread (2000);

    const juce::ScopedLock lock (instanceLock);
    if (instance == this)
        instance = nullptr;
}

void VideoAudioManagerComponent::queueJob (std::function<void()> job)
{
    const juce::ScopedLock lock (jobLock);
    jobs.push_back (std::move (job));
}

void VideoAudioManagerComponent::run()
{
    while (! threadShouldExit())
    {
        // Empties the queue, including jobs added meanwhile, before the exit flag is looked at
        // again.
        for (;;)
        {
            std::function<void()> job;
            {
                const juce::ScopedLock lock (jobLock);
                if (jobs.empty())
                    break;
                // Moved out so that the lock is free while the job runs; callers can go on
                // queueing.
                job = std::move (jobs.front());
                jobs.pop_front();
            }

            // Calling an empty std::function would throw, so it is dropped.
            if (job)
                job();
        }

        // queueJob does not wake the thread, so a job queued while it idles can wait about 10 ms.
        wait (10);
    }
}

int VideoAudioManagerComponent::addPrepareListener (PrepareListener listener)
{
    const juce::ScopedLock lock (listenerLock);
    prepareListeners.push_back ({ nextId, std::move (listener) });
    // The three kinds share one counter: a prepare listener may get 1 and a block listener 2, and
    // removeListeners (2) then leaves the first alone.
    return nextId++;
}

int VideoAudioManagerComponent::addBlockListener (BlockListener listener)
{
    const juce::ScopedLock lock (listenerLock);
    blockListeners.push_back ({ nextId, std::move (listener) });
    return nextId++;
}

int VideoAudioManagerComponent::addReleaseListener (ReleaseListener listener)
{
    const juce::ScopedLock lock (listenerLock);
    releaseListeners.push_back ({ nextId, std::move (listener) });
    return nextId++;
}

void VideoAudioManagerComponent::removeListeners (int id)
{
    // Waits for a pass running on another thread, so a removed listener is no longer being called
    // there once this returns.
    const juce::ScopedLock lock (listenerLock);
    const auto drop = [id] (auto& list) { std::erase_if (list, [id] (const auto& r) { return r.id == id; }); };
    drop (prepareListeners);
    drop (blockListeners);
    drop (releaseListeners);
}

void VideoAudioManagerComponent::prepare (int samplesPerBlock, double sampleRate)
{
    const juce::ScopedLock lock (listenerLock);
    lastSamplesPerBlock = samplesPerBlock;
    lastSampleRate = sampleRate;

    for (auto& r : prepareListeners)
        if (r.listener)
            r.listener (samplesPerBlock, sampleRate);
}

bool VideoAudioManagerComponent::renderBlock (juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedTryLock lock (listenerLock);

    if (! lock.isLocked())
        return false;

    for (auto& r : blockListeners)
        if (r.listener)
            r.listener (buffer);

    return true;
}

void VideoAudioManagerComponent::release()
{
    const juce::ScopedLock lock (listenerLock);

    for (auto& r : releaseListeners)
        if (r.listener)
            r.listener();
}

void VideoAudioManagerComponent::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    juce::AudioBuffer<float> buffer (outputs, numOutputs, numSamples);
    // The buffer refers to the device's own memory, whose contents are not defined; clearing it
    // makes a skipped pass silent.
    buffer.clear();
    renderBlock (buffer);
}

void VideoAudioManagerComponent::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        prepare (device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate());
}

void VideoAudioManagerComponent::audioDeviceStopped()
{
    release();
}
