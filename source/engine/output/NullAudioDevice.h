#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <mutex>

/**
    An output device for machines without a sound card: its own thread ("NullAudioDevice") calls
    the callback with two output channels at the open sample rate and block size, paced to real
    time, and keeps the most recent output (keptSeconds of it) for whoever wants to look at it.
    No inputs.
*/
class NullAudioDevice : public juce::AudioIODevice,
                        private juce::Thread
{
public:
    static constexpr double keptSeconds = 10.0;

    NullAudioDevice (const juce::String& deviceName, const juce::String& typeName);
    ~NullAudioDevice() override;

    juce::StringArray getOutputChannelNames() override   { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override    { return {}; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override                  { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                               { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override                 { return {}; }

    int getCurrentBufferSizeSamples() override           { return bufferSize; }
    double getCurrentSampleRate() override               { return rate; }
    int getCurrentBitDepth() override                    { return 32; }
    juce::BigInteger getActiveOutputChannels() const override   { return outputs; }
    juce::BigInteger getActiveInputChannels() const override    { return {}; }
    int getOutputLatencyInSamples() override             { return 0; }
    int getInputLatencyInSamples() override              { return 0; }

    /** The output kept so far, oldest first (two channels). */
    juce::AudioBuffer<float> getKeptOutput() const;
    void clearKeptOutput();

    /** Blocks delivered since the last start. */
    int64_t getNumCallbacks() const noexcept             { return callbacks.load(); }

private:
    bool opened = false;
    double rate = 48000.0;
    int bufferSize = 512;
    juce::BigInteger outputs;

    std::mutex callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;

    mutable std::mutex keptLock;
    juce::AudioBuffer<float> kept;
    int keptStart = 0, keptFrames = 0;
    std::atomic<int64_t> callbacks { 0 };

    void run() override;
    void keep (const juce::AudioBuffer<float>& block);
};
