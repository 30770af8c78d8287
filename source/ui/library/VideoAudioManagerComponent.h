#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <vector>

/**
    The process-wide audio output of movie sound: a singleton made on first use (at most once per
    run; none during its own construction or after shutdown deleted it). It hands each prepare,
    block and release call of the audio device to the registered listeners of that kind; a block
    pass finding the listener lock busy is skipped, so the audio thread never waits. Its thread
    ("TransportSourceStopThread") runs queued jobs in order, so that no caller waits for a
    transport to stop.
*/
class VideoAudioManagerComponent : public juce::Component,
                                   public juce::AudioIODeviceCallback,
                                   public juce::DeletedAtShutdown,
                                   private juce::Thread
{
public:
    using PrepareListener = std::function<void (int samplesPerBlock, double sampleRate)>;
    using BlockListener = std::function<void (juce::AudioBuffer<float>& buffer)>;
    using ReleaseListener = std::function<void()>;

    /** The singleton; null during its construction and after it was deleted at shutdown. */
    static VideoAudioManagerComponent* getInstance();

    ~VideoAudioManagerComponent() override;

    /** Queues a job for the job thread. */
    void queueJob (std::function<void()> job);

    int addPrepareListener (PrepareListener listener);
    int addBlockListener (BlockListener listener);
    int addReleaseListener (ReleaseListener listener);
    void removeListeners (int id);

    // The device's calls, passed to the listeners.
    void prepare (int samplesPerBlock, double sampleRate);
    /** False when the pass was skipped because the listener lock was busy. */
    bool renderBlock (juce::AudioBuffer<float>& buffer);
    void release();

    int getLastSamplesPerBlock() const noexcept     { return lastSamplesPerBlock; }
    double getLastSampleRate() const noexcept       { return lastSampleRate; }

    /** The lock the block pass tries; exposed so a test can hold it. */
    juce::CriticalSection& getListenerLock() noexcept { return listenerLock; }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    VideoAudioManagerComponent();
    void run() override;

    template <typename Listener>
    struct Registered
    {
        int id;
        Listener listener;
    };

    juce::CriticalSection listenerLock, jobLock;
    std::vector<Registered<PrepareListener>> prepareListeners;
    std::vector<Registered<BlockListener>> blockListeners;
    std::vector<Registered<ReleaseListener>> releaseListeners;
    std::deque<std::function<void()>> jobs;
    int nextId = 1;
    int lastSamplesPerBlock = 0;
    double lastSampleRate = 0.0;
};
