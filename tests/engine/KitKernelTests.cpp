// The kit's vector kernels and side-by-side runs against the sample-by-sample forms they
// replace, at the limits of their patch bytes, velocities and noise: every output word and every
// state word must agree.
#include "engine/dsp/CymbalTable.h"
#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/KitCymbalVoice.h"
#include "engine/dsp/KitDrumVoice.h"
#include "engine/dsp/KitFunctions.h"
#include "engine/dsp/SamplePlayer.h"
#include "engine/dsp/VoiceFilter.h"

#include "SampleFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace
{
    int tableAt (int32_t i)
    {
        // In C++ the remainder keeps the sign of the dividend, so a negative index needs the table
        // size added once: -1 stays -1 after the remainder and then reads the last entry.
        // Positions before the table and far past it both wrap this way.
        i %= cymbalTableSize;
        return cymbalTable[i < 0 ? i + cymbalTableSize : i];
    }

    /** The drum's block, one sample after another in 64 bits. */
    void plainDrumRender (KitDrumVoice& v, const int16_t* band)
    {
        const uint8_t* p = v.patch;
        const int16_t* w = v.noise;
        int16_t* out = v.out;

        // The increment is saved before glide gets the voice, so the ramp below starts from the
        // value the block began with, whatever glide stores in the voice.
        const int64_t oldIncrement = v.increment;
        const int64_t g = KitDrumVoice::glide (v);

        const int fuzz = p[16];
        // One noise word, w[9], shifts the pitch of the whole block, and fuzz sets how far. Fuzz 0
        // gives no shift; fuzz 255 with noise 32767 gives 128 * 32767 * 255 = 1069514880, which is
        // why the sum is kept in 64 bits.
        const int64_t inc = oldIncrement + int64_t ((fuzz >> 1) + 1) * w[9] * fuzz;
        // The fall per sample is taken from the amplitude at the start of the block and held, so
        // the envelope is a straight line within a block and bends only between blocks. With
        // amplitude 2^30 and decay 100 it is (100 * 16384) >> 7 = 12800 per sample.
        const int32_t l = (v.decay * (v.amplitude >> 16)) >> 7;
        const bool triangleMode = p[0] == 1;

        int32_t A = v.amplitude;
        for (int k = 0; k < engine::blockSize; ++k)
        {
            // The factor is k + 1, so the first sample is already one glide step on from the
            // start.
            const int64_t incK = inc + (k + 1) * g;
            // Phases are unsigned, so they wrap at 2^32 as one full turn without signed overflow.
            v.carrierPhase += static_cast<uint32_t> (incK);
            // The ratio is in 1/256 steps: 256 runs the modulator at the carrier's speed, but for
            // the low 8 bits, which the two shifts clear. Those lost bits are part of the result
            // and must be lost in the same way here.
            v.modulatorPhase += static_cast<uint32_t> (((incK * v.ratio) >> 16) << 8);

            const auto phase = static_cast<int32_t> (v.carrierPhase);
            const auto mod = static_cast<int32_t> (v.modulatorPhase);
            // Folding the signed phase gives a triangle: phase 0 yields -2^30 and half a turn
            // yields about +2^30.
            const int64_t t = int64_t (engine::magnitude (phase)) - (int64_t (1) << 30);
            A -= l;

            int64_t y;
            if (triangleMode)
            {
                // In this mode the modulation depth follows the envelope, since A is a factor. The
                // last step scales the triangle by 1 + m / 65536, and as m is saturated to 16 bits
                // that factor stays between 0.5 and about 1.5.
                const int64_t dep = engine::wrap16 ((int64_t (A >> 16) * v.depth) >> 16);
                const int64_t m = engine::sat16 ((dep * (mod >> 16)) >> 13);
                y = ((t >> 16) * m + t) >> 16;
            }
            else
            {
                // The exclusive-or makes fold about 2 * |t|, so s is t * (1 - |t| / 2^31), a
                // parabola close to a sine. At t = 2^30 fold is 2^31, the rounded product is 2^29
                // and s peaks at 2^29.
                const int64_t fold = (2 * t) ^ ((t >> 30) & ~int64_t (1));
                const int64_t s = t - ((fold * t + (int64_t (1) << 31)) >> 32);
                // Unlike the triangle branch, this one takes the depth without the envelope, and
                // the modulator is folded first, so a phase and its mirror image act alike.
                const int64_t q = engine::wrap16 ((int64_t (engine::magnitude (mod) >> 16) * v.depth) >> 16);
                y = (q * (s >> 16) + s) >> 16;
            }

            out[k] = static_cast<int16_t> (engine::clamp64 (int64_t (A >> 16) * y, -(int64_t (1) << 29), int64_t (1) << 29) >> 14);
        }
        v.amplitude = A;

        // Grit's gain passes the 32-bit range at high velocity with grit above 128: 64 bits, saturated.
        const int grit = p[13];
        int64_t G = engine::sat32 (int64_t (A >> 7) * grit);
        const int64_t D = int64_t (l >> 7) * grit;
        // Ensnare takes away part of the dry signal and, through the noise product below, adds a
        // noisy copy of it. At 255 the factor is -32640, close to minus one half on the 16-bit
        // shift; at 0 both parts vanish.
        const int64_t E = -128 * p[12];

        for (int k = 0; k < engine::blockSize; ++k)
        {
            G = engine::sat32 (G + D);
            const int64_t gain = G >> 16;
            const int64_t f = out[k];
            // The band noise holds 64 words for 32 samples, and only the even ones are used.
            const int64_t n = band[2 * k];
            const int64_t wk = w[k];

            // The noise products of both branches are equal, as (2 * f * wk) >> 16 is the same as
            // (f * wk) >> 15. What differs is snapLevel and the 16-bit limit: a sum of 40000
            // becomes 32767 while the snap lasts, but wraps to -25536 after it.
            if (v.snapBlocks > 0)
                out[k] = engine::sat16 (f + ((n * gain) >> 16) + (((f + ((f * wk) >> 15)) * E) >> 16) + v.snapLevel);
            else
                out[k] = engine::wrap16 (f + ((n * gain) >> 16) + (((((2 * f * wk) >> 16) + f) * E) >> 16));
        }

        // Runs last, once the amplitude has been stored and the loops have read snapBlocks and
        // snapLevel for the whole block.
        KitDrumVoice::finishBlock (v);
    }

    /** The cymbal's block, one sample after another. */
    void plainCymbalRender (KitCymbalVoice& v)
    {
        int16_t* out = v.out;
        int64_t C = v.cutoff, lowpass = v.lowpass;

        for (int k = 0; k < engine::blockSize; ++k)
        {
            // The position has 16 fraction bits. The shift rounds towards minus infinity and the
            // mask below gives a fraction from 0 to 65535, so positions before 0 also interpolate
            // from the left entry to the right one.
            const int32_t i = v.position >> 16;
            const int64_t a = tableAt (i), b = tableAt (i + 1);
            // A straight line between two entries: with 10 and 14 and a fraction of 32768 the
            // bracket is 786432, which is 12 * 65536.
            const int64_t x = ((b - a) * (v.position & 65535) + a * 65536) * 128;
            v.position = engine::wrap32 (int64_t (v.position) + v.rate);
            // The coefficient is read before the cutoff moves, so the first sample uses the value
            // left by the block before. The cutoff saturates when it steps, where the position
            // wraps.
            const int64_t c = C >> 16;
            C = engine::sat32 (C - v.cutoffStep);
            // A one-pole lowpass: c out of 65536 is the share of the distance covered per sample,
            // so 16384 closes a quarter of it.
            lowpass = engine::sat32 (lowpass + ((x - lowpass) >> 16) * c);
            out[k] = engine::sat16 (lowpass >> 15);
        }
        v.lowpass = static_cast<int32_t> (lowpass);

        // The step shrinks by about 1/1024 after each block, from 2048 to 2045 for example, but
        // only while the result stays positive. A step of 1 therefore stays 1, and zero or
        // negative steps are left alone. It comes after the loop, so the block just made used the
        // old step.
        if (v.cutoffStep - (v.cutoffStep >> 10) - 1 > 0)
            v.cutoffStep = v.cutoffStep - (v.cutoffStep >> 10) - 1;

        const int32_t dec = (v.decay * (v.amplitude >> 16)) >> 7;
        int64_t h = v.highA, l = v.highB;
        int32_t A = v.amplitude;

        for (int k = 0; k < engine::blockSize; ++k)
        {
            // Two highpass stages in a row. h and l each follow the slow part of their input by
            // 1/16 per sample, and what remains after subtracting them goes on. A constant input
            // is thus down to 15/16 after the first stage's first step and fades from there.
            A -= dec;
            const int64_t m = engine::sat32 (int64_t (out[k]) * 65536 - h);
            h = engine::sat32 (h + (m >> 4));
            const int64_t u = engine::sat32 (m - l);
            l = engine::sat32 (l + (u >> 4));
            out[k] = engine::sat16 (((u >> 16) * (A >> 16)) >> 15);
        }

        v.highA = static_cast<int32_t> (h);
        v.highB = static_cast<int32_t> (l);
        // Below 65536 the amplitude shifted by 16 is 0, so the decrement is 0 too and the value
        // would never fall any further. Setting it to 0 here ends the decay, and it also catches a
        // value that went below zero.
        v.amplitude = A < 65535 ? 0 : A;

        // The cutoff after the block's 32 steps exists only in C; v.cutoff still holds the old
        // value, so finishBlock has to be given the new one.
        KitCymbalVoice::finishBlock (v, C);
    }

    /** Every state word of two cymbals, each that differs named. */
    ::testing::AssertionResult sameCymbalState (const KitCymbalVoice& a, const KitCymbalVoice& b)
    {
        const struct { const char* name; int64_t a, b; } words[] = {
            { "position", a.position, b.position }, { "cutoff", a.cutoff, b.cutoff },
            { "cutoffStep", a.cutoffStep, b.cutoffStep }, { "lowpass", a.lowpass, b.lowpass },
            { "highA", a.highA, b.highA }, { "highB", a.highB, b.highB }, { "amplitude", a.amplitude, b.amplitude },
            { "restartTimer", a.restartTimer, b.restartTimer },
        };
        auto result = ::testing::AssertionSuccess();
        bool same = true;
        for (const auto& w : words)
            if (w.a != w.b)
            {
                // A failure is created only at the first difference. Creating it again would throw
                // away the names already collected.
                if (same)
                    result = ::testing::AssertionFailure();
                same = false;
                result << w.name << " " << w.a << " against " << w.b << "; ";
            }
        return result;
    }

    /** Noise of one style: full-scale extremes, random full range, or silence. */
    void fillNoise (int16_t* to, int count, int style, std::mt19937& rng)
    {
        std::uniform_int_distribution<int> any (-32768, 32767), bit (0, 1);
        // Style 2, or any value other than 0 and 1, writes zeros and draws nothing from the
        // generator. What a call produces therefore depends on the calls before it, and reordering
        // them changes the data of later blocks.
        for (int i = 0; i < count; ++i)
            to[i] = static_cast<int16_t> (style == 0 ? (bit (rng) != 0 ? 32767 : -32768) : (style == 1 ? any (rng) : 0));
    }

    // Two voices get the same patch, start, noise and release, and only the render call differs.
    // State carries over, so after one wrong word later blocks could differ as well; the ASSERTs
    // stop at the first bad block and name it.
    TEST (KitKernels, DrumBlocksMatchTheirSampleBySampleForm)
    {
        // Bytes: 0 mode, 1 amp velocity, 2 snap level, 3 snap colour, 4 bend depth, 5 bend time,
        // 6 ratio, 7 detune, 8 depth, 9 velocity depth, 10 release, 11 hold, 12 ensnare, 13 grit,
        // 14 flams, 15 flam rate, 16 fuzz.
        struct Case { const char* name; std::array<uint8_t, 20> patch; int velocity; int noteByte; };
        // Each patch lists 17 of its 20 bytes and the rest are zero. Most settings appear once
        // with mode 0 and once with mode 1, so both oscillator branches meet the same limits.
        const Case cases[] = {
            { "sine, all at their highest", { 0, 255, 255, 0, 127, 0, 255, 127, 255, 255, 0, 0, 255, 255, 3, 99, 255 }, 127, 127 },
            { "triangle, all at their highest", { 1, 255, 255, 0, 127, 0, 255, 127, 255, 255, 0, 0, 255, 255, 3, 99, 255 }, 127, 127 },
            { "sine, quiet and bent down", { 0, 255, 0, 9, 128, 255, 255, 128, 255, 0, 255, 255, 0, 0, 0, 0, 0 }, 0, 0 },
            { "triangle, quiet and bent down", { 1, 255, 0, 9, 128, 255, 255, 128, 255, 0, 255, 255, 0, 0, 0, 0, 0 }, 0, 0 },
            { "sine, velocity depth at low velocity", { 0, 0, 128, 2, 64, 60, 1, 0, 255, 255, 30, 10, 128, 129, 2, 50, 128 }, 1, 31 },
            { "triangle, velocity depth at low velocity", { 1, 0, 128, 2, 64, 60, 1, 0, 255, 255, 30, 10, 128, 129, 2, 50, 128 }, 1, 31 },
            { "sine, no depth, high note", { 0, 100, 50, 4, 0, 128, 0, 0, 0, 0, 128, 128, 64, 64, 0, 0, 1 }, 100, 120 },
            { "triangle, negative note", { 1, 100, 50, 4, 100, 128, 200, 200, 200, 100, 128, 128, 64, 64, 1, 98, 2 }, 64, 200 },
        };

        // The fixed seed gives the same noise on each run with the same standard library, so a
        // failing block can be found again.
        std::mt19937 rng (18);
        for (const auto& c : cases)
            for (int style = 0; style < 3; ++style)
            {
                int16_t noise[32], band[64], out[32], plainOut[32];
                // The noise is filled before the voices start, so nothing that applying a patch or
                // starting might read from it is uninitialised.
                fillNoise (noise, 32, style, rng);
                KitDrumVoice drum, plain;
                drum.out = out;
                plain.out = plainOut;
                drum.noise = plain.noise = noise;
                KitDrumVoice::applyPatch (drum, c.patch.data());
                KitDrumVoice::applyPatch (plain, c.patch.data());
                // The cast makes the note signed: byte 200 becomes -56, the negative note of the
                // last case, while 127 stays 127.
                const float frequency = kitNoteFrequency (13.75f, static_cast<int8_t> (c.noteByte));
                KitDrumVoice::start (drum, c.velocity, frequency);
                KitDrumVoice::start (plain, c.velocity, frequency);

                // At least two blocks are compared even if the voice is silent straight after its
                // start, as it may be at velocity 0. After that the loop ends with the plain
                // voice, or at 300 blocks.
                for (int block = 0; block < 300 && (KitDrumVoice::sounding (plain) || block < 2); ++block)
                {
                    // Full-scale extremes come every seventh block here and every fifth block in
                    // the band below, so they meet at blocks 0, 35, 70 and so on. Style 2 stays
                    // silent throughout.
                    fillNoise (noise, 32, style == 2 ? 2 : (block % 7 == 0 ? 0 : 1), rng);
                    fillNoise (band, 64, style == 2 ? 2 : (block % 5 == 0 ? 0 : 1), rng);
                    if (block == 40)
                    {
                        KitDrumVoice::release (drum);
                        KitDrumVoice::release (plain);
                    }
                    KitDrumVoice::render (drum, band);
                    plainDrumRender (plain, band);

                    ASSERT_TRUE (std::equal (out, out + 32, plainOut)) << c.name << ", noise " << style << ", block " << block;
                    ASSERT_EQ (drum.carrierPhase, plain.carrierPhase) << c.name << ", block " << block;
                    ASSERT_EQ (drum.modulatorPhase, plain.modulatorPhase) << c.name << ", block " << block;
                    ASSERT_EQ (drum.amplitude, plain.amplitude) << c.name << ", block " << block;
                    ASSERT_EQ (drum.increment, plain.increment) << c.name << ", block " << block;
                    ASSERT_EQ (drum.snapBlocks, plain.snapBlocks) << c.name << ", block " << block;
                    ASSERT_EQ (drum.flamsLeft, plain.flamsLeft) << c.name << ", block " << block;
                }
            }
    }

    TEST (KitKernels, CymbalsSideBySideMatchTheirSampleBySampleForm)
    {
        // Bytes: 0 mode, 1 amp velocity, 2 pitch, 3 colour, 4 cutoff, 5 cutoff velocity,
        // 6 cutoff decay, 7 release, 8 hold, 9 flams, 10 flam rate.
        const std::array<uint8_t, 16> patches[] = {
            { 0, 255, 255, 255, 255, 255, 0, 0, 0, 3, 99 },     // reads past the table's end, cutoff falling fastest
            { 0, 255, 0, 0, 255, 0, 255, 255, 255, 0, 0 },      // colour 0: jitter reads before the table
            { 0, 0, 128, 128, 0, 255, 128, 128, 128, 1, 50 },
            { 0, 128, 200, 40, 128, 128, 0, 20, 20, 2, 98 },
        };
        const int velocities[] = { 127, 0, 64, 1 };

        std::mt19937 rng (18);
        // Groups of one, two and three cymbals, each starting from each of the four patches. With
        // three cymbals and first 3 the patches are 3, 0 and 1, so over the runs each patch is
        // rendered in each place of the group.
        for (int count = 1; count <= 3; ++count)
            for (int first = 0; first < 4; ++first)
                for (int style = 0; style < 2; ++style)
                {
                    int16_t noise[32];
                    int16_t outs[3][32], plainOuts[3][32];
                    KitCymbalVoice voices[3], plain[3];
                    KitCymbalVoice* group[3];
                    int16_t* groupOuts[3];
                    for (int i = 0; i < count; ++i)
                    {
                        const int c = (first + i) % 4;
                        voices[i].noise = plain[i].noise = noise;
                        voices[i].out = outs[i];
                        plain[i].out = plainOuts[i];
                        KitCymbalVoice::applyPatch (voices[i], patches[c].data());
                        KitCymbalVoice::applyPatch (plain[i], patches[c].data());
                        // One buffer serves the whole group, and it is refilled before each cymbal
                        // starts. The two starts that follow must see the same noise, so no fill
                        // may come between them.
                        fillNoise (noise, 32, style, rng);
                        KitCymbalVoice::start (voices[i], velocities[c]);
                        KitCymbalVoice::start (plain[i], velocities[c]);
                        group[i] = &voices[i];
                        groupOuts[i] = outs[i];
                    }

                    for (int block = 0; block < 400; ++block)
                    {
                        fillNoise (noise, 32, block % 3 == 0 ? 0 : 1, rng);
                        if (block == 100)
                            for (int i = 0; i < count; ++i)
                            {
                                KitCymbalVoice::release (voices[i]);
                                KitCymbalVoice::release (plain[i]);
                            }
                        // A single cymbal goes through render in one style and through renderGroup
                        // with a count of one in the other, so both entry points are held to the
                        // same plain form.
                        if (count == 1 && style == 1)
                            KitCymbalVoice::render (voices[0]);
                        else
                            KitCymbalVoice::renderGroup (group, groupOuts, count);

                        for (int i = 0; i < count; ++i)
                        {
                            plainCymbalRender (plain[i]);
                            const auto where = ::testing::Message() << count << " cymbals from " << first << ", cymbal " << i << ", block " << block;
                            ASSERT_TRUE (std::equal (outs[i], outs[i] + 32, plainOuts[i])) << where;
                            ASSERT_TRUE (sameCymbalState (voices[i], plain[i])) << where;
                        }
                    }
                }
    }

    TEST (KitKernels, CymbalsSideBySideMatchAtStatesNoPatchGives)
    {
        // States set directly, past what patches and starts give: the position wrapping 32 bits
        // inside a block, running backwards, stepping faster than the table's window, starting
        // near the table's end or before it; the cutoff reaching either 32-bit limit inside a
        // block. Each cymbal beside two ordinary ones, side by side, against its sample-by-sample form.
        struct State { const char* name; int32_t position, rate, cutoff, cutoffStep; };
        // Counts are chosen so that the limit falls inside the first block of 32 samples.
        // INT32_MAX - 10 * 40000 reaches INT32_MAX after 10 steps and wraps on the 11th; a cutoff
        // 20 * 100000 above INT32_MIN reaches it after 20 steps and then stays. A step of
        // INT32_MIN, being subtracted, drives the cutoff to the high limit in one sample.
        const State states[] = {
            { "position wraps 32 bits", INT32_MAX - 10 * 40000, 40000, 1 << 28, 1000 },
            { "rate negative", 600 << 16, -70000, 1 << 28, 1000 },
            { "rate past the window", 100 << 16, 1 << 21, 1 << 28, 1000 },
            { "reads ending on the window's last entry", 100 << 16, 1 << 17, 1 << 28, 1000 },
            { "reads ending one past the window", 100 << 16, 135441, 1 << 28, 1000 },
            { "near the table's end", (cymbalTableSize - 20) << 16, 93952, 1 << 28, 1000 },
            { "before the table", -(40 << 16), 28672, 1 << 28, 1000 },
            { "far past the table", 30000 << 16, 90000, 1 << 28, 1000 },
            { "cutoff reaching the low limit", 300 << 16, 50000, INT32_MIN + 20 * 100000, 100000 },
            { "cutoff reaching the high limit", 300 << 16, 50000, INT32_MAX - 20 * 100000, -100000 },
            { "cutoff step at its limits", 300 << 16, 50000, 0, INT32_MIN },
        };
        const std::array<uint8_t, 16> patch = { 0, 128, 200, 40, 128, 128, 0, 20, 20, 0, 98 };

        std::mt19937 rng (5);
        for (const auto& state : states)
        {
            // Zeroed because the voices start before the first fill in the block loop.
            int16_t noise[32] = {};
            int16_t outs[3][32], plainOuts[3][32];
            KitCymbalVoice voices[3], plain[3];
            KitCymbalVoice* group[3];
            int16_t* groupOuts[3];
            for (int i = 0; i < 3; ++i)
            {
                voices[i].noise = noise;
                voices[i].out = outs[i];
                KitCymbalVoice::applyPatch (voices[i], patch.data());
                KitCymbalVoice::start (voices[i], 100);
                // Only the middle cymbal gets the extreme state. The ordinary ones on both sides
                // would show it if its overflow or table reads disturbed a neighbour.
                if (i == 1)
                {
                    voices[i].position = state.position;
                    voices[i].rate = state.rate;
                    voices[i].cutoff = state.cutoff;
                    voices[i].cutoffStep = state.cutoffStep;
                }
                // The copy is taken after the state has been set, so both begin alike. It also
                // copies the out pointer, which must then be turned to a buffer of its own, or
                // both forms would write to the same place and the comparison would hold by
                // itself.
                plain[i] = voices[i];
                plain[i].out = plainOuts[i];
                group[i] = &voices[i];
                groupOuts[i] = outs[i];
            }

            for (int block = 0; block < 40; ++block)
            {
                fillNoise (noise, 32, 1, rng);
                KitCymbalVoice::renderGroup (group, groupOuts, 3);
                for (int i = 0; i < 3; ++i)
                {
                    plainCymbalRender (plain[i]);
                    const auto where = ::testing::Message() << state.name << ", cymbal " << i << ", block " << block;
                    ASSERT_TRUE (std::equal (outs[i], outs[i] + 32, plainOuts[i])) << where;
                    ASSERT_TRUE (sameCymbalState (voices[i], plain[i])) << where;
                }
            }
        }
    }

    TEST (KitKernels, SampleShapingMatchesItsSampleBySampleForm)
    {
        // An unpitched sample at rate 1 reaches the shaping stage unchanged (but for its last
        // sample), so the stage can be checked word for word: full-scale samples and ramps at
        // both 16-bit limits, the DC tracker carried from block to block.
        struct Case { const char* name; int16_t r1, r2, r3; };
        // The three values are held for all ramp entries of a case. An r1 of 1 is a marker for
        // random ramps and not a level, so a steady ramp of 1 cannot be written here.
        const Case cases[] = {
            { "flat", 0, 0, 0 }, { "all lowest", -32768, -32768, -32768 }, { "all highest", 32767, 32767, 32767 },
            { "gain low, clip and rectify high", -32768, 32767, 32767 }, { "gain high, clip and rectify low", 32767, -32768, -32768 },
            { "gain at -4096", -4096, 16384, -16384 }, { "random", 1, 1, 1 },
        };

        std::mt19937 rng (18);
        std::uniform_int_distribution<int> any (-32768, 32767);
        for (const auto& c : cases)
            for (int style = 0; style < 2; ++style)
            {
                // 150 blocks of 32 read 4800 of these 6000 samples, so the comparison stays within
                // the data.
                std::vector<int16_t> data (6000);
                fillNoise (data.data(), int (data.size()), style, rng);
                test::SampleFixture samples;
                samples.setSample (0, data, -1.0f);
                SamplePlayer player;
                player.lookup = &samples.lookup;
                SamplePlayer::start (player, &samples.set, 60, 100, 440.0f, 0);

                int64_t l = 0;
                size_t at = 0;
                for (int block = 0; block < 150; ++block)
                {
                    // One array carries three runs of 32 values: gain first, then clip, then
                    // rectify.
                    int16_t ramps[96], out[32];
                    for (int j = 0; j < 32; ++j)
                    {
                        const bool random = c.r1 == 1;
                        ramps[j] = random ? static_cast<int16_t> (any (rng)) : c.r1;
                        ramps[32 + j] = random ? static_cast<int16_t> (any (rng)) : c.r2;
                        ramps[64 + j] = random ? static_cast<int16_t> (any (rng)) : c.r3;
                    }
                    sampleLookupResolve (samples.lookup);
                    SamplePlayer::render (player, 1.0f, ramps, out);

                    for (int j = 0; j < 32; ++j, ++at)
                    {
                        const int32_t m = at + 1 < data.size() ? data[at] : 0;     // the last sample is only the left side of a step
                        // The gain is offset by 4096, so ramp 0 passes the sample at unity: m *
                        // 4096 * 16 is m * 65536, and -32768 lands exactly on the lower clamp.
                        // Ramp -4096 gives 0, which is why the cases include it.
                        const int64_t d = engine::clamp64 (int64_t (m) * (ramps[j] + 4096), -(int64_t (1) << 27), (int64_t (1) << 27) - 1) * 16;
                        const int64_t s = (d - engine::r32 ((d < 0 ? -d - 1 : d) * d)) >> 15;
                        // A blend of the sample and its clipped form: ramp 0 gives m * 32768,
                        // 16384 lies halfway and 32767 is almost all s.
                        const int64_t u = (s - m) * ramps[32 + j] + int64_t (m) * 32768;
                        // The negative side is folded as -m - 1, so -32768 becomes 32767 and stays
                        // within 16 bits. Rectify 0 leaves u as it is, and the DC tracker is taken
                        // off last.
                        const int64_t a = u + ((m < 0 ? -m - 1 : m) - (u >> 17)) * ramps[64 + j] - l;
                        // The tracker moves by 1/2048 of the output per sample, and it does so
                        // before the output is compared, which uses the value already computed in
                        // a.
                        l += a >> 11;
                        ASSERT_EQ (out[j], engine::sat16 (a >> 15)) << c.name << ", data " << style << ", sample " << at;
                    }
                    // The player keeps only a 16-bit DC state between blocks, so the tracker is
                    // rounded and saturated to that precision here: 50000 becomes 2 * 32768 =
                    // 65536. Leaving this out would carry extra low bits into the next block.
                    l = int64_t (engine::sat16 ((l + 16384) >> 15)) * 32768;
                    ASSERT_EQ (player.dcState, l / 32768) << c.name << ", block " << block;
                }
            }
    }

    TEST (KitKernels, FiltersInSeriesMatchTwoProcessCalls)
    {
        // Coefficients at the setters' limits and gliding between them, full-scale input, the
        // second filter's input read from the first's output in place and from a separate buffer.
        struct Setting { int16_t cutoff, resonance; };
        const Setting settings[] = { { 8, 0 }, { 32763, 32600 }, { 8, 32600 }, { 32763, 0 }, { 1185, 21275 }, { 20000, 30000 } };

        std::mt19937 rng (18);
        // The two bits of modes pick the filters' modes, so 2 means mode 1 followed by mode 0. All
        // four pairs run in both buffer layouts, each with fresh filters.
        for (int modes = 0; modes < 4; ++modes)
            for (int inPlace = 0; inPlace < 2; ++inPlace)
            {
                const int firstMode = modes >> 1, secondMode = modes & 1;
                VoiceFilter a, b, plainA, plainB;
                for (int block = 0; block < 240; ++block)
                {
                    // The first filter changes its setting every 7 blocks and the second every 5,
                    // starting three entries further on, so the pairs drift: block 0 uses entries
                    // 0 and 3, block 12 entries 1 and 5.
                    const auto& sa = settings[size_t (block / 7) % 6];
                    const auto& sb = settings[size_t (block / 5 + 3) % 6];
                    for (auto* f : { &a, &plainA })
                    {
                        f->cutoff = sa.cutoff;
                        f->resonance = sa.resonance;
                    }
                    for (auto* f : { &b, &plainB })
                    {
                        f->cutoff = sb.cutoff;
                        f->resonance = sb.resonance;
                    }

                    int16_t in[32], out[32], plain[32];
                    fillNoise (in, 32, block % 4 == 0 ? 0 : (block % 4 == 1 ? 2 : 1), rng);
                    // The input is copied to out in both layouts. In place it is what the filters
                    // read; otherwise it is only overwritten.
                    std::copy (in, in + 32, out);
                    VoiceFilter::processSeries (a, firstMode, b, secondMode, inPlace != 0 ? out : in, out);
                    VoiceFilter::process (plainA, firstMode, true, in, plain);
                    VoiceFilter::process (plainB, secondMode, true, plain, plain);

                    const auto where = ::testing::Message() << "modes " << firstMode << secondMode << (inPlace != 0 ? " in place" : "") << ", block " << block;
                    ASSERT_TRUE (std::equal (out, out + 32, plain)) << where;
                    // The state is compared as well as the output, so a difference that rounding
                    // hides in the samples is caught in the block where it arises.
                    for (const auto& [f, g] : { std::pair { &a, &plainA }, std::pair { &b, &plainB } })
                    {
                        ASSERT_EQ (f->F, g->F) << where;
                        ASSERT_EQ (f->Rprev, g->Rprev) << where;
                        ASSERT_EQ (f->wprev, g->wprev) << where;
                        ASSERT_EQ (f->prevCutoff, g->prevCutoff) << where;
                    }
                }
            }
    }
}
