#pragma once

#include "audiooutput/NullAudioDevice.h"
#include "audiooutput/NullAudioDeviceType.h"

#include "support/TestHelpers.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace test
{
    /** The program's folders in a fresh test folder, and a manager with a Null device pumped by
        the test. */
    struct SamplesRig
    {
        ScopedTestFolder folder;
        ScopedFolderOverrides overrides { folder.get() };
        juce::AudioDeviceManager manager;
        juce::AudioSourcePlayer player;

        ~SamplesRig()
        {
            manager.closeAudioDevice();
        }

        /** Opens the Null device; the inputs play the loop. Returns the device (null on failure). */
        NullAudioDevice* open (double rate, int blockSize, int numInputs, const juce::BigInteger& activeInputs,
                               juce::AudioBuffer<float> loop = {})
        {
            NullAudioDevice::Settings settings;
            settings.numInputs = numInputs;
            settings.inputLoop = std::move (loop);
            settings.manualPumping = true;
            const auto error = NullAudioDeviceType::openNullDevice (manager, std::move (settings), rate, blockSize, activeInputs);
            EXPECT_EQ (error, "");
            return dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice());
        }

        static juce::BigInteger bits (std::initializer_list<int> channels)
        {
            juce::BigInteger b;
            for (int c : channels)
                b.setBit (c);
            return b;
        }

        /** A sine of the frequency in every channel, at the amplitude. */
        static juce::AudioBuffer<float> sine (int channels, int frames, double rate, double hz, float amplitude)
        {
            juce::AudioBuffer<float> b (channels, frames);
            for (int i = 0; i < frames; ++i)
            {
                const float v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
                for (int c = 0; c < channels; ++c)
                    b.setSample (c, i, v);
            }
            return b;
        }
    };

    /** The program's temporary folder, and with it "Record", in another folder (a small disk)
        for one scope. */
    struct TemporaryFolderOn
    {
        juce::String saved = juce::SystemStats::getEnvironmentVariable ("SOLVANE_TEMP_DIR", {});
        juce::File folder;

        explicit TemporaryFolderOn (const juce::File& f) : folder (f)
        {
            folder.createDirectory();
            ::setenv ("SOLVANE_TEMP_DIR", folder.getFullPathName().toRawUTF8(), 1);
        }
        ~TemporaryFolderOn()
        {
            if (saved.isEmpty())
                ::unsetenv ("SOLVANE_TEMP_DIR");
            else
                ::setenv ("SOLVANE_TEMP_DIR", saved.toRawUTF8(), 1);
        }
        juce::File record() const { return folder.getChildFile ("Record"); }
    };

    inline ProcessResult tool (const juce::StringArray& arguments)
    {
        return runProcess (arguments);
    }

    /** True when the program is on PATH. */
    inline bool haveTool (const juce::String& name)
    {
        return runProcess ({ "/bin/sh", "-c", "command -v " + name }).exitCode == 0;
    }
}
