/*
 * Runs an EngineAudioSource on the Null device's thread while four more threads feed it and the
 * test's own thread installs and removes sample sets. Each posted command checks that it directly
 * follows the one before it from the same poster, so a lost, repeated or swapped command shows up.
 * The posters end by themselves, then a stop flag ends the two endless threads. Only once the
 * device has stopped does the test render two blocks itself and read the plain counters.
 */
#include "audiooutput/EngineAudioOutput.h"
#include "audiooutput/NullAudioDevice.h"
#include "engine/EngineAudioSource.h"
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/PatchParameterWriteBack.h"

#include "SampleFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The Null device renders while other threads post commands, write patch bytes (directly and
// through the parameter write-back) and send MIDI, and this (the message) thread swaps sample sets.
TEST (EngineAudioSourceThreads, EverythingReachesTheAudioThreadInOrder)
{
    constexpr int posters = 2, commandsEach = 400, swaps = 200;

    juce::AudioDeviceManager manager;
    ASSERT_EQ (EngineAudioOutput::prepareDeviceManager (manager, true, 48000.0, 128), "");
    auto source = std::make_unique<EngineAudioSource>();
    EngineAudioOutput output (manager, *source);
    ASSERT_TRUE (output.start());

    // Written by commands only, so only on the audio thread.
    int lastSeen[posters] = { -1, -1 };
    int ran[posters] = {};
    bool outOfOrder = false;
    std::atomic<bool> stop { false };

    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back ([&, p]
        {
            for (int i = 0; i < commandsEach; ++i)
            {
                source->postCommand ([&, p, i]
                {
                    // Order is checked for each poster alone, as the two may interleave freely.
                    // After command 5 only command 6 passes, and a failure stays recorded.
                    // Commands missing at the very end escape this check, which is why ran is
                    // counted too.
                    outOfOrder = outOfOrder || i != lastSeen[p] + 1;
                    lastSeen[p] = i;
                    ++ran[p];
                });
                // The 25 pauses stretch each poster over at least 7.5 ms, so the audio thread can
                // take commands while posting still goes on.
                if (i % 16 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    threads.emplace_back ([&]
    {
        const int reverb = EngineParameters::findParameter (EngineParameters::mixPatch, "reverbLevel");
        const int cutoff = EngineParameters::findParameter (EngineParameters::synthPatch, "filterEnvDecay");
        const juce::String delayId (parameterIdFor (4, EngineParameters::findParameter (EngineParameters::mixPatch, "delayLevel")));
        for (int i = 0; ! stop; ++i)
        {
            source->setPatchByte (4, reverb, uint8_t (i));
            source->markPatchDirty (4);
            if (cutoff >= 0)
                source->setPatchByte (0, cutoff, uint8_t (i % 128));
            source->markPatchDirty (0);
            // A parameter mirror's write-back, which stores and marks the byte itself.
            source->parameterChanged (delayId, float (i % 256));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    threads.emplace_back ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            const uint8_t message[] = { uint8_t (i % 2 == 0 ? 0x90 : 0x80), uint8_t (48 + i % 24), 100 };
            source->sendMidi (i % 4, message, 3);
            std::this_thread::sleep_for (std::chrono::microseconds (150));
        }
    });

    // The source is handed the addresses of these sets and of their pointer tables, so both must
    // stay alive while a block may still read them.
    test::SampleFixture sets[2] = { test::SampleFixture (0), test::SampleFixture (3) };
    std::vector<int16_t> tone (4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t (8000.0 * std::sin (0.05 * double (i)));
    sets[0].setSample (0, tone, 480.0f);
    sets[1].setSample (0, tone, -1.0f);

    for (int i = 0; i < swaps; ++i)
    {
        const int part = i % 2 == 0 ? 0 : 3;
        auto& fixture = sets[i % 2];
        // Every fifth pass takes a set away instead: passes 4, 14, 24 for part 0 and 9, 19, 29 for
        // part 3.
        if (i % 5 == 4)
            source->installSampleSet (part, nullptr, nullptr);
        else
            source->installSampleSet (part, &fixture.set, fixture.pointers);
    }

    for (int p = 0; p < posters; ++p)
        threads[size_t (p)].join();
    // Set only after the posters are joined, so patch writes and MIDI go on for as long as
    // commands are posted.
    stop = true;
    // The posters are no longer joinable here, and joining them a second time would throw.
    for (auto& t : threads)
        if (t.joinable())
            t.join();

    auto* device = dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    // Must come before the blocks below: until the device stops, commands write outOfOrder and ran
    // on its thread without a lock.
    output.stop();

    // Commands queued as the device stopped run at the next block.
    juce::AudioBuffer<float> buffer (2, 64);
    source->getNextAudioBlock ({ &buffer, 0, 64 });
    source->getNextAudioBlock ({ &buffer, 0, 64 });

    EXPECT_FALSE (outOfOrder);
    for (int p = 0; p < posters; ++p)
        EXPECT_EQ (ran[p], commandsEach) << "poster " << p;
    // The two blocks above could have run all the commands by themselves, so this shows that the
    // device rendered as well.
    EXPECT_GT (device->getNumCallbacks(), 0);
}
