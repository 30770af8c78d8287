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
        const VoiceOscillator::Shaped* shaped;

        void step (int k)
        {
            const int32_t y = sat32 (int64_t (shaped->wave[k]) - 2 * hp);
            out[k] = static_cast<int16_t> (y >> 16);
            hp = sat32 (hp + int64_t (shaped->rate[k]) * (y >> 16));
        }
    };

    /** Offset filters sample by sample, their chains interleaved. */
    template <int n>
    void finishScalar (VoiceOscillator* const osc[], const VoiceOscillator::Shaped* const shaped[], int16_t* const outs[])
    {
        OffsetFilter f[n];
        for (int i = 0; i < n; ++i)
            f[i] = { osc[i]->hpState, outs[i], shaped[i] };
        for (int k = 0; k < engine::blockSize; ++k)
            for (int i = 0; i < n; ++i)
                f[i].step (k);
        for (int i = 0; i < n; ++i)
            osc[i]->hpState = static_cast<int32_t> (f[i].hp);
    }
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
    VoiceOscillator* const oscillators[] = { &osc };
    const Shaped* const stages[] = { &shaped };
    int16_t* const outs[] = { osc.out };
    finishScalar<1> (oscillators, stages, outs);
}

void VoiceOscillator::finishPair (VoiceOscillator& first, const Shaped& firstShaped, VoiceOscillator& second, const Shaped& secondShaped)
{
    VoiceOscillator* const oscillators[] = { &first, &second };
    const Shaped* const stages[] = { &firstShaped, &secondShaped };
    int16_t* const outs[] = { first.out, second.out };
    finishScalar<2> (oscillators, stages, outs);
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

    /** Each lane's wave and corner rows and its state; lanes past count repeat the last
        oscillator (their results are not written). */
    template <int lanes, typename State>
    [[gnu::always_inline]] inline void fillLanes (VoiceOscillator* const osc[], const VoiceOscillator::Shaped* const shaped[], int count,
                                                  const int32_t* (&waves)[lanes], const int32_t* (&rates)[lanes], State (&hp)[lanes])
    {
        #pragma GCC unroll 32
        for (int i = 0; i < lanes; ++i)
        {
            const int j = std::min (i, count - 1);
            waves[i] = shaped[j]->wave;
            rates[i] = shaped[j]->rate;
            hp[i] = osc[j]->hpState;
        }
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
        The offset filter of OffsetFilter::step for up to 8 x groups oscillators, one per 32-bit
        lane, the groups' chains interleaved; lanes past count repeat the last oscillator and are
        not written. Each quantity fits 32 bits: the corner rate[k] stays within +-40,960 (the
        increment plus its vibrato, over 2^16), so rate x (y >> 16) does too. sat32 (wave - 2 hp)
        is formed as sat32 (sat32 (wave - hp) - hp), which is the same: the first difference can
        only saturate toward the side the second moves further to.

        Each eight-sample column's waves and corners are transposed for all groups first (with
        sixteen registers, little more than the chains stays in them), and the outputs are
        transposed back and packed to 16 bits sixteen samples at a time.
    */
    template <int groups>
    [[gnu::target ("avx2")]] void finishEights (VoiceOscillator* const osc[], const VoiceOscillator::Shaped* const shaped[],
                                                int16_t* const outs[], int count)
    {
        constexpr int n = engine::blockSize, lanes = 8 * groups;
        const int32_t* waves[lanes];
        const int32_t* rates[lanes];
        alignas (32) int32_t hp[lanes];
        fillLanes (osc, shaped, count, waves, rates, hp);

        __m256i h[groups];
        for (int g = 0; g < groups; ++g)
            h[g] = _mm256_load_si256 (reinterpret_cast<const __m256i*> (hp + 8 * g));

        __m256i results[groups][n];

        for (int column = 0; column < n; column += 8)
        {
            __m256i wave[groups][8], rate[groups][8];
            for (int g = 0; g < groups; ++g)
            {
                transpose8 (waves + 8 * g, column, wave[g]);
                transpose8 (rates + 8 * g, column, rate[g]);
            }

            for (int k = 0; k < 8; ++k)
                for (int g = 0; g < groups; ++g)
                {
                    const __m256i y = subSat32 (subSat32 (wave[g][k], h[g]), h[g]);
                    const __m256i top = _mm256_srai_epi32 (y, 16);
                    results[g][column + k] = top;
                    h[g] = addSat32 (h[g], _mm256_mullo_epi32 (rate[g][k], top));
                }
        }

        for (int g = 0; g < groups; ++g)
        {
            _mm256_store_si256 (reinterpret_cast<__m256i*> (hp + 8 * g), h[g]);

            // Sixteen samples of each oscillator: two columns transposed, then packed (each top
            // fits 16 bits; the pack interleaves 128-bit halves, which the permute undoes).
            for (int column = 0; column < n; column += 16)
            {
                const int32_t* rows[16];
                for (int r = 0; r < 16; ++r)
                    rows[r] = reinterpret_cast<const int32_t*> (&results[g][column + r]);
                __m256i first[8], second[8];
                transpose8 (rows, 0, first);
                transpose8 (rows + 8, 0, second);
                for (int i = 0; i < 8 && 8 * g + i < count; ++i)
                {
                    const __m256i words = _mm256_permute4x64_epi64 (_mm256_packs_epi32 (first[i], second[i]), 0xD8);
                    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (outs[8 * g + i] + column), words);
                }
            }

            for (int i = 0; i < 8 && 8 * g + i < count; ++i)
                osc[8 * g + i]->hpState = hp[8 * g + i];
        }
    }

    // GCC 12's AVX-512 intrinsics start from an undefined register by design, and it warns there.
  #if ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  #endif

    /** Eight samples of eight oscillators' rows (rows[0..7] + column) as four registers of 64-bit
        lanes, pairs[j] lane i holding oscillator i's samples column + 2j and + 2j + 1. A 256-bit
        load broadcast and blended puts rows i and i + 4 in one register; 4 x 4 transposes inside
        each 256-bit half do the rest. */
    [[gnu::target ("avx512f"), gnu::always_inline]] inline void loadEight (const int32_t* const rows[8], int column, __m512i pairs[4])
    {
        __m512i z[4];
        for (int i = 0; i < 4; ++i)
        {
            const __m256i low = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (rows[i] + column));
            const __m256i high = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (rows[i + 4] + column));
            z[i] = _mm512_mask_broadcast_i64x4 (_mm512_broadcast_i64x4 (low), 0xF0, high);
        }
        const __m512i u0 = _mm512_unpacklo_epi64 (z[0], z[1]), u1 = _mm512_unpackhi_epi64 (z[0], z[1]);
        const __m512i u2 = _mm512_unpacklo_epi64 (z[2], z[3]), u3 = _mm512_unpackhi_epi64 (z[2], z[3]);
        // 0x4E swaps the 128-bit lanes of each 256-bit half.
        pairs[0] = _mm512_mask_permutex_epi64 (u0, 0xCC, u2, 0x4E);
        pairs[1] = _mm512_mask_permutex_epi64 (u1, 0xCC, u3, 0x4E);
        pairs[2] = _mm512_mask_permutex_epi64 (u2, 0x33, u0, 0x4E);
        pairs[3] = _mm512_mask_permutex_epi64 (u3, 0x33, u1, 0x4E);
    }

    /** Rows r[0..7] of eight 64-bit lanes transposed in place: r[i] lane j becomes r[j] lane i. */
    [[gnu::target ("avx512f"), gnu::always_inline]] inline void transposeEightByEight (__m512i r[8])
    {
        __m512i a[8], b[8];
        for (int i = 0; i < 4; ++i)
        {
            a[2 * i] = _mm512_unpacklo_epi64 (r[2 * i], r[2 * i + 1]);
            a[2 * i + 1] = _mm512_unpackhi_epi64 (r[2 * i], r[2 * i + 1]);
        }
        // a[0], a[2], a[4], a[6] hold rows 0, 2, 4, 6 as a 4 x 4 of 128-bit lanes; a[1] ... a[7] the odd rows.
        for (int odd = 0; odd < 2; ++odd)
        {
            const __m512i* x = a + odd;
            b[odd] = _mm512_shuffle_i64x2 (x[0], x[2], 0x44);
            b[odd + 2] = _mm512_shuffle_i64x2 (x[0], x[2], 0xEE);
            b[odd + 4] = _mm512_shuffle_i64x2 (x[4], x[6], 0x44);
            b[odd + 6] = _mm512_shuffle_i64x2 (x[4], x[6], 0xEE);
            r[odd] = _mm512_shuffle_i64x2 (b[odd], b[odd + 4], 0x88);
            r[odd + 2] = _mm512_shuffle_i64x2 (b[odd], b[odd + 4], 0xDD);
            r[odd + 4] = _mm512_shuffle_i64x2 (b[odd + 2], b[odd + 6], 0x88);
            r[odd + 6] = _mm512_shuffle_i64x2 (b[odd + 2], b[odd + 6], 0xDD);
        }
    }

    /** One eight-sample chunk of a lane group's inputs: sample pairs, the corners doubled. */
    template <int groups>
    struct Chunk
    {
        __m512i wave[groups][4], rate[groups][4];
    };

    template <int groups>
    [[gnu::target ("avx512f"), gnu::always_inline]] inline void prepareChunk (const int32_t* const waves[], const int32_t* const rates[],
                                                                              int column, Chunk<groups>& chunk)
    {
        for (int g = 0; g < groups; ++g)
        {
            __m512i r[4];
            loadEight (waves + 8 * g, column, chunk.wave[g]);
            loadEight (rates + 8 * g, column, r);
            for (int j = 0; j < 4; ++j)
                chunk.rate[g][j] = _mm512_add_epi32 (r[j], r[j]);
        }
    }

    /**
        The offset filters of up to 8 x groups oscillators in as many 512-bit registers of eight
        64-bit lanes, their chains interleaved; lanes past count repeat the last oscillator and
        are not written. In 64 bits the saturation of y is a plain clamp. The state is held
        doubled (2 hp), which takes the doubling off the chain: the corner is doubled instead,
        in 32 bits (it stays within +-40,960, see finishEights), and the product 2 rate x (y >> 16)
        is exact in _mm512_mul_epi32.

        The state's own clamp is left out: it never acts in a played block, and each lane's
        states are checked instead, its oscillator run again sample by sample where one left
        the range. That shortens the chain from one sample's product to the next; in one or two
        registers, whose chains set the pace, wave - 2 hp is also formed a sample early and the
        product subtracted from it (one operation more, which costs more in three or four).

        The waves and corners are transposed a chunk of eight samples ahead into a scratch
        block, which leaves the registers to the chains.
    */
    template <int groups>
    [[gnu::target ("avx512f")]] void finishWide (VoiceOscillator* const osc[], const VoiceOscillator::Shaped* const shaped[],
                                                 int16_t* const outs[], int count)
    {
        constexpr int n = engine::blockSize, lanes = 8 * groups, chunks = n / 8;
        const int32_t* waves[lanes];
        const int32_t* rates[lanes];
        alignas (64) int64_t hp[lanes];
        fillLanes (osc, shaped, count, waves, rates, hp);
        for (auto& h : hp)
            h *= 2;

        Chunk<groups> in[2];      // this chunk and the next
        __m512i packed[groups][8];

        const __m512i low32 = _mm512_set1_epi64 (std::numeric_limits<int32_t>::min());
        const __m512i high32 = _mm512_set1_epi64 (std::numeric_limits<int32_t>::max());
        // 2 hp + 2^32 stays below 2^33 inside the state's range (2 hp even, from -2^32 to 2^32 - 2).
        const __m512i stateBias = _mm512_set1_epi64 (int64_t (1) << 32);

        // Per group: the state two samples back, the last sample's product, and the or of the
        // biased states so far.
        __m512i before[groups], product[groups], outside[groups];
        for (int g = 0; g < groups; ++g)
        {
            before[g] = _mm512_load_si512 (hp + 8 * g);
            product[g] = outside[g] = _mm512_setzero_si512();
        }

        prepareChunk (waves, rates, 0, in[0]);
        for (int c = 0; c < chunks; ++c)
        {
            if (c + 1 < chunks)
                prepareChunk (waves, rates, 8 * (c + 1), in[(c + 1) % 2]);

            #pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
            {
                __m512i top[groups][2], y[groups][2], state[groups][2];
                for (int odd = 0; odd < 2; ++odd)
                    for (int g = 0; g < groups; ++g)
                    {
                        const __m512i pair = in[c % 2].wave[g][j], ratePair = in[c % 2].rate[g][j];
                        // The sample in the high half of each lane, sign-extended by the shift.
                        const __m512i wave = _mm512_srai_epi64 (odd ? pair : _mm512_shuffle_epi32 (pair, _MM_PERM_CCAA), 32);
                        const __m512i rate = odd ? _mm512_shuffle_epi32 (ratePair, _MM_PERM_DDBB) : ratePair;

                        __m512i d;
                        if constexpr (groups <= 2)
                        {
                            d = _mm512_sub_epi64 (_mm512_sub_epi64 (wave, before[g]), product[g]);
                            before[g] = _mm512_add_epi64 (before[g], product[g]);
                        }
                        else
                        {
                            before[g] = _mm512_add_epi64 (before[g], product[g]);
                            d = _mm512_sub_epi64 (wave, before[g]);
                        }
                        state[g][odd] = before[g];
                        y[g][odd] = _mm512_min_epi64 (_mm512_max_epi64 (d, low32), high32);
                        top[g][odd] = _mm512_srai_epi64 (y[g][odd], 16);
                        product[g] = _mm512_mul_epi32 (rate, top[g][odd]);
                    }

                for (int g = 0; g < groups; ++g)
                {
                    // 0xFE: the or of all three.
                    outside[g] = _mm512_ternarylogic_epi64 (outside[g], _mm512_add_epi64 (state[g][0], stateBias),
                                                            _mm512_add_epi64 (state[g][1], stateBias), 0xFE);

                    // Words of samples 4m .. 4m + 3 in one register, from pairs j = 2m and 2m + 1:
                    // y >> 16 fills bits 0-15 (and 32-47), y inside the int32 range has it in
                    // bits 16-31. 0xCA takes the second operand's bits where the first's are set.
                    const __m512i lowWords = _mm512_set1_epi64 (0x0000FFFF0000FFFF);
                    const __m512i words = _mm512_ternarylogic_epi64 (lowWords, top[g][0], y[g][1], 0xCA);
                    __m512i& to = packed[g][2 * c + j / 2];
                    to = j % 2 == 0 ? words : _mm512_mask_blend_epi32 (0xAAAA, to, _mm512_slli_epi64 (words, 32));
                }
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            const __m512i last = _mm512_add_epi64 (before[g], product[g]);
            const __m512i high = _mm512_srli_epi64 (_mm512_or_si512 (outside[g], _mm512_add_epi64 (last, stateBias)), 33);
            const unsigned rerun = _mm512_test_epi64_mask (high, high);
            _mm512_store_si512 (hp + 8 * g, last);
            transposeEightByEight (packed[g]);

            for (int i = 0; i < 8 && 8 * g + i < count; ++i)
            {
                auto& o = *osc[8 * g + i];
                if ((rerun >> i) & 1)
                {
                    finishScalar<1> (osc + 8 * g + i, shaped + 8 * g + i, outs + 8 * g + i);
                }
                else
                {
                    _mm512_storeu_si512 (outs[8 * g + i], packed[g][i]);
                    o.hpState = static_cast<int32_t> (hp[8 * g + i] >> 1);
                }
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
    // Up to four 512-bit registers, whose chains interleave at little more than one's cost (one
    // or two oscillators past full registers as scalar chains in the same loop are quicker in
    // the kernel alone, but slower in the whole render); up to three oscillators are quicker as
    // interleaved scalar chains.
    if (wideOscillatorLanes && widestLanes >= 512 && count > 3)
        for (; first < count; first += 32)
        {
            const int part = std::min (count - first, 32);
            switch ((part + 7) / 8)
            {
                case 1:  finishWide<1> (oscillators + first, shaped + first, outs + first, part); break;
                case 2:  finishWide<2> (oscillators + first, shaped + first, outs + first, part); break;
                case 3:  finishWide<3> (oscillators + first, shaped + first, outs + first, part); break;
                default: finishWide<4> (oscillators + first, shaped + first, outs + first, part); break;
            }
        }

    // Up to four groups of eight 256-bit lanes, whose chains interleave. Their chain is long:
    // up to eight oscillators, four interleaved scalar ones at a time are as quick.
    if (oscillatorLanes && widestLanes >= 256 && count - first > 8)
        for (; first < count; first += 32)
        {
            const int part = std::min (count - first, 32);
            switch ((part + 7) / 8)
            {
                case 1:  finishEights<1> (oscillators + first, shaped + first, outs + first, part); break;
                case 2:  finishEights<2> (oscillators + first, shaped + first, outs + first, part); break;
                case 3:  finishEights<3> (oscillators + first, shaped + first, outs + first, part); break;
                default: finishEights<4> (oscillators + first, shaped + first, outs + first, part); break;
            }
        }
#endif

    for (; count - first >= 4; first += 4)
        finishScalar<4> (oscillators + first, shaped + first, outs + first);
    switch (count - first)
    {
        case 3:  finishScalar<3> (oscillators + first, shaped + first, outs + first); break;
        case 2:  finishScalar<2> (oscillators + first, shaped + first, outs + first); break;
        case 1:  finishScalar<1> (oscillators + first, shaped + first, outs + first); break;
        default: break;
    }
}
