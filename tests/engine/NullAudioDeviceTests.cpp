/*
 * Runs the Null audio device in two ways. In the first test the blocks are pumped by hand, and a
 * callback keeps the inputs it is given, which shows how active channels are mapped. In the second
 * the device takes its input and output files from environment variables and runs by itself until
 * enough callbacks have passed; the written file is then measured with soxi. The device manager
 * owns the device in both, so the device pointer is good only until the manager closes it.
 */
#include "audiooutput/EngineAudioOutput.h"
#include "audiooutput/NullAudioDevice.h"
#include "audiooutput/NullAudioDeviceType.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    /** Keeps what the device hands it: the inputs of the last block. */
    struct InputCatcher : juce::AudioIODeviceCallback
    {
        juce::AudioBuffer<float> last;
        // Stays -1 until the first callback, which tells "never called" from "called without
        // inputs".
        int numInputs = -1;

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels, float* const*, int,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            numInputs = numInputChannels;
            // At least one channel is allocated, so channel 0 can be read even after a block
            // without inputs.
            last.setSize (juce::jmax (1, numInputChannels), numSamples);
            for (int c = 0; c < numInputChannels; ++c)
                last.copyFrom (c, 0, inputs[c], numSamples);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    // Trimming first drops the final line break, which could otherwise leave an empty last line.
    // Empty text gives an empty string.
    juce::String lastLine (const juce::String& text)
    {
        return juce::StringArray::fromLines (text.trim()).strings.getLast();
    }
}

TEST (NullAudioDevice, OnlyActiveInputsArePassedPackedFromTheirLoopChannels)
{
    juce::AudioDeviceManager manager;
    NullAudioDevice::Settings settings;
    settings.numInputs = 3;
    settings.manualPumping = true;
    settings.inputLoop.setSize (3, 100);
    // Each loop channel holds one constant (0.1, 0.2, 0.3), so a sample tells its channel whatever
    // the loop position.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 100; ++i)
            settings.inputLoop.setSample (c, i, float (c + 1) * 0.1f);

    // Bits count from zero: bit 2 is "Input 3".
    juce::BigInteger third;
    third.setBit (2);
    ASSERT_EQ (NullAudioDeviceType::openNullDevice (manager, std::move (settings), 48000, 64, third), "");
    auto* device = dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getInputChannelNames(), juce::StringArray ({ "Input 1", "Input 2", "Input 3" }));
    EXPECT_EQ (device->getActiveInputChannels(), third);

    InputCatcher catcher;
    manager.addAudioCallback (&catcher);
    device->pump (3);   // 192 frames: the 100-frame loop wraps
    // The single active input arrives at index 0, although it is channel 2 of the loop; its value
    // is (2 + 1) * 0.1.
    EXPECT_EQ (catcher.numInputs, 1);
    EXPECT_FLOAT_EQ (catcher.last.getSample (0, 0), 0.3f);
    EXPECT_FLOAT_EQ (catcher.last.getSample (0, 63), 0.3f);
    // The catcher is destroyed before the manager, being declared after it, so it must be
    // unregistered first.
    manager.removeAudioCallback (&catcher);

    device->setReportedSampleRate (0);
    device->setReportedBitDepth (0);
    EXPECT_EQ (device->getCurrentSampleRate(), 0.0);
    EXPECT_EQ (device->getCurrentBitDepth(), 0);
    manager.closeAudioDevice();
}

TEST (NullAudioDevice, EnvironmentGivesInputsAndKeepsTheOutput)
{
    test::ScopedTestFolder folder;
    const auto input = folder / "in.wav";
    const auto output = folder / "out.wav";
    const auto made = test::runProcess ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", input.getFullPathName(), "synth", "1", "sine", "440" });
    if (made.exitCode != 0)
        GTEST_SKIP() << "sox missing: " << made.output;

    ::setenv ("SOLVANE_NULL_AUDIO_INPUT", input.getFullPathName().toRawUTF8(), 1);
    ::setenv ("SOLVANE_NULL_AUDIO_OUTPUT", output.getFullPathName().toRawUTF8(), 1);
    {
        // Lives in an inner scope, so the device is gone before the variables are unset and the
        // output is read.
        juce::AudioDeviceManager manager;
        ASSERT_EQ (EngineAudioOutput::prepareDeviceManager (manager, true, 48000.0, 441), "");
        auto* device = dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        // The rate of the input file wins over the 48000 asked for.
        EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
        EXPECT_EQ (device->getCurrentBitDepth(), 16);
        ASSERT_TRUE (test::pumpMessagesUntil ("the Null device's callbacks", [&] { return device->getNumCallbacks() >= 20; }));
        manager.closeAudioDevice();
    }
    ::unsetenv ("SOLVANE_NULL_AUDIO_INPUT");
    ::unsetenv ("SOLVANE_NULL_AUDIO_OUTPUT");

    ASSERT_TRUE (output.existsAsFile());
    EXPECT_EQ (lastLine (test::runProcess ({ "soxi", "-r", output.getFullPathName() }).output), "44100");
    EXPECT_EQ (lastLine (test::runProcess ({ "soxi", "-c", output.getFullPathName() }).output), "2");
    // A lower bound, as callbacks can go on between the wait and the close: 20 blocks of 441
    // frames are 8820.
    EXPECT_GE (lastLine (test::runProcess ({ "soxi", "-s", output.getFullPathName() }).output).getIntValue(), 20 * 441);
}
