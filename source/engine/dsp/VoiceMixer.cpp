#include "engine/dsp/VoiceMixer.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

#include <algorithm>

#if ENGINE_X86_LANES
  #include <immintrin.h>
#endif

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

    /** One sample of the narrow block, with the gains' high halves (within 16 bits for the
        gains allowed here) and the ring product's high half: every product is one of two 16-bit
        values, which 128-bit lanes form where a 32-bit one takes several steps. */
    [[gnu::always_inline]] inline int16_t mixSample (int16_t o1, int16_t o2, int16_t ring, int16_t noise, int16_t g1, int16_t g2, int16_t gr, int16_t gn)
    {
        const int32_t mixed = std::clamp ((gr * ring + g1 * o1 + g2 * o2) >> 15, -32768, 32767);
        return engine::addSat16 (static_cast<int16_t> (mixed), static_cast<int16_t> ((int32_t (noise) * gn) >> 16));
    }

    // A function of its own: inlined into render, its loops do not vectorise.
    [[gnu::noinline]] void renderNarrow (VoiceMixer& mixer)
    {
        using M = VoiceMixer;
        const int16_t* __restrict in1 = mixer.osc1In;
        const int16_t* __restrict in2 = mixer.osc2In;
        const int16_t* __restrict noise = mixer.noiseIn;
        int16_t* __restrict out = mixer.out;

        // The ring products' high halves first, as 16-bit values: formed inside the mix's loop,
        // their range lets the compiler drop the truncation and take their product with the ring
        // gain as a 32-bit one.
        int16_t ring[engine::blockSize];
        for (int k = 0; k < engine::blockSize; ++k)
            ring[k] = static_cast<int16_t> ((int32_t (in1[k]) * in2[k]) >> 16);

        int32_t step[4];
        for (int i = 0; i < 4; ++i)
            step[i] = static_cast<int32_t> ((int64_t (mixer.target[i]) - mixer.current[i]) >> 5);

        // Each glide ends within 31 of its target, inside 32 bits for the gains allowed here, so
        // it is formed modulo 2^32, as a running sum; a gain that holds fills its row (as a
        // constant in the mix's loop it too took 32-bit products).
        int16_t gains[4][engine::blockSize];
        for (int i = 0; i < 4; ++i)
        {
            uint32_t g = static_cast<uint32_t> (mixer.current[i]);
            if (step[i] == 0)
            {
                std::fill (gains[i], gains[i] + engine::blockSize, static_cast<int16_t> (mixer.current[i] >> 16));
                continue;
            }
            for (int k = 0; k < engine::blockSize; ++k)
            {
                g += static_cast<uint32_t> (step[i]);
                gains[i][k] = static_cast<int16_t> (static_cast<int32_t> (g) >> 16);
            }
        }
        for (int k = 0; k < engine::blockSize; ++k)
            out[k] = mixSample (in1[k], in2[k], ring[k], noise[k], gains[M::osc1][k], gains[M::osc2][k], gains[M::ring][k], gains[M::noise][k]);
    }

#if ENGINE_X86_LANES
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i loadRow (const int16_t* p)
    {
        return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p));
    }

    /** The narrow block in 16-bit lanes, sixteen samples a register: the ring product and the
        noise term are high halves of 16-bit products, the two-term sums pairwise products (which
        the narrow bounds keep inside 32 bits), and the saturations a pack and a saturating add.
        The gains' glides are formed in 32-bit lanes in the order the pack leaves them. */
    [[gnu::target ("avx2")]] void renderNarrowLanes (VoiceMixer& mixer)
    {
        // Samples k of the first register and of the second, so that packing the two gives them in order.
        const __m256i firstK = _mm256_setr_epi32 (1, 2, 3, 4, 9, 10, 11, 12);
        const __m256i secondK = _mm256_setr_epi32 (5, 6, 7, 8, 13, 14, 15, 16);
        __m256i gains[4][2];
        for (int i = 0; i < 4; ++i)
        {
            const __m256i g = _mm256_set1_epi32 (mixer.current[i]);
            const __m256i s = _mm256_set1_epi32 (static_cast<int32_t> ((int64_t (mixer.target[i]) - mixer.current[i]) >> 5));
            const __m256i a = _mm256_add_epi32 (g, _mm256_mullo_epi32 (firstK, s));
            const __m256i b = _mm256_add_epi32 (g, _mm256_mullo_epi32 (secondK, s));
            const __m256i sixteen = _mm256_slli_epi32 (s, 4);
            gains[i][0] = _mm256_packs_epi32 (_mm256_srai_epi32 (a, 16), _mm256_srai_epi32 (b, 16));
            gains[i][1] = _mm256_packs_epi32 (_mm256_srai_epi32 (_mm256_add_epi32 (a, sixteen), 16),
                                              _mm256_srai_epi32 (_mm256_add_epi32 (b, sixteen), 16));
        }

        const __m256i zero = _mm256_setzero_si256();
        for (int half = 0; half < 2; ++half)
        {
            const __m256i o1 = loadRow (mixer.osc1In + 16 * half), o2 = loadRow (mixer.osc2In + 16 * half);
            const __m256i noise = loadRow (mixer.noiseIn + 16 * half);
            const __m256i ring = _mm256_mulhi_epi16 (o1, o2);
            const __m256i g1 = gains[VoiceMixer::osc1][half], g2 = gains[VoiceMixer::osc2][half];
            const __m256i gr = gains[VoiceMixer::ring][half], gn = gains[VoiceMixer::noise][half];

            const __m256i lo = _mm256_add_epi32 (_mm256_madd_epi16 (_mm256_unpacklo_epi16 (g1, g2), _mm256_unpacklo_epi16 (o1, o2)),
                                                 _mm256_madd_epi16 (_mm256_unpacklo_epi16 (gr, zero), _mm256_unpacklo_epi16 (ring, zero)));
            const __m256i hi = _mm256_add_epi32 (_mm256_madd_epi16 (_mm256_unpackhi_epi16 (g1, g2), _mm256_unpackhi_epi16 (o1, o2)),
                                                 _mm256_madd_epi16 (_mm256_unpackhi_epi16 (gr, zero), _mm256_unpackhi_epi16 (ring, zero)));
            const __m256i mixed = _mm256_packs_epi32 (_mm256_srai_epi32 (lo, 15), _mm256_srai_epi32 (hi, 15));
            const __m256i withNoise = _mm256_adds_epi16 (mixed, _mm256_mulhi_epi16 (noise, gn));
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (mixer.out + 16 * half), withNoise);
        }
    }
#endif
}

void VoiceMixer::render (VoiceMixer& mixer)
{
    const bool narrow = fitsNarrow (mixer.current[osc1], mixer.target[osc1], 1 << 30)
                     && fitsNarrow (mixer.current[osc2], mixer.target[osc2], 1 << 29)
                     && fitsNarrow (mixer.current[ring], mixer.target[ring], wideLimit)
                     && fitsNarrow (mixer.current[noise], mixer.target[noise], wideLimit);

    if (narrow)
    {
#if ENGINE_X86_LANES
        if (engine::avx2Lanes())
            renderNarrowLanes (mixer);
        else
#endif
            renderNarrow (mixer);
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
