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
    template <bool algorithmB>
    void render (VoiceOscillator& osc, int32_t vibrato)
    {
        // The glide is formed in 64 bits: a saturated target near 2^31 plus vibrato would wrap.
        const int64_t b = osc.increment;
        const int64_t vib = engine::wrap16 (vibrato);
        const int64_t e = ((((b >> 16) * vib) >> 1) + osc.target - b) >> 5;
        const int16_t* r1s = osc.ramps;
        const int16_t* r2s = osc.ramps + 32;
        const int16_t* r3s = osc.ramps + 64;
        int64_t hp = osc.hpState;

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int64_t inc = b + (k + 1) * e;
            osc.phase += static_cast<uint32_t> (inc);

            const auto p = static_cast<int32_t> (osc.phase);
            const int32_t hi = p >> 16;
            const int32_t r1 = r1s[k], r2 = r2s[k], r3 = r3s[k];

            const int32_t s = ((hi ^ p) >> 15) - 32768 + hi;
            const int32_t x = engine::wrap32 (int64_t (p >> 1) - int64_t (s) * r2);
            int32_t t;

            if constexpr (algorithmB)
            {
                const int64_t c = ((int64_t (r1 + 3456) * 32) * hi) >> 16;
                t = engine::wrap16 (c - (x >> 16));
            }
            else
            {
                const int32_t pulse = hi + r1 >= 0 ? 49152 : -49153;
                t = pulse - (x >> 15) + (r1 >> 1);
            }

            const int32_t blended = engine::wrap32 (int64_t (t) * r3 + x);
            const int32_t y = sat32 (int64_t (blended) - 2 * hp);
            osc.out[k] = static_cast<int16_t> (y >> 16);
            hp = sat32 (hp + (inc >> 16) * (y >> 16));
        }

        osc.hpState = static_cast<int32_t> (hp);
        osc.increment = sat32 (b + 32 * e);
    }
}

void VoiceOscillator::renderA (VoiceOscillator& osc, int32_t vibrato)     { render<false> (osc, vibrato); }
void VoiceOscillator::renderB (VoiceOscillator& osc, int32_t vibrato)     { render<true> (osc, vibrato); }
