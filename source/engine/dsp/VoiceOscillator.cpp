#include "engine/dsp/VoiceOscillator.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

#include <algorithm>

#if ENGINE_X86_LANES
  #include <immintrin.h>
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

    /** wide: the form for 256-bit lanes, whose rate loop is built in 32 bits; the plain form
        keeps it in 64 bits, where a scalar running sum costs less than the products the split
        form takes in 128-bit lanes. Both give the same integers. */
    template <bool algorithmB, bool wide>
    [[gnu::always_inline]] inline void shape (VoiceOscillator& osc, int32_t vibrato, VoiceOscillator::Shaped& shaped)
    {
        // The glide is formed in 64 bits: a saturated target near 2^31 plus vibrato would wrap.
        const int64_t b = osc.increment;
        const int64_t vib = engine::wrap16 (vibrato);
        const int64_t e = ((((b >> 16) * vib) >> 1) + osc.target - b) >> 5;
        const int16_t* r1s = osc.ramps;
        const int16_t* r2s = osc.ramps + 32;
        const int16_t* r3s = osc.ramps + 64;

        if constexpr (wide)
        {
            // rate = (b + (k + 1) e) >> 16 in 32 bits, so that the loop vectorises: with b and e
            // split into x 2^16 and low parts, (b_hi + (k + 1) e_hi) + ((b_lo + (k + 1) e_lo) >> 16),
            // whose low sum stays below 2^22 (the rest wraps as the 64-bit value's truncation does).
            const auto bHigh = static_cast<uint32_t> (b >> 16), eHigh = static_cast<uint32_t> (e >> 16);
            const auto bLow = static_cast<int32_t> (b & 65535), eLow = static_cast<int32_t> (e & 65535);
            for (int k = 0; k < engine::blockSize; ++k)
                shaped.rate[k] = static_cast<int32_t> (bHigh + uint32_t (k + 1) * eHigh + uint32_t ((bLow + (k + 1) * eLow) >> 16));
        }
        else
        {
            for (int k = 0; k < engine::blockSize; ++k)
                shaped.rate[k] = static_cast<int32_t> ((b + (k + 1) * e) >> 16);
        }

        // The phase, the wave and its products wrap by design: all of it modulo 2^32, so each
        // sample stands alone and the loop vectorises.
        const uint32_t phase0 = osc.phase;
        const auto ub = static_cast<uint32_t> (b), ue = static_cast<uint32_t> (e);

        const auto sample = [&] (int k, uint32_t phase)
        {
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
        };

        for (int k = 0; k < engine::blockSize; ++k)
            sample (k, phase0 + uint32_t (k + 1) * ub + glideSums.v[k] * ue);

        osc.phase = phase0 + uint32_t (engine::blockSize) * ub + glideSums.v[engine::blockSize - 1] * ue;
        osc.increment = sat32 (b + 32 * e);
    }

#if ENGINE_X86_LANES
    template <bool algorithmB>
    [[gnu::target ("avx2")]] void shapeWide (VoiceOscillator& osc, int32_t vibrato, VoiceOscillator::Shaped& shaped)
    {
        shape<algorithmB, true> (osc, vibrato, shaped);
    }
#endif

    template <bool algorithmB>
    void shapeEither (VoiceOscillator& osc, int32_t vibrato, VoiceOscillator::Shaped& shaped)
    {
#if ENGINE_X86_LANES
        if (engine::avx2Lanes())
            return shapeWide<algorithmB> (osc, vibrato, shaped);
#endif
        shape<algorithmB, false> (osc, vibrato, shaped);
    }

    /** y = sat32 (wave - 2 hp), out = y >> 16, hp = sat32 (hp + rate (y >> 16)), the saturations
        tested by the overflows of 32-bit sums and done out of line (they come only near full
        scale). The product fits 32 bits: rate stays within +-40,960 (the increment plus its
        vibrato, over 2^16). */
    struct OffsetFilter
    {
        int32_t hp;
        int16_t* out;
        const VoiceOscillator::Shaped* shaped;

        void step (int k)
        {
            const int32_t wave = shaped->wave[k];
            int32_t y, next;
            if (__builtin_sub_overflow (wave, hp, &y) || __builtin_sub_overflow (y, hp, &y)) [[unlikely]]
                y = engine::sat32OutOfLine (int64_t (wave) - 2 * int64_t (hp));
            const int32_t top = y >> 16;
            out[k] = static_cast<int16_t> (top);
            if (__builtin_add_overflow (hp, shaped->rate[k] * top, &next)) [[unlikely]]
                next = engine::sat32OutOfLine (int64_t (hp) + shaped->rate[k] * top);
            hp = next;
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
            osc[i]->hpState = f[i].hp;
    }
}

void VoiceOscillator::shapeA (VoiceOscillator& osc, int32_t vibrato, Shaped& shaped)     { shapeEither<false> (osc, vibrato, shaped); }
void VoiceOscillator::shapeB (VoiceOscillator& osc, int32_t vibrato, Shaped& shaped)     { shapeEither<true> (osc, vibrato, shaped); }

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

#if ENGINE_X86_LANES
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

    /** sat32 (a + b) in 32-bit lanes: a wrapped sum whose sign differs from both operands' has
        overflowed, toward the operands' side. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i addSat32 (__m256i a, __m256i b)
    {
        const __m256i s = _mm256_add_epi32 (a, b);
        const __m256i overflow = _mm256_and_si256 (_mm256_xor_si256 (a, s), _mm256_xor_si256 (b, s));
        const __m256i limit = _mm256_xor_si256 (_mm256_srai_epi32 (a, 31), _mm256_set1_epi32 (0x7FFFFFFF));
        return select (s, limit, overflow);
    }

    /** How a column of finishEights forms its steps: y >> 16 from the halves of wave and hp and
        the state's sums saturating (anywhere), or with plain sums (while no state can leave 32
        bits), or y >> 16 as ((wave >> 1) - hp) >> 15 (while no state leaves +-2^30, so that the
        difference fits 32 bits). */
    enum class ColumnForm { saturating, plainSums, narrow };

    /** Eight steps of the offset filters of finishEights, from column on. */
    template <int groups, ColumnForm form>
    [[gnu::target ("avx2"), gnu::always_inline]] inline void offsetSteps (__m256i (&h)[groups], const __m256i (&wave)[groups][8], const __m256i (&rate)[groups][8],
                                                                          __m256i (&results)[groups][engine::blockSize], int column)
    {
        for (int k = 0; k < 8; ++k)
            for (int g = 0; g < groups; ++g)
            {
                __m256i sum;
                if constexpr (form == ColumnForm::narrow)
                {
                    // (wave - 2 hp) >> 16 is ((wave >> 1) - hp) >> 15: wave's last bit cannot
                    // carry past a multiple of 2^15 of the halved difference.
                    sum = _mm256_srai_epi32 (_mm256_sub_epi32 (_mm256_srai_epi32 (wave[g][k], 1), h[g]), 15);
                }
                else
                {
                    // y >> 16 from the halves of wave and hp (see finishEights).
                    const __m256i low16 = _mm256_set1_epi32 (65535);
                    const __m256i hpHigh = _mm256_srai_epi32 (h[g], 16), hpLow = _mm256_and_si256 (h[g], low16);
                    const __m256i carry = _mm256_srai_epi32 (_mm256_sub_epi32 (_mm256_and_si256 (wave[g][k], low16), _mm256_add_epi32 (hpLow, hpLow)), 16);
                    sum = _mm256_add_epi32 (_mm256_sub_epi32 (_mm256_srai_epi32 (wave[g][k], 16), _mm256_add_epi32 (hpHigh, hpHigh)), carry);
                }
                const __m256i top = _mm256_min_epi32 (_mm256_max_epi32 (sum, _mm256_set1_epi32 (-32768)), _mm256_set1_epi32 (32767));
                results[g][column + k] = top;
                const __m256i product = _mm256_mullo_epi32 (rate[g][k], top);
                if constexpr (form == ColumnForm::saturating)
                    h[g] = addSat32 (h[g], product);
                else
                    h[g] = _mm256_add_epi32 (h[g], product);
            }
    }

    /**
        The offset filter of OffsetFilter::step for up to 8 x groups oscillators, one per 32-bit
        lane, the groups' chains interleaved; lanes past count repeat the last oscillator and are
        not written. Each quantity fits 32 bits: the corner rate[k] stays within +-40,960 (the
        increment plus its vibrato, over 2^16), so rate x (y >> 16) does too. Only y >> 16 of
        y = sat32 (wave - 2 hp) is used, which is wave - 2 hp over 2^16, rounded down and clamped
        to 16 bits: with wave and hp split into x 2^16 and low 16-bit parts, that is
        wave_hi - 2 hp_hi + ((wave_lo - 2 hp_lo) >> 16), a sum whose terms and total fit 32 bits.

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

            // How far the states can go in the column's eight steps, in every lane: each step
            // moves one by |rate x top| <= 2^15 m at most, m the column's largest |rate|, so the
            // eight keep it within 2^n - 1 while (|hp| >> 18) + m < 2^(n - 18) (as unsigned:
            // |INT32_MIN| is 2^31). Within 2^31 - 1 plain sums stand for the saturating ones,
            // which are reached only near full scale; within 2^30 - 1 the narrow form holds too.
            const __m256i insideLimit = _mm256_set1_epi32 ((1 << 13) - 1), narrowLimit = _mm256_set1_epi32 ((1 << 12) - 1);
            __m256i inside = _mm256_set1_epi32 (-1), narrow = inside;
            for (int g = 0; g < groups; ++g)
            {
                __m256i m = _mm256_abs_epi32 (rate[g][0]);
                for (int k = 1; k < 8; ++k)
                    m = _mm256_max_epu32 (m, _mm256_abs_epi32 (rate[g][k]));
                const __m256i reach = _mm256_add_epi32 (_mm256_srli_epi32 (_mm256_abs_epi32 (h[g]), 18), m);
                inside = _mm256_and_si256 (inside, _mm256_cmpeq_epi32 (_mm256_max_epu32 (reach, insideLimit), insideLimit));
                narrow = _mm256_and_si256 (narrow, _mm256_cmpeq_epi32 (_mm256_max_epu32 (reach, narrowLimit), narrowLimit));
            }

            if (_mm256_movemask_epi8 (narrow) == -1)
                offsetSteps<groups, ColumnForm::narrow> (h, wave, rate, results, column);
            else if (_mm256_movemask_epi8 (inside) == -1)
                offsetSteps<groups, ColumnForm::plainSums> (h, wave, rate, results, column);
            else
                offsetSteps<groups, ColumnForm::saturating> (h, wave, rate, results, column);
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

}
#endif

void VoiceOscillator::finishLanes (VoiceOscillator* const oscillators[], const Shaped* const shaped[], int16_t* const outs[], int count,
                                   int widestLanes)
{
    int first = 0;
#if ENGINE_X86_LANES
    // Up to four groups of eight 256-bit lanes, whose chains interleave. Their chain is long:
    // up to eight oscillators, four interleaved scalar ones at a time are as quick.
    if (widestLanes >= 256 && count > 8 && engine::avx2Lanes())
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
