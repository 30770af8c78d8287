// The synth voice and its kernels: pitch, filter, waveguide, envelopes, LFO, modulation matrix.
#include "EngineTestRig.h"

#include "engine/dsp/BendRatio.h"
#include "engine/dsp/EnvelopeParams.h"
#include "engine/dsp/RampSet.h"
#include "engine/dsp/VoiceEnvelope.h"
#include "engine/dsp/VoiceFilter.h"
#include "engine/dsp/VoiceOscillator.h"
#include "engine/dsp/Waveguide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // Bend 8192 is the centre, and 16383 falls one step short of the full range. With range 48
    // that is 47.99414 semitones; the straight line between the entries for 47 and 48 gives
    // 15.99474, where the exact power would be 15.99459. The expected values therefore depend on
    // linear interpolation. Bend 0 reaches the full range downwards.
    TEST (SynthVoice, BendRatioInterpolatesTheSemitoneTable)
    {
        const struct { int bend, range; double ratio; } cases[] = {
            { 8192, 2, 1.0 }, { 16383, 2, 1.122447 }, { 16383, 48, 15.99474 }, { 0, 2, 1.0 / 1.122462 }, { 0, 48, 1.0 / 16.0 },
        };
        for (const auto& c : cases)
            EXPECT_NEAR (bendRatio (c.bend, c.range), c.ratio, c.ratio * 2e-6) << c.bend << " " << c.range;
    }

    TEST (SynthVoice, OscillatorIncrementsAreExactAndSaturate)
    {
        // One cycle is 2^32 phase steps at 48000 samples a second: 440 Hz gives 39370533.5, cut to
        // a whole number, and 187.5 Hz gives exactly 2^24. From 24000 Hz on the result no longer
        // fits a signed 32-bit increment and is held at the maximum. NaN gives 0.
        EXPECT_EQ (VoiceOscillator::incrementFor (440.0), 39370533);
        EXPECT_EQ (VoiceOscillator::incrementFor (187.5), 16777216);
        EXPECT_EQ (VoiceOscillator::incrementFor (66000.0), std::numeric_limits<int32_t>::max());
        EXPECT_EQ (VoiceOscillator::incrementFor (std::nan ("")), 0);

        // Note 127 with multiplier 10 on a full bend up of channel 2 (range 48): saturated, not wrapped.
        test::EngineRig rig;
        rig.synthPatches[0][2] = 10;
        synthEngineSetSynthPatch (*rig, 0, rig.synthPatches[0].data(), nullptr);
        // The bend comes before the note, so the voice starts with it in force. Its two data bytes
        // make 127 * 128 + 127 = 16383.
        rig.midi (0, { 0xE1, 127, 127, 0x91, 127, 100 });
        EXPECT_EQ (rig.engine->lead.voices[0].osc1.increment, std::numeric_limits<int32_t>::max());
        rig.render (10);
    }

    TEST (SynthVoice, NoteFrequencyFollowsOctaveAndReference)
    {
        // Octave 1 is the reference, where note 69 is 440 Hz, and the steps to 0 and 2 halve and
        // double it. Note 9 is 13.75 Hz at the reference; with octave -2 the expected 6.875 Hz is
        // only one octave lower, not three.
        const struct { int octave; int note; double hz; } cases[] = {
            { 1, 69, 440.0 }, { 0, 69, 220.0 }, { 2, 69, 880.0 }, { 1, 57, 220.0 }, { -2, 9, 6.875 * std::exp2 (0.0) },
        };

        for (const auto& c : cases)
        {
            // A fresh engine for each case makes sure the note is played by voice 0, the one
            // inspected.
            test::EngineRig rig;
            rig.synthPatches[0][1] = static_cast<uint8_t> (c.octave);
            synthEngineSetSynthPatch (*rig, 0, rig.synthPatches[0].data(), nullptr);
            rig.midi (0, { 0x90, c.note, 100 });
            EXPECT_NEAR (rig.engine->lead.voices[0].noteFreq, c.hz, 1e-3) << c.octave << " " << c.note;
        }
    }

    TEST (SynthVoice, ModeZeroFilterResidueHoldsWithoutInput)
    {
        VoiceFilter filter;
        VoiceFilter::init (filter);
        // Current and previous values are equal, so no parameter is moving and the remaining
        // residue cannot come from a sweep.
        filter.cutoff = filter.prevCutoff = 1035;
        filter.resonance = filter.prevResonance = 20000;
        filter.F = 20000;

        int16_t silence[32] = {}, out[32];
        for (int block = 0; block < 500; ++block)
            VoiceFilter::process (filter, 0, true, silence, out);

        // Above the end threshold (24,576) for ever: why voices also end on an idle count.
        EXPECT_EQ (VoiceFilter::residue (filter), 45081);
    }

    TEST (SynthVoice, EveryNoteOfTheDefaultPatchEnds)
    {
        test::EngineRig rig;
        // One engine serves all the notes, so a voice that failed to end would also spoil the
        // notes after it; the assertion stops the test at the first such note.
        for (int note = 0; note < 128; note += 3)
        {
            rig.midi (0, { 0x90, note, 100 });
            rig.render (100);
            rig.midi (0, { 0x80, note, 64 });

            int blocks = 0;
            // Bounds the wait: 4000 blocks of 32 samples are about 2.7 seconds at 48 kHz.
            while (PolySynthPart::anyVoiceActive (rig.engine->lead) && blocks < 4000)
            {
                synthEngineRender (*rig, true);
                ++blocks;
            }
            ASSERT_LT (blocks, 4000) << "note " << note;
        }
    }

    TEST (SynthVoice, AStringAtFullRegenerationEndsWithinAMinute)
    {
        // Full regeneration and the least release damping, loud and held until the string is
        // full: the slowest strings of a search over every note, both modes and every string
        // pitch rang 61,761 and 40,361 blocks after the note off (41 and 27 s).
        const struct { int wgMode, wgPitch, note; } cases[] = { { 0, 0, 68 }, { 1, 5, 24 } };

        for (const auto& c : cases)
        {
            test::EngineRig rig;
            auto& p = rig.synthPatches[0];
            p[68] = static_cast<uint8_t> (c.wgMode);
            p[69] = static_cast<uint8_t> (c.wgPitch);
            p[70] = 255;                                  // wgRegeneration
            p[71] = p[72] = 0;                            // wgDampOnHold, wgDampOnRelease
            p[73] = 255;                                  // wgMixBack
            p[4] = p[9] = 255;                            // osc1Mix, noiseMix
            // With an instant attack, full sustain and an instant release, the envelope feeds the
            // string for as long as the key is held and stops at once afterwards. What is counted
            // after the note off is then the string's own ringing.
            p[34] = p[36] = p[39] = 0;                    // amp attack, decay, release
            p[37] = 255;                                  // amp sustain
            synthEngineSetSynthPatch (*rig, 0, p.data(), nullptr);

            rig.midi (0, { 0x90, c.note, 127 });
            // 3000 blocks are two seconds of holding the note.
            for (int block = 0; block < 3000; ++block)
                synthEngineRender (*rig, true);
            rig.midi (0, { 0x80, c.note, 0 });

            // 60 * 48000 / 32 = 90000 blocks.
            constexpr int minute = 60 * 48000 / 32;
            int blocks = 0;
            while (PolySynthPart::anyVoiceActive (rig.engine->lead) && blocks < minute)
            {
                synthEngineRender (*rig, true);
                ++blocks;
            }
            EXPECT_LT (blocks, minute) << "mode " << c.wgMode << ", string pitch " << c.wgPitch << ", note " << c.note;
            // The lower bound, eight seconds, keeps the case meaningful: if a change made these
            // strings die early, the upper bound alone would pass without testing a long ring.
            EXPECT_GT (blocks, 12000) << "the case no longer rings long: " << c.note;
        }
    }

    TEST (SynthVoice, ZeroAttackJumpsToPeakWithOpenGate)
    {
        EnvelopeParams params;
        // An attack time of 0 has no ramp to run through, so start itself must enter the decay
        // stage with the gate fully open. The first step may already have decayed a little, hence
        // the tolerance of 0.01.
        EnvelopeParams::setTimes (params, 0, 100, 128, 100);
        EnvelopeParams::setVelocities (params, 0, 0, 0);
        VoiceEnvelope env;
        env.params = &params;
        VoiceEnvelope::reset (env);
        VoiceEnvelope::start (env, 1.0f, true);

        EXPECT_EQ (env.stage, VoiceEnvelope::stageDecay);
        EXPECT_FLOAT_EQ (env.gate, 1.0f);
        EXPECT_NEAR (VoiceEnvelope::step (env), 1.0f, 0.01f);
    }

    TEST (SynthVoice, ReleaseVelocitySensitivity)
    {
        // expectedAbove less 0.5 is the least change allowed at release. For the positive case
        // that is 0, so the value must really rise. For the negative case it is -1.5, so the
        // ceiling of 0.5 on the new value is what decides there.
        const struct { int releaseByte; float expectedAbove; float expectedBelow; } cases[] = {
            { 127, 0.5f, 1.0001f },      // positive raises the release start, capped at 1
            { -127, -1.0f, 0.5f },       // negative lowers it in proportion to the velocity
        };

        for (const auto& c : cases)
        {
            EnvelopeParams params;
            EnvelopeParams::setTimes (params, 0, 10, 128, 100);
            EnvelopeParams::setVelocities (params, 0, 0, c.releaseByte);
            VoiceEnvelope env;
            env.params = &params;
            VoiceEnvelope::reset (env);
            VoiceEnvelope::start (env, 1.0f, true);
            for (int i = 0; i < 20; ++i)
                VoiceEnvelope::step (env);
            const float before = env.value;
            // Brings the MIDI velocity to the envelope's scale: 127 * 0.00784 is about 0.996,
            // almost the full effect.
            VoiceEnvelope::release (env, 127 * 0.00784f, true);
            EXPECT_EQ (env.stage, VoiceEnvelope::stageRelease);
            EXPECT_GT (env.value - before, c.expectedAbove - 0.5f) << c.releaseByte;
            EXPECT_LE (env.value, c.expectedBelow) << c.releaseByte;
        }
    }

    TEST (SynthVoice, LfoRateCurvesAndNegativeRatesWrap)
    {
        // Mode 1 selects the fast curve, which reaches 250 Hz. The other modes tried, including
        // the out-of-range 2 and 255, share the slow curve from 0.12 to 10.32 Hz.
        const struct { int mode; int rate; float hz; } cases[] = {
            { 1, 255, 250.0f }, { 0, 0, 0.12f }, { 0, 255, 10.32f }, { 2, 0, 0.12f }, { 255, 255, 10.32f },
        };

        for (const auto& c : cases)
        {
            test::EngineRig rig;
            rig.synthPatches[0][87] = static_cast<uint8_t> (c.mode);
            rig.synthPatches[0][86] = static_cast<uint8_t> (c.rate);
            synthEngineSetSynthPatch (*rig, 0, rig.synthPatches[0].data(), nullptr);
            EXPECT_NEAR (rig.engine->lead.voices[0].modValue[8], c.hz, 0.01f) << c.mode << " " << c.rate;
        }

        // CC-A (controller 74) at 127 with weight -127 on the LFO rate: about -10 Hz.
        test::EngineRig rig;
        auto& p = rig.synthPatches[0];
        // Clears the whole matrix, four sources of three slots with two bytes each, so that no
        // routing of the default patch adds to the rate.
        for (int i = 104; i < 128; ++i)
            p[size_t (i)] = 0;
        p[86] = 0;
        // Byte 110 is 104 + 6 * 1, the first slot of source 1, which is CC-A. It gets destination
        // 8, the LFO rate, and the next byte holds the weight in two's complement.
        p[110] = 8;
        p[111] = static_cast<uint8_t> (-127);
        synthEngineSetSynthPatch (*rig, 0, p.data(), nullptr);
        rig.midi (0, { 0xB0, 74, 127, 0x90, 60, 100 });
        for (int block = 0; block < 3000; ++block)
        {
            synthEngineRender (*rig, true);
            const float phase = rig.engine->lead.voices[0].lfoPhase;
            // At about -10 Hz, 3000 blocks run through some twenty cycles backwards, so the phase
            // must be wrapped at its lower end too and not only above 1.
            ASSERT_TRUE (phase > -1.0f && phase <= 1.0f) << block << " " << phase;
        }
        EXPECT_LT (rig.engine->lead.voices[0].modValue[8], -9.0f);
    }

    TEST (SynthVoice, ModulationMatrixSlots)
    {
        struct Slot { int source, slot, destination, weight; };
        // A slot contributes weight times controller value: 10 * 100 = 1000, and a second slot
        // with 20 * 100 brings the sum to 3000. For the ramp offset two slots of 127 * 127 add up
        // to 32258, doubled to 64516 and held at 32767. Destination 15 must leave destination 0 at
        // its patch value. The negative level case gives -82000, shifted right by two to -20500
        // before scaling.
        const struct { const char* name; std::vector<Slot> slots; int cc; int destination; float expected; } cases[] = {
            { "destination 15 ignored", { { 1, 0, 15, 100 } }, 100, 0, 67 * 0.00392f },
            { "two slots add", { { 1, 0, 3, 10 }, { 1, 1, 3, 20 } }, 100, 3, 3000.0f },
            { "osc1Mix 0 still modulates level", { { 1, 0, 2, 10 } }, 100, 2, 1000 * 20 * 5.4e-7f },
            { "negative level acts at a quarter", { { 1, 0, 4, -10 } }, 100, 4, float ((-1000 * (62 + 20)) >> 2) * 5.4e-7f },
            { "ramp offset doubled and clamped", { { 1, 0, 9, 127 }, { 1, 1, 9, 127 } }, 127, 9, 32767.0f },
        };

        for (const auto& c : cases)
        {
            test::EngineRig rig;
            auto& p = rig.synthPatches[0];
            for (int i = 104; i < 128; ++i)
                p[size_t (i)] = 0;
            p[4] = 0;   // osc1Mix
            for (const auto& s : c.slots)
            {
                // Each source takes six bytes from 104 on, as three pairs of destination and
                // weight; source 1, slot 1 is bytes 112 and 113.
                p[size_t (104 + 6 * s.source + 2 * s.slot)] = static_cast<uint8_t> (s.destination);
                p[size_t (105 + 6 * s.source + 2 * s.slot)] = static_cast<uint8_t> (s.weight);
            }
            synthEngineSetSynthPatch (*rig, 0, p.data(), nullptr);
            rig.midi (0, { 0xB0, 74, c.cc, 0x90, 60, 100 });
            synthEngineRender (*rig, true);
            EXPECT_NEAR (rig.engine->lead.voices[0].modValue[c.destination], c.expected, std::fabs (c.expected) * 1e-4f + 1e-6f) << c.name;
        }
    }

    TEST (SynthVoice, RampsHoldAndArrive)
    {
        // Three ramps of 32 samples each lie one after the other, so out[31] and out[63] are the
        // last samples of ramps 0 and 1.
        int16_t out[96];
        RampSet ramps;
        ramps.out = out;
        // Equal start and end levels make ramp 0 hold, while ramp 1 climbs and must stay at its
        // end for the rest of the five blocks.
        ramps.startLevel[0] = ramps.endLevel[0] = 12000;
        ramps.startLevel[1] = 0;
        ramps.endLevel[1] = 16000;
        ramps.time[1] = 2;
        RampSet::start (ramps);

        for (int block = 0; block < 5; ++block)
            RampSet::render (ramps, 0, 0, 0);
        EXPECT_EQ (out[31], 12000);
        EXPECT_NEAR (out[63], 16000, 1);
        // The running value has 14 fractional bits, so on arrival it must be exactly the end level
        // times 16384, with no rounding left over.
        EXPECT_EQ (ramps.value[1], 16000 * 16384);

        // Modulation below zero clamps at 0.
        RampSet::render (ramps, -32768, 0, 0);
        RampSet::render (ramps, -32768, 0, 0);
        EXPECT_EQ (out[31], 0);
    }

    TEST (SynthVoice, WaveguideFoldsAndIgnoresBadFrequencies)
    {
        int16_t ring[512] = {}, io[32] = {};
        Waveguide a, b;
        // Both guides can share one ring and one block buffer because neither is processed here;
        // only their delay targets are compared.
        a.ring = b.ring = ring;
        a.io = b.io = io;
        Waveguide::construct (a);
        Waveguide::construct (b);

        // 6000 Hz is brought down an octave and gets the delay of 3000 Hz, a period of 16 samples
        // at 48 kHz.
        Waveguide::setFrequency (a, 6000.0f);
        Waveguide::setFrequency (b, 3000.0f);
        EXPECT_EQ (a.delayTarget, b.delayTarget);

        const struct { float hz; } stays[] = { { 0.0f }, { -5.0f }, { std::numeric_limits<float>::quiet_NaN() }, { std::numeric_limits<float>::infinity() } };
        // A frequency that is not positive and finite has no period, so the last good target must
        // stay.
        for (const auto& c : stays)
        {
            const int32_t before = a.delayTarget;
            Waveguide::setFrequency (a, c.hz);
            EXPECT_EQ (a.delayTarget, before) << c.hz;
        }

        for (float hz : { 0.13f, 1.0e-20f, 1.0e20f })
        {
            Waveguide::setFrequency (a, hz);
            // Counted with 14 fractional bits, 0x40000 is 16 samples and 0x800000 is 512, the
            // length of the ring. However extreme the frequency, folding by octaves must end
            // inside these limits, or the read position would leave the ring.
            EXPECT_GE (a.delayTarget, 0x40000 - a.delayComp * 16) << hz;
            EXPECT_LE (a.delayTarget, 0x800000) << hz;
        }
    }

    TEST (SynthVoice, WaveguideFillsBeforeItReads)
    {
        int16_t ring[512] = {}, io[32];
        Waveguide wg;
        wg.ring = ring;
        wg.io = io;
        Waveguide::construct (wg);
        wg.mixForward = 0;
        wg.mixBack = 32640;
        // 48000 / 300 = 160 Hz asks for a delay of 300 samples. Setting the current delay to the
        // target makes that length hold from the first block, without a glide.
        Waveguide::setFrequency (wg, 48000.0f / 300.0f);
        wg.delay = wg.delayTarget;
        Waveguide::restart (wg);

        int filled = 0;
        for (int block = 0; block < 16; ++block)
        {
            // The block is filled again each time because process works in place on io.
            for (int k = 0; k < 32; ++k)
                io[k] = 1000;
            const int32_t energy = Waveguide::process (wg);
            // While the ring is filling, process returns 32768 and leaves io as it was; another
            // value means the string has begun to read.
            if (energy != 32768)
                break;
            for (int k = 0; k < 32; ++k)
                ASSERT_EQ (io[k], 1000);
            ++filled;
        }
        // writePos starts at 32 and must reach 300 samples: blocks at 32, 64, ..., 288.
        EXPECT_EQ (filled, 9);
    }
}
