/*
 * Checks the path from the engine through EngineAudioOutput to a JUCE audio device, using a null
 * device that needs no hardware and keeps the output it is given. prepareDeviceManager returns an
 * empty string on success, after which start connects the source and stop disconnects it. In the
 * pitch test a MIDI note enters the source, is resampled from 48000 to 44100 Hz and collected by
 * the device, then written to a WAV file whose frequency a Python script measures.
 */
#include "audiooutput/EngineAudioOutput.h"
#include "audiooutput/NullAudioDevice.h"
#include "audiooutput/NullAudioDeviceType.h"
#include "engine/EngineAudioSource.h"
#include "engine/dsp/EnginePatchDefaults.h"

#include "SampleFixture.h"
#include "support/TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
    bool hasNullType (juce::AudioDeviceManager& manager)
    {
        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == NullAudioDeviceType::typeName)
                return true;
        return false;
    }

    /** Waits on this thread until the device has delivered the frames (bounded). */
    bool waitForFrames (NullAudioDevice& device, int64_t frames)
    {
        // Gives up after 20000 sleeps of at least 1 ms, roughly 20 seconds or more. With blocks of
        // 441, a wait for 132300 frames ends at 300 callbacks.
        for (int i = 0; i < 20000 && device.getNumCallbacks() * device.getCurrentBufferSizeSamples() < frames; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return device.getNumCallbacks() * device.getCurrentBufferSizeSamples() >= frames;
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        // A FileOutputStream appends to a file that exists, so an old one has to go first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                              unsigned (audio.getNumChannels()), 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The header is completed when the writer is destroyed, so the file is ready to read only
        // once this function has returned.
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
}

TEST (EngineAudioOutput, NullDeviceOnlyWhenAskedFor)
{
    juce::AudioDeviceManager manager;
    EXPECT_TRUE (EngineAudioOutput::prepareDeviceManager (manager, false).isEmpty());
    EXPECT_FALSE (hasNullType (manager)) << "never a stand-in for a missing card";

    ::setenv ("SOLVANE_AUDIO_DEVICE", "null", 1);
    EXPECT_TRUE (EngineAudioOutput::isNullDeviceRequested());
    ::unsetenv ("SOLVANE_AUDIO_DEVICE");
    // The variable is read at each call, so unsetting it takes effect at once, and later tests
    // don't inherit the request.
    EXPECT_FALSE (EngineAudioOutput::isNullDeviceRequested());
}

TEST (EngineAudioOutput, StartWithoutDeviceFailsAndSaysSo)
{
    juce::AudioDeviceManager manager;     // never initialised: no device open
    auto source = std::make_unique<EngineAudioSource>();
    EngineAudioOutput output (manager, *source);
    EXPECT_FALSE (output.start());
    EXPECT_EQ (output.getLastError(), "no audio output device");
}

TEST (EngineAudioOutput, EngineA4OnTheNullDeviceAt44100IsInTune)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (EngineAudioOutput::prepareDeviceManager (manager, true, 44100.0, 441), "");
    auto* device = dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getCurrentSampleRate(), 44100.0);

    // A sine sample of 1 kHz as the lead's instrument: its A4 is a pure 440 Hz (less 0.14 cents
    // of the player's rate steps).
    test::SampleFixture sine (0);
    // Two seconds at 48 kHz. Read at 440/1000 of its speed the sample lasts about 4.5 seconds,
    // longer than the three seconds waited for below.
    std::vector<int16_t> samples (96000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t (20000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * double (i) / 48000.0));
    sine.setSample (0, samples, 1000.0f);

    auto source = std::make_unique<EngineAudioSource>();
    const auto& patch = EnginePatchDefaults::samplePatch();
    for (int i = 0; i < 128; ++i)
        source->setPatchByte (0, i, patch[size_t (i)]);
    source->markPatchDirty (0);
    source->installSampleSet (0, &sine.set, sine.pointers);

    EngineAudioOutput output (manager, *source);
    ASSERT_TRUE (output.start());
    // Each device frame uses up about 1.088 engine frames. Without this the A4 would come out at
    // 440 * 44100 / 48000 = 404.25 Hz, about 147 cents flat.
    EXPECT_DOUBLE_EQ (output.getResamplingRatio(), 48000.0 / 44100.0);
    EXPECT_TRUE (source->isCallbackActive());

    const uint8_t a4[] = { 0x90, 69, 100 };
    // Drops the silence delivered before the note, which would otherwise lead the recording.
    device->clearKeptOutput();
    source->sendMidi (0, a4, 3);
    ASSERT_TRUE (waitForFrames (*device, 3 * 44100));
    output.stop();
    EXPECT_FALSE (source->isCallbackActive());

    // Read only after stop, when the engine no longer feeds the device.
    const auto kept = device->getKeptOutput();
    ASSERT_GE (kept.getNumSamples(), 2 * 44100);
    test::ScopedTestFolder folder;
    const auto wav = folder / "a4.wav";
    writeWav (wav, kept, 44100.0);

    const auto script = juce::File (SOLVANE_TESTS_DIR).getChildFile ("engine/render_analysis.py");
    const auto result = test::runPython ({ script.getFullPathName(), "tone", wav.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const double hz = result.output.trim().getDoubleValue();
    // One cent at 440 Hz is about 0.25 Hz.
    EXPECT_NEAR (1200.0 * std::log2 (hz / 440.0), 0.0, 1.0) << hz << " Hz";
}
