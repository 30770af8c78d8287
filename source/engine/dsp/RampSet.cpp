#include "engine/dsp/RampSet.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

#include <algorithm>

#if ENGINE_X86_LANES
  #include <immintrin.h>
#endif

namespace
{
    /** The block's bookkeeping: each ramp's accumulator and step, and its level, counter and
        modulation moved on. */
    void advance (RampSet& ramps, const int16_t mods[3], uint32_t acc[3], uint32_t step[3])
    {
        constexpr int64_t top = (int64_t (1) << 30) - 1;

        for (int i = 0; i < 3; ++i)
        {
            const int64_t from = engine::clamp64 (int64_t (ramps.value[i]) + int64_t (ramps.lastMod[i]) * 16384, 0, top);
            const int64_t to = engine::clamp64 (int64_t (ramps.value[i]) + ramps.increment[i] + int64_t (mods[i]) * 16384, 0, top);
            acc[i] = static_cast<uint32_t> (from) * 4u;
            step[i] = static_cast<uint32_t> (static_cast<int32_t> ((to - from) >> 3));

            ramps.value[i] = engine::sat32 (int64_t (ramps.value[i]) + ramps.increment[i]);

            if (ramps.counter[i] > 0)
            {
                if (ramps.counter[i] == 1)
                    ramps.increment[i] = 0;
                --ramps.counter[i];
            }

            ramps.lastMod[i] = mods[i];
        }
    }

    // Sample k of ramp i is the high half of acc[i] + (k + 1) step[i]; the accumulator runs
    // 0..2^32 and wraps by design: unsigned. Formed as a running sum, which vectorises with adds
    // alone, and its high half taken with an arithmetic shift, whose 16-bit value is the same.
    void renderPlain (const uint32_t acc[3], const uint32_t step[3], int16_t* __restrict out)
    {
        for (int i = 0; i < 3; ++i)
        {
            uint32_t a = acc[i];
            const uint32_t s = step[i];
            // A ramp that holds (run out, or never started, and not modulated) fills its block.
            if (s == 0)
            {
                std::fill (out + 32 * i, out + 32 * i + engine::blockSize, static_cast<int16_t> (static_cast<int32_t> (a) >> 16));
                continue;
            }
            for (int k = 0; k < engine::blockSize; ++k)
            {
                a += s;
                out[32 * i + k] = static_cast<int16_t> (static_cast<int32_t> (a) >> 16);
            }
        }
    }

#if ENGINE_X86_LANES
    /** renderPlain with the samples in 32-bit lanes, all in one call. The high halves fit 16
        bits, so the unsigned saturating pack keeps them as they are; it interleaves the 128-bit
        halves of its operands, so each register holds the samples that land in order. */
    [[gnu::target ("avx2")]] void renderLanes (const uint32_t acc[3], const uint32_t step[3], int16_t* out)
    {
        const __m256i firstK = _mm256_setr_epi32 (1, 2, 3, 4, 9, 10, 11, 12);
        const __m256i secondK = _mm256_setr_epi32 (5, 6, 7, 8, 13, 14, 15, 16);
        for (int i = 0; i < 3; ++i)
        {
            const __m256i a = _mm256_set1_epi32 (static_cast<int32_t> (acc[i]));
            const __m256i s = _mm256_set1_epi32 (static_cast<int32_t> (step[i]));
            const __m256i sixteenSteps = _mm256_slli_epi32 (s, 4);
            __m256i first = _mm256_add_epi32 (a, _mm256_mullo_epi32 (firstK, s));
            __m256i second = _mm256_add_epi32 (a, _mm256_mullo_epi32 (secondK, s));
            for (int half = 0; half < 2; ++half)
            {
                const __m256i words = _mm256_packus_epi32 (_mm256_srli_epi32 (first, 16), _mm256_srli_epi32 (second, 16));
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + 32 * i + 16 * half), words);
                first = _mm256_add_epi32 (first, sixteenSteps);
                second = _mm256_add_epi32 (second, sixteenSteps);
            }
        }
    }
#endif
}

void RampSet::start (RampSet& ramps)
{
    for (int i = 0; i < 3; ++i)
    {
        ramps.value[i] = ramps.startLevel[i] * 16384;
        const int32_t time = ramps.time[i] != 0 ? ramps.time[i] : 1;
        ramps.increment[i] = ((ramps.endLevel[i] - ramps.startLevel[i]) * 16384) / time;
        ramps.counter[i] = ramps.time[i];
    }
}

void RampSet::render (RampSet& ramps, int16_t mod1, int16_t mod2, int16_t mod3, int widestLanes)
{
    const int16_t mods[3] = { mod1, mod2, mod3 };
    uint32_t acc[3], step[3];
    advance (ramps, mods, acc, step);
#if ENGINE_X86_LANES
    if (widestLanes >= 256 && engine::avx2Lanes())
    {
        renderLanes (acc, step, ramps.out);
        return;
    }
#endif
    renderPlain (acc, step, ramps.out);
}
