#include "engine/dsp/KitDrumVoice.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"
#include "engine/dsp/KitFunctions.h"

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

void KitDrumVoice::reset (KitDrumVoice& v)
{
    v.amplitude = 0;
    v.flamsLeft = 0;
    v.snapBlocks = 0;
    v.snapLevel = 0;
}

void KitDrumVoice::applyPatch (KitDrumVoice& v, const uint8_t* p)
{
    v.patch = p;
    v.ratio = static_cast<int16_t> (((int8_t (p[Byte::modulationDetune]) + 512) * p[Byte::modulationRatio]) >> 3);
    v.flamInterval = static_cast<uint8_t> (std::max (1, 100 - p[Byte::flamRate]));
}

void KitDrumVoice::start (KitDrumVoice& v, int velocity, float frequency)
{
    const uint8_t* p = v.patch;
    const int vel = velocity & 127;
    const double e = double (frequency) * 4294967296.0 / 48000.0;

    v.carrierPhase = 1u << 30;
    const int depth = p[Byte::modulationDepth];
    v.depth = -(depth * 256) - (((vel - 128) * p[Byte::modulationVelocityDepth] * depth * 2) >> 8);
    v.amplitude = ((vel - 127) * p[Byte::ampVelocity] + 32640) << 16;
    v.decay = static_cast<int16_t> (kitDecayCoefficient (p[Byte::decayHold]));
    v.snapLevel = static_cast<int16_t> (((v.amplitude >> 9) * p[Byte::snapLevel]) >> 16);
    v.snapBlocks = static_cast<int8_t> (std::max (1, 5 - p[Byte::snapColor]));

    const double b = double (float (int8_t (p[Byte::bendDepth])) * 0.006f + 1.0f);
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

namespace
{
    /** The tone under its amplitude, sample by sample independent once the phases are known.
        Every product fits 32 bits but the fold's, formed in 64 (see KitDrumVoice::render), so the
        lanes are 32 bits wide. */
    template <bool triangleMode>
    [[gnu::always_inline]] inline void renderTone (const uint32_t* carrier, const uint32_t* modulator, int32_t A, int32_t l,
                                                   int32_t depth, int16_t* out)
    {
        for (int k = 0; k < engine::blockSize; ++k)
        {
            const auto phase = static_cast<int32_t> (carrier[k]);
            const auto mod = static_cast<int32_t> (modulator[k]);
            const int32_t t = engine::magnitude (phase) - (int32_t (1) << 30);
            const int32_t a = A - (k + 1) * l;

            int32_t y;
            if constexpr (triangleMode)
            {
                const int32_t dep = engine::wrap16 (((a >> 16) * depth) >> 16);
                const int32_t m = engine::sat16 ((dep * (mod >> 16)) >> 13);
                y = ((t >> 16) * m + t) >> 16;
            }
            else
            {
                const int32_t fold = (2 * t) ^ ((t >> 30) & ~int32_t (1));
                const int32_t s = t - static_cast<int32_t> ((int64_t (fold) * t + (int64_t (1) << 31)) >> 32);
                const int32_t q = engine::wrap16 (((engine::magnitude (mod) >> 16) * depth) >> 16);
                y = (q * (s >> 16) + s) >> 16;
            }

            const int32_t x = (a >> 16) * y;
            out[k] = static_cast<int16_t> ((x < -(1 << 29) ? -(1 << 29) : (x > (1 << 29) ? (1 << 29) : x)) >> 14);
        }
    }

    /** Grit and ensnare over the tone. G, saturated at every step with a fixed increment, is the
        clamped line from its start. */
    template <bool snap>
    [[gnu::always_inline]] inline void addNoise (int16_t* __restrict out, const int16_t* band, const int16_t* w, int64_t G, int64_t D,
                                                 int32_t E, int32_t snapLevel)
    {
        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int32_t gain = static_cast<int32_t> (engine::clamp64 (G + (k + 1) * D, INT32_MIN, INT32_MAX) >> 16);
            const int32_t f = out[k];
            const int32_t n = band[2 * k];
            const int32_t snare = f + ((f * w[k]) >> 15);
            const int32_t sum = f + ((n * gain) >> 16) + ((snare * E) >> 16);

            if constexpr (snap)
                out[k] = engine::sat16 (sum + snapLevel);
            else
                out[k] = engine::wrap16 (sum);
        }
    }

    // The kernels proper, built for each instruction set (multiversioning takes no templates).
    ENGINE_KERNEL void renderSine (const uint32_t* carrier, const uint32_t* modulator, int32_t A, int32_t l, int32_t depth, int16_t* out)
    {
        renderTone<false> (carrier, modulator, A, l, depth, out);
    }

    ENGINE_KERNEL void renderTriangle (const uint32_t* carrier, const uint32_t* modulator, int32_t A, int32_t l, int32_t depth, int16_t* out)
    {
        renderTone<true> (carrier, modulator, A, l, depth, out);
    }

    ENGINE_KERNEL void addNoiseWithSnap (int16_t* out, const int16_t* band, const int16_t* w, int64_t G, int64_t D, int32_t E, int32_t snapLevel)
    {
        addNoise<true> (out, band, w, G, D, E, snapLevel);
    }

    ENGINE_KERNEL void addNoiseWrapping (int16_t* out, const int16_t* band, const int16_t* w, int64_t G, int64_t D, int32_t E)
    {
        addNoise<false> (out, band, w, G, D, E, 0);
    }
}

/*  The ranges that keep the tone in 32 bits: t lies in -2^30..2^30 - 1 and the fold in
    0..2^31 - 2, so s and the triangle's sum stay within 1.5 x 2^30; the depth lies in
    -65,280..0 and (A >> 16) in 0..32,640 (A starts there and falls by less than itself in a
    block), so the depth products stay below 2^31; |y| is at most 24,576, so (A >> 16) y stays
    below 2^30. The ensnare term is at most 65,535 x 32,640. */
void KitDrumVoice::render (KitDrumVoice& v, const int16_t* band)
{
    const uint8_t* p = v.patch;
    const int16_t* w = v.noise;
    int16_t* out = v.out;

    const int64_t oldIncrement = v.increment;
    const int64_t g = glide (v);

    const int fuzz = p[Byte::fuzz];
    const int64_t inc = oldIncrement + int64_t ((fuzz >> 1) + 1) * w[9] * fuzz;
    const int32_t l = (v.decay * (v.amplitude >> 16)) >> 7;

    // The phases wrap: only the low words of the increments count.
    uint32_t carrier[engine::blockSize], modulator[engine::blockSize];
    uint32_t c = v.carrierPhase, m = v.modulatorPhase;
    for (int k = 0; k < engine::blockSize; ++k)
    {
        const int64_t incK = inc + (k + 1) * g;
        c += static_cast<uint32_t> (incK);
        m += static_cast<uint32_t> (((incK * v.ratio) >> 16) << 8);
        carrier[k] = c;
        modulator[k] = m;
    }
    v.carrierPhase = c;
    v.modulatorPhase = m;

    const int32_t A0 = v.amplitude;
    if (p[Byte::drumMode] == 1)
        engine::runKernel<renderTriangle> (carrier, modulator, A0, l, v.depth, out);
    else
        engine::runKernel<renderSine> (carrier, modulator, A0, l, v.depth, out);
    const int32_t A = A0 - engine::blockSize * l;
    v.amplitude = A;

    // Grit's gain passes the 32-bit range at high velocity with grit above 128: 64 bits, saturated.
    const int grit = p[Byte::grit];
    const int64_t G = engine::sat32 (int64_t (A >> 7) * grit);
    const int64_t D = int64_t (l >> 7) * grit;
    const int32_t E = -128 * p[Byte::ensnare];

    if (v.snapBlocks > 0)
        engine::runKernel<addNoiseWithSnap> (out, band, w, G, D, E, v.snapLevel);
    else
        engine::runKernel<addNoiseWrapping> (out, band, w, G, D, E);

    finishBlock (v);
}

int64_t KitDrumVoice::glide (KitDrumVoice& v)
{
    const int64_t g = (int64_t (v.bend) * ((int64_t (v.target) - v.increment) >> 16)) >> 7;
    v.increment = engine::sat32 (v.increment + 32 * g);
    return g;
}

void KitDrumVoice::finishBlock (KitDrumVoice& v)
{
    if (v.snapBlocks > 0)
        --v.snapBlocks;

    if (v.amplitude < 65535)
        v.amplitude = 0;

    if (v.flamsLeft > 0 && --v.flamTimer == 0)
    {
        v.amplitude = int32_t (v.flamAmplitude) << 16;
        v.increment = v.flamIncrement;
        v.flamTimer = static_cast<uint8_t> ((lowByte (v.noise[0]) & 7) + v.flamInterval);
        --v.flamsLeft;
    }
}
