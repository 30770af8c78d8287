/*
 * Tests playing a newly made sample instrument from incoming MIDI before it is saved. A rig owns
 * an engine and a Null device pumped by hand; the controller makes the engine sound through the
 * rig's player, and the tests judge the kept output by its peak or its overtones. A sine
 * instrument has next to no overtones and a synth voice has plenty, which tells which part is
 * sounding. The usual order is open the device, give the instrument, start, send a note, pump and
 * measure.
 */
#include "samples/SampleAuditionController.h"

#include "SamplesRig.h"

#include <gtest/gtest.h>

namespace
{
    struct AuditionRig : test::SamplesRig
    {
        std::unique_ptr<EngineAudioSource> engine = std::make_unique<EngineAudioSource>();

        ~AuditionRig()
        {
            // The device is closed in the destructor's body, before the engine member is
            // destroyed, so no callback can reach an engine that is gone.
            manager.closeAudioDevice();
        }

        /** A 440 Hz sine becomes the part's sample instrument. */
        void giveInstrument (int part)
        {
            auto tone = sine (1, 8 * 48000, 48000, 440, 0.5f);
            ASSERT_TRUE (engine->createSampleInstrument (part, tone, 48000.0f, "Tone"));
            engine->flushSampleSetHandovers();
        }

        /** The peak of the output over the blocks pumped. */
        static float pumpPeak (NullAudioDevice& device, int blocks)
        {
            // Output kept from earlier pumps is dropped first, so the peak covers just these
            // blocks.
            device.clearKeptOutput();
            device.pump (blocks);
            const auto out = device.getKeptOutput();
            // With no blocks kept there is nothing to measure, and the peak reads 0.
            return out.getNumSamples() > 0 ? out.getMagnitude (0, out.getNumSamples()) : 0.0f;
        }
    };

    // Note 69 is A at 440 Hz, the pitch of the sine instrument and the fundamental that
    // overtoneRatio measures against.
    const auto noteOn = juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100);

    /** Power of the first channel at the frequency (Goertzel). */
    double powerAt (const juce::AudioBuffer<float>& audio, double hz, double rate)
    {
        // The recurrence needs one cosine per frequency: for 440 Hz at 48 kHz, w is about 0.0576
        // radians a frame.
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate, c = 2.0 * std::cos (w);
        double s1 = 0, s2 = 0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double s0 = audio.getSample (0, i) + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // This power is not divided by the length, so it grows with the number of frames; compare
        // values taken from the same buffer, as overtoneRatio does.
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    }

    /** The overtones' power against the fundamental's in what the device played: next to none for
        the sine instrument, plenty for a synth voice. */
    double overtoneRatio (NullAudioDevice& device, int blocks)
    {
        device.clearKeptOutput();
        device.pump (blocks);
        const auto out = device.getKeptOutput();
        const double f = powerAt (out, 440, 48000);
        // The floor of 1e-12 keeps a silent output from dividing by zero; its ratio then comes out
        // as 0.
        return (powerAt (out, 880, 48000) + powerAt (out, 1320, 48000) + powerAt (out, 1760, 48000)) / juce::jmax (f, 1e-12);
    }
}

TEST (SampleAuditionController, EnginePartOfEachMode)
{
    EXPECT_EQ (SampleAuditionController::enginePartForMode (KiruMode::Drums), 3);
    EXPECT_EQ (SampleAuditionController::enginePartForMode (KiruMode::Bass), 2);
    EXPECT_EQ (SampleAuditionController::enginePartForMode (KiruMode::Chords), 1);
    EXPECT_EQ (SampleAuditionController::enginePartForMode (KiruMode::Lead), 0);
    EXPECT_EQ (SampleAuditionController::enginePartForMode (KiruMode::Mixer), -1);
    EXPECT_EQ (SampleAuditionController::enginePartForMode (KiruMode::Invalid), -1);
}

TEST (SampleAuditionController, RatioFollowsTheDeviceRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        AuditionRig rig;
        auto* device = rig.open (rate, 441, 0, {});
        ASSERT_NE (device, nullptr);
        // The null third argument means no MidiIo is attached: these tests hand notes to
        // handleIncomingMidi directly.
        SampleAuditionController audition (rig.manager, *rig.engine, nullptr);
        ASSERT_TRUE (audition.start (KiruMode::Lead));
        // The ratio is 48000 over the device's rate: 1.088 at 44.1 kHz, 1 at 48 kHz and 0.5 at 96
        // kHz.
        EXPECT_DOUBLE_EQ (audition.getResamplingRatio(), 48000.0 / rate) << rate;

        // A restart of the device at another rate sets the ratio anew.
        auto setup = rig.manager.getAudioDeviceSetup();
        // Picks a rate that differs from the current one, 44100 after 48000 and 48000 after the
        // other two, so the restart really changes the ratio.
        setup.sampleRate = rate == 48000.0 ? 44100.0 : 48000.0;
        ASSERT_EQ (rig.manager.setAudioDeviceSetup (setup, true), "");
        EXPECT_DOUBLE_EQ (audition.getResamplingRatio(), 48000.0 / setup.sampleRate) << rate;
    }
}

TEST (SampleAuditionController, ARateOfZeroRefusesAndSaysSo)
{
    test::ScopedLogCapture log;
    AuditionRig rig;
    auto* device = rig.open (48000, 512, 0, {});
    device->setReportedSampleRate (0);
    SampleAuditionController audition (rig.manager, *rig.engine, nullptr);
    EXPECT_FALSE (audition.start (KiruMode::Lead));
    EXPECT_FALSE (audition.isActive());
    EXPECT_TRUE (log.contains ("(SampleAuditionController) -> Device Null output reports sample rate of 0"));
    EXPECT_EQ (rig.player.getCurrentSource(), nullptr);
}

TEST (SampleAuditionController, NoDeviceRefuses)
{
    AuditionRig rig;
    SampleAuditionController audition (rig.manager, *rig.engine, nullptr);
    EXPECT_FALSE (audition.start (KiruMode::Lead));
}

TEST (SampleAuditionController, TheModeChoosesTheSoundingPart)
{
    // The sine instrument on one part; every other part keeps its synth voice. The page imports
    // into the lead part, and Bass plays the lead's instrument on the bass part.
    struct Case { int instrumentPart; KiruMode::ModeId mode; bool sine; };
    // An instrument on part 0 is heard in all four modes, Drums included. One on part 1 or 2 is
    // not heard even in that part's own mode, since auditioning goes by the lead's instrument.
    const Case cases[] = {
        { 0, KiruMode::Lead, true },  { 0, KiruMode::Chords, true }, { 0, KiruMode::Drums, true }, { 0, KiruMode::Bass, true },
        { 1, KiruMode::Chords, false },
        { 2, KiruMode::Bass, false }, { 2, KiruMode::Lead, false },  { 2, KiruMode::Chords, false },
    };

    for (const auto& c : cases)
    {
        AuditionRig rig;
        auto* device = rig.open (48000, 512, 0, {});
        rig.giveInstrument (c.instrumentPart);
        SampleAuditionController audition (rig.manager, *rig.engine, nullptr);
        ASSERT_TRUE (audition.start (c.mode));
        AuditionRig::pumpPeak (*device, 4);
        audition.handleIncomingMidi (noteOn);
        // Ten blocks are played and discarded so that the 40 measured ones, 20480 frames or about
        // 0.43 s, begin after the note's onset.
        AuditionRig::pumpPeak (*device, 10);
        const double ratio = overtoneRatio (*device, 40);
        EXPECT_EQ (ratio < 0.01, c.sine) << "instrument on part " << c.instrumentPart << ", mode " << c.mode << ", overtones " << ratio;
    }
}

TEST (SampleAuditionController, RoutingChangesOnlyWhenBassIsEnteredOrLeft)
{
    AuditionRig rig;
    rig.open (48000, 512, 0, {});
    SampleAuditionController audition (rig.manager, *rig.engine, nullptr);
    // Before start, a mode change alters no routing and is not counted, and the later start in
    // Lead still finds the count at 0.
    audition.setMode (KiruMode::Bass);
    EXPECT_EQ (audition.getNumRoutingChanges(), 0) << "nothing while not active";

    ASSERT_TRUE (audition.start (KiruMode::Lead));
    EXPECT_EQ (audition.getNumRoutingChanges(), 0);
    audition.setMode (KiruMode::Bass);
    audition.setMode (KiruMode::Bass);
    // Lead to Bass counts one and the repeated Bass nothing; leaving Bass and entering it again
    // then makes three.
    EXPECT_EQ (audition.getNumRoutingChanges(), 1);
    EXPECT_TRUE (rig.engine->getRouteLeadToBass()) << "the bass part plays the lead's sample";
    audition.setMode (KiruMode::Lead);
    audition.setMode (KiruMode::Bass);
    EXPECT_EQ (audition.getNumRoutingChanges(), 3);
    EXPECT_EQ (audition.getMode(), KiruMode::Bass);
}

TEST (SampleAuditionController, SwitchingPartsLetsGoOfHeldNotes)
{
    AuditionRig rig;
    auto* device = rig.open (48000, 512, 0, {});
    rig.giveInstrument (0);
    SampleAuditionController audition (rig.manager, *rig.engine, nullptr);
    ASSERT_TRUE (audition.start (KiruMode::Lead));
    audition.handleIncomingMidi (noteOn);
    ASSERT_LT (overtoneRatio (*device, 20), 0.01) << "the lead's sine sounds";

    // Held through the switch: the lead's note dies away, nothing new sounds on the bass part.
    audition.setMode (KiruMode::Bass);
    // 200 blocks are 102400 frames, about 2.1 s, for the released note to fade before the peak is
    // taken over 20 more.
    AuditionRig::pumpPeak (*device, 200);
    EXPECT_LT (AuditionRig::pumpPeak (*device, 20), 0.001f);
}

TEST (SampleAuditionController, StopSilencesHeldNotesAndLetsGo)
{
    test::ScopedLogCapture log;
    AuditionRig rig;
    auto* device = rig.open (48000, 512, 0, {});
    rig.giveInstrument (0);
    SampleAuditionController audition (rig.manager, *rig.engine, nullptr);
    ASSERT_TRUE (audition.start (KiruMode::Lead));
    EXPECT_TRUE (log.contains ("auditioning new sample as Lead"));
    audition.handleIncomingMidi (noteOn);
    ASSERT_GT (AuditionRig::pumpPeak (*device, 20), 0.01f);

    audition.stop();
    EXPECT_TRUE (log.contains ("exiting audition mode."));
    // Stopping takes the controller's source off the player, which is why the output below is
    // exactly 0 and not merely quiet.
    EXPECT_EQ (rig.player.getCurrentSource(), nullptr);
    EXPECT_EQ (audition.getMode(), KiruMode::Invalid);
    audition.handleIncomingMidi (noteOn);   // ignored once stopped
    EXPECT_EQ (AuditionRig::pumpPeak (*device, 4), 0.0f);

    // Back on, the held note was let go by the controller-123 messages: it dies away.
    ASSERT_TRUE (audition.start (KiruMode::Lead));
    AuditionRig::pumpPeak (*device, 200);
    EXPECT_LT (AuditionRig::pumpPeak (*device, 20), 0.001f);
}
