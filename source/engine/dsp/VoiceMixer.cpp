#include "engine/dsp/VoiceMixer.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

#include <algorithm>

void VoiceMixer::setTargets (VoiceMixer& mixer, float osc1Gain, float osc2Gain, float noiseGain, float ringGain)
{
    mixer.target[osc1] = engine::sat32 (int64_t (engine::truncSat32 (osc1Gain * 65400.0)) << 14);
    mixer.target[osc2] = engine::sat32 (int64_t (engine::truncSat32 (osc2Gain * 65400.0)) << 14);
    mixer.target[noise] = engine::sat32 (int64_t (engine::truncSat32 (noiseGain * 65400.0)) << 15);
    mixer.target[ring] = engine::sat32 (int64_t (engine::truncSat32 (ringGain * 65400.0)) << 16);
}

void VoiceMixer::clear (VoiceMixer& mixer)
{
    for (int i = 0; i < 4; ++i)
        mixer.current[i] = mixer.target[i] = 0;
}

namespace
{
    // With osc1's gain within +-2^30 and osc2's within +-2^29 (all the voice sets: at most 1.0
    // and 0.5) the three-term sum stays inside 32 bits, and each gain's high half fits 16 bits,
    // so the block runs in 16 x 16 -> 32-bit lanes that the compiler vectorises.
    bool fitsNarrow (int32_t a, int32_t b, int32_t limit)
    {
        return a >= -limit && a <= limit && b >= -limit && b <= limit;
    }

    // A glide steps at most 31 past its target.
    constexpr int32_t wideLimit = 2147483647 - 64;

    ENGINE_KERNEL void renderNarrow (VoiceMixer& mixer)
    {
        using M = VoiceMixer;
        const int32_t g1 = mixer.current[M::osc1], g2 = mixer.current[M::osc2], gr = mixer.current[M::ring];
        const int32_t gn = mixer.current[M::noise];
        const int32_t s1 = static_cast<int32_t> ((int64_t (mixer.target[M::osc1]) - g1) >> 5);
        const int32_t s2 = static_cast<int32_t> ((int64_t (mixer.target[M::osc2]) - g2) >> 5);
        const int32_t sr = static_cast<int32_t> ((int64_t (mixer.target[M::ring]) - gr) >> 5);
        const int32_t sn = static_cast<int32_t> ((int64_t (mixer.target[M::noise]) - gn) >> 5);
        const int16_t* in1 = mixer.osc1In;
        const int16_t* in2 = mixer.osc2In;
        const int16_t* noise = mixer.noiseIn;
        int16_t gain1[engine::blockSize], gain2[engine::blockSize], gainR[engine::blockSize], gainN[engine::blockSize];
        int16_t out[engine::blockSize];

        // Each glide ends within 31 of its target, inside 32 bits for the gains allowed here, so
        // it may be formed modulo 2^32.
        auto glide = [] (int32_t from, int32_t step, int k)
        {
            const uint32_t g = static_cast<uint32_t> (from) + static_cast<uint32_t> (k + 1) * static_cast<uint32_t> (step);
            return static_cast<int16_t> (static_cast<int32_t> (g) >> 16);
        };

        for (int k = 0; k < engine::blockSize; ++k)
        {
            gain1[k] = glide (g1, s1, k);
            gain2[k] = glide (g2, s2, k);
            gainR[k] = glide (gr, sr, k);
            gainN[k] = glide (gn, sn, k);
        }

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int32_t o1 = in1[k], o2 = in2[k];
            const int32_t ring = (o1 * o2) >> 16;
            const int32_t sum = ((int32_t (gainR[k]) * ring + int32_t (gain1[k]) * o1 + int32_t (gain2[k]) * o2) >> 15);
            const int32_t mixed = std::clamp (sum, -32768, 32767);
            const int32_t withNoise = mixed + ((int32_t (noise[k]) * gainN[k]) >> 16);
            out[k] = static_cast<int16_t> (std::clamp (withNoise, -32768, 32767));
        }

        for (int k = 0; k < engine::blockSize; ++k)
            mixer.out[k] = out[k];
    }
}

void VoiceMixer::render (VoiceMixer& mixer)
{
    const bool narrow = fitsNarrow (mixer.current[osc1], mixer.target[osc1], 1 << 30)
                     && fitsNarrow (mixer.current[osc2], mixer.target[osc2], 1 << 29)
                     && fitsNarrow (mixer.current[ring], mixer.target[ring], wideLimit)
                     && fitsNarrow (mixer.current[noise], mixer.target[noise], wideLimit);

    if (narrow)
    {
        engine::runKernel<renderNarrow> (mixer);
        for (int i = 0; i < 4; ++i)
            mixer.current[i] = mixer.target[i];
        return;
    }

    int64_t g1 = mixer.current[osc1], g2 = mixer.current[osc2], gr = mixer.current[ring];
    const int64_t s1 = (int64_t (mixer.target[osc1]) - g1) >> 5;
    const int64_t s2 = (int64_t (mixer.target[osc2]) - g2) >> 5;
    const int64_t sr = (int64_t (mixer.target[ring]) - gr) >> 5;

    for (int k = 0; k < engine::blockSize; ++k)
    {
        g1 += s1;
        g2 += s2;
        gr += sr;
        const int64_t o1 = mixer.osc1In[k], o2 = mixer.osc2In[k];
        mixer.out[k] = engine::sat16 (((gr >> 16) * ((o1 * o2) >> 16) + (g1 >> 16) * o1 + (g2 >> 16) * o2) >> 15);
    }

    int64_t gn = mixer.current[noise];
    const int64_t sn = (int64_t (mixer.target[noise]) - gn) >> 5;

    for (int k = 0; k < engine::blockSize; ++k)
    {
        gn += sn;
        mixer.out[k] = engine::sat16 (int64_t (mixer.out[k]) + ((int64_t (mixer.noiseIn[k]) * (gn >> 16)) >> 16));
    }

    for (int i = 0; i < 4; ++i)
        mixer.current[i] = mixer.target[i];
}
