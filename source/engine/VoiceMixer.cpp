/*
 * Mixes two oscillators, their ring product and noise into one 16-bit block in fixed point.
 * setTargets only stores gains; the next render ramps from current to target across the block.
 */
#include "engine/VoiceMixer.h"

#include "engine/EngineFixedPoint.h"

void VoiceMixer::setTargets (VoiceMixer& mixer, float osc1Gain, float osc2Gain, float noiseGain, float ringGain)
{
    mixer.target[osc1] = engine::sat32 (int64_t (engine::truncSat32 (osc1Gain * 65400.0)) << 14);
    mixer.target[osc2] = engine::sat32 (int64_t (engine::truncSat32 (osc2Gain * 65400.0)) << 14);
    mixer.target[noise] = engine::sat32 (int64_t (engine::truncSat32 (noiseGain * 65400.0)) << 15);
    // Ring gain saturates from about 0.501 up: 0.5 gives 32700 << 16, which fits 32 bits, but 1.0
    // gives 65400 << 16, which doesn't.
    mixer.target[ring] = engine::sat32 (int64_t (engine::truncSat32 (ringGain * 65400.0)) << 16);
}

void VoiceMixer::clear (VoiceMixer& mixer)
{
    for (int i = 0; i < 4; ++i)
        mixer.current[i] = mixer.target[i] = 0;
}

void VoiceMixer::render (VoiceMixer& mixer)
{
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
        // Noise is added to a sum already clamped to 16 bits, so folding both loops into one clamp
        // would change loud output.
        mixer.out[k] = engine::sat16 (int64_t (mixer.out[k]) + ((int64_t (mixer.noiseIn[k]) * (gn >> 16)) >> 16));
    }

    // The shift rounds steps down: 0 to 100 moves by 3 and reaches 96 after 32 samples, so the
    // exact target is stored.
    for (int i = 0; i < 4; ++i)
        mixer.current[i] = mixer.target[i];
}
