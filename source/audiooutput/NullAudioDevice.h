#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>

/**
    An audio device for machines without a sound card: two output channels and any number of
    inputs, at the open sample rate and block size. Its own thread ("NullAudioDevice") calls the
    callback paced to real time and keeps the most recent output (keptSeconds of it) for whoever
    wants to look at it; with manual pumping the thread never starts and pump delivers blocks on
    the caller's thread instead (tests).

    The inputs play a looped recording (its channel c feeds input c, wrapping round when it has
    fewer) or silence. Only the active inputs reach the callback, packed, as with any device.

    What the device reports (its sample rate, its bit depth) can be set apart from what it runs
    at, so that the refusals of a broken driver can be shown; a rate of 0 is kept as 0.
*/
class NullAudioDevice : public juce::AudioIODevice,
                        private juce::Thread
{
public:
    static constexpr double keptSeconds = 10.0;

    /** How a device of the type is built. */
    struct Settings
    {
        int numInputs = 0;
        juce::AudioBuffer<float> inputLoop;   // empty: silent inputs
        double reportedSampleRate = -1.0;     // below 0: the open rate
        int reportedBitDepth = 32;
        bool manualPumping = false;
        juce::File outputFile;                // when set, the output is also written there as a 16-bit WAV

        /** SOLVANE_NULL_AUDIO_INPUT names a WAV whose channels become the inputs (its rate is the
            rate to open at, its bit depth the reported one); SOLVANE_NULL_AUDIO_OUTPUT a WAV to
            write the output to. The error text is set when the input cannot be read. */
        static Settings fromEnvironment (double& inputRate, juce::String& error);
    };

    NullAudioDevice (const juce::String& deviceTitle, const juce::String& deviceType, Settings settings);
    ~NullAudioDevice() override;

    juce::StringArray getOutputChannelNames() override   { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override;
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
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override                    { return reportedBitDepth.load(); }
    juce::BigInteger getActiveOutputChannels() const override   { return outputs; }
    juce::BigInteger getActiveInputChannels() const override    { return inputs; }
    int getOutputLatencyInSamples() override             { return 0; }
    int getInputLatencyInSamples() override              { return 0; }

    void setReportedSampleRate (double rateToReport)     { reportedRate = rateToReport; }
    void setReportedBitDepth (int bits)                  { reportedBitDepth = bits; }

    /** With manual pumping: delivers that many blocks on the calling thread (nothing while not
        started). */
    void pump (int blocks);

    /** The output kept so far, oldest first (two channels). */
    juce::AudioBuffer<float> getKeptOutput() const;
    void clearKeptOutput();

    /** Blocks delivered since the last start. */
    int64_t getNumCallbacks() const noexcept             { return callbacks.load(); }

private:
    const int numInputs;
    const juce::AudioBuffer<float> inputLoop;
    const bool manualPumping;
    const juce::File outputFile;

    bool opened = false;
    double rate = 48000.0;
    int bufferSize = 512;
    juce::BigInteger outputs, inputs;
    std::atomic<double> reportedRate { -1.0 };
    std::atomic<int> reportedBitDepth { 32 };
    bool started = false;

    std::mutex callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> inputBlock, outputBlock;
    juce::Array<int> activeInputs;
    int loopPosition = 0;
    std::unique_ptr<juce::AudioFormatWriter> outputWriter;

    mutable std::mutex keptLock;
    juce::AudioBuffer<float> kept;
    int keptStart = 0, keptFrames = 0;
    std::atomic<int64_t> callbacks { 0 };

    void run() override;
    void renderBlock();
    void fillInputs();
    void keep (const juce::AudioBuffer<float>& block);
};
