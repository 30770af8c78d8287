/*
 * Sends notes from one thread while the Null device renders on its own and the test's thread
 * switches modes, to exercise the audition controller under real concurrency. It checks that
 * rendering took place; what is played is not measured. Objects are released in order: the pads
 * thread, the controller, then the device.
 */
#include "samples/SampleAuditionController.h"

#include "harness/FakeMidiSystem.h"
#include "SamplesRig.h"

#include <gtest/gtest.h>

#include <thread>

// The device's MIDI arrives on MidiIo's thread while the Null device's own thread renders.
TEST (SampleAuditionThreads, MidiFromAnotherThreadWhileRendering)
{
    test::SamplesRig rig;
    NullAudioDevice::Settings settings;
    ASSERT_EQ (NullAudioDeviceType::openNullDevice (rig.manager, std::move (settings), 48000, 256, {}), "");
    auto* device = dynamic_cast<NullAudioDevice*> (rig.manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);

    auto engine = std::make_unique<EngineAudioSource>();
    auto tone = test::SamplesRig::sine (1, 48000, 48000, 440, 0.5f);
    ASSERT_TRUE (engine->createSampleInstrument (0, tone, 48000.0f, "Tone"));
    engine->flushSampleSetHandovers();

    // Declared outside the inner block, so it outlives the controller that was given its address.
    MidiIo midi (std::make_shared<FakeMidiSystem>());
    {
        SampleAuditionController audition (rig.manager, *engine, &midi);
        ASSERT_TRUE (audition.start (KiruMode::Lead));

        std::thread pads ([&midi]
        {
            // 400 notes with 500 microsecond pauses take at least 0.2 s, and the 20 mode changes
            // at least 0.1 s, so the two overlap.
            for (int i = 0; i < 400; ++i)
            {
                const int note = 48 + i % 24;
                midi.dispatch (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
                midi.dispatch (juce::MidiMessage::noteOff (1, note));
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

        // The mode changes on this (the message) thread meanwhile.
        for (int i = 0; i < 20; ++i)
        {
            audition.setMode (i % 2 == 0 ? KiruMode::Bass : KiruMode::Lead);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        pads.join();
        EXPECT_GT (device->getNumCallbacks(), 0);
        audition.stop();
    }
    // The engine is destroyed before the rig, so the device is closed here, while the engine still
    // exists.
    rig.manager.closeAudioDevice();
}
