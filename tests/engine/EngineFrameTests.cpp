// The engine frame: noise, limiter, click, headroom and gains, delay timing, returns, lookup.
#include "EngineTestRig.h"

#include "engine/dsp/ClickGenerator.h"
#include "engine/dsp/DelayEffect.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/OutputLimiter.h"
#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SendDecimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    TEST (EngineFrame, NoiseFromSeed12345StartsWithKnownWhiteSamples)
    {
        EngineWorkBuffers work {};
        NoiseSource noise;
        noiseSourceInit (noise);
        noise.buffers = &work;
        noiseSourceRender (noise);

        // One step from 12345 gives 12345 * 214913 + 2531011 = 2655631996, which is -1639335300 as
        // a signed word, and its upper 16 bits are -25015. The next value of stream A is the
        // generator's third step, since the second goes to stream B.
        EXPECT_EQ (work.whiteNoiseA[0], -25015);
        EXPECT_EQ (work.whiteNoiseA[1], -5879);
    }

    TEST (EngineFrame, NoiseMatchesItsGeneratorStepByStep)
    {
        // The generator stepped once a sample, the two streams taking its steps in turn, over
        // blocks from seeds near both ends and the filters' states at their limits.
        const struct { uint32_t seed; int32_t lowPass, highPass; } starts[] = {
            { 12345, 0, 0 }, { 0xFFFFFFFFu, 536870911, -536870912 }, { 0, -536870912, 536870911 }, { 0x80000000u, 1000, -1000 },
        };
        for (const auto& start : starts)
        {
            EngineWorkBuffers work {};
            NoiseSource noise;
            noiseSourceInit (noise);
            noise.buffers = &work;
            noise.seed = start.seed;
            noise.lowPassA = noise.lowPassB = start.lowPass;
            noise.highPassA = noise.highPassB = start.highPass;

            uint32_t seed = start.seed;
            int32_t lowPass[2] = { start.lowPass, start.lowPass }, highPass[2] = { start.highPass, start.highPass };
            for (int block = 0; block < 3; ++block)
            {
                noiseSourceRender (noise);
                for (int k = 0; k < 32; ++k)
                    for (int stream = 0; stream < 2; ++stream)
                    {
                        seed = seed * 214913u + 2531011u;
                        const auto x = static_cast<int32_t> (seed);
                        // The low-pass moves 1/64 of the way towards a quarter of the noise word.
                        // The quarter lies within -536870912 to 536870911, the same limits the
                        // start states use, so the state never leaves that range and the
                        // difference fits in 32 bits.
                        lowPass[stream] += ((x >> 2) - lowPass[stream]) >> 6;
                        // The second filter follows the first by 1/8 of their difference, and d is
                        // taken before that move. Taking it afterwards would give a smaller band
                        // value.
                        const int32_t d = lowPass[stream] - highPass[stream];
                        highPass[stream] += d >> 3;
                        const int16_t white = stream == 0 ? work.whiteNoiseA[k] : work.whiteNoiseB[k];
                        const int16_t band = stream == 0 ? work.bandNoiseA[k] : work.bandNoiseB[k];
                        ASSERT_EQ (white, static_cast<int16_t> (x >> 16)) << "block " << block << " sample " << k << " stream " << stream;
                        // From the extreme start states d is close to 2^30, so d >> 11 is close to
                        // 2^19 and does not fit in 16 bits. The cast through uint16_t keeps the
                        // lowest 16 bits: the band noise wraps here and does not saturate.
                        ASSERT_EQ (band, static_cast<int16_t> (static_cast<uint16_t> (d >> 11))) << "block " << block << " sample " << k;
                    }
                // Each block takes 64 steps, 32 for each stream. The carried state is compared
                // too, so an error in it is reported in the block that made it and not one block
                // later.
                ASSERT_EQ (noise.seed, seed);
                ASSERT_EQ (noise.lowPassA, lowPass[0]);
                ASSERT_EQ (noise.highPassB, highPass[1]);
            }
        }
    }

    TEST (EngineFrame, HeadroomFollowsTheLevelSum)
    {
        // The full 65536 still holds at a sum of 816, while 1020 gets 45364, about 0.69 of it.
        const struct { int sum; int32_t headroom; } cases[] = {
            { 0, 65536 }, { 800, 65536 }, { 816, 65536 }, { 1020, 45364 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (synthEngineHeadroomFor (c.sum), c.headroom) << c.sum;

        // Through the mix patch: four levels of 255.
        test::EngineRig rig;
        // The levels lie eight bytes apart, and 4 * 255 = 1020 is the last sum of the table above.
        for (int b : { 0, 8, 16, 24 })
            rig.mixPatch[size_t (b)] = 255;
        synthEngineSetMixPatch (*rig, rig.mixPatch.data());
        EXPECT_EQ (rig.engine->headroom, 45364);
    }

    TEST (EngineFrame, ANewStartForgetsTheEarlierMixPatch)
    {
        // An engine started again without a mix patch reads the defaults, never the patch it had
        // before (its owner may have freed it): the delay's bytes among them.
        test::EngineRig rig;
        // Held on the heap so that it can be freed while the engine lives on. The delay keeps a
        // pointer to byte 28 of the mix patch and no copy, so a pointer left over from before the
        // new start would dangle.
        auto earlier = std::make_unique<std::array<uint8_t, 52>> (rig.mixPatch);
        (*earlier)[28 + DelayPatchByte::tempoSync] = 3;
        synthEngineSetMixPatch (*rig, earlier->data());
        ASSERT_EQ (rig.engine->delay.patch, earlier->data() + 28);

        synthEngineInit (*rig);
        const auto* defaults = synthEngineMixBytes (*rig);
        EXPECT_EQ (rig.engine->mixPatch, nullptr);
        EXPECT_EQ (rig.engine->delay.patch, defaults + 28) << "the delay reads the default mix bytes";

        earlier.reset();
        delayEffectSetTempo (rig.engine->delay, 90.0f);     // reads the tempo-sync byte: ASan would see a freed one
        EXPECT_EQ (rig.engine->delay.tempo, 90.0f);
    }

    TEST (EngineFrame, PanSplitsThePartGain)
    {
        test::EngineRig rig;
        // The two ends mirror each other, and even there the quieter side keeps 0.041 of the gain
        // instead of falling to zero.
        const struct { int pan; double left, right; } cases[] = {
            { 0, 0.2655, 0.2655 }, { 127, 0.041, 0.490 }, { -127, 0.490, 0.041 },
        };

        for (const auto& c : cases)
        {
            // Pan is a signed value in an unsigned byte: -127 is stored as 129.
            rig.mixPatch[1] = static_cast<uint8_t> (c.pan);
            synthEngineSetMixPatch (*rig, rig.mixPatch.data());

            // G itself, from the part's level 200 and the default patch's output level 53.
            const int a = std::min (53 + 129, 256);
            // A headroom of 65536 cancels against the shift and leaves 200 * 101 = 20200. With a =
            // 182 this gives 20200 * 182 * 182 = 669104800, and shifted right by 16 it is 10209.
            // Dividing the gains by g leaves the pan split alone to compare.
            const double g = double ((int64_t ((200 * 101) * 65536) >> 16) * a * a >> 16);
            // The tolerance of 0.002 is about 20 steps of the integer gain, which leaves room for
            // its rounding.
            EXPECT_NEAR (rig.engine->mainLeftGain[0] / g, c.left, 0.002) << c.pan;
            EXPECT_NEAR (rig.engine->mainRightGain[0] / g, c.right, 0.002) << c.pan;
        }
    }

    TEST (EngineFrame, ReverbAmountIsRaisedByALargeSend)
    {
        test::EngineRig rig;
        rig.synthPatches[0][94] = 40;       // patch reverbLevel
        rig.mixPatch[2] = 255;              // fxA
        // The send gain depends on bytes of both patches, so both are set before it is read.
        synthEngineSetMixPatch (*rig, rig.mixPatch.data());
        synthEngineSetSynthPatch (*rig, 0, rig.synthPatches[0].data(), nullptr);

        // The patch gives 40 and the large send adds 3048 >> 6 = 47, which makes 87.
        const int64_t amount = 40 + ((127 * 24) >> 6);
        ASSERT_EQ (amount, 87);
        // G of part 0 at pan 0: left gain = (150 G 116) >> 16.
        const int a = 53 + 129;
        const int64_t g = ((int64_t (200 * 101) * 65536 >> 16) * a * a) >> 16;
        // With g = 10209 the product is 87 * 255 * 10209 = 226486665, and the shift leaves 3455.
        // The match must be exact, so the product is shifted only once, at the end; rounding in
        // between could change the last unit.
        EXPECT_EQ (rig.engine->reverbSendGain[0], static_cast<int16_t> ((amount * 255 * g) >> 16));
    }

    TEST (EngineFrame, DelayReadOffsets)
    {
        // An offset is 768 minus the delay in blocks, so a smaller offset means a longer delay:
        // 723 is 45 blocks and 1 is 767 blocks.
        const struct { int time; int offset; } times[] = { { 0, 723 }, { 72, 312 }, { 126, 4 }, { 127, 1 } };
        for (const auto& c : times)
            EXPECT_EQ (delayReadOffsetForTime (c.time), c.offset) << c.time;

        const struct { int sync; float bpm; int blocks; } syncs[] = {
            { 3, 120.0f, 188 }, { 9, 120.0f, 563 }, { 9, 1.0f, 768 },   // a slow tempo stops at 12,288 samples
        };
        // The slow tempo reaches 768 blocks, which would be offset 0. The longest delay that can
        // be read is 767 blocks, offset 1, so the expected count is capped there.
        for (const auto& c : syncs)
            EXPECT_EQ (768 - delayReadOffsetForSync (c.sync, c.bpm), std::min (c.blocks, 767)) << c.sync << " " << c.bpm;

        EXPECT_EQ (delayReadOffsetForSync (3, 120.0f), 580);
        EXPECT_EQ (delayReadOffsetForSync (9, 120.0f), 205);
    }

    TEST (EngineFrame, TempoThatIsNotFinitePositiveIsIgnored)
    {
        test::EngineRig rig;
        // Byte 32 is the delay's tempo sync. Setting 3 at the starting tempo of 120 is 188 blocks,
        // hence the offset 768 - 188 = 580.
        rig.mixPatch[32] = 3;
        synthEngineSetMixPatch (*rig, rig.mixPatch.data());
        ASSERT_EQ (rig.engine->delay.readOffset, 580);

        // NaN compares false with every number, so a test for tempo <= 0 alone would let it
        // through, and infinity is greater than 0. A refused tempo must change neither the stored
        // tempo nor the offset.
        for (float bad : { 0.0f, -120.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            synthEngineSetTempo (*rig, bad);
            EXPECT_EQ (rig.engine->delay.readOffset, 580);
            EXPECT_EQ (rig.engine->delay.tempo, 120.0f);
        }

        synthEngineSetTempo (*rig, 60.0f);
        // Half the tempo doubles the delay to 375 blocks. At 120 the exact length is 187.5 blocks,
        // which is rounded up to 188.
        EXPECT_EQ (rig.engine->delay.readOffset, 768 - 375);
    }

    TEST (EngineFrame, LimiterSettlesOnAConstantInput)
    {
        OutputLimiter limiter;
        outputLimiterInit (limiter);
        // The starting threshold is 819, as 819 * 32768 = 26836992.
        EXPECT_EQ (int32_t (limiter.threshold) * 32768, 26836992);

        int32_t bus[64];
        // The limiter works in place, so the bus is filled anew for each block. Without that it
        // would be fed its own output and the gain would not settle on a constant input.
        for (int block = 0; block < 2000; ++block)
        {
            for (auto& w : bus)
                w = 1 << 20;
            outputLimiterProcess (limiter, bus, true);
        }

        // The settled gain multiplies the input by 31744 / 512 = 62, and 1048576 * 62 = 65011712
        // is what the last left and right words hold.
        EXPECT_EQ (outputLimiterGain (limiter), 31744);
        EXPECT_EQ (bus[62], 65011712);
        EXPECT_EQ (bus[63], 65011712);
    }

    TEST (EngineFrame, MonoLimiterCancelsOppositeChannelsAndNeverWraps)
    {
        OutputLimiter limiter;
        outputLimiterInit (limiter);
        int32_t bus[64];
        for (int k = 0; k < 32; ++k)
        {
            // Even frames hold opposite channels, which add up to 0. Odd frames hold the largest
            // word twice, and that sum, 2^32 - 2, would wrap to -2 in 32 bits.
            bus[2 * k] = k % 2 == 0 ? 1 << 24 : std::numeric_limits<int32_t>::max();
            bus[2 * k + 1] = k % 2 == 0 ? -(1 << 24) : std::numeric_limits<int32_t>::max();
        }
        outputLimiterProcess (limiter, bus, false);

        // The mono output is one word a frame, packed at the front of the bus. So bus[1] is the
        // sum of frame 1 and not the right channel of frame 0, which would be 0.
        EXPECT_EQ (bus[0], 0);
        EXPECT_GT (bus[1], 0);        // L + R of two full words: clamped, not wrapped negative
    }

    TEST (EngineFrame, ClickOffsetsAlternateAndDecay)
    {
        // With accent 1 the sign changes at each of these blocks. With accent 0 it first changes
        // at the third, and the amplitude is first halved at the fourth.
        const struct { int accent; std::array<int32_t, 4> offsets; } cases[] = {
            { 1, { -29000, 14500, -14500, 7250 } },
            { 0, { 24000, 24000, -24000, -12000 } },
        };

        for (const auto& c : cases)
        {
            ClickGenerator click;
            clickGeneratorTrigger (click, c.accent, 1.0f);
            // The table holds amplitudes, and the generator returns them scaled for the bus:
            // -29000 becomes -59392000.
            for (int32_t expected : c.offsets)
                EXPECT_EQ (clickGeneratorNextOffset (click), expected * 2048) << c.accent;

            // Four blocks were already taken by the loop above, so counting goes on from there. A
            // click lasts 30 blocks with either accent.
            int blocks = 4;
            while (click.blocksRemaining != 0)
            {
                clickGeneratorNextOffset (click);
                ++blocks;
            }
            EXPECT_EQ (blocks, 30);
            EXPECT_EQ (clickGeneratorNextOffset (click), 0);
        }
    }

    TEST (EngineFrame, ClickAmplitudeIsClamped)
    {
        // Each accent step adds 5000 to 24000, so accent 2 asks for 34000, and 34000 - 65536 =
        // -31536. A float outside the range of an integer type, or NaN, has no defined conversion
        // to it, so the clamp has to come first.
        const struct { int accent; float volume; int16_t amplitude; } cases[] = {
            { 1, 1.0f, 29000 },
            { 2, 1.0f, 32767 },             // would wrap to -31,536
            { 0, -1.0f, 0 },
            { 1, std::numeric_limits<float>::quiet_NaN(), 0 },
            { 1, 1.0e9f, 32767 },
        };

        for (const auto& c : cases)
        {
            ClickGenerator click;
            clickGeneratorTrigger (click, c.accent, c.volume);
            EXPECT_EQ (click.amplitude, c.amplitude) << c.accent << " " << c.volume;
        }
    }

    TEST (EngineFrame, SilentEngineRendersZerosAndReverbIsSilentAfterReset)
    {
        test::EngineRig rig;
        for (int w : rig.render (300))
            ASSERT_EQ (w, 0);

        // A loud note, then a reset: the reverb's own output stays 0 for 256 blocks.
        rig.midi (0, { 0x90, 60, 127 });
        rig.render (50);
        synthEngineReset (*rig);

        int16_t left[16], right[16], input[16];
        // The input is loud from the first block, so zeros at the output come from the reset and
        // not from a lack of signal.
        for (int block = 0; block < 256; ++block)
        {
            for (int k = 0; k < 16; ++k)
                input[k] = static_cast<int16_t> (k % 2 == 0 ? 20000 : -20000);
            reverbEffectProcess (rig.engine->reverb, input, 0x12345678u, left, right);
            for (int k = 0; k < 16; ++k)
            {
                ASSERT_EQ (left[k], 0) << block;
                ASSERT_EQ (right[k], 0) << block;
            }
        }
        // The 257th block is the first that may sound. Without this check a reverb that stays
        // silent for good would pass as well.
        reverbEffectProcess (rig.engine->reverb, input, 0x12345678u, left, right);
        int energy = 0;
        for (int k = 0; k < 16; ++k)
            energy += std::abs (left[k]) + std::abs (right[k]);
        EXPECT_GT (energy, 0);
    }

    TEST (EngineFrame, DelayOutputsZerosUntilItsReadPositionWasWritten)
    {
        test::EngineRig rig;
        rig.mixPatch[28] = 0;       // 45-block delay
        synthEngineSetMixPatch (*rig, rig.mixPatch.data());

        int16_t in[16], out[16];
        int firstEcho = -1;
        // If no echo comes within 100 blocks, firstEcho stays -1 and the test fails instead of
        // looping on.
        for (int block = 0; block < 100 && firstEcho < 0; ++block)
        {
            // Only block 0 carries a signal, so the first block with output gives the delay
            // itself: offset 723, which is 768 - 723 = 45 blocks. A nonzero value before that
            // would be old memory, read before it was written.
            for (int k = 0; k < 16; ++k)
                in[k] = block == 0 ? 10000 : 0;
            delayEffectProcess (rig.engine->delay, in, out);
            for (int k = 0; k < 16; ++k)
                if (out[k] != 0)
                    firstEcho = block;
        }
        EXPECT_EQ (firstEcho, 45);
    }

    TEST (EngineFrame, SendDecimatorSumsLoudSendsWithoutWrapping)
    {
        SendDecimator decimator;
        sendDecimatorReset (decimator);
        int32_t bus[64];
        for (auto& w : bus)
            w = std::numeric_limits<int32_t>::max();

        int16_t reverbIn[16], delayIn[16];
        // Repeating the same words leaves the state of the reset behind, and only the outputs of
        // the last block are checked.
        for (int block = 0; block < 4; ++block)
            sendDecimatorProcess (decimator, bus, reverbIn, delayIn);

        for (int n = 0; n < 16; ++n)
        {
            // All inputs are positive, so a value of zero or less would mean that a sum had
            // wrapped.
            EXPECT_GT (reverbIn[n], 0);
            EXPECT_GT (delayIn[n], 0);
        }
    }

    TEST (EngineFrame, BusesSaturateWithThreeLoudParts)
    {
        // Three loud parts at the largest sends pass 2^31 on the send bus: it saturates instead
        // of wrapping. Parts do not affect each other, so the bus of all three is the sum of
        // the buses of each alone, saturated.
        auto loudRig = [] (std::initializer_list<int> playing)
        {
            // The engine keeps pointers into the rig's patch arrays, so the rig must stay at one
            // address while it is handed out of the lambda.
            auto rig = std::make_unique<test::EngineRig>();
            for (int p = 0; p < 3; ++p)
            {
                rig->mixPatch[size_t (8 * p)] = 255;
                rig->mixPatch[size_t (8 * p + 2)] = 255;
                rig->synthPatches[size_t (p)][93] = 127;
                rig->synthPatches[size_t (p)][94] = 255;
                for (int loud : { 4, 7, 8, 9, 77 })     // both oscillators, ring, noise, cutoff
                    rig->synthPatches[size_t (p)][size_t (loud)] = 255;
            }
            // The level sum is now 3 * 255 = 765, below the 816 that still has full headroom. Each
            // rig gets the same patches and differs only in its notes, so headroom and gains agree
            // and the buses can be added up.
            rig->mixPatch[24] = 0;                      // no drums: full headroom
            synthEngineSetMixPatch (**rig, rig->mixPatch.data());
            for (int p = 0; p < 3; ++p)
                synthEngineSetSynthPatch (**rig, p, rig->synthPatches[size_t (p)].data(), nullptr);
            for (int p : playing)
                for (int n : { 36, 43, 48, 55, 60, 67 })
                    rig->midi (p, { 0x90, n, 127 });
            return rig;
        };

        std::unique_ptr<test::EngineRig> alone[3] = { loudRig ({ 0 }), loudRig ({ 1 }), loudRig ({ 2 }) };
        auto all = loudRig ({ 0, 1, 2 });
        int saturated = 0;
        int64_t peak = 0;

        for (int block = 0; block < 100; ++block)
        {
            for (auto& rig : alone)
                synthEngineRender (**rig, true);
            synthEngineRender (**all, true);

            for (int w = 0; w < 64; ++w)
            {
                int64_t sum = 0;
                for (auto& rig : alone)
                    sum += rig->work->sendBus[w];
                // The expected word is the whole 64-bit sum clamped once. Clamping after each part
                // could differ: 1500000000 twice and then -1500000000 add up to 1500000000, but a
                // clamp after the second would leave 647483647.
                ASSERT_EQ (all->work->sendBus[w], static_cast<int32_t> (std::clamp<int64_t> (sum, INT32_MIN, INT32_MAX))) << block << " " << w;
                saturated += (sum > INT32_MAX || sum < INT32_MIN) ? 1 : 0;
                peak = std::max (peak, std::abs (sum));
            }
        }
        // If no word passed the range, the loop would only have shown plain addition. The peak
        // printed on failure tells how near the parts came.
        EXPECT_GT (saturated, 0) << peak;
    }

    TEST (EngineFrame, SampleLookupResolvesThroughTheCoveringSet)
    {
        struct FakeSet { int32_t firstIndex; } setA { 96 }, setB { 192 };
        static int16_t data[96][4];
        const int16_t* pointers[96];
        for (int i = 0; i < 96; ++i)
            pointers[i] = data[i];
        const int16_t* nullPointers[96] = {};

        SampleLookup lookup;
        sampleLookupClear (lookup);
        sampleLookupAttach (lookup, 0, reinterpret_cast<const stSampleSet*> (&setA), pointers);
        sampleLookupAttach (lookup, 1, reinterpret_cast<const stSampleSet*> (&setB), nullptr);    // skipped
        sampleLookupAttach (lookup, 4, reinterpret_cast<const stSampleSet*> (&setB), pointers);   // ignored
        sampleLookupAttach (lookup, 2, reinterpret_cast<const stSampleSet*> (&setB), nullPointers);

        // The three references that must end as null start with a pointer, so a resolve that
        // skipped them would be noticed. The one that must be found starts as null.
        SampleReference inA { 100, 2, nullptr }, below { 95, 0, data[0] }, inB { 200, 0, data[0] }, far { -5, 0, data[0] };
        // The queue holds the addresses of the references, so they must live until the resolve has
        // filled them in.
        for (auto* r : { &inA, &below, &inB, &far })
            sampleLookupRequest (lookup, r);
        sampleLookupResolve (lookup);

        // Sample 100 is entry 100 - 96 = 4 of setA's table, and the data starts 2 values into it.
        EXPECT_EQ (inA.data, data[4] + 2);
        EXPECT_EQ (below.data, nullptr);
        EXPECT_EQ (inB.data, nullptr);      // covered by a set whose slot holds no data
        EXPECT_EQ (far.data, nullptr);
        EXPECT_EQ (lookup.numRequests, 0);

        SampleReference extra[40];
        // The queue starts empty again and 40 requests are more than it needs to fill. Those
        // beyond maxRequests are dropped, and the count stops there.
        for (auto& r : extra)
            sampleLookupRequest (lookup, &r);
        EXPECT_EQ (lookup.numRequests, SampleLookup::maxRequests);
    }
}
