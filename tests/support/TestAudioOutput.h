/*
 * Stands in for audio hardware: a JUCE device that plays nothing but answers the device manager's
 * questions with fixed names, rates and buffer sizes. useTestOutput registers the device type and
 * selects it; the manager then asks the type for its names, has it create the device and opens
 * that. What open stores is what the getters report afterwards, so a caller sees the settings it
 * chose.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace test
{
    /** An output the audio selector can open, with rates and sizes to choose from: with it the
        selector shows its "advanced settings" part (none shows without a device). */
    class TestOutput : public juce::AudioIODevice
    {
    public:
        TestOutput() : juce::AudioIODevice ("Test Output", "Test") {}

        juce::StringArray getOutputChannelNames() override          { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override           { return {}; }
        juce::Array<double> getAvailableSampleRates() override      { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override         { return { 256, 512 }; }
        int getDefaultBufferSize() override                         { return 512; }

        /* Reports no failure: JUCE reads the empty string as success. A rate or size of zero or
           less falls back to the defaults, so rate 0 with size 256 gives 48000 Hz and 256 samples.
           Other values are stored without a check against the lists above, and the input channels
           are ignored. */
        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int size) override
        {
            opened = true;
            activeOutputs = outputs;
            sampleRate = rate > 0.0 ? rate : 48000.0;
            bufferSize = size > 0 ? size : 512;
            return {};
        }

        void close() override                                       { opened = false; }
        bool isOpen() override                                      { return opened; }
        /* The callback is neither kept nor called, so starting changes just the flag and no audio
           block is requested. */
        void start (juce::AudioIODeviceCallback*) override          { playing = true; }
        void stop() override                                        { playing = false; }
        bool isPlaying() override                                   { return playing; }
        juce::String getLastError() override                        { return {}; }
        int getCurrentBufferSizeSamples() override                  { return bufferSize; }
        double getCurrentSampleRate() override                      { return sampleRate; }
        int getCurrentBitDepth() override                           { return 16; }
        juce::BigInteger getActiveOutputChannels() const override   { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override    { return {}; }
        int getOutputLatencyInSamples() override                    { return 0; }
        int getInputLatencyInSamples() override                     { return 0; }

    private:
        bool opened = false, playing = false;
        juce::BigInteger activeOutputs;
        double sampleRate = 48000.0;
        int bufferSize = 512;
    };

    /** The type "Test" with its one output, "Test Output". */
    class TestOutputType : public juce::AudioIODeviceType
    {
    public:
        TestOutputType() : juce::AudioIODeviceType ("Test") {}

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool inputs) const override   { return inputs ? juce::StringArray() : juce::StringArray ("Test Output"); }
        int getDefaultDeviceIndex (bool) const override                 { return 0; }
        /* Index 0 is the single output; null and the input side get -1, which JUCE takes as no
           such device. */
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return device != nullptr && ! asInput ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override               { return true; }

        /* The caller owns the device returned. A non-empty output name is enough, whatever it
           says; without one there is nothing to create, as the type has no inputs. */
        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
        {
            return output.isNotEmpty() ? new TestOutput() : nullptr;
        }
    };

    /** Adds the type to the manager (once) and opens its output: the audio selector then offers the
        output's rates and buffer sizes behind "Show advanced settings...". */
    inline bool useTestOutput (juce::AudioDeviceManager& manager)
    {
        bool added = false;

        for (auto* type : manager.getAvailableDeviceTypes())
            added = added || type->getTypeName() == "Test";

        if (! added)
            manager.addAudioDeviceType (std::make_unique<TestOutputType>());

        /* Selecting the type makes the manager open its default output, so success is read from
           the current device afterwards. */
        manager.setCurrentAudioDeviceType ("Test", true);
        return manager.getCurrentAudioDevice() != nullptr;
    }
}
