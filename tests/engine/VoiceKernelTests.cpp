// The voice kernels' block forms (vectorised stages, narrow lanes, paired recursions) against
// their sample-by-sample definitions, at the extremes where a shortcut would wrap or saturate
// differently.
#include "EngineTestRig.h"
#include "LaneWidthTest.h"

#include "engine/dsp/DeclickBuffer.h"
#include "engine/dsp/EffectReturn.h"
#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/PolySynthPart.h"
#include "engine/dsp/RampSet.h"
#include "engine/dsp/SynthVoice.h"
#include "engine/dsp/VoiceFilter.h"
#include "engine/dsp/VoiceMixer.h"
#include "engine/dsp/VoiceOscillator.h"
#include "engine/dsp/Waveguide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using VoiceKernelLanes = test::LaneWidthTest;
    // The TEST_P bodies below read their lane width from GetParam and hand it to the kernel as an
    // explicit argument, so a failure at one width can be told from the others by the width in its
    // message.
    ENGINE_LANE_WIDTHS (VoiceKernelLanes);

    constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();

    // Takes the larger of x and lo first and then the smaller with hi, so lo must not exceed hi.
    // The sums that reach it are formed in 64 bits and are still exact when they are clamped:
    // sat16 (40000) gives 32767.
    int64_t sat (int64_t x, int64_t lo, int64_t hi)     { return std::min (hi, std::max (lo, x)); }
    int64_t sat32 (int64_t x)                           { return sat (x, int32Min, int32Max); }
    int64_t sat16 (int64_t x)                           { return sat (x, -32768, 32767); }
    // Keeps the low bits and drops the rest, the opposite of the clamps above. Going through the
    // unsigned type makes the reduction modulo 2^32 explicit; its 16-bit twin turns 40000 into
    // -25536. The reference code uses these where a kernel must wrap, and the clamps where it must
    // saturate.
    int32_t low32 (int64_t x)                           { return static_cast<int32_t> (static_cast<uint32_t> (x)); }
    int16_t low16 (int64_t x)                           { return static_cast<int16_t> (static_cast<uint16_t> (x)); }

    // Deterministic test signals: full-scale swings, both extremes, and quiet stretches.
    int16_t signal (int seed, int k)
    {
        // Both products are unsigned, so they wrap modulo 2^32 instead of overflowing a signed
        // int. The result depends on nothing but seed and k, so two buffers filled with the same
        // arguments hold the same samples.
        const uint32_t x = (uint32_t (seed) * 2654435761u) ^ (uint32_t (k) * 40503u);
        // Seed and k only enter the choice as a sum, so the next seed shifts the pattern by one
        // sample. Any five samples in a row hold 32767 followed by -32768 somewhere, cyclically,
        // which is the largest jump 16 bits allow. The sum must not be negative, or the remainder
        // would fall through to the default case.
        switch ((seed + k) % 5)
        {
            case 0:  return 32767;
            case 1:  return -32768;
            case 2:  return static_cast<int16_t> (x >> 8);
            // Keeps eight bits, so these samples lie between 0 and 255: quiet, and never negative.
            case 3:  return static_cast<int16_t> ((x >> 12) & 0xff);
            // The shift leaves twelve bits, so the negated value runs from -4095 to 0 and the
            // narrowing cast loses nothing.
            default: return static_cast<int16_t> (-(int32_t (x >> 20)));
        }
    }

    // The oscillator block as defined: phase stepped sample by sample, products in 64 bits.
    struct ReferenceOscillator
    {
        // Unsigned, so that stepping past 2^32 wraps with defined behaviour. The block reads it
        // again as a signed number to get the position within the cycle.
        uint32_t phase;
        // Held in 64 bits although the kernel's own fields are compared with them as 32-bit
        // values: sums stay exact until the one place where the definition saturates or wraps
        // them.
        int64_t increment, target, hp;

        // The ramps buffer holds three runs of 32 samples: r1 at k, r2 at 32 + k and r3 at 64 + k.
        // Phase, increment and hp carry over to the next call, so blocks must be run in order and
        // with no gaps.
        void block (bool algorithmB, int32_t vibrato, const int16_t* ramps, int16_t* out)
        {
            const int64_t b = increment;
            // The per-sample step is one 32nd of the way from the increment to the target plus a
            // vibrato share. With increment 39370533, target 41000000 and vibrato 32640, the
            // increment's upper half is 600, the share is 600 x 32640 / 2 = 9792000, the distance
            // is 11421467 and e is 356920. Only the low 16 bits of vibrato count, read as signed.
            const int64_t e = ((((b >> 16) * int64_t (low16 (vibrato))) >> 1) + target - b) >> 5;

            for (int k = 0; k < 32; ++k)
            {
                // Counting from k + 1 means the first sample already moves by one step and the
                // last uses b + 32 x e, the same value that is stored for the next block. The
                // increment is not clamped within the block, so it may pass the 32-bit range here.
                const int64_t inc = b + (k + 1) * e;
                // The increment may be negative; adding it as an unsigned number modulo 2^32 then
                // steps the phase backwards, as two's complement arithmetic does.
                phase = static_cast<uint32_t> (phase + static_cast<uint64_t> (inc));
                const auto p = static_cast<int32_t> (phase);
                const int64_t hi = p >> 16;
                const int64_t r1 = ramps[k], r2 = ramps[32 + k], r3 = ramps[64 + k];
                // For a negative p the sign-extended hi is all ones in its upper half, so the xor
                // folds p to a non-negative number and the shift gives 0 to 65535. With p at
                // 0x7ff00000, hi is 32752, the shifted xor is 65504 and s is 65488.
                const int64_t s = ((int32_t (hi) ^ p) >> 15) - 32768 + hi;
                // The product s x r2 can reach about 2^31, so the difference can leave 32 bits.
                // The definition keeps the low 32 bits; a saturating subtraction would give
                // another wave.
                const int32_t x = low32 (int64_t (p >> 1) - s * r2);
                int64_t t;
                // The two forms differ only in t. The B form wraps its result to 16 bits. The
                // other stays wide, since its constants 49152 and -49153 already exceed 16 bits,
                // and it jumps between them where hi + r1 changes sign, so r1 moves the position
                // of the edge.
                if (algorithmB)
                    t = low16 ((((r1 + 3456) * 32) * hi >> 16) - (x >> 16));
                else
                    t = (hi + r1 >= 0 ? 49152 : -49153) - (x >> 15) + (r1 >> 1);

                // Two different limits in one line: t x r3 + x wraps to 32 bits first, and only
                // then is twice the hp state taken off and the result saturated. Swapping the two,
                // or saturating both, would differ at full scale.
                const int64_t y = sat32 (int64_t (low32 (t * r3 + x)) - 2 * hp);
                out[k] = static_cast<int16_t> (y >> 16);
                // The state takes in the y just computed, and the next sample's y needs this
                // state. That dependency from sample to sample is why the later tests split the
                // block into a shaping stage and a finishing stage that runs this recursion.
                hp = sat32 (hp + (inc >> 16) * (y >> 16));
            }
            // Only the stored value saturates. With increment and target at 2147483647 and vibrato
            // 32767, e is 16776192, the last sample uses 2684321791, and the next block starts
            // again from 2147483647.
            increment = sat32 (b + 32 * e);
        }
    };

    TEST (VoiceKernels, OscillatorMatchesItsSampleBySampleDefinition)
    {
        // Ramps as the oscillators read them: full range, including samples above 32,767 that
        // modulation can push through (read as negative).
        const struct { bool algorithmB; int32_t increment, target, vibrato; int rampSeed; } cases[] = {
            { false, 39370533, 39370533, 0, 0 },
            { true, 39370533, 41000000, 32640, 1 },
            { false, int32Max, int32Max, 32767, 2 },        // saturated increment plus full vibrato
            { true, int32Max, 16777216, -32768, 3 },
            { true, -5000000, int32Max, 1000, 4 },
            { false, 16777216, int32Min, -20000, 5 },
            { true, 0, 0, 0, 6 },
        };

        for (const auto& c : cases)
        {
            int16_t ramps[96], out[32], expected[32];
            VoiceOscillator osc;
            VoiceOscillator::init (osc);
            // The phase starts just below the signed sign change at 0x80000000, 1048576 away. The
            // first case's step of 39370533 crosses it on the first sample, so the fold in s and
            // the edge in t are exercised at once.
            osc.phase = 0x7ff00000u;
            osc.increment = c.increment;
            osc.target = c.target;
            osc.ramps = ramps;
            osc.out = out;
            // Phase, increment and target are copied from the test case, but hp starts at a
            // literal 0, so the comparison relies on init leaving hpState at 0.
            ReferenceOscillator ref { osc.phase, c.increment, c.target, 0 };

            // State carries across the six blocks while the ramps change with the block number, so
            // a wrong state at the end of one block also shows in the samples of the next.
            for (int block = 0; block < 6; ++block)
            {
                for (int k = 0; k < 96; ++k)
                    ramps[k] = signal (c.rampSeed + block, k);

                ref.block (c.algorithmB, c.vibrato, ramps, expected);
                if (c.algorithmB)
                    VoiceOscillator::renderB (osc, c.vibrato);
                else
                    VoiceOscillator::renderA (osc, c.vibrato);

                // The samples come from the upper 16 bits of y, so a small error in the state
                // could stay hidden in them. The full 32-bit phase, increment and hpState are
                // therefore compared as well.
                ASSERT_TRUE (std::equal (out, out + 32, expected)) << "case " << c.rampSeed << " block " << block;
                ASSERT_EQ (osc.phase, ref.phase) << "case " << c.rampSeed;
                ASSERT_EQ (osc.increment, ref.increment) << "case " << c.rampSeed;
                ASSERT_EQ (osc.hpState, ref.hp) << "case " << c.rampSeed;
            }
        }
    }

    TEST (VoiceKernels, OscillatorPairEqualsTwoSingleBlocks)
    {
        // Separate output buffers for the single and the paired run let both use the same input
        // ramps and still be compared at the end of each block.
        int16_t rampsA[96], rampsB[96], outA[32], outB[32], pairA[32], pairB[32];
        for (int k = 0; k < 96; ++k)
        {
            rampsA[k] = signal (7, k);
            rampsB[k] = signal (8, k);
        }

        VoiceOscillator a, b;
        VoiceOscillator::init (a);
        VoiceOscillator::init (b);
        // The first oscillator holds its pitch apart from vibrato, while the second glides from
        // 3000000 to 12000000. Two unlike halves make a mix-up between the two sides of the pair
        // visible.
        a.increment = a.target = 91000000;
        b.increment = 3000000;
        b.target = 12000000;
        a.ramps = rampsA;
        b.ramps = rampsB;
        // The copies are made after the ramps are attached and before the outputs are, so both
        // runs start from equal state and read the same ramps but write to buffers of their own.
        VoiceOscillator pa = a, pb = b;
        a.out = outA;
        b.out = outB;
        pa.out = pairA;
        pb.out = pairB;

        for (int block = 0; block < 8; ++block)
        {
            VoiceOscillator::renderA (a, 3000);
            VoiceOscillator::renderB (b, -3000);

            // The paired route does in two stages what renderA and renderB do in one call: each
            // shape call fills its own Shaped record, then finishPair completes both oscillators
            // together. An A form and a B form share the pair, so the finishing stage must not
            // depend on which form made its input.
            VoiceOscillator::Shaped sa, sb;
            VoiceOscillator::shapeA (pa, 3000, sa);
            VoiceOscillator::shapeB (pb, -3000, sb);
            VoiceOscillator::finishPair (pa, sa, pb, sb);

            ASSERT_TRUE (std::equal (outA, outA + 32, pairA)) << block;
            ASSERT_TRUE (std::equal (outB, outB + 32, pairB)) << block;
            ASSERT_EQ (a.hpState, pa.hpState);
            ASSERT_EQ (b.hpState, pb.hpState);
            ASSERT_EQ (a.phase, pa.phase);
        }
    }

    // The string's block as defined, sample by sample in 64 bits, on a copy of the record and ring.
    int32_t referenceStringBlock (Waveguide& wg, int16_t* ring, int16_t* io)
    {
        // Adds half of 2^32 before shifting, so the result is rounded to the nearest integer and
        // an exact half goes upwards: 2^31 gives 1 and -2^31 gives 0. A plain shift would round
        // down instead.
        auto r32 = [] (int64_t x) { return (x + (int64_t (1) << 31)) >> 32; };
        int32_t energy = 0;
        const int wp = wg.writePos;

        // Positions here carry 14 fraction bits, so one sample is 16384. The bit stays set until
        // the write position is at least one delay into the ring. A steady delay of 100 samples
        // keeps it through positions 0, 32, 64 and 96 and drops it at 128.
        if (int64_t (wp) * 16384 - wg.delay >= 0)
            wg.flags &= 0xfd;

        if ((wg.flags & 2) != 0)
        {
            // While the bit is set the ring holds too little to read back, so the input is stored
            // as it is and io is left alone. The filter states and the damping also stay as they
            // were.
            for (int k = 0; k < 32; ++k)
                ring[wp + k] = io[k];
            // A fixed figure well below the 0xe0000 threshold used at the end of the block, so
            // this branch never pulls the gain down.
            energy = 32768;
        }
        else
        {
            // The mask is 512 x 16384 - 1, so a read position before the ring's start wraps to its
            // end. At write position 32 and a delay of 100 samples, reading starts at sample 444.
            uint32_t r = static_cast<uint32_t> (int64_t (wp) * 16384 - wg.delay) & 0x7FFFFFu;
            // The lag is the change of delay per sample, spread over 32 samples and limited to
            // about two samples either way. Only the reading speed is limited: the delay itself is
            // set to its target when the block ends.
            const int64_t lag = sat ((int64_t (wg.delayTarget) - wg.delay) >> 5, -32768, 32767);
            const int64_t dampStep = (int64_t (wg.dampingTarget) - wg.damping) >> 5;
            // Unity gain is 16384, so the shift by 13 makes t twice the feedback: 32765 gives
            // 65530. The later shift by 16 brings that back to a factor of nearly one. At a
            // feedback of -32768, t is -65536, which no longer fits 16 bits.
            const int64_t t = (int64_t (wg.feedback) * wg.gain) >> 13;
            int64_t lp = wg.lp, hp = wg.hp;

            // The block runs in two halves because a short delay can read samples written in the
            // same block. The second half may read the first half's finished samples, with
            // feedback and input in them; within a half, such reads see only the damped values.
            // One pass of 32 would change the result at high pitches.
            for (int half = 0; half < 2; ++half)
            {
                for (int k = 16 * half; k < 16 * half + 16; ++k)
                {
                    // The neighbour index is masked too, so interpolation at sample 511 uses
                    // sample 0.
                    const uint32_t i = (r >> 14) & 511u, i1 = (i + 1) & 511u;
                    // Linear interpolation scaled by 16384. Neighbours 100 and 200 with a fraction
                    // of 4096, a quarter, give 1638400 + 409600 = 2048000, which is 125 x 16384.
                    const int64_t s = int64_t (ring[i]) * 16384 + (int64_t (ring[i1]) - ring[i]) * int64_t (r & 16383u);
                    // The position moves on after the read, so the first sample is read at the
                    // unchanged delay. The second tap below does it the other way round.
                    r = static_cast<uint32_t> (int64_t (r) + 16384 - lag) & 0x7FFFFFu;
                    // The state moves towards the read sample by the fraction 2 x damping / 65536,
                    // so a damping of 32767 follows it almost at once and a small one smooths
                    // strongly. The damping itself ramps from k + 1 and reaches its last value at
                    // sample 31.
                    lp += ((s - lp) * 2 * (wg.damping + (k + 1) * dampStep)) >> 16;
                    const int64_t y = lp - hp;
                    // The limits are tested on y before the shift: at 2^29 the shifted value would
                    // be 32768, one past the 16-bit range, and the cast would turn it negative.
                    ring[wp + k] = static_cast<int16_t> (y >= (int64_t (1) << 29) ? 32767 : (y < -(int64_t (1) << 29) ? -32768 : y >> 14));
                    // The second state follows y by 1/256 a sample, which slowly removes a
                    // constant offset from what is stored in the ring.
                    hp += y >> 8;
                }
                for (int k = 16 * half; k < 16 * half + 16; ++k)
                {
                    // Taken before the ring is overwritten: o is the damped sample and n the
                    // input. Both the ring and the output below are built from these two, so
                    // neither may see the other's result.
                    const int64_t o = ring[wp + k], n = io[k];
                    ring[wp + k] = static_cast<int16_t> (sat16 (n + ((t * o) >> 16)));
                    // With bit 4 set, the first half fades the mix in: sample 0 uses a sixteenth
                    // of it and sample 15 uses 16 x 4096 = 65536 times mixBack, the full value.
                    // The second half always uses the full value.
                    const int64_t m = (half == 0 && (wg.flags & 4) != 0) ? (k + 1) * int64_t (wg.mixBack) * 4096 : int64_t (wg.mixBack) * 65536;
                    // The output moves from the input towards the string as mixBack grows. With
                    // mixBack 16384, n = 1000 and o = 4000, the term is a quarter of 4000 - 2000,
                    // which is 500, and the output is 1500.
                    io[k] = static_cast<int16_t> (sat16 (n + r32 (m * (o - 2 * n))));
                    // The xor with the sign gives n for positive samples and -n - 1 for negative
                    // ones, so -32768 counts as 32767 and needs no special case. The block's sum
                    // is at most 32 x 32767 = 1048544.
                    energy += static_cast<int32_t> (o ^ (o >> 63));
                }
            }
            // Clears the fade bit after one damped block. It sits inside this branch, so the fade
            // waits while the ring is still filling and is not used up early.
            wg.flags &= 0xfb;
            wg.lp = static_cast<int32_t> (sat32 (lp));
            wg.hp = static_cast<int32_t> (sat32 (hp));
            // Sets the damping to its exact target. The step was rounded down, so 32 steps alone
            // could end a little below it.
            wg.damping = wg.dampingTarget;
        }

        // The second tap has its own bit and its own scale of 65536 a sample. It stays silent
        // until the write position is a full tap delay into the ring, whatever the state of the
        // main delay.
        if (int64_t (wp) * 65536 - wg.tapDelay >= 0)
            wg.flags &= 0xfe;
        if ((wg.flags & 1) == 0)
        {
            // The tap reads after the loops above have finished the block's 32 ring samples, so
            // even a short tap delay sees them complete. The mask is 512 x 65536 - 1.
            uint32_t q = static_cast<uint32_t> (int64_t (wp) * 65536 - wg.tapDelay) & 0x1FFFFFFu;
            // At 65536 a sample this clamp limits the lag to half a sample, so the tap moves
            // through the ring by between 0.5 and 1.5 samples a step, as the limits test further
            // down checks.
            const int64_t lag = sat ((int64_t (wg.tapDelayTarget) - wg.tapDelay) >> 5, -32768, 32767);
            for (int k = 0; k < 32; ++k)
            {
                q = static_cast<uint32_t> (int64_t (q) + 65536 - lag) & 0x1FFFFFFu;
                const uint32_t j = (q >> 16) & 511u, j1 = (j + 1) & 511u;
                const int64_t s = int64_t (ring[j]) * 65536 + (int64_t (ring[j1]) - ring[j]) * int64_t (q & 65535u);
                // Adds to the output only. The ring is not touched, so the second tap never enters
                // the feedback loop.
                io[k] = static_cast<int16_t> (sat16 (io[k] + r32 (int64_t (wg.mixForward) * s)));
            }
        }

        // The position moves by 32 and wraps at 512, so a block never straddles the ring's end as
        // long as the position starts at a multiple of 32.
        wg.writePos = static_cast<int16_t> ((wp + 32) & 511);
        // Back at 0, the ring has been written all the way round. Clearing the flags here also
        // ends the filling state for delays of 512 samples, which the comparisons above could
        // never reach, since the position stops at 480.
        if (wg.writePos == 0)
            wg.flags = 0;
        // Both delays jump to their targets, even when the lag was clamped and the read position
        // did not get that far.
        wg.delay = wg.delayTarget;
        wg.tapDelay = wg.tapDelayTarget;
        // Only the part of the energy above 0xe0000, which is 917504, acts on the gain. The
        // largest possible block sum leaves an excess of 131040.
        const int64_t x = sat (int64_t (energy) - 0xe0000, 0, (int64_t (1) << 30) - 1);
        // The gain moves a 32nd of the way to 16384 minus a quarter of the excess, and never below
        // 0. At the largest excess, a gain of 16384 loses 32760 >> 5 = 1023 and becomes 15361;
        // with no excess it creeps back to 16384.
        wg.gain = static_cast<int16_t> (std::max<int64_t> (0, wg.gain - ((int64_t (wg.gain) - 16384 + (x >> 2)) >> 5)));
        return energy;
    }

    TEST (VoiceKernels, StringMatchesItsSampleBySampleDefinition)
    {
        // Full-scale input, loop gains and mixes at both ends, and a feedback product past the
        // 16-bit lanes (-32768 x unity gain). A steady pitch holds the delay still, with its reads
        // clear of the block it writes or (near and above 1,500 Hz) running into it. An automatic
        // gain pulled below unity gives odd loop gains (feedback x gain >> 13), whose last bit the
        // feedback product keeps.
        const struct { int16_t feedback, mixBack, mixForward; float hz; bool steady; int16_t gain; } cases[] = {
            { 32765, 32640, 32640, 440.0f, false, 16384 }, { -32765, 32767, 16000, 2900.0f, false, 16384 },
            { -32768, -32768, -32768, 95.0f, false, 16384 }, { 32767, 0, 0, 1000.0f, false, 16384 }, { 31745, 8190, 16000, 3000.0f, false, 16384 },
            { 32765, 32640, 32640, 440.0f, true, 16384 }, { 31745, 8190, 16000, 1440.0f, true, 16384 }, { 31745, 8190, 16000, 1476.0f, true, 16384 },
            { -32765, 32767, 16000, 1500.0f, true, 16384 }, { 32767, 8190, 16000, 2900.0f, true, 16384 }, { -32768, 32767, 32767, 95.0f, true, 16384 },
            { 32765, 32640, 32640, 440.0f, true, 12345 }, { -32767, 32767, -32768, 220.0f, true, 9999 }, { 31745, 8190, 16000, 1000.0f, false, 777 },
        };

        for (const auto& c : cases)
        {
            // Both rings start silent and are compared in full after each block, so a write
            // outside the block's own 32 samples is caught as well.
            std::array<int16_t, 512> ring {}, refRing {};
            int16_t io[32], refIo[32];
            Waveguide wg;
            wg.ring = ring.data();
            wg.io = io;
            Waveguide::construct (wg);
            Waveguide::setHoldDamping (wg, 40);
            wg.feedback = c.feedback;
            wg.mixBack = c.mixBack;
            wg.mixForward = c.mixForward;
            Waveguide::restart (wg);
            // Set last, after construct and restart, so that the case's gain is the one the first
            // block starts from.
            wg.gain = c.gain;
            // The copy still points at the kernel's ring and io. The reference function is
            // therefore given its own ring and buffer as arguments and uses no pointer from the
            // record.
            Waveguide ref = wg;

            for (int block = 0; block < 120; ++block)
            {
                // The unsteady cases raise the pitch by one percent a block for six blocks and
                // then drop back, so the delay glides both ways and takes one larger jump.
                Waveguide::setFrequency (wg, c.steady ? c.hz : c.hz * (1.0f + 0.01f * float (block % 7)));
                Waveguide::setTapTarget (wg, float (block % 11) - 2.0f);
                // The targets are copied instead of being computed again, so a failure here points
                // at the block processing and not at the pitch conversion, which has a test of its
                // own.
                ref.delayTarget = wg.delayTarget;
                ref.dampingTarget = wg.dampingTarget;
                ref.tapDelayTarget = wg.tapDelayTarget;

                // Twenty blocks of signal fill the 512-sample ring more than once. The hundred
                // silent blocks after them let the feedback run on its own while the levels fall.
                for (int k = 0; k < 32; ++k)
                    io[k] = refIo[k] = block < 20 ? signal (block, k) : int16_t (0);

                const int32_t energy = Waveguide::process (wg);
                const int32_t expected = referenceStringBlock (ref, refRing.data(), refIo);

                ASSERT_EQ (energy, expected) << c.feedback << " block " << block;
                ASSERT_TRUE (std::equal (io, io + 32, refIo)) << c.feedback << " block " << block;
                ASSERT_TRUE (std::equal (ring.begin(), ring.end(), refRing.begin())) << c.feedback << " block " << block;
                ASSERT_EQ (wg.gain, ref.gain);
            }
        }
    }

    TEST_P (VoiceKernelLanes, StringsDampedSideBySideMatchTheirOwnBlocks)
    {
        // Seven strings at full-scale input: five steady (more than one register of 256-bit
        // lanes), one gliding, one reading into its own writes; each block is either damped with
        // the others, at every lane width, or falls back to process, and must match process alone.
        const struct { int16_t feedback, mixBack; float hz; bool glide; } strings[] = {
            { 32765, 32640, 440.0f, false }, { -32768, -32768, 300.0f, false }, { 32767, 8190, 600.0f, false },
            { 31745, 0, 880.0f, false }, { -32765, 32767, 1000.0f, false }, { 31745, 8190, 700.0f, true },
            { 31745, 8190, 1476.0f, false },
        };
        constexpr int n = int (std::size (strings));
        const int width = GetParam();
        std::array<std::array<int16_t, 512>, n> rings {}, refRings {};
        int16_t io[n][32], refIo[n][32];
        Waveguide wg[n], ref[n];

        // Unlike in the previous test, the reference strings go through process itself, so after
        // the copy each must be given its own ring and io. Otherwise the two runs would overwrite
        // each other's samples.
        for (int i = 0; i < n; ++i)
        {
            wg[i].ring = rings[size_t (i)].data();
            wg[i].io = io[i];
            Waveguide::construct (wg[i]);
            Waveguide::setHoldDamping (wg[i], 40 + 200 * i);
            wg[i].feedback = strings[i].feedback;
            wg[i].mixBack = strings[i].mixBack;
            Waveguide::restart (wg[i]);
            ref[i] = wg[i];
            ref[i].ring = refRings[size_t (i)].data();
            ref[i].io = refIo[i];
        }

        int steadyBlocks = 0;
        for (int block = 0; block < 150; ++block)
        {
            // These records carry a string's data from beginSteady through damp to finishSteady,
            // so they must live for the whole block. The pointer array is packed: strings that
            // fall back to process leave no gap in it.
            Waveguide::SteadyBlock blocks[n];
            Waveguide::SteadyBlock* steady[n];
            // Maps a place in the packed array back to its string. If string 5 falls back, string
            // 6 is damped in slot 5.
            int steadyString[n];
            int numSteady = 0;

            for (int i = 0; i < n; ++i)
            {
                const float hz = strings[i].glide ? strings[i].hz * (1.0f + 0.01f * float (block % 7)) : strings[i].hz;
                for (auto* w : { &wg[i], &ref[i] })
                {
                    Waveguide::setFrequency (*w, hz);
                    Waveguide::setTapTarget (*w, float ((block + i) % 11) - 2.0f);
                }
                for (int k = 0; k < 32; ++k)
                    io[i][k] = refIo[i][k] = block < 20 ? signal (block + i, k) : int16_t (0);

                // The result decides the route for this block: true commits the string to damp and
                // finishSteady, false to a complete process call. The string must not take both,
                // or it would advance twice.
                if (Waveguide::beginSteady (wg[i], blocks[i]))
                {
                    steady[numSteady] = &blocks[i];
                    steadyString[numSteady++] = i;
                }
                else
                {
                    ASSERT_EQ (Waveguide::process (wg[i]), Waveguide::process (ref[i])) << "width " << width << ", string " << i << " block " << block;
                }
            }

            // One call after the loop, so that the steady strings are damped together. It has to
            // come after each beginSteady and before the first finishSteady.
            Waveguide::damp (steady, numSteady, width);
            steadyBlocks += numSteady;
            for (int j = 0; j < numSteady; ++j)
            {
                const int i = steadyString[j];
                ASSERT_EQ (Waveguide::finishSteady (wg[i], blocks[i], io[i]), Waveguide::process (ref[i])) << "width " << width << ", string " << i << " block " << block;
            }

            // Compared only when each string has finished the block, so a lane that wrote into
            // another string's ring or buffer is noticed.
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::equal (io[i], io[i] + 32, refIo[i])) << "width " << width << ", string " << i << " block " << block;
                ASSERT_TRUE (std::equal (rings[size_t (i)].begin(), rings[size_t (i)].end(), refRings[size_t (i)].begin())) << "width " << width << ", string " << i << " block " << block;
                ASSERT_EQ (wg[i].lp, ref[i].lp);
                ASSERT_EQ (wg[i].hp, ref[i].hp);
                ASSERT_EQ (wg[i].gain, ref[i].gain);
            }
        }
        // The test would also pass if beginSteady always refused, since process would then be
        // compared with itself. Five steady strings over 150 blocks would give 750, so this bound
        // shows that the lanes really ran.
        EXPECT_GT (steadyBlocks, 500);
    }

    // Every word of a string's record but its pointers.
    void expectSameRecord (const Waveguide& a, const Waveguide& b, const std::string& where)
    {
        // Widening each field to int64_t lets fields of different sizes share one array, and a
        // mismatch then prints as plain numbers.
        const auto words = [] (const Waveguide& w)
        {
            return std::array<int64_t, 16> { w.delay, w.delayTarget, w.tapDelay, w.tapDelayTarget, w.hp, w.lp, w.feedback, w.holdDamping,
                                             w.damping, w.dampingTarget, w.delayComp, w.mixBack, w.mixForward, w.writePos, w.gain, w.flags };
        };
        // A failed ASSERT in a helper only returns from the helper, so the calling test marks the
        // failure and carries on with its next comparison.
        ASSERT_EQ (words (a), words (b)) << where;
    }

    TEST_P (VoiceKernelLanes, StringsDampedInEveryLaneCountMatchProcessAlone)
    {
        // One to sixteen strings damped in one call (one and two registers of 256-bit lanes, eight
        // strings a pass, the lanes left over and the scalar loop), and 17 and 24, each against
        // process alone. Full-scale input, loop gains at both ends,
        // and damping targets set between the lowest the string gives (1299) and 32767 so that
        // some blocks ramp the damping of some strings (2c up to 65534) and the rest hold it.
        struct StringCase { int16_t feedback, mixBack, mixForward; float hz; int dampAmount; };
        const StringCase strings[16] = {
            { 32765, 32640, 32640, 440.0f, 0 }, { -32768, -32768, -32768, 300.0f, 1000 }, { 32767, 8190, 16000, 600.0f, 40 },
            { 31745, 0, 0, 880.0f, 500 }, { -32765, 32767, 32767, 1000.0f, 240 }, { 31745, 8190, 16000, 700.0f, 90 },
            { 32767, 32767, -32768, 1400.0f, 0 }, { -32768, 8190, 16000, 101.0f, 1000 }, { 31745, 16000, 12000, 1234.5f, 100 },
            { 32765, -32768, 32767, 150.0f, 40 }, { -32765, 100, -100, 523.25f, 700 }, { 32767, 8190, 16000, 987.0f, 10 },
            { 31745, 32640, 1, 222.0f, 1000 }, { -32768, 0, 16000, 1111.0f, 0 }, { 32000, 4000, -16000, 777.0f, 150 },
            { 31745, 8190, 32767, 1300.0f, 60 },
        };
        const int16_t dampingTargets[] = { 32767, 1300, 20000, 1299, 32767, 9000 };

        constexpr int most = 24;
        // Strings 16 to 23 reuse the settings of 0 to 7. The pitch factor further down raises them
        // by 0.3 percent so that they are not exact copies of the earlier ones.
        const auto stringOf = [&] (int i) { return strings[i % 16]; };
        const int width = GetParam();
        for (const int count : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24 })
        {
            std::array<std::array<int16_t, 512>, most> rings {}, refRings {};
            int16_t io[most][32], refIo[most][32];
            Waveguide wg[most], ref[most];
            for (int i = 0; i < count; ++i)
            {
                wg[i].ring = rings[size_t (i)].data();
                wg[i].io = io[i];
                Waveguide::construct (wg[i]);
                Waveguide::setHoldDamping (wg[i], stringOf (i).dampAmount);
                wg[i].feedback = stringOf (i).feedback;
                wg[i].mixBack = stringOf (i).mixBack;
                wg[i].mixForward = stringOf (i).mixForward;
                Waveguide::restart (wg[i]);
                ref[i] = wg[i];
                ref[i].ring = refRings[size_t (i)].data();
                ref[i].io = refIo[i];
            }

            // Counts the blocks in which no string fell back, because only then did damp receive
            // exactly the number of strings under test.
            int fullCalls = 0;
            for (int block = 0; block < 60; ++block)
            {
                Waveguide::SteadyBlock blocks[most];
                Waveguide::SteadyBlock* steady[most];
                int steadyString[most];
                int numSteady = 0;
                const std::string where = "width " + std::to_string (width) + ", " + std::to_string (count) + " strings, block " + std::to_string (block);

                for (int i = 0; i < count; ++i)
                {
                    for (auto* w : { &wg[i], &ref[i] })
                    {
                        Waveguide::setFrequency (*w, stringOf (i).hz * (1.0f + 0.003f * float (i / 16)));
                        Waveguide::setTapTarget (*w, float ((block + i) % 11) - 2.0f);
                        // Must follow setFrequency, which writes dampingTarget on each block. The
                        // override lasts one block, so the damping ramps to it and then ramps
                        // back. In block 24 it applies to the even strings, and string 0 gets
                        // 32767.
                        if (block > 20 && block % 4 == 0 && (block / 4 + i) % 2 == 0)
                            w->dampingTarget = dampingTargets[(block + i) % int (std::size (dampingTargets))];
                    }
                    // After the first 20 blocks only blocks 34 and 51 carry signal, so each count
                    // is tested on loud input, on a decay and on a fresh attack into a ringing
                    // string.
                    for (int k = 0; k < 32; ++k)
                        io[i][k] = refIo[i][k] = (block < 20 || block % 17 == 0) ? signal (block + i, k) : int16_t (0);

                    if (Waveguide::beginSteady (wg[i], blocks[i]))
                    {
                        steady[numSteady] = &blocks[i];
                        steadyString[numSteady++] = i;
                    }
                    else
                    {
                        ASSERT_EQ (Waveguide::process (wg[i]), Waveguide::process (ref[i])) << where << ", string " << i;
                    }
                }

                Waveguide::damp (steady, numSteady, width);
                fullCalls += numSteady == count ? 1 : 0;
                for (int j = 0; j < numSteady; ++j)
                {
                    const int i = steadyString[j];
                    ASSERT_EQ (Waveguide::finishSteady (wg[i], blocks[i], io[i]), Waveguide::process (ref[i])) << where << ", string " << i;
                }

                for (int i = 0; i < count; ++i)
                {
                    ASSERT_TRUE (std::equal (io[i], io[i] + 32, refIo[i])) << where << ", string " << i;
                    ASSERT_TRUE (std::equal (rings[size_t (i)].begin(), rings[size_t (i)].end(), refRings[size_t (i)].begin())) << where << ", string " << i;
                    expectSameRecord (wg[i], ref[i], where + ", string " + std::to_string (i));
                }
            }
            // More than half of the 60 blocks must have had the full count; otherwise a count such
            // as 16 would be listed but hardly tested.
            EXPECT_GT (fullCalls, 30) << "width " << width << ", " << count << " strings";
        }
    }

    TEST_P (VoiceKernelLanes, StringDampingMatchesItsDefinitionAtTheExtremes)
    {
        // The damping loop alone, on steady blocks set up by hand: reads at both ends of their
        // range (ring samples x 2^14), lp and hp at opposite ends so that y passes +-2^29 and
        // the samples clamp, and damping held or ramping from one end to the other. One to
        // seven strings in a call: the lanes, the scalar chains side by side and a string alone.
        const auto reference = [] (Waveguide::SteadyBlock& b)
        {
            // Works on the record's own reads, so the ring is not involved. The states are 64-bit
            // while the loop runs and are narrowed only when they are stored back.
            int64_t lp = b.lp, hp = b.hp;
            for (int k = 0; k < 32; ++k)
            {
                lp += ((b.reads[k] - lp) * 2 * (b.damping + (k + 1) * int64_t (b.dampStep))) >> 16;
                const int64_t y = lp - hp;
                b.samples[k] = static_cast<int16_t> (y >= (int64_t (1) << 29) ? 32767 : (y < -(int64_t (1) << 29) ? -32768 : y >> 14));
                hp += y >> 8;
            }
            b.lp = static_cast<int32_t> (lp);
            b.hp = static_cast<int32_t> (hp);
        };
        // The scaled forms of the largest and smallest 16-bit samples: 32767 x 16384 = 536854528
        // and -32768 x 16384 = -536870912.
        constexpr int32_t top = (1 << 29) - (1 << 14), bottom = -(1 << 29);
        // The shift rounds down, so the two ramps are not mirror images. Rising gives 31468 >> 5 =
        // 983 and ends at 32755; falling gives -984 and ends at 1279. The first entry starts with
        // lp - hp near 2^30, twice the clamping limit.
        const struct { int32_t lp, hp; int32_t damping, dampStep; } starts[] = {
            { top, bottom, 32767, 0 }, { bottom, top, 32767, 0 }, { top, bottom, 1299, (32767 - 1299) >> 5 },
            { bottom, top, 32767, (1299 - 32767) >> 5 }, { 0, 0, 20000, 0 }, { top, top, 1600, 0 }, { bottom, 0, 32767, -1 },
        };
        constexpr int most = int (std::size (starts));
        const int width = GetParam();
        int clamped = 0;

        for (int count = 1; count <= most; ++count)
            for (int pattern = 0; pattern < 4; ++pattern)
            {
                Waveguide::SteadyBlock blocks[most], expected[most];
                Waveguide::SteadyBlock* pointers[most];
                for (int i = 0; i < count; ++i)
                {
                    // Adding the pattern number rotates the starting states over the strings, so
                    // the same lane meets different states from one pattern to the next.
                    const auto& start = starts[(i + pattern) % most];
                    blocks[i].lp = start.lp;
                    blocks[i].hp = start.hp;
                    blocks[i].damping = start.damping;
                    blocks[i].dampStep = start.dampStep;
                    for (int k = 0; k < 32; ++k)
                    {
                        // Held at one end, alternating, in runs of three, or the test signal at full scale.
                        const bool high = pattern == 0 ? i % 2 == 0 : (pattern == 1 ? k % 2 == 0 : (k / 3 + i) % 2 == 0);
                        blocks[i].reads[k] = pattern == 3 ? int32_t (signal (i, k)) * 16384 : (high ? top : bottom);
                    }
                    // Copied before damp runs, so the reference and the kernel start from the same
                    // record.
                    expected[i] = blocks[i];
                    reference (expected[i]);
                    clamped += int (std::count (expected[i].samples, expected[i].samples + 32, int16_t (32767)))
                             + int (std::count (expected[i].samples, expected[i].samples + 32, int16_t (-32768)));
                    pointers[i] = &blocks[i];
                }

                Waveguide::damp (pointers, count, width);
                for (int i = 0; i < count; ++i)
                {
                    const std::string where = "width " + std::to_string (width) + ", " + std::to_string (count) + " strings, pattern "
                                            + std::to_string (pattern) + ", string " + std::to_string (i);
                    ASSERT_TRUE (std::equal (blocks[i].samples, blocks[i].samples + 32, expected[i].samples)) << where;
                    ASSERT_EQ (blocks[i].lp, expected[i].lp) << where;
                    ASSERT_EQ (blocks[i].hp, expected[i].hp) << where;
                }
            }
        // Counted on the reference's samples, out of 112 string blocks of 32 samples, or 3584. It
        // proves that the inputs do reach the clamp this test is about.
        EXPECT_GT (clamped, 500);
    }

    TEST (VoiceKernels, StringPitchMatchesItsDefinition)
    {
        // The delay and damping targets from a pitch, as defined: a truncated double, clamped to
        // 1 .. 2^31 - 1, folded by octaves. Positive finite floats from the smallest subnormal up
        // (every 4,099th bit pattern), and the clamp's edges (about 0.366 Hz and 786,432,000 Hz)
        // either side.
        const auto reference = [] (const Waveguide& wg, float hz, int32_t& delayTarget, int16_t& dampingTarget)
        {
            const double samples = std::trunc (48000.0 / double (hz) * 16384.0);
            // The clamp comes before the cast because converting a double outside the range of
            // uint32_t is undefined. Its lower end also matters below: from zero, the doubling
            // loop would never finish.
            auto a = static_cast<uint32_t> (std::clamp (samples, 1.0, 2147483647.0));
            // The two loops bring the delay between 0x40000 and 0x800000, 16 to 512 samples at
            // 16384 a sample. At 6000 Hz it is 8 samples, 131072, and doubles once to 262144; at
            // 48 Hz it is 1000 samples and halves once to 500. Halving stops above 0x400000, so
            // the second loop never undoes it.
            while (a > 0x800000u)
                a >>= 1;
            while (a < 0x40000u)
                a <<= 1;
            delayTarget = static_cast<int32_t> (a) - wg.delayComp * 16;
            // The delay's fraction of a sample measured from one half. At exactly half, q is 0 and
            // the factor is 32767; at a whole sample q is -8192, the xor makes it 8191, and the
            // factor falls to 32767 - 6143 = 26624.
            const int32_t q = static_cast<int32_t> (a & 16383u) - 8192;
            dampingTarget = static_cast<int16_t> (((32767 - ((3 * (q ^ (q >> 31))) >> 2)) * int32_t (wg.holdDamping)) >> 15);
        };

        std::vector<float> pitches;
        // Positive floats are ordered like their bit patterns, so stepping the bits covers each
        // octave evenly. The bound 0x7F800000 is the pattern of infinity and is left out. The step
        // gives roughly 520,000 pitches.
        for (uint32_t bits = 1; bits < 0x7F800000u; bits += 0x1003u)
            pitches.push_back (std::bit_cast<float> (bits));
        for (const double edge : { 48000.0 * 16384.0 / 2147483647.0, 48000.0 * 16384.0, 48000.0 * 16384.0 / 2147483648.0 })
        {
            // Moves back eight representable floats and then collects sixteen going forward, so
            // the list holds the edge itself, eight neighbours below it and seven above.
            float f = static_cast<float> (edge);
            for (int i = 0; i < 8; ++i)
                f = std::nextafter (f, 0.0f);
            for (int i = 0; i < 16; ++i, f = std::nextafter (f, 1.0e30f))
                pitches.push_back (f);
        }
        // At the largest float the delay truncates to 0 and is raised to 1; at the smallest
        // subnormal it is far beyond the range and is cut to 2^31 - 1.
        pitches.push_back (std::numeric_limits<float>::max());
        pitches.push_back (std::numeric_limits<float>::denorm_min());

        for (const int damping : { 0, 40, 1000 })
        {
            std::array<int16_t, 512> ring {};
            Waveguide wg;
            wg.ring = ring.data();
            Waveguide::construct (wg);
            Waveguide::setHoldDamping (wg, damping);
            for (const float hz : pitches)
            {
                int32_t delayTarget = 0;
                int16_t dampingTarget = 0;
                reference (wg, hz, delayTarget, dampingTarget);
                Waveguide::setFrequency (wg, hz);
                ASSERT_EQ (wg.delayTarget, delayTarget) << hz;
                ASSERT_EQ (wg.dampingTarget, dampingTarget) << hz;
            }
        }
    }

    TEST (VoiceKernels, StringTapMatchesItsSampleBySampleDefinitionAtItsLimits)
    {
        // The second tap at its limits: its lag clamped at both ends (0.5 and 1.5 samples a step)
        // and just inside them, its window wrapping the ring at every distance from its start
        // (and just not), delays of 32 and 512 samples, mixForward at both ends, over a ring of
        // full-scale neighbours (their differences reach +-65535) and full-scale input.
        struct TapCase { const char* name; int16_t writePos; int32_t tapDelay, tapDelayTarget; int16_t mixForward; };
        constexpr int32_t sample = 65536;
        // Positions are in 65536ths of a sample. The first case moves the delay by 64 samples in a
        // block, a lag of 131072 that is cut to 32767. The wrap after 4 starts at (32 - 36) & 511
        // = 508 and moves 1.5 samples a step, so it reads at 509.5, then 511, then 0.5.
        const TapCase cases[] = {
            { "lag clamped high",                 96, 200 * sample + 12345, 264 * sample + 12345, 32767 },
            { "lag clamped low",                  96, 300 * sample + 999, 236 * sample, -32768 },
            { "lag just below its clamp",         96, 300 * sample, 300 * sample + 32767 * 32, 32767 },
            { "lag at its low end",               96, 300 * sample + 7, 300 * sample + 7 - 32768 * 32, -32768 },
            { "lag zero",                         96, 250 * sample + 65535, 250 * sample + 65535, 16000 },
            { "window from the last sample",      32, 33 * sample - 5, 33 * sample - 5 - 32768 * 40, 32767 },
            { "window wraps after 4, fast",       32, 36 * sample, 36 * sample - 32768 * 40, -32768 },
            { "window wraps after 42, fast",      64, 106 * sample + 65535, 106 * sample - 32768 * 40, 32767 },
            { "window wraps after 54, fast",      64, 118 * sample - 3, 118 * sample - 3 - 32768 * 40, 32767 },
            { "window wraps after 42, slow",      64, 106 * sample + 65535, 106 * sample + 32768 * 40, -32768 },
            { "window ends at the ring's end",    0, 64 * sample, 64 * sample - 32768 * 40, 32767 },
            { "window wraps after 63",            0, 63 * sample + 1, 63 * sample + 1, -32768 },
            { "shortest delay",                   160, 32 * sample, 32 * sample, 32767 },
            { "longest delay",                    160, 512 * sample, 512 * sample, -32768 },
            { "longest delay, moving down fast",  480, 512 * sample, 448 * sample, 32767 },
            { "no mix",                           96, 200 * sample, 210 * sample, 0 },
        };

        for (const auto& c : cases)
            for (int input = 0; input < 3; ++input)
            {
                std::array<int16_t, 512> ring {}, refRing {};
                // Most neighbouring samples sit at opposite limits, such as 32767 next to -32768.
                // Their difference of -65535 needs 17 bits, so the interpolation cannot form it in
                // 16.
                for (int i = 0; i < 512; ++i)
                    ring[size_t (i)] = refRing[size_t (i)] = i % 3 == 0 ? int16_t (32767) : (i % 3 == 1 ? int16_t (-32768) : signal (7, i));

                int16_t io[32], refIo[32];
                for (int k = 0; k < 32; ++k)
                    io[k] = refIo[k] = input == 0 ? int16_t (32767) : (input == 1 ? int16_t (-32768) : signal (3, k));

                Waveguide wg;
                wg.ring = ring.data();
                wg.io = io;
                Waveguide::construct (wg);
                Waveguide::setHoldDamping (wg, 40);
                Waveguide::setFrequency (wg, 330.0f);      // steady, its reads clear of its writes
                // With delay and damping equal to their targets, the main read has no lag and the
                // damping no ramp. What varies from case to case is then the second tap alone.
                wg.delay = wg.delayTarget;
                wg.damping = wg.dampingTarget;
                wg.feedback = 31745;
                // Clears the filling bits by hand, so the prepared ring is read in the first block
                // instead of being treated as empty. It follows construct, and the case's own
                // positions are set after it.
                wg.flags = 0;
                wg.writePos = c.writePos;
                wg.tapDelay = c.tapDelay;
                wg.tapDelayTarget = c.tapDelayTarget;
                wg.mixForward = c.mixForward;
                Waveguide ref = wg;

                // The first block moves the tap towards its target. The second starts with the
                // delay equal to the target, so it checks the zero-lag path from the position left
                // behind.
                for (int block = 0; block < 2; ++block)
                {
                    const int32_t expected = referenceStringBlock (ref, refRing.data(), refIo);
                    ASSERT_EQ (Waveguide::process (wg), expected) << c.name << ", input " << input;
                    ASSERT_TRUE (std::equal (io, io + 32, refIo)) << c.name << ", input " << input << ", block " << block;
                    ASSERT_TRUE (std::equal (ring.begin(), ring.end(), refRing.begin())) << c.name << ", input " << input;
                    expectSameRecord (wg, ref, c.name);
                }
            }
    }

    TEST_P (VoiceKernelLanes, OffsetFiltersInLanesEqualSingleRuns)
    {
        // One to forty oscillators (past each register of 256-bit lanes, and past four of those),
        // at each lane width. The signals: waves and filter states at the 32-bit
        // limits with corners at the largest the glide and vibrato give, where y and the state
        // saturate all the time; a played signal, where y saturates now and then and the state
        // never; and a played signal whose one oscillator (a different one each block) is driven
        // past the state's range at the last sample only; and states at the edges of the ranges
        // within eight steps that the lanes' shortcuts take.
        struct SignalCase
        {
            const char* name;
            // Plain function pointers suffice because the lambdas in the table capture nothing.
            // Waves and rates are computed from block, oscillator and sample, so the same values
            // could be produced for any lane layout.
            int32_t (*state) (int osc);
            int32_t (*wave) (int block, int osc, int k);
            int32_t (*rate) (int block, int osc, int k);
        };
        const SignalCase signals[] = {
            { "limits",
              [] (int i) { return i % 3 == 0 ? int32Max : (i % 3 == 1 ? int32Min : 12345 * i); },
              [] (int block, int i, int k)
              {
                  const int kind = (block + i + k) % 4;
                  // Multiplying by 65537 adds the 16-bit value to itself shifted up by 16, so the
                  // wave has content in its low half too and not only in the bits that reach the
                  // output.
                  return kind == 0 ? int32Max : (kind == 1 ? int32Min : int32_t (uint32_t (signal (block * 11 + i, k)) * 65537u));
              },
              [] (int block, int i, int k) { return (block + k) % 5 == 0 ? 40960 : ((block + k) % 5 == 1 ? -40960 : int32_t (signal (block + i, k))); } },
            { "played",
              [] (int i) { return 1000 * i - 9000; },
              [] (int block, int i, int k) { return k % 7 == 0 ? (k % 14 == 0 ? int32Max : int32Min) : int32_t (signal (block * 7 + i, k)) * 16384; },
              [] (int block, int i, int k) { return int32_t (signal (block + 3 * i, k) / 64); } },
            { "state leaves at the end",
              [] (int i) { return i % 2 == 0 ? -(1 << 30) - 12345 : (1 << 30) + 999; },
              [] (int block, int i, int k) { return k == 31 && (block + i) % 3 == 0 ? (i % 2 == 0 ? int32Max : int32Min) : int32_t (signal (block + i, k)); },
              [] (int block, int i, int k) { return k == 31 && (block + i) % 3 == 0 ? (i % 2 == 0 ? -40960 : 40960) : 0; } },
            // Every step adds 1000 x 32768 to the state: from 7192 x 2^18 eight steps reach 2^31
            // and saturate, from one less they end at 2^31 - 1 and do not, the edge of the range
            // within which the lanes take eight steps with plain sums.
            { "state reaches the limit within eight steps",
              [] (int i) { return 7192 * (1 << 18) - (i % 2); },
              [] (int, int, int) { return int32Min; },
              [] (int, int, int) { return -1000; } },
            // The same from 3096 x 2^18: eight steps reach 2^30, or end at 2^30 - 1, the edge of
            // the range within which the lanes form y >> 16 from wave / 2 - hp (which at the
            // least wave then lies next to the int32 floor).
            { "state reaches 2^30 within eight steps",
              [] (int i) { return 3096 * (1 << 18) - (i % 2); },
              [] (int, int, int) { return int32Min; },
              [] (int, int, int) { return -1000; } },
        };

        constexpr int maxCount = 40;
        const int width = GetParam();
        for (const auto& signalCase : signals)
            for (int count : { 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 16, 17, 18, 20, 24, 25, 26, 31, 32, 33, 40 })
            {
                VoiceOscillator single[maxCount], lanes[maxCount];
                VoiceOscillator::Shaped shaped[maxCount];
                int16_t singleOut[maxCount][32], laneOut[maxCount][32];

                for (int i = 0; i < count; ++i)
                {
                    VoiceOscillator::init (single[i]);
                    // Written after init, which would otherwise decide the starting state, and
                    // before the copy, so both sets begin from the same hpState.
                    single[i].hpState = signalCase.state (i);
                    single[i].out = singleOut[i];
                    lanes[i] = single[i];
                }

                for (int block = 0; block < 60; ++block)
                {
                    for (int i = 0; i < count; ++i)
                        for (int k = 0; k < 32; ++k)
                        {
                            // The stage records are filled by hand, so phase, ramps and the shape
                            // functions play no part. Both routes below read the same records, and
                            // only the finishing recursion can differ.
                            shaped[i].wave[k] = signalCase.wave (block, i, k);
                            shaped[i].rate[k] = signalCase.rate (block, i, k);
                        }

                    VoiceOscillator* oscillators[maxCount];
                    const VoiceOscillator::Shaped* stages[maxCount];
                    int16_t* outs[maxCount];
                    for (int i = 0; i < count; ++i)
                    {
                        // Each oscillator is finished alone here, while the same loop collects the
                        // pointers for the joint call. The output for the lanes is passed in a
                        // separate array, because the copied oscillators still point at the single
                        // run's buffers.
                        VoiceOscillator::finish (single[i], shaped[i]);
                        oscillators[i] = &lanes[i];
                        stages[i] = &shaped[i];
                        outs[i] = laneOut[i];
                    }
                    VoiceOscillator::finishLanes (oscillators, stages, outs, count, width);

                    for (int i = 0; i < count; ++i)
                    {
                        ASSERT_TRUE (std::equal (singleOut[i], singleOut[i] + 32, laneOut[i]))
                            << signalCase.name << ", width " << width << ", " << count << " osc " << i << " block " << block;
                        ASSERT_EQ (single[i].hpState, lanes[i].hpState)
                            << signalCase.name << ", width " << width << ", " << count << " osc " << i << " block " << block;
                    }
                }
            }
    }

    // The ramps as defined: levels in 64 bits, each block's samples stepped one at a time.
    struct ReferenceRamps
    {
        // The modulation of the block before starts at zero, so the first block begins at the
        // plain start level.
        int64_t value[3], increment[3], counter[3], lastMod[3] = {};

        explicit ReferenceRamps (const RampSet& r)
        {
            for (int i = 0; i < 3; ++i)
            {
                value[i] = int64_t (r.startLevel[i]) * 16384;
                // The increment is the change per block, with a time of 0 treated as a division by
                // 1. From 100 to 32640 that is 32540 x 16384 in one block, and since the counter
                // then starts at 0 nothing ever ends it.
                increment[i] = (int64_t (r.endLevel[i]) - r.startLevel[i]) * 16384 / (r.time[i] == 0 ? 1 : r.time[i]);
                counter[i] = r.time[i];
            }
        }

        void block (const int16_t mods[3], int16_t* out)
        {
            const int64_t top = (int64_t (1) << 30) - 1;
            for (int i = 0; i < 3; ++i)
            {
                // The start uses the last block's modulation and the end uses this one's. A new
                // modulation value is therefore reached over 32 samples and the block begins where
                // the previous one aimed, unless the stored level was saturated.
                const int64_t from = sat (value[i] + lastMod[i] * 16384, 0, top);
                const int64_t to = sat (value[i] + increment[i] + int64_t (mods[i]) * 16384, 0, top);
                // The accumulator holds four times the level, so 32 steps of an eighth cover the
                // whole distance. From 0 to level 64, which is 1048576, the step is 131072, the
                // last sum is 4194304, and its upper half is 64.
                const int64_t step = (to - from) >> 3;
                uint32_t acc = static_cast<uint32_t> (from * 4);
                // Unsigned because four times the top level is 2^32 - 4, which a signed 32-bit
                // value cannot hold. A falling step is added modulo 2^32 and comes out right.
                for (int k = 0; k < 32; ++k)
                {
                    acc += static_cast<uint32_t> (step);
                    // Levels above 32767 are stored with their bit pattern unchanged, so 65535
                    // becomes -1. This is the form in which the oscillators read the ramps.
                    out[32 * i + k] = low16 (acc >> 16);
                }
                value[i] = sat32 (value[i] + increment[i]);
                // The level has already moved when the counter is tested, so a time of 1 adds
                // exactly one increment and a time of 2 adds two. A counter that is 0 from the
                // start fails the first test and the increment stays.
                if (counter[i] > 0 && --counter[i] == 0)
                    increment[i] = 0;
                // Kept unclamped: only the sum of level and modulation is limited, so a large
                // modulation has its full effect again as soon as the level leaves room for it.
                lastMod[i] = mods[i];
            }
        }
    };

    TEST_P (VoiceKernelLanes, RampsMatchTheirSampleBySampleDefinition)
    {
        // Each case runs a few blocks with modulation stepping through its list: the levels clamp
        // at 0 and 2^30 - 1 (from the patch's top level plus full modulation, and from a level set
        // past it), modulation sits at both 16-bit limits and jumps between them, times of 0 (the
        // increment never ends, rising or falling until the level saturates at either int32
        // limit), 1 and 2 run the counter out, and a long ramp runs falling.
        const struct
        {
            const char* name;
            int32_t start[3], end[3], time[3];
            int32_t presetValue;        // when non-zero, the first ramp's level set directly
            std::array<int16_t, 3> mods[4];
        } cases[] = {
            { "times 0, 1 and 2", { 100, 32640, 0 }, { 32640, 0, 16000 }, { 0, 1, 2 }, 0,
              { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } } },
            { "modulation at the limits", { 16000, 32640, 0 }, { 16000, 32640, 0 }, { 5, 5, 5 }, 0,
              { { 32767, -32768, 32767 }, { -32768, 32767, -32768 }, { 32767, 32767, 0 }, { -32768, -32768, 1 } } },
            { "top level plus full modulation", { 32640, 32640, 32640 }, { 32640, 32640, 32640 }, { 1000, 1000, 1000 }, 0,
              { { 32767, 32767, 32767 }, { 32767, 32767, 32767 }, { 0, 0, 0 }, { 32767, -1, 1 } } },
            { "level past the top, rising to int32", { 0, 1, 2 }, { 32640, 3, 4 }, { 0, 3, 255 }, std::numeric_limits<int32_t>::max() - 100,
              { { 0, 0, 0 }, { 100, -100, 0 }, { -32768, 0, 0 }, { 0, 0, 0 } } },
            { "falling past int32 for ever", { 32640, 100, 5 }, { 0, 0, 5 }, { 0, 0, 1 }, 0,
              { { 0, 0, 0 }, { -32768, 32767, 0 }, { 0, -32768, 0 }, { 0, 0, 0 } } },
            { "long fall with small steps", { 30000, 2, 7 }, { 100, 1, 7 }, { 255, 255, 255 }, 0,
              { { 1, -1, 0 }, { 2, -2, 0 }, { -3, 3, 0 }, { 0, 0, 0 } } },
        };

        const int width = GetParam();
        for (const auto& c : cases)
        {
            int16_t out[96], expected[96];
            RampSet ramps;
            ramps.out = out;
            std::copy (c.start, c.start + 3, ramps.startLevel);
            std::copy (c.end, c.end + 3, ramps.endLevel);
            std::copy (c.time, c.time + 3, ramps.time);
            RampSet::start (ramps);
            // Built from the levels and times that start has just used, so both sides derive their
            // increments from the same fields.
            ReferenceRamps ref (ramps);
            // Sets the kernel's level and the reference's in one expression. It must come after
            // start, and it puts the first ramp within 100 of the int32 limit, where the next
            // increment saturates.
            if (c.presetValue != 0)
                ramps.value[0] = static_cast<int32_t> (ref.value[0] = c.presetValue);

            for (int block = 0; block < 12; ++block)
            {
                // Twelve blocks run through the list of four three times, so each modulation
                // change is also met after the short ramps have ended.
                const auto& mods = c.mods[block % 4];
                RampSet::render (ramps, mods[0], mods[1], mods[2], width);
                ref.block (mods.data(), expected);
                ASSERT_TRUE (std::equal (out, out + 96, expected)) << c.name << ", width " << width << ", block " << block;
                for (int i = 0; i < 3; ++i)
                {
                    ASSERT_EQ (ramps.value[i], ref.value[i]) << c.name << ", block " << block << ", ramp " << i;
                    ASSERT_EQ (ramps.increment[i], ref.increment[i]) << c.name << ", block " << block << ", ramp " << i;
                    ASSERT_EQ (ramps.counter[i], ref.counter[i]) << c.name << ", block " << block << ", ramp " << i;
                }
            }
        }
    }

    TEST (VoiceKernels, MixerMatchesItsDefinitionAtAnyGain)
    {
        // Gains as the voice sets them, at the edges of the 32-bit lanes (glides across the
        // whole range the narrow lanes take, both ways), and past them (which only a direct
        // caller can set).
        const struct { int32_t current[4], target[4]; } cases[] = {
            { { 0, 0, 0, 0 }, { 535756800, 535756800, 1071513600, 2143027200 } },
            { { 1071513600, 535756800, 1071513600, 2143027200 }, { 0, 0, 0, 0 } },
            { { 1 << 30, 1 << 29, int32Max - 64, int32Max - 64 }, { 1 << 30, 1 << 29, int32Max - 64, int32Max - 64 } },
            { { int32Max, int32Max, int32Max, int32Max }, { int32Max, int32Max, int32Max, int32Max } },
            { { int32Min, int32Min, int32Min, int32Min }, { int32Max, int32Max, int32Max, int32Max } },
            { { -(1 << 30), -(1 << 29), -5, 7 }, { (1 << 30) + 1, 3, -1, -1 } },
            { { -(1 << 30), -(1 << 29), -(int32Max - 64), int32Max - 64 }, { 1 << 30, 1 << 29, int32Max - 64, -(int32Max - 64) } },
            { { 1 << 30, -(1 << 29), int32Max - 64, -(int32Max - 64) }, { -(1 << 30), 1 << 29, -(int32Max - 64), int32Max - 64 } },
        };

        for (size_t i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];
            for (int seed = 0; seed < 5; ++seed)
            {
                int16_t o1[32], o2[32], noise[32], out[32];
                // The second oscillator's signal is read backwards, so over the samples the
                // extremes of the two inputs meet in different pairs and the product term is
                // tested with equal and opposite signs.
                for (int k = 0; k < 32; ++k)
                {
                    o1[k] = signal (seed, k);
                    o2[k] = signal (seed + 1, 31 - k);
                    noise[k] = signal (seed + 2, k);
                }

                VoiceMixer mixer;
                std::copy (c.current, c.current + 4, mixer.current);
                std::copy (c.target, c.target + 4, mixer.target);
                mixer.osc1In = o1;
                mixer.osc2In = o2;
                mixer.noiseIn = noise;
                mixer.out = out;
                VoiceMixer::render (mixer);

                int64_t g[4], step[4];
                for (int j = 0; j < 4; ++j)
                {
                    g[j] = c.current[j];
                    // The step is rounded down and added before the first sample is mixed. In the
                    // reference the 32nd sample may therefore sit slightly short of the target.
                    step[j] = (int64_t (c.target[j]) - g[j]) >> 5;
                }

                for (int k = 0; k < 32; ++k)
                {
                    for (int j = 0; j < 4; ++j)
                        g[j] += step[j];
                    const int64_t a = o1[k], b = o2[k];
                    // The oscillator sum, including the product of the two at half scale, is
                    // clamped before the noise is added, and the total is clamped again. A sum of
                    // 40000 with noise of -100 gives 32767 - 100 = 32667, where a single clamp at
                    // the end would give 32767.
                    const int64_t mixed = sat16 (((g[3] >> 16) * ((a * b) >> 16) + (g[0] >> 16) * a + (g[1] >> 16) * b) >> 15);
                    const int64_t expected = sat16 (mixed + ((int64_t (noise[k]) * (g[2] >> 16)) >> 16));
                    ASSERT_EQ (out[k], expected) << "case " << i << " seed " << seed << " sample " << k;
                }

                // The stored gain must be the target itself and not the sum of the steps. From -5
                // to -1 the step is 4 >> 5 = 0, so the steps would stay at -5 for ever.
                EXPECT_TRUE (std::equal (mixer.current, mixer.current + 4, c.target)) << "case " << i;
            }
        }
    }

    TEST (VoiceKernels, FilterPairEqualsTwoSingleRuns)
    {
        const struct { int firstMode, secondMode; bool write; int16_t fill; } cases[] = {
            { 0, 0, true, 0 }, { 0, 1, false, 30000 }, { 1, 0, false, -30000 }, { 1, 1, true, 0 }, { 7, 0, false, 32767 },
        };

        for (const auto& c : cases)
        {
            VoiceFilter a, b;
            VoiceFilter::init (a);
            VoiceFilter::init (b);
            VoiceFilter pa = a, pb = b;
            int16_t inA[32], inB[32], single[32], paired[32];

            for (int block = 0; block < 40; ++block)
            {
                // Coefficients that glide across the block, up to full resonance and cutoff.
                const auto cutoff = static_cast<int16_t> (8 + (block * 4111) % 32756);
                const auto resonance = static_cast<int16_t> (block % 3 == 0 ? 32600 : (block * 977) % 32601);
                a.cutoff = pa.cutoff = cutoff;
                // Mirrors the first filter's cutoff within the same range of 8 to 32763, so one
                // filter is near the top when the other is near the bottom. The resonance is
                // mirrored in the same way between 0 and 32600.
                b.cutoff = pb.cutoff = static_cast<int16_t> (32771 - cutoff);
                a.resonance = pa.resonance = resonance;
                b.resonance = pb.resonance = static_cast<int16_t> (32600 - resonance);

                for (int k = 0; k < 32; ++k)
                {
                    inA[k] = signal (block, k);
                    inB[k] = signal (block + 3, k);
                    // Both buffers get the same fill because contents already there count when the
                    // write flag is false. Fills near the limits make the sum saturate, where the
                    // order of adding begins to matter.
                    single[k] = paired[k] = c.fill;
                }

                // The first filter takes the case's write flag and the second is always called
                // with false, so its output joins the first one's. The paired call must give the
                // result of this order.
                VoiceFilter::process (a, c.firstMode, c.write, inA, single);
                VoiceFilter::process (b, c.secondMode, false, inB, single);
                VoiceFilter::processPair (pa, c.firstMode, inA, pb, c.secondMode, inB, c.write, paired);

                ASSERT_TRUE (std::equal (single, single + 32, paired)) << c.firstMode << c.secondMode << " block " << block;
                ASSERT_EQ (VoiceFilter::residue (a), VoiceFilter::residue (pa));
                ASSERT_EQ (VoiceFilter::residue (b), VoiceFilter::residue (pb));
                ASSERT_EQ (a.F, pa.F);
                ASSERT_EQ (b.F, pb.F);
            }
        }
    }

    /** One block's coefficients and inputs for count filters held twice (single and lanes):
        coefficients at their limits and gliding, inputs of full-scale squares (which drive the
        resonator hardest) and of mixed test signals. */
    void setFilterBlock (VoiceFilter* single, VoiceFilter* lanes, int count, int block, int16_t (*in)[32])
    {
        const struct { int16_t cutoff, resonance; } settings[] = {
            { 8, 32600 }, { 32763, 32600 }, { 32763, 0 }, { 8, 0 }, { 1035, 20000 }, { 16000, 32600 }, { 32763, 31000 },
        };

        for (int v = 0; v < count; ++v)
        {
            // The setting changes every six blocks, and neighbouring filters are three entries
            // apart. With seven entries, any seven filters in a row have different settings, so
            // coefficients swapped between lanes show up.
            const auto& s = settings[size_t (block / 6 + 3 * v) % std::size (settings)];
            single[v].cutoff = lanes[v].cutoff = s.cutoff;
            single[v].resonance = lanes[v].resonance = s.resonance;
            // Each filter has its own square wave, 7 samples longer per half cycle than its
            // neighbour's. The block number is part of the position, so within a block the wave is
            // computed from a running sample count and not restarted at k = 0.
            const int period = 1 + 7 * v + block % 5;
            for (int k = 0; k < 32; ++k)
                in[v][k] = (v + block) % 3 == 0 ? signal (block + v, k)
                                                : (((block * 32 + k) / period) % 2 == 0 ? int16_t (32767) : int16_t (-32768));
        }
    }

    TEST_P (VoiceKernelLanes, FilterGroupsEqualSingleRuns)
    {
        // Four to eight filters (one and two registers of 256-bit lanes, or scalar pairs) in
        // mixed modes.
        const struct { int count; int modes[8]; bool write; int16_t fill; } cases[] = {
            { 4, { 0, 1, 0, 1 }, true, 0 },
            { 4, { 0, 0, 0, 0 }, true, 0 },
            { 4, { 1, 1, 1, 1 }, false, 30000 },
            { 4, { 0, 1, 0, 1 }, false, -30000 },
            { 4, { 1, 0, 7, 1 }, true, 0 },
            { 4, { 0, 0, 1, 0 }, false, 32767 },
            { 5, { 0, 0, 0, 0, 0 }, false, 30000 },
            { 5, { 1, 1, 1, 1, 1 }, true, 0 },
            { 6, { 0, 1, 7, 1, 0, 0 }, false, -30000 },
            { 7, { 1, 0, 0, 1, 1, 0, 1 }, true, 0 },
            { 8, { 0, 0, 1, 0, 1, 1, 0, 1 }, false, 32767 },
            { 8, { 1, 1, 1, 1, 1, 1, 1, 1 }, false, -32768 },
        };
        const int width = GetParam();
        for (const auto& c : cases)
        {
            VoiceFilter single[8], group[8];
            for (int v = 0; v < c.count; ++v)
            {
                VoiceFilter::init (single[v]);
                group[v] = single[v];
            }

            for (int block = 0; block < 200; ++block)
            {
                int16_t in[8][32], expected[32], out[32];
                setFilterBlock (single, group, c.count, block, in);
                // Both buffers start with the same contents, which matter in the cases that add to
                // them instead of overwriting.
                std::fill (expected, expected + 32, c.fill);
                std::fill (out, out + 32, c.fill);

                VoiceFilter* filters[8];
                const int16_t* inputs[8];
                for (int v = 0; v < c.count; ++v)
                {
                    // Only filter 0 may overwrite; the others join in order, each after the one
                    // before. That order defines the expected result where the sum saturates part
                    // of the way.
                    VoiceFilter::process (single[v], c.modes[v], c.write && v == 0, in[v], expected);
                    filters[v] = &group[v];
                    inputs[v] = in[v];
                }
                VoiceFilter::processGroup (filters, c.modes, inputs, c.count, c.write, out, width);

                ASSERT_TRUE (std::equal (out, out + 32, expected)) << "width " << width << " count " << c.count << " block " << block;
                // Equal output could hide an error that two filters cancel or that saturation
                // swallows, so each filter's own state is compared too.
                for (int v = 0; v < c.count; ++v)
                {
                    ASSERT_EQ (group[v].F, single[v].F) << v;
                    ASSERT_EQ (group[v].Rprev, single[v].Rprev) << v;
                    ASSERT_EQ (group[v].wprev, single[v].wprev) << v;
                    ASSERT_EQ (group[v].prevCutoff, single[v].prevCutoff) << v;
                }
            }
        }
    }

    TEST_P (VoiceKernelLanes, FilterPartsEqualSingleRuns)
    {
        // Filters per output (an output may have none), and each filter's mode (1 band-pass,
        // anything else low-pass): one to four registers of 256-bit lanes and the scalar forms,
        // with outputs that start and end inside a register.
        const struct { std::vector<int> split; std::vector<int> modes; } cases[] = {
            { { 0 }, {} },
            { { 0, 0 }, {} },
            { { 1 }, { 1 } },
            { { 2 }, { 0, 7 } },
            { { 1, 1 }, { 1, 0 } },
            { { 3, 0 }, { 0, 1, 0 } },
            { { 0, 3 }, { 1, 1, 1 } },
            { { 2, 1, 1 }, { 1, 0, -1, 1 } },
            { { 4 }, { 0, 1, 0, 1 } },
            { { 5 }, { 7, 7, 2, 7, -1 } },
            { { 6, 6, 1 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
            { { 6, 6, 1 }, { 0, 1, 7, 1, 0, 0, 1, 0, 0, 1, 2, 0, 1 } },
            { { 8, 5 }, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
            { { 5, 8 }, { 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 7 } },
            { { 7, 0, 2 }, { 0, 1, 0, 0, 1, 0, 0, 1, 1 } },
            { { 4, 4, 2 }, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0 } },
            { { 4, 4, 4 }, { 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1 } },
            { { 1, 15 }, { 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
            { { 15, 1 }, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
            { { 8, 8 }, { 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 7, 0, 1, 0, 0 } },
            { { 16 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
            { { 16 }, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        };
        constexpr int guard = 8;     // samples each side of an output that no call may touch

        const int width = GetParam();
        for (const auto& c : cases)
        {
            const int count = static_cast<int> (c.modes.size());
            const int outputs = static_cast<int> (c.split.size());
            // Expands the counts into one output number per filter: a split of 2, 1, 1 gives 0, 0,
            // 1, 2. The numbers never decrease, so filters that share an output stand next to each
            // other.
            std::vector<int> outIndex;
            for (int o = 0; o < outputs; ++o)
                outIndex.insert (outIndex.end(), size_t (c.split[size_t (o)]), o);
            // Checks the table itself: the split must add up to the number of modes, or the loops
            // below would read past one of the two lists.
            ASSERT_EQ (static_cast<int> (outIndex.size()), count);

            VoiceFilter single[16], parts[16];
            for (int v = 0; v < count; ++v)
            {
                VoiceFilter::init (single[v]);
                parts[v] = single[v];
            }

            for (int block = 0; block < 150; ++block)
            {
                int16_t in[16][32], expected[3][32 + 2 * guard], out[3][32 + 2 * guard];
                setFilterBlock (single, parts, count, block, in);
                // Fills the guards as well as the output samples. An output without filters has to
                // keep this pattern, which shows that the call writes nothing there.
                for (int o = 0; o < outputs; ++o)
                    for (int k = 0; k < 32 + 2 * guard; ++k)
                        expected[o][k] = out[o][k] = signal (block + 11 * o, k);

                VoiceFilter* filters[16];
                const int16_t* inputs[16];
                int16_t* outs[3];
                for (int v = 0; v < count; ++v)
                {
                    const int o = outIndex[size_t (v)];
                    // The first filter of each output overwrites it and the rest add to it.
                    // Comparing with the filter before is enough because an output's filters are
                    // adjacent.
                    const bool first = v == 0 || outIndex[size_t (v - 1)] != o;
                    VoiceFilter::process (single[v], c.modes[size_t (v)], first, in[v], expected[o] + guard);
                    filters[v] = &parts[v];
                    inputs[v] = in[v];
                }
                for (int o = 0; o < outputs; ++o)
                    outs[o] = out[o] + guard;
                VoiceFilter::processParts (filters, c.modes.data(), inputs, outIndex.data(), count, outs, width);

                // Compares the whole array with its guards, so a register stored across the start
                // or end of an output fails here even if the 32 samples are right.
                for (int o = 0; o < outputs; ++o)
                    ASSERT_TRUE (std::equal (out[o], out[o] + 32 + 2 * guard, expected[o]))
                        << "width " << width << " count " << count << " output " << o << " block " << block;
                for (int v = 0; v < count; ++v)
                {
                    ASSERT_EQ (parts[v].F, single[v].F) << v;
                    ASSERT_EQ (parts[v].Rprev, single[v].Rprev) << v;
                    ASSERT_EQ (parts[v].wprev, single[v].wprev) << v;
                    ASSERT_EQ (parts[v].prevCutoff, single[v].prevCutoff) << v;
                    ASSERT_EQ (parts[v].prevResonance, single[v].prevResonance) << v;
                }
            }
        }
    }

    // The filter as defined, every state sum saturated to 32 bits.
    struct ReferenceFilter
    {
        int64_t F = 0, Rprev = 0, wprev = 0;
        // The first block glides from these values, so they have to equal the ones that init
        // leaves in the filter; a difference would show from the first samples on.
        int64_t prevCutoff = 1185, prevResonance = 21275;

        static int64_t r32 (int64_t x)     { return (x + (int64_t (1) << 31)) >> 32; }

        void block (bool bandPass, int64_t cutoff, int64_t resonance, const int16_t* in, int16_t* out)
        {
            for (int k = 0; k < 32; ++k)
            {
                // Both coefficients glide from the last block's value in 32 steps of 2048 per unit
                // of difference. Since 32 x 2048 = 65536, the last sample uses the new value
                // exactly.
                const int64_t H = prevCutoff * 65536 + (k + 1) * (cutoff - prevCutoff) * 2048;
                const int64_t E = prevResonance * 65536 + (k + 1) * (resonance - prevResonance) * 2048;
                const int64_t o = sat16 (in[k] - (F >> 15));
                // The integrator is updated before it is used further down, while the line above
                // took the old value. Exchanging the two would shift the feedback by one sample.
                F = sat32 (F + (H >> 16) * o);
                const int64_t p = r32 (E * wprev);
                const int64_t R = 2 * p;
                // Limits the resonator's correction to 27 bits and a sign before it is doubled
                // into w. It uses Rprev from the sample before, so Rprev may only be replaced
                // after this line.
                const int64_t t = sat (R - r32 (p * H) - r32 (E * Rprev), -(int64_t (1) << 27), (int64_t (1) << 27) - 1);
                const int64_t u = o * 16384;
                // The band-pass form is fed from o and the low-pass form from F. Both scale by 1 +
                // 1/16 less a share for the resonance: at 32600 about 0.995 is taken off, which
                // leaves roughly 0.07, so the input shrinks as the resonance rises.
                const int64_t base = bandPass ? u + (u >> 4) - r32 (2 * u * E) : (F >> 1) + ((F >> 1) >> 4) - r32 (F * E);
                const int64_t w = sat32 (base + 2 * t);
                Rprev = sat32 (R);
                wprev = w;
                // The band-pass output is also multiplied by the cutoff's upper half, while the
                // low-pass output is w scaled down. Both are clamped here only, and the stored w
                // keeps its full 32 bits.
                out[k] = static_cast<int16_t> (sat16 (bandPass ? ((H >> 16) * w) >> 27 : w >> 15));
            }
            prevCutoff = cutoff;
            prevResonance = resonance;
        }
    };

    TEST (VoiceKernels, FilterMatchesItsSaturatingDefinitionAtTheExtremes)
    {
        // Full-scale square waves of several periods drive the integrator and the resonator as
        // hard as they go, at the cutoff and resonance limits and gliding between them.
        const struct { int16_t cutoff, resonance; } settings[] = {
            { 8, 32600 }, { 32763, 32600 }, { 32763, 0 }, { 8, 0 }, { 32763, 32600 }, { 1035, 20000 },
            { 16000, 32600 }, { 32763, 31000 }, { 8, 32600 }, { 32763, 32600 },
        };

        for (bool bandPass : { false, true })
            for (int period : { 1, 2, 3, 7, 19, 64, 301 })
            {
                VoiceFilter filter;
                VoiceFilter::init (filter);
                ReferenceFilter reference;
                int16_t in[32], out[32], expected[32];

                for (int block = 0; block < 400; ++block)
                {
                    // Each setting lasts eight blocks: the first glides to it and the other seven
                    // hold it. The ten settings take 80 blocks, so 400 blocks go through the list
                    // five times with the state carried along.
                    const auto& s = settings[(block / 8) % std::size (settings)];
                    filter.cutoff = s.cutoff;
                    filter.resonance = s.resonance;
                    // The period is the length of half a wave in samples. At 301 the input stays
                    // at one limit for more than nine blocks, which gives the integrator time to
                    // settle there.
                    for (int k = 0; k < 32; ++k)
                        in[k] = ((block * 32 + k) / period) % 2 == 0 ? int16_t (32767) : int16_t (-32768);

                    VoiceFilter::process (filter, bandPass ? 1 : 0, true, in, out);
                    reference.block (bandPass, s.cutoff, s.resonance, in, expected);

                    ASSERT_TRUE (std::equal (out, out + 32, expected)) << bandPass << " period " << period << " block " << block;
                    ASSERT_EQ (filter.F, reference.F);
                    ASSERT_EQ (filter.Rprev, reference.Rprev);
                    ASSERT_EQ (filter.wprev, reference.wprev);
                }
            }
    }

    TEST (VoiceKernels, ThirtyTwoBitSaturatingAddMatchesTheWideSum)
    {
        // The bus and kit mixes add in 32-bit lanes: every pairing of the edges and signs.
        const int32_t values[] = { 0, 1, -1, 1073741824, -1073741824, int32Max, int32Min, int32Max - 1, int32Min + 1,
                                   32767 * 32767, -32768 * 32767, 1234567, -7654321 };

        // Each pair is tried in both orders, and the expected value is formed in 64 bits, where
        // the sum cannot overflow: int32Max + 1 must stay int32Max.
        for (const int32_t a : values)
            for (const int32_t b : values)
                ASSERT_EQ (engine::addSat32 (a, b), sat32 (int64_t (a) + b)) << a << " + " << b;
    }

    TEST (VoiceKernels, SixteenBitSaturatingAddMatchesTheWideSum)
    {
        // The string's feedback and the mixer's noise term add in 16 bits: every first operand
        // against the edges, the signs and values either side of the wrap.
        const int16_t values[] = { 0, 1, -1, 16384, -16384, 32767, -32768, 32766, -32767, 12345, -23456 };

        // The counter is an int because an int16_t could never exceed 32767, and the loop would
        // not end.
        for (int a = -32768; a <= 32767; ++a)
            for (const int16_t b : values)
                ASSERT_EQ (engine::addSat16 (int16_t (a), b), sat16 (int64_t (a) + b)) << a << " + " << b;
    }

    TEST (VoiceKernels, RoundedProductFromHalvesMatchesTheWideProduct)
    {
        // The string's plain second tap takes r32 (m x s) from s's halves: every high half
        // against low halves at and around their ends and middle, at the gains' edges.
        const int16_t gains[] = { -32768, -32767, -1, 0, 1, 16000, 32640, 32767 };
        const uint32_t lows[] = { 0, 1, 32767, 32768, 32769, 65534, 65535, 12345 };

        for (const int16_t m : gains)
            for (int high = -32768; high <= 32767; ++high)
                for (const uint32_t low : lows)
                {
                    // Joins the halves in unsigned arithmetic, so a negative high half wraps into
                    // place: high -1 with low 65535 gives -1.
                    const auto s = static_cast<int32_t> (static_cast<uint32_t> (high) * 65536u + low);
                    const int64_t expected = (int64_t (m) * s + (int64_t (1) << 31)) >> 32;
                    // The low half is passed with its top bit flipped, which as a signed number is
                    // low - 32768: 0 becomes -32768 and 65535 becomes 32767. An unsigned half thus
                    // fits a signed 16-bit argument.
                    ASSERT_EQ (engine::r32Halves (m, int16_t (high), int16_t (low ^ 32768u)), expected) << m << " x " << s;
                }
    }

    TEST (VoiceKernels, EffectReturnMatchesItsSampleBySampleDefinition)
    {
        // Gains from one 16-bit limit to the other, samples at both limits (their quarter-point
        // values wrap in 16 bits), and bus words that saturate either way.
        const struct { int16_t lastGain, gain, lastSample; int firstWord; int32_t bus; } cases[] = {
            { 0, 32767, -32768, 0, int32Max - 5 }, { 32767, -32768, 32767, 1, int32Min + 5 }, { -32768, -32768, 0, 0, 0 },
            { 12000, 11999, -1, 1, int32Max }, { -32768, 32767, 32767, 0, int32Min },
        };

        for (size_t c = 0; c < std::size (cases); ++c)
            for (int seed = 0; seed < 6; ++seed)
            {
                const auto& t = cases[c];
                int16_t u[16];
                for (int n = 0; n < 16; ++n)
                    u[n] = seed == 0 ? int16_t (n % 2 == 0 ? 32767 : -32768) : signal (seed * 5 + int (c), n);

                int32_t bus[64], expected[64];
                // Every third bus word sits at the case's limit, so additions there saturate,
                // while the others have room. Since 3 does not divide the spacing of 2, the limit
                // reaches words of both channels.
                for (int i = 0; i < 64; ++i)
                    bus[i] = expected[i] = i % 3 == 0 ? t.bus : low32 (int64_t (signal (seed, i % 32)) * 65536);

                int64_t e = int64_t (t.lastGain) * 65536;
                // There are two output frames for each of the 16 inputs, so the gain takes 32
                // steps of 2048 per unit and arrives at its new value with the last frame.
                const int64_t step = (int64_t (t.gain) - t.lastGain) * 2048;
                int64_t previous = t.lastSample;
                for (int n = 0; n < 16; ++n)
                {
                    // A rounded quarter of the way back from the new sample. With previous 0 and
                    // input 100, h is -25, and the two output frames get 25 and 75: the points at
                    // one quarter and three quarters between the samples.
                    const int64_t h = (previous - u[n] + 2) >> 2;
                    e += step;
                    // The bus is interleaved in pairs of words, so one input covers words 4n to 4n
                    // + 3, and firstWord picks one of each pair. The other channel's words stay in
                    // the expected array unchanged and are checked too.
                    int32_t& w0 = expected[4 * n + t.firstWord];
                    w0 = int32_t (sat32 (w0 + (e >> 16) * low16 (previous - h)));
                    e += step;
                    int32_t& w1 = expected[4 * n + 2 + t.firstWord];
                    w1 = int32_t (sat32 (w1 + (e >> 16) * low16 (u[n] + h)));
                    previous = u[n];
                }

                int16_t last = t.lastSample;
                effectReturnAdd (last, t.lastGain, t.gain, u, bus, t.firstWord);
                ASSERT_TRUE (std::equal (bus, bus + 64, expected)) << "case " << c << " seed " << seed;
                // The last input is handed back through the first argument, so that the next block
                // can interpolate from it.
                EXPECT_EQ (last, u[15]);
            }
    }

    TEST (VoiceKernels, EffectReturnInStereoEqualsTheTwoChannels)
    {
        // Both channels in one pass against a call for each, the gains and last samples at their
        // limits, each channel its own input (or, as the delay gives, the same one), over bus
        // words that saturate either way.
        const struct { int16_t lastGain, gain, lastLeft, lastRight; int32_t bus; bool sameInput; } cases[] = {
            { 0, 32767, -32768, 32767, int32Max - 5, false }, { 32767, -32768, 32767, -32768, int32Min + 5, false },
            { -32768, 32767, 0, -1, int32Max, true }, { 12000, 11999, -1, 12, int32Min, false }, { 5, 5, 100, 100, 0, true },
        };

        for (size_t c = 0; c < std::size (cases); ++c)
            for (int seed = 0; seed < 4; ++seed)
            {
                const auto& t = cases[c];
                int16_t left[16], right[16];
                for (int n = 0; n < 16; ++n)
                {
                    left[n] = seed == 0 ? int16_t (n % 2 == 0 ? 32767 : -32768) : signal (seed * 7 + int (c), n);
                    right[n] = t.sameInput ? left[n] : (seed == 0 ? int16_t (n % 3 == 0 ? -32768 : 32767) : signal (seed * 7 + int (c) + 40, n));
                }

                int32_t bus[64], expected[64];
                for (int i = 0; i < 64; ++i)
                    bus[i] = expected[i] = i % 3 == 1 ? t.bus : low32 (int64_t (signal (seed + 9, i % 32)) * 65536);

                int16_t expectedLeft = t.lastLeft, expectedRight = t.lastRight;
                // The two calls share one bus but touch alternate words, so their order does not
                // matter and together they define the stereo result.
                effectReturnAdd (expectedLeft, t.lastGain, t.gain, left, expected, 0);
                effectReturnAdd (expectedRight, t.lastGain, t.gain, right, expected, 1);

                int16_t lastLeft = t.lastLeft, lastRight = t.lastRight;
                effectReturnAddStereo (lastLeft, lastRight, t.lastGain, t.gain, left, right, bus);
                ASSERT_TRUE (std::equal (bus, bus + 64, expected)) << "case " << c << " seed " << seed;
                EXPECT_EQ (lastLeft, expectedLeft);
                EXPECT_EQ (lastRight, expectedRight);
            }
    }

    TEST (VoiceKernels, PartRendersVoicesInGroupsAsOneByOne)
    {
        // Six, five, four and three sounding voices (one group of six, five or four; a pair and
        // one left over), in both filter modes, with releases on the way; the part's buffer and
        // each voice's life must match voices rendered one after another.
        const int notes[] = { 40, 47, 52, 59, 64, 71 };
        for (int filterMode : { 0, 1 })
            for (int count : { 6, 5, 4, 3 })
            {
                test::EngineRig paired, single;
                for (auto* rig : { &paired, &single })
                {
                    // The patch bytes are changed in the rig's own copy first and only take effect
                    // through the call that sends the patch, so the notes must come after it.
                    rig->synthPatches[0][76] = static_cast<uint8_t> (filterMode);
                    rig->synthPatches[0][9] = 200;         // noise, so that every voice differs
                    synthEngineSetSynthPatch (**rig, 0, rig->synthPatches[0].data(), nullptr);
                    for (int n = 0; n < count; ++n)
                        rig->midi (0, { 0x90, notes[n], 60 + notes[n] });
                    // One full render for each rig after the notes. From here on the test drives
                    // the noise and the voices by hand, with the same steps on both engines, so
                    // any difference comes from the grouping.
                    synthEngineRender (**rig, true);
                }

                for (int block = 0; block < 300; ++block)
                {
                    if (block == 150)
                        for (auto* rig : { &paired, &single })
                            for (int note : { 47, 59 })
                                rig->midi (0, { 0x80, note, 64 });

                    // The noise is rendered once a block before any voice, in both engines. Doing
                    // it once per voice would give the voices different noise in the two runs.
                    noiseSourceRender (paired.engine->noise);
                    noiseSourceRender (single.engine->noise);
                    PolySynthPart::render (paired.engine->lead);

                    // The first sounding voice overwrites the buffer and the later ones add to it,
                    // so the first must be found among the active voices and need not be voice 0.
                    bool first = true;
                    for (auto& v : single.engine->lead.voices)
                        if (v.active != 0)
                        {
                            SynthVoice::render (v, first);
                            first = false;
                        }
                    // With no voice sounding nothing has overwritten the buffer, which still holds
                    // the last block, so it is cleared by hand.
                    if (first)
                        std::fill (single.work->partBuffer, single.work->partBuffer + 32, int16_t (0));
                    // Applied after the voices have been summed. The part's own render is compared
                    // with this result, so it has to cover the same step.
                    declickBufferApply (single.engine->lead.declick, single.work->partBuffer);

                    ASSERT_TRUE (std::equal (paired.work->partBuffer, paired.work->partBuffer + 32, single.work->partBuffer))
                        << "filter mode " << filterMode << ", " << count << " voices, block " << block;
                    for (int i = 0; i < 6; ++i)
                        ASSERT_EQ (paired.engine->lead.voices[i].active, single.engine->lead.voices[i].active) << i;
                }
            }
    }

    TEST (VoiceKernels, PartsRenderedInOnePassMatchPartByPart)
    {
        // The three melodic parts' voices in one pass (up to thirteen: past one register of
        // lanes), against each part's group rendered on its own: every part's block and every
        // voice's life, with notes released on the way, parts empty, and the filter modes mixed.
        const struct { int counts[3]; int modes[3]; } cases[] = {
            { { 6, 6, 1 }, { 0, 1, 0 } }, { { 6, 6, 1 }, { 1, 1, 1 } }, { { 0, 6, 1 }, { 0, 0, 1 } },
            { { 3, 0, 1 }, { 1, 0, 0 } }, { { 6, 5, 0 }, { 0, 1, 0 } }, { { 1, 1, 1 }, { 1, 0, 1 } },
            { { 4, 2, 0 }, { 0, 0, 0 } }, { { 0, 0, 1 }, { 0, 0, 1 } },
        };
        const int notes[] = { 40, 47, 52, 59, 64, 71 };
        for (const auto& c : cases)
        {
            test::EngineRig pass, byPart;
            for (auto* rig : { &pass, &byPart })
            {
                for (int part = 0; part < 3; ++part)
                {
                    auto& patch = rig->synthPatches[size_t (part)];
                    patch[76] = static_cast<uint8_t> (c.modes[part]);
                    patch[9] = static_cast<uint8_t> (120 + 40 * part);     // noise, so that every voice differs
                    patch[37] = 255;                                        // held until released
                    synthEngineSetSynthPatch (**rig, part, patch.data(), nullptr);
                    for (int n = 0; n < c.counts[part]; ++n)
                        rig->midi (part, { 0x90, notes[n] + part, 60 + notes[n] });
                }
                synthEngineRender (**rig, true);
            }

            SynthEngine& a = *pass;
            SynthEngine& b = *byPart;
            for (int block = 0; block < 300; ++block)
            {
                if (block == 150)
                    for (auto* rig : { &pass, &byPart })
                        for (int part = 0; part < 3; ++part)
                            for (int note : { 47, 59, 40 })
                                rig->midi (part, { 0x80, note + part, 64 });

                // One noise block serves the three parts of each engine, so it is rendered ahead
                // of them and not once for each part.
                noiseSourceRender (a.noise);
                noiseSourceRender (b.noise);

                SynthVoice* voices[13];
                int outIndex[13];
                int count = 0;
                // Collects sounding voices only, and is called for lead, chords and bass in that
                // order. The output numbers therefore stay grouped, and 6 + 6 + 1 voices fill the
                // arrays of 13 exactly.
                const auto add = [&] (SynthVoice& v, int part)
                {
                    if (v.active != 0)
                    {
                        voices[count] = &v;
                        outIndex[count++] = part;
                    }
                };
                for (auto& v : a.lead.voices)
                    add (v, 0);
                for (auto& v : a.chords.voices)
                    add (v, 1);
                add (a.bass.voice, 2);

                int16_t outs[3][32], expected[3][32];
                // A marker value different for each part. A part without sounding voices must
                // still hold it afterwards, which shows that renderParts leaves such outputs
                // alone.
                for (int part = 0; part < 3; ++part)
                {
                    std::fill (outs[part], outs[part] + 32, int16_t (1234 + part));
                    std::fill (expected[part], expected[part] + 32, int16_t (1234 + part));
                }
                int16_t* const outPointers[3] = { outs[0], outs[1], outs[2] };
                SynthVoice::renderParts (voices, outIndex, count, outPointers);

                // Each part's sounding voices as its own group into the shared part buffer.
                SynthVoice* const parts[3][6] = {
                    { &b.lead.voices[0], &b.lead.voices[1], &b.lead.voices[2], &b.lead.voices[3], &b.lead.voices[4], &b.lead.voices[5] },
                    { &b.chords.voices[0], &b.chords.voices[1], &b.chords.voices[2], &b.chords.voices[3], &b.chords.voices[4], &b.chords.voices[5] },
                    { &b.bass.voice },
                };
                for (int part = 0; part < 3; ++part)
                {
                    SynthVoice* group[6];
                    int n = 0;
                    // The bass row holds a single voice and its other five pointers are null, so
                    // the loop must stop after the first one there.
                    for (int i = 0; i < (part == 2 ? 1 : 6); ++i)
                        if (parts[part][i]->active != 0)
                            group[n++] = parts[part][i];
                    // Leaves the marker in the expected block for a silent part, the same as the
                    // one-pass call has to do.
                    if (n == 0)
                        continue;
                    SynthVoice::renderGroup (group, n, true);
                    // The parts of this engine share one buffer, so each result must be copied out
                    // before the next part's group overwrites it.
                    std::copy (byPart.work->partBuffer, byPart.work->partBuffer + 32, expected[part]);
                }

                for (int part = 0; part < 3; ++part)
                    ASSERT_TRUE (std::equal (outs[part], outs[part] + 32, expected[part]))
                        << "voices " << c.counts[0] << "/" << c.counts[1] << "/" << c.counts[2] << ", part " << part << ", block " << block;
                // A voice may end in the middle of the run, and both routes have to end it in the
                // same block; otherwise the next block would group different voices.
                for (int i = 0; i < 6; ++i)
                {
                    ASSERT_EQ (a.lead.voices[i].active, b.lead.voices[i].active) << i;
                    ASSERT_EQ (a.chords.voices[i].active, b.chords.voices[i].active) << i;
                }
                ASSERT_EQ (a.bass.voice.active, b.bass.voice.active);
            }
        }
    }
}
