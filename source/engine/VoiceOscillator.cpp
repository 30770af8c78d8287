#include "engine/VoiceOscillator.h"

#include "engine/EngineFixedPoint.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  #include <immintrin.h>
  #define ENGINE_OSCILLATOR_LANES 1
#endif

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

#if ENGINE_OSCILLATOR_LANES
namespace
{
    /** Transposes the 8 x 8 block of 32-bit words at rows[0..7] + column into to[0..7]. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline void transpose8 (const int32_t* const rows[8], int column, __m256i to[8])
    {
        __m256i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (rows[i] + column));

        const __m256i a0 = _mm256_unpacklo_epi32 (r[0], r[1]), a1 = _mm256_unpackhi_epi32 (r[0], r[1]);
        const __m256i a2 = _mm256_unpacklo_epi32 (r[2], r[3]), a3 = _mm256_unpackhi_epi32 (r[2], r[3]);
        const __m256i a4 = _mm256_unpacklo_epi32 (r[4], r[5]), a5 = _mm256_unpackhi_epi32 (r[4], r[5]);
        const __m256i a6 = _mm256_unpacklo_epi32 (r[6], r[7]), a7 = _mm256_unpackhi_epi32 (r[6], r[7]);
        const __m256i b0 = _mm256_unpacklo_epi64 (a0, a2), b1 = _mm256_unpackhi_epi64 (a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi64 (a1, a3), b3 = _mm256_unpackhi_epi64 (a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi64 (a4, a6), b5 = _mm256_unpackhi_epi64 (a4, a6);
        const __m256i b6 = _mm256_unpacklo_epi64 (a5, a7), b7 = _mm256_unpackhi_epi64 (a5, a7);
        to[0] = _mm256_permute2x128_si256 (b0, b4, 0x20);
        to[1] = _mm256_permute2x128_si256 (b1, b5, 0x20);
        to[2] = _mm256_permute2x128_si256 (b2, b6, 0x20);
        to[3] = _mm256_permute2x128_si256 (b3, b7, 0x20);
        to[4] = _mm256_permute2x128_si256 (b0, b4, 0x31);
        to[5] = _mm256_permute2x128_si256 (b1, b5, 0x31);
        to[6] = _mm256_permute2x128_si256 (b2, b6, 0x31);
        to[7] = _mm256_permute2x128_si256 (b3, b7, 0x31);
    }

    /** d where the sign bit of mask is clear, limit where it is set. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i select (__m256i d, __m256i limit, __m256i mask)
    {
        return _mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (d), _mm256_castsi256_ps (limit), _mm256_castsi256_ps (mask)));
    }

    /** sat32 (a - b) in 32-bit lanes: a wrapped difference whose sign differs from a's, where b's
        differs too, has overflowed toward a's side. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i subSat32 (__m256i a, __m256i b)
    {
        const __m256i d = _mm256_sub_epi32 (a, b);
        const __m256i overflow = _mm256_and_si256 (_mm256_xor_si256 (a, b), _mm256_xor_si256 (a, d));
        const __m256i limit = _mm256_xor_si256 (_mm256_srai_epi32 (a, 31), _mm256_set1_epi32 (0x7FFFFFFF));
        return select (d, limit, overflow);
    }

    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i addSat32 (__m256i a, __m256i b)
    {
        const __m256i s = _mm256_add_epi32 (a, b);
        const __m256i overflow = _mm256_and_si256 (_mm256_xor_si256 (a, s), _mm256_xor_si256 (b, s));
        const __m256i limit = _mm256_xor_si256 (_mm256_srai_epi32 (a, 31), _mm256_set1_epi32 (0x7FFFFFFF));
        return select (s, limit, overflow);
    }

    /**
        The offset filter of OffsetFilter::step for eight oscillators, one per 32-bit lane. Each
        quantity fits 32 bits: the corner rate[k] stays within +-40,960 (the increment plus its
        vibrato, over 2^16), so rate x (y >> 16) does too. sat32 (wave - 2 hp) is formed as
        sat32 (sat32 (wave - hp) - hp), which is the same: the first difference can only
        saturate toward the side the second moves further to.
    */
    [[gnu::target ("avx2")]] void finishEight (VoiceOscillator* const osc[], const VoiceOscillator::Shaped* const shaped[],
                                               int16_t* const outs[], int count)
    {
        constexpr int n = engine::blockSize;
        const int32_t zeros[n] = {};
        const int32_t* waves[8];
        const int32_t* rates[8];
        alignas (32) int32_t hp[8] = {};
        for (int i = 0; i < 8; ++i)
        {
            waves[i] = i < count ? shaped[i]->wave : zeros;
            rates[i] = i < count ? shaped[i]->rate : zeros;
            if (i < count)
                hp[i] = osc[i]->hpState;
        }

        alignas (32) int32_t results[n][8];
        __m256i h = _mm256_load_si256 (reinterpret_cast<const __m256i*> (hp));

        for (int column = 0; column < n; column += 8)
        {
            __m256i wave[8], rate[8];
            transpose8 (waves, column, wave);
            transpose8 (rates, column, rate);

            for (int k = 0; k < 8; ++k)
            {
                const __m256i y = subSat32 (subSat32 (wave[k], h), h);
                const __m256i top = _mm256_srai_epi32 (y, 16);
                _mm256_store_si256 (reinterpret_cast<__m256i*> (results[column + k]), top);
                h = addSat32 (h, _mm256_mullo_epi32 (rate[k], top));
            }
        }

        _mm256_store_si256 (reinterpret_cast<__m256i*> (hp), h);
        for (int i = 0; i < count; ++i)
        {
            osc[i]->hpState = hp[i];
            for (int k = 0; k < n; ++k)
                outs[i][k] = static_cast<int16_t> (results[k][i]);
        }
    }

    // GCC 12's AVX-512 intrinsics start from an undefined register by design, and it warns there.
  #if ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  #endif

    /** x clamped to the int32 range, in 64-bit lanes. */
    [[gnu::target ("avx512f"), gnu::always_inline]] inline __m512i clamp32x8 (__m512i x)
    {
        return _mm512_min_epi64 (_mm512_max_epi64 (x, _mm512_set1_epi64 (std::numeric_limits<int32_t>::min())),
                                 _mm512_set1_epi64 (std::numeric_limits<int32_t>::max()));
    }

    /** One sample of OffsetFilter::step for eight oscillators, each value sign-extended in its
        64-bit lane as the scalar step holds it, so every sum and clamp is the scalar one; the
        product rate x (y >> 16) fits 32 bits (see finishEight), which _mm512_mul_epi32 reads. */
    [[gnu::target ("avx512f"), gnu::always_inline]] inline __m256i stepWide (__m512i& hp, __m256i wave, __m256i rate)
    {
        const __m512i y = clamp32x8 (_mm512_sub_epi64 (_mm512_cvtepi32_epi64 (wave), _mm512_add_epi64 (hp, hp)));
        const __m512i top = _mm512_srai_epi64 (y, 16);
        hp = clamp32x8 (_mm512_add_epi64 (hp, _mm512_mul_epi32 (_mm512_cvtepi32_epi64 (rate), top)));
        return _mm512_cvtepi64_epi32 (top);
    }

    /** The offset filters of up to sixteen oscillators in one or two 512-bit registers of eight
        64-bit lanes, side by side: in 64 bits the saturations are plain clamps, which keeps each
        sample's chain short. */
    template <bool bothHalves>
    [[gnu::target ("avx512f")]] void finishSixteen (VoiceOscillator* const osc[], const VoiceOscillator::Shaped* const shaped[],
                                                    int16_t* const outs[], int count)
    {
        constexpr int n = engine::blockSize;
        const int32_t zeros[n] = {};
        const int32_t* waves[16];
        const int32_t* rates[16];
        alignas (64) int64_t hp[16] = {};
        for (int i = 0; i < 16; ++i)
        {
            waves[i] = i < count ? shaped[i]->wave : zeros;
            rates[i] = i < count ? shaped[i]->rate : zeros;
            if (i < count)
                hp[i] = osc[i]->hpState;
        }

        alignas (64) int32_t results[n][16];
        __m512i low = _mm512_load_si512 (hp), high = _mm512_load_si512 (hp + 8);

        for (int column = 0; column < n; column += 8)
        {
            __m256i waveLow[8], waveHigh[8], rateLow[8], rateHigh[8];
            transpose8 (waves, column, waveLow);
            transpose8 (rates, column, rateLow);
            if constexpr (bothHalves)
            {
                transpose8 (waves + 8, column, waveHigh);
                transpose8 (rates + 8, column, rateHigh);
            }

            for (int k = 0; k < 8; ++k)
            {
                _mm256_store_si256 (reinterpret_cast<__m256i*> (results[column + k]), stepWide (low, waveLow[k], rateLow[k]));
                if constexpr (bothHalves)
                    _mm256_store_si256 (reinterpret_cast<__m256i*> (results[column + k] + 8), stepWide (high, waveHigh[k], rateHigh[k]));
            }
        }

        _mm512_store_si512 (hp, low);
        _mm512_store_si512 (hp + 8, high);

        // Each oscillator's column, sixteen samples at a time.
        const __m512i rows = _mm512_mullo_epi32 (_mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                 _mm512_set1_epi32 (16));
        for (int i = 0; i < count; ++i)
        {
            osc[i]->hpState = static_cast<int32_t> (hp[i]);
            for (int half = 0; half < 2; ++half)
            {
                const __m512i column = _mm512_i32gather_epi32 (rows, results[16 * half] + i, 4);
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (outs[i] + 16 * half), _mm512_cvtepi32_epi16 (column));
            }
        }
    }

  #if ! defined(__clang__)
    #pragma GCC diagnostic pop
  #endif

    const bool oscillatorLanes = engine::processorLanes().avx2;

    const bool wideOscillatorLanes = engine::processorLanes().avx512f;
}
#endif

void VoiceOscillator::finishLanes (VoiceOscillator* const oscillators[], const Shaped* const shaped[], int16_t* const outs[], int count,
                                   int widestLanes)
{
    int first = 0;
#if ENGINE_OSCILLATOR_LANES
    // Five to eight fill one 512-bit register, nine to sixteen two, whose two short chains cost
    // about what eight lanes of 256 bits do.
    if (wideOscillatorLanes && widestLanes >= 512 && count > 4)
    {
        first = std::min (count, 16);
        if (first > 8)
            finishSixteen<true> (oscillators, shaped, outs, first);
        else
            finishSixteen<false> (oscillators, shaped, outs, first);
    }

    // The lanes' one chain is longer than two interleaved scalar ones: they pay for full groups only.
    if (oscillatorLanes && widestLanes >= 256)
        for (; count - first >= 8; first += 8)
            finishEight (oscillators + first, shaped + first, outs + first, 8);
#endif

    for (; first < count; first += 2)
    {
        OffsetFilter a { oscillators[first]->hpState, outs[first], *shaped[first] };
        if (first + 1 == count)
        {
            for (int k = 0; k < engine::blockSize; ++k)
                a.step (k);
        }
        else
        {
            OffsetFilter b { oscillators[first + 1]->hpState, outs[first + 1], *shaped[first + 1] };
            for (int k = 0; k < engine::blockSize; ++k)
            {
                a.step (k);
                b.step (k);
            }
            oscillators[first + 1]->hpState = static_cast<int32_t> (b.hp);
        }
        oscillators[first]->hpState = static_cast<int32_t> (a.hp);
    }
}
