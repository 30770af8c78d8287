/*
 * Synthesises one drum hit in fixed point, block by block: a carrier with a gliding pitch is
 * shaped by a second oscillator, then mixed with noise, a short snap pulse and repeated flam
 * strikes. applyPatch must come before start and render, which both read the patch bytes through
 * the pointer it keeps. start turns velocity and frequency into the amplitude, pitch and flam
 * state that render advances, while release only swaps the decay rate.
 */
#include "engine/KitDrumVoice.h"

#include "engine/EngineFixedPoint.h"
#include "engine/KitFunctions.h"

#include <algorithm>

namespace
{
    namespace Byte
    {
        enum
        {
            drumMode = 0, ampVelocity = 1, snapLevel = 2, snapColor = 3, bendDepth = 4, bendTime = 5,
            modulationRatio = 6, modulationDetune = 7, modulationDepth = 8, modulationVelocityDepth = 9,
            decayRelease = 10, decayHold = 11, ensnare = 12, grit = 13, flamCount = 14, flamRate = 15, fuzz = 16
        };
    }

    int lowByte (int16_t x)      { return static_cast<uint8_t> (x); }
}

// Keeps the patch, phases and pitch. Clearing flamsLeft matters because a pending flam would bring
// the amplitude back.
void KitDrumVoice::reset (KitDrumVoice& v)
{
    v.amplitude = 0;
    v.flamsLeft = 0;
    v.snapBlocks = 0;
    v.snapLevel = 0;
}

void KitDrumVoice::applyPatch (KitDrumVoice& v, const uint8_t* p)
{
    // Only the pointer is kept, so the bytes must outlive the voice's use of them.
    v.patch = p;
    // In 256ths of the carrier's pitch: byte 4 without detune gives (512 * 4) >> 3 = 256, a ratio
    // of one.
    v.ratio = static_cast<int16_t> (((int8_t (p[Byte::modulationDetune]) + 512) * p[Byte::modulationRatio]) >> 3);
    // At least 1, so that the countdown in render cannot start at 0 and wrap.
    v.flamInterval = static_cast<uint8_t> (std::max (1, 100 - p[Byte::flamRate]));
}

void KitDrumVoice::start (KitDrumVoice& v, int velocity, float frequency)
{
    const uint8_t* p = v.patch;
    const int vel = velocity & 127;
    const double e = double (frequency) * 4294967296.0 / 48000.0;

    // A quarter turn, where the triangle that render derives from the phase crosses zero, so the
    // hit starts without a step.
    v.carrierPhase = 1u << 30;
    const int depth = p[Byte::modulationDepth];
    // Lower velocity moves the negative depth toward zero: depth 100, velocity depth 128 and
    // velocity 64 give -25600 + 6400 = -19200.
    v.depth = -(depth * 256) - (((vel - 128) * p[Byte::modulationVelocityDepth] * depth * 2) >> 8);
    // Stays positive: velocity 127 gives 32640 in the high half, velocity 0 with a velocity byte
    // of 255 gives 255.
    v.amplitude = ((vel - 127) * p[Byte::ampVelocity] + 32640) << 16;
    v.decay = static_cast<int16_t> (kitDecayCoefficient (p[Byte::decayHold]));
    v.snapLevel = static_cast<int16_t> (((v.amplitude >> 9) * p[Byte::snapLevel]) >> 16);
    v.snapBlocks = static_cast<int8_t> (std::max (1, 5 - p[Byte::snapColor]));

    const double b = double (float (int8_t (p[Byte::bendDepth])) * 0.006f + 1.0f);
    // The pitch starts at the fourth power of b times the target: a bend byte of 50 gives 1.3^4,
    // about 2.86 times.
    v.increment = v.flamIncrement = engine::truncSat32 (b * b * e * b * b);
    v.target = engine::truncSat32 (e);
    v.bend = static_cast<int16_t> (kitDecayCoefficient (p[Byte::bendTime]) + (p[Byte::drumMode] == 1 ? 5000 : 0));
    v.flamAmplitude = static_cast<int16_t> (v.amplitude >> 16);
    v.flamsLeft = p[Byte::flamCount];
    v.flamTimer = static_cast<uint8_t> ((lowByte (v.noise[0]) & 1) + v.flamInterval);
}

void KitDrumVoice::release (KitDrumVoice& v)
{
    if (v.patch != nullptr)
        v.decay = static_cast<int16_t> (kitDecayCoefficient (v.patch[Byte::decayRelease]));
}

void KitDrumVoice::render (KitDrumVoice& v, const int16_t* band)
{
    const uint8_t* p = v.patch;
    const int16_t* w = v.noise;
    int16_t* out = v.out;

    // Per-sample glide step, proportional to the remaining distance, so the pitch nears the target
    // ever more slowly.
    const int64_t g = (int64_t (v.bend) * ((int64_t (v.target) - v.increment) >> 16)) >> 7;
    const int64_t oldIncrement = v.increment;
    v.increment = engine::sat32 (oldIncrement + 32 * g);

    const int fuzz = p[Byte::fuzz];
    // One noise value detunes the whole block; it is left out of v.increment, so the detuning does
    // not build up.
    const int64_t inc = oldIncrement + int64_t ((fuzz >> 1) + 1) * w[9] * fuzz;
    // The decay step is fixed within a block and recomputed from the amplitude at the next, which
    // makes the fall roughly exponential.
    const int32_t l = (v.decay * (v.amplitude >> 16)) >> 7;
    const bool triangleMode = p[Byte::drumMode] == 1;

    int32_t A = v.amplitude;
    for (int k = 0; k < engine::blockSize; ++k)
    {
        const int64_t incK = inc + (k + 1) * g;
        v.carrierPhase += static_cast<uint32_t> (incK);
        v.modulatorPhase += static_cast<uint32_t> (((incK * v.ratio) >> 16) << 8);

        const auto phase = static_cast<int32_t> (v.carrierPhase);
        const auto mod = static_cast<int32_t> (v.modulatorPhase);
        const int64_t t = int64_t (engine::magnitude (phase)) - (int64_t (1) << 30);
        A -= l;

        int64_t y;
        if (triangleMode)
        {
            // Here the modulation fades with the amplitude; in the other mode its depth is
            // constant through the hit.
            const int64_t dep = engine::wrap16 ((int64_t (A >> 16) * v.depth) >> 16);
            const int64_t m = engine::sat16 ((dep * (mod >> 16)) >> 13);
            y = ((t >> 16) * m + t) >> 16;
        }
        else
        {
            // fold is about 2|t|, so s is a parabolic sine: at t = 2^30 it reaches 2^30 - 2^29 =
            // 2^29, where its slope is zero.
            const int64_t fold = (2 * t) ^ ((t >> 30) & ~int64_t (1));
            const int64_t s = t - ((fold * t + (int64_t (1) << 31)) >> 32);
            const int64_t q = engine::wrap16 ((int64_t (engine::magnitude (mod) >> 16) * v.depth) >> 16);
            y = (q * (s >> 16) + s) >> 16;
        }

        out[k] = static_cast<int16_t> (engine::clamp64 (int64_t (A >> 16) * y, -(int64_t (1) << 29), int64_t (1) << 29) >> 14);
    }
    v.amplitude = A;

    // Grit's gain passes the 32-bit range at high velocity with grit above 128: 64 bits, saturated.
    const int grit = p[Byte::grit];
    int64_t G = engine::sat32 (int64_t (A >> 7) * grit);
    const int64_t D = int64_t (l >> 7) * grit;
    const int64_t E = -128 * p[Byte::ensnare];

    for (int k = 0; k < engine::blockSize; ++k)
    {
        G = engine::sat32 (G + D);
        const int64_t gain = G >> 16;
        const int64_t f = out[k];
        const int64_t n = band[2 * k];
        const int64_t wk = w[k];

        // snapLevel is the same for each sample, so it forms a pulse lasting the 1 to 5 blocks set
        // in start.
        if (v.snapBlocks > 0)
            out[k] = engine::sat16 (f + ((n * gain) >> 16) + (((f + ((f * wk) >> 15)) * E) >> 16) + v.snapLevel);
        else
            out[k] = engine::wrap16 (f + ((n * gain) >> 16) + (((((2 * f * wk) >> 16) + f) * E) >> 16));
    }

    if (v.snapBlocks > 0)
        --v.snapBlocks;

    // With a high half of 0 the decay step would also be 0, so the tail must be cut here.
    if (v.amplitude < 65535)
        v.amplitude = 0;

    // The timer counts blocks, and a voice at zero amplitude can still strike again while flams
    // remain. A strike restores amplitude and pitch but not the snap or the decay rate; an
    // interval of 60 repeats after 60 to 67 blocks.
    if (v.flamsLeft > 0 && --v.flamTimer == 0)
    {
        v.amplitude = int32_t (v.flamAmplitude) << 16;
        v.increment = v.flamIncrement;
        v.flamTimer = static_cast<uint8_t> ((lowByte (w[0]) & 7) + v.flamInterval);
        --v.flamsLeft;
    }
}
