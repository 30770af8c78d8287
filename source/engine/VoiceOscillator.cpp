#include "engine/VoiceOscillator.h"

#include "engine/EngineFixedPoint.h"

using engine::sat32;

void VoiceOscillator::init (VoiceOscillator& osc)
{
    osc.phase = 0;
    osc.increment = osc.target = 16777216;
}

int32_t VoiceOscillator::incrementFor (double hz)
{
    return engine::truncSat32 (hz * 4294967296.0 / 48000.0);
}

void VoiceOscillator::setFrequency (VoiceOscillator& osc, double hz)
{
    osc.target = incrementFor (hz);
}

void VoiceOscillator::jumpToFrequency (VoiceOscillator& osc, double hz)
{
    osc.increment = osc.target = incrementFor (hz);
}

namespace
{
    // Sums of the increments within a block, (k + 1)(k + 2) / 2: the glide's share of the phase.
    constexpr auto glideSums = []
    {
        struct { uint32_t v[engine::blockSize]; } t {};
        for (uint32_t k = 0; k < engine::blockSize; ++k)
            t.v[k] = (k + 1) * (k + 2) / 2;
        return t;
    }();

    template <bool algorithmB>
    [[gnu::always_inline]] inline void shape (VoiceOscillator& osc, int32_t vibrato, VoiceOscillator::Shaped& shaped)
    {
        // The glide is formed in 64 bits: a saturated target near 2^31 plus vibrato would wrap.
        const int64_t b = osc.increment;
        const int64_t vib = engine::wrap16 (vibrato);
        const int64_t e = ((((b >> 16) * vib) >> 1) + osc.target - b) >> 5;
        const int16_t* r1s = osc.ramps;
        const int16_t* r2s = osc.ramps + 32;
        const int16_t* r3s = osc.ramps + 64;

        for (int k = 0; k < engine::blockSize; ++k)
            shaped.rate[k] = static_cast<int32_t> ((b + (k + 1) * e) >> 16);

        // The phase, the wave and its products wrap by design: all of it modulo 2^32, so each
        // sample stands alone and the loop vectorises.
        const uint32_t phase0 = osc.phase;
        const auto ub = static_cast<uint32_t> (b), ue = static_cast<uint32_t> (e);

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const uint32_t phase = phase0 + uint32_t (k + 1) * ub + glideSums.v[k] * ue;
            const auto p = static_cast<int32_t> (phase);
            const int32_t hi = p >> 16;
            const int32_t r1 = r1s[k], r2 = r2s[k], r3 = r3s[k];

            const int32_t s = ((hi ^ p) >> 15) - 32768 + hi;
            const auto x = static_cast<int32_t> (static_cast<uint32_t> (p >> 1) - static_cast<uint32_t> (s) * static_cast<uint32_t> (r2));
            int32_t t;

            if constexpr (algorithmB)
            {
                // Only the low 16 bits of the product's high word count: they come from its low 32 bits.
                const uint32_t c = (static_cast<uint32_t> ((r1 + 3456) * 32) * static_cast<uint32_t> (hi)) >> 16;
                t = static_cast<int16_t> (static_cast<uint16_t> (c - static_cast<uint32_t> (x >> 16)));
            }
            else
            {
                const int32_t pulse = hi + r1 >= 0 ? 49152 : -49153;
                t = pulse - (x >> 15) + (r1 >> 1);
            }

            shaped.wave[k] = static_cast<int32_t> (static_cast<uint32_t> (t) * static_cast<uint32_t> (r3) + static_cast<uint32_t> (x));
        }

        osc.phase = phase0 + uint32_t (engine::blockSize) * ub + glideSums.v[engine::blockSize - 1] * ue;
        osc.increment = sat32 (b + 32 * e);
    }

    ENGINE_VECTOR_KERNEL void shapeKernelA (VoiceOscillator& osc, int32_t vibrato, VoiceOscillator::Shaped& shaped)
    {
        shape<false> (osc, vibrato, shaped);
    }

    ENGINE_VECTOR_KERNEL void shapeKernelB (VoiceOscillator& osc, int32_t vibrato, VoiceOscillator::Shaped& shaped)
    {
        shape<true> (osc, vibrato, shaped);
    }

    struct OffsetFilter
    {
        int64_t hp;
        int16_t* out;
        const VoiceOscillator::Shaped& shaped;

        void step (int k)
        {
            const int32_t y = sat32 (int64_t (shaped.wave[k]) - 2 * hp);
            out[k] = static_cast<int16_t> (y >> 16);
            hp = sat32 (hp + int64_t (shaped.rate[k]) * (y >> 16));
        }
    };
}

void VoiceOscillator::shapeA (VoiceOscillator& osc, int32_t vibrato, Shaped& shaped)     { shapeKernelA (osc, vibrato, shaped); }
void VoiceOscillator::shapeB (VoiceOscillator& osc, int32_t vibrato, Shaped& shaped)     { shapeKernelB (osc, vibrato, shaped); }

void VoiceOscillator::renderA (VoiceOscillator& osc, int32_t vibrato)
{
    Shaped shaped;
    shapeA (osc, vibrato, shaped);
    finish (osc, shaped);
}

void VoiceOscillator::renderB (VoiceOscillator& osc, int32_t vibrato)
{
    Shaped shaped;
    shapeB (osc, vibrato, shaped);
    finish (osc, shaped);
}

void VoiceOscillator::finish (VoiceOscillator& osc, const Shaped& shaped)
{
    OffsetFilter f { osc.hpState, osc.out, shaped };
    for (int k = 0; k < engine::blockSize; ++k)
        f.step (k);
    osc.hpState = static_cast<int32_t> (f.hp);
}

void VoiceOscillator::finishPair (VoiceOscillator& first, const Shaped& firstShaped, VoiceOscillator& second, const Shaped& secondShaped)
{
    OffsetFilter a { first.hpState, first.out, firstShaped };
    OffsetFilter b { second.hpState, second.out, secondShaped };
    for (int k = 0; k < engine::blockSize; ++k)
    {
        a.step (k);
        b.step (k);
    }
    first.hpState = static_cast<int32_t> (a.hp);
    second.hpState = static_cast<int32_t> (b.hp);
}
