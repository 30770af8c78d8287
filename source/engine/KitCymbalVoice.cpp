#include "engine/KitCymbalVoice.h"

#include "engine/CymbalTable.h"
#include "engine/EngineFixedPoint.h"
#include "engine/KitFunctions.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  #include <immintrin.h>
  #define ENGINE_CYMBAL_LANES 1
#endif

namespace
{
    namespace Byte
    {
        enum
        {
            cymbalMode = 0, ampVelocity = 1, pitch = 2, color = 3, filterCutoff = 4, filterVelocity = 5,
            filterDecay = 6, decayRelease = 7, decayHold = 8, flamCount = 9, flamRate = 10
        };
    }

    int lowByte (int16_t x)      { return static_cast<uint8_t> (x); }

    int tableAt (int32_t i)
    {
        // Reads stay within a table length of it; the division is only for the rare far read.
        if (static_cast<uint32_t> (i) >= uint32_t (cymbalTableSize))
        {
            i %= cymbalTableSize;
            if (i < 0)
                i += cymbalTableSize;
        }
        return cymbalTable[i];
    }

    constexpr int32_t cutoffFloor = 56 * 65536;
}

void KitCymbalVoice::reset (KitCymbalVoice& v)
{
    v.amplitude = 0;
    v.flamsLeft = 0;
    v.lowpass = v.highA = v.highB = 0;
}

void KitCymbalVoice::applyPatch (KitCymbalVoice& v, const uint8_t* p)
{
    v.patch = p;
    v.rate = (p[Byte::pitch] + 112) << 8;
    v.startPosition = p[Byte::color] * 0x30000;
    v.flamInterval = static_cast<uint8_t> (std::max (1, 100 - p[Byte::flamRate]));
}

void KitCymbalVoice::start (KitCymbalVoice& v, int velocity)
{
    const uint8_t* p = v.patch;
    const int vel = velocity & 127;

    v.position = v.startPosition;
    v.restartTimer = 7;
    v.amplitude = ((vel - 127) * p[Byte::ampVelocity] + 32640) << 16;
    v.lowpass = v.highA = v.highB = 0;
    v.decay = static_cast<int16_t> (kitDecayCoefficient (p[Byte::decayHold]));

    const int64_t cut = p[Byte::filterCutoff];
    v.cutoff = engine::sat32 ((((int64_t (vel - 128) * p[Byte::filterVelocity] * cut * 2) >> 8) * 30720) + (cut * 120 + 1632) * 65536);
    const int64_t fall = 255 - p[Byte::filterDecay];
    v.cutoffStep = engine::sat32 ((int64_t (v.cutoff >> 16) * ((fall >> 2) + 1) * fall) >> 12);
    v.flamAmplitude = static_cast<int16_t> (v.amplitude >> 16);
    v.flamsLeft = p[Byte::flamCount];
    v.flamTimer = static_cast<uint8_t> ((lowByte (v.noise[0]) & 1) + v.flamInterval);
}

void KitCymbalVoice::release (KitCymbalVoice& v)
{
    if (v.patch != nullptr)
        v.decay = static_cast<int16_t> (kitDecayCoefficient (v.patch[Byte::decayRelease]));
}

namespace
{
    /** count cymbals' blocks, sample by sample side by side: each one's filters are a chain of
        dependent steps, and independent chains interleaved overlap in the processor. */
    template <int count>
    void renderLanes (KitCymbalVoice* const voices[], int16_t* const outs[])
    {
        int64_t C[count], lowpass[count], h[count], l[count];
        int32_t position[count], step[count], rate[count], A[count], dec[count];

        for (int i = 0; i < count; ++i)
        {
            C[i] = voices[i]->cutoff;
            lowpass[i] = voices[i]->lowpass;
            position[i] = voices[i]->position;
            step[i] = voices[i]->cutoffStep;
            rate[i] = voices[i]->rate;
        }

        for (int k = 0; k < engine::blockSize; ++k)
            for (int i = 0; i < count; ++i)
            {
                const int32_t at = position[i] >> 16;
                const int64_t a = tableAt (at), b = tableAt (at + 1);
                const int64_t x = ((b - a) * (position[i] & 65535) + a * 65536) * 128;
                position[i] = engine::wrap32 (int64_t (position[i]) + rate[i]);
                const int64_t c = C[i] >> 16;
                C[i] = engine::sat32 (C[i] - step[i]);
                lowpass[i] = engine::sat32 (lowpass[i] + ((x - lowpass[i]) >> 16) * c);
                outs[i][k] = engine::sat16 (lowpass[i] >> 15);
            }

        for (int i = 0; i < count; ++i)
        {
            KitCymbalVoice& v = *voices[i];
            v.lowpass = static_cast<int32_t> (lowpass[i]);
            v.position = position[i];
            if (v.cutoffStep - (v.cutoffStep >> 10) - 1 > 0)
                v.cutoffStep = v.cutoffStep - (v.cutoffStep >> 10) - 1;

            dec[i] = (v.decay * (v.amplitude >> 16)) >> 7;
            h[i] = v.highA;
            l[i] = v.highB;
            A[i] = v.amplitude;
        }

        for (int k = 0; k < engine::blockSize; ++k)
            for (int i = 0; i < count; ++i)
            {
                A[i] -= dec[i];
                const int64_t m = engine::sat32 (int64_t (outs[i][k]) * 65536 - h[i]);
                h[i] = engine::sat32 (h[i] + (m >> 4));
                const int64_t u = engine::sat32 (m - l[i]);
                l[i] = engine::sat32 (l[i] + (u >> 4));
                outs[i][k] = engine::sat16 (((u >> 16) * (A[i] >> 16)) >> 15);
            }

        for (int i = 0; i < count; ++i)
        {
            KitCymbalVoice& v = *voices[i];
            v.highA = static_cast<int32_t> (h[i]);
            v.highB = static_cast<int32_t> (l[i]);
            v.amplitude = A[i] < 65535 ? 0 : A[i];
            KitCymbalVoice::finishBlock (v, C[i]);
        }
    }
}

void KitCymbalVoice::finishBlock (KitCymbalVoice& v, int64_t cutoff)
{
    const int16_t* w = v.noise;
    if (cutoff < cutoffFloor)
    {
        cutoff = cutoffFloor;
        v.cutoffStep = 0;
    }
    v.cutoff = static_cast<int32_t> (cutoff);

    if (--v.restartTimer == 0)
    {
        v.position = w[1] * 64 + v.startPosition;
        v.restartTimer = static_cast<uint8_t> (((lowByte (w[2]) * (131072 - v.rate)) >> 22) + 7);
    }

    if (v.flamsLeft > 0 && --v.flamTimer == 0)
    {
        v.amplitude = int32_t (v.flamAmplitude) << 16;
        v.flamTimer = static_cast<uint8_t> ((lowByte (w[0]) & 7) + v.flamInterval);
        --v.flamsLeft;
    }
}

#if ENGINE_CYMBAL_LANES
namespace
{
    // GCC 12's AVX-512 intrinsics start from an undefined register by design, and it warns there.
  #if ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  #endif

    [[gnu::target ("avx512f,avx512vl"), gnu::always_inline]] inline __m256i sat32 (__m256i v)
    {
        return _mm256_min_epi64 (_mm256_max_epi64 (v, _mm256_set1_epi64x (INT32_MIN)), _mm256_set1_epi64x (INT32_MAX));
    }

    [[gnu::target ("avx512f,avx512vl"), gnu::always_inline]] inline __m256i sat16 (__m256i v)
    {
        return _mm256_min_epi64 (_mm256_max_epi64 (v, _mm256_set1_epi64x (-32768)), _mm256_set1_epi64x (32767));
    }

    /** Transposes the 4 x 4 block of 32-bit words at rows from, from + fromStride, ... into to,
        to + toStride, ... */
    [[gnu::always_inline]] inline void transpose4 (const int32_t* from, int fromStride, int32_t* to, int toStride)
    {
        const auto row = [] (const int32_t* p) { return _mm_load_si128 (reinterpret_cast<const __m128i*> (p)); };
        const __m128i r0 = row (from), r1 = row (from + fromStride), r2 = row (from + 2 * fromStride), r3 = row (from + 3 * fromStride);
        const __m128i t0 = _mm_unpacklo_epi32 (r0, r1), t1 = _mm_unpackhi_epi32 (r0, r1);
        const __m128i t2 = _mm_unpacklo_epi32 (r2, r3), t3 = _mm_unpackhi_epi32 (r2, r3);
        _mm_store_si128 (reinterpret_cast<__m128i*> (to), _mm_unpacklo_epi64 (t0, t2));
        _mm_store_si128 (reinterpret_cast<__m128i*> (to + toStride), _mm_unpackhi_epi64 (t0, t2));
        _mm_store_si128 (reinterpret_cast<__m128i*> (to + 2 * toStride), _mm_unpacklo_epi64 (t1, t3));
        _mm_store_si128 (reinterpret_cast<__m128i*> (to + 3 * toStride), _mm_unpackhi_epi64 (t1, t3));
    }

    /**
        A cymbal's table reads and cutoffs for its block, in its own rows: reads[k] is the
        interpolated read ((b - a) frac + a x 2^16, before its scaling by 128; it fits 32 bits for
        8-bit a and b), cutoffs[k] the cutoff C >> 16 the sample's low-pass uses. Returns the
        cutoff after the block.

        Both sequences have closed forms: the position steps by a constant modulo 2^32, and the
        saturated cutoff moves one way by a constant, so that it stops for good once it reaches a
        limit: clamp (C - k step) is the cutoff after k steps. A half block whose reads stay within
        32 table entries of its first reads them from a window of those entries held in two
        registers; any other half (never from a patch: the rate is at most 1.5 samples a step)
        reads the table sample by sample.
    */
    [[gnu::target ("avx512f,avx512vl")]] int64_t readBlock (const KitCymbalVoice& v, int32_t* reads, int32_t* cutoffs)
    {
        const __m512i k = _mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m512i ones = _mm512_set1_epi32 (1);

        for (int half = 0; half < 2; ++half)
        {
            const auto first = static_cast<int32_t> (static_cast<uint32_t> (v.position) + uint32_t (16 * half) * static_cast<uint32_t> (v.rate));
            const __m512i position = _mm512_add_epi32 (_mm512_set1_epi32 (first), _mm512_mullo_epi32 (k, _mm512_set1_epi32 (v.rate)));
            const __m512i at = _mm512_srai_epi32 (position, 16);
            const __m512i fraction = _mm512_and_si512 (position, _mm512_set1_epi32 (65535));
            const int32_t base = first >> 16;
            const __m512i offset = _mm512_sub_epi32 (at, _mm512_set1_epi32 (base));
            int32_t* to = reads + 16 * half;

            if (_mm512_cmpgt_epu32_mask (offset, _mm512_set1_epi32 (30)) != 0)
            {
                alignas (64) int32_t ats[16];
                _mm512_store_si512 (ats, at);
                for (int j = 0; j < 16; ++j)
                {
                    const int32_t a = tableAt (ats[j]), b = tableAt (ats[j] + 1);
                    to[j] = (b - a) * (static_cast<int32_t> (first + uint32_t (j) * static_cast<uint32_t> (v.rate)) & 65535) + a * 65536;
                }
                continue;
            }

            __m512i low, high;
            if (base >= 0 && base + 32 <= cymbalTableSize)
            {
                const __m256i bytes = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (cymbalTable + base));
                low = _mm512_cvtepi8_epi32 (_mm256_castsi256_si128 (bytes));
                high = _mm512_cvtepi8_epi32 (_mm256_extracti128_si256 (bytes, 1));
            }
            else
            {
                alignas (64) int32_t window[32];
                for (int j = 0; j < 32; ++j)
                    window[j] = tableAt (base + j);
                low = _mm512_load_si512 (window);
                high = _mm512_load_si512 (window + 16);
            }

            const __m512i a = _mm512_permutex2var_epi32 (low, offset, high);
            const __m512i b = _mm512_permutex2var_epi32 (low, _mm512_add_epi32 (offset, ones), high);
            _mm512_storeu_si512 (to, _mm512_add_epi32 (_mm512_mullo_epi32 (_mm512_sub_epi32 (b, a), fraction), _mm512_slli_epi32 (a, 16)));
        }

        const __m512i C = _mm512_set1_epi64 (v.cutoff);
        const __m512i step = _mm512_set1_epi64 (v.cutoffStep);
        const __m512i lowest = _mm512_set1_epi64 (INT32_MIN), highest = _mm512_set1_epi64 (INT32_MAX);
        for (int eighth = 0; eighth < 4; ++eighth)
        {
            const __m512i n = _mm512_setr_epi64 (8 * eighth, 8 * eighth + 1, 8 * eighth + 2, 8 * eighth + 3,
                                                 8 * eighth + 4, 8 * eighth + 5, 8 * eighth + 6, 8 * eighth + 7);
            const __m512i cutoff = _mm512_min_epi64 (_mm512_max_epi64 (_mm512_sub_epi64 (C, _mm512_mul_epi32 (n, step)), lowest), highest);
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (cutoffs + 8 * eighth), _mm512_cvtepi64_epi32 (_mm512_srai_epi64 (cutoff, 16)));
        }

        return engine::clamp64 (int64_t (v.cutoff) - 32 * int64_t (v.cutoffStep), INT32_MIN, INT32_MAX);
    }

    /** Two or three cymbals, one per 64-bit lane: the table reads and the cutoffs first, one
        cymbal at a time (readBlock), turned into one row of lanes a sample, then every filter
        step of the block for all of them at once, the low-pass and the two high-passes of a
        sample together. The two products take their factors from the low words:
        (x - lowpass) >> 16 and the cutoff, (u >> 16) and (A >> 16) each fit 32 bits. */
    [[gnu::target ("avx512f,avx512vl")]] void renderVectorLanes (KitCymbalVoice* const voices[], int16_t* const outs[], int count)
    {
        // Rows of one cymbal each (unused ones run on silence), then rows of one sample each.
        alignas (64) int32_t reads[4][engine::blockSize] = {}, cutoffs[4][engine::blockSize] = {};
        alignas (16) int32_t x[engine::blockSize][4], c[engine::blockSize][4], y[engine::blockSize][4];
        alignas (32) int64_t lowpass[4] = {}, h[4] = {}, l[4] = {}, A[4] = {}, dec[4] = {};
        int64_t cutoffAfter[3] = {};

        for (int i = 0; i < count; ++i)
        {
            KitCymbalVoice& v = *voices[i];
            cutoffAfter[i] = readBlock (v, reads[i], cutoffs[i]);
            v.position = static_cast<int32_t> (static_cast<uint32_t> (v.position) + 32u * static_cast<uint32_t> (v.rate));
            lowpass[i] = v.lowpass;
            h[i] = v.highA;
            l[i] = v.highB;
            A[i] = v.amplitude;
            dec[i] = (v.decay * (v.amplitude >> 16)) >> 7;
        }

        for (int k = 0; k < engine::blockSize; k += 4)
        {
            transpose4 (reads[0] + k, engine::blockSize, x[k], 4);
            transpose4 (cutoffs[0] + k, engine::blockSize, c[k], 4);
        }

        __m256i LP = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lowpass));
        __m256i H = _mm256_load_si256 (reinterpret_cast<const __m256i*> (h));
        __m256i L = _mm256_load_si256 (reinterpret_cast<const __m256i*> (l));
        __m256i AM = _mm256_load_si256 (reinterpret_cast<const __m256i*> (A));
        const __m256i D = _mm256_load_si256 (reinterpret_cast<const __m256i*> (dec));

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const __m256i X = _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm_load_si128 (reinterpret_cast<const __m128i*> (x[k]))), 7);
            const __m256i Ck = _mm256_cvtepi32_epi64 (_mm_load_si128 (reinterpret_cast<const __m128i*> (c[k])));
            LP = sat32 (_mm256_add_epi64 (LP, _mm256_mul_epi32 (_mm256_srai_epi64 (_mm256_sub_epi64 (X, LP), 16), Ck)));
            const __m256i o = sat16 (_mm256_srai_epi64 (LP, 15));

            AM = _mm256_sub_epi64 (AM, D);
            const __m256i m = sat32 (_mm256_sub_epi64 (_mm256_slli_epi64 (o, 16), H));
            H = sat32 (_mm256_add_epi64 (H, _mm256_srai_epi64 (m, 4)));
            const __m256i u = sat32 (_mm256_sub_epi64 (m, L));
            L = sat32 (_mm256_add_epi64 (L, _mm256_srai_epi64 (u, 4)));
            const __m256i p = _mm256_mul_epi32 (_mm256_srai_epi64 (u, 16), _mm256_srai_epi64 (AM, 16));
            _mm_store_si128 (reinterpret_cast<__m128i*> (y[k]), _mm256_cvtepi64_epi32 (sat16 (_mm256_srai_epi64 (p, 15))));
        }

        _mm256_store_si256 (reinterpret_cast<__m256i*> (lowpass), LP);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (h), H);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (l), L);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (A), AM);

        // Back to one row a cymbal, each sample within 16 bits.
        for (int k = 0; k < engine::blockSize; k += 4)
            transpose4 (y[k], 4, reads[0] + k, engine::blockSize);

        for (int i = 0; i < count; ++i)
        {
            KitCymbalVoice& v = *voices[i];
            for (int half = 0; half < 2; ++half)
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (outs[i] + 16 * half),
                                     _mm512_cvtepi32_epi16 (_mm512_load_si512 (reads[i] + 16 * half)));
            v.lowpass = static_cast<int32_t> (lowpass[i]);
            if (v.cutoffStep - (v.cutoffStep >> 10) - 1 > 0)
                v.cutoffStep = v.cutoffStep - (v.cutoffStep >> 10) - 1;
            v.highA = static_cast<int32_t> (h[i]);
            v.highB = static_cast<int32_t> (l[i]);
            const auto amplitude = static_cast<int32_t> (A[i]);
            v.amplitude = amplitude < 65535 ? 0 : amplitude;
            KitCymbalVoice::finishBlock (v, cutoffAfter[i]);
        }
    }

  #if ! defined(__clang__)
    #pragma GCC diagnostic pop
  #endif

    // Read once at start-up, so the render path only tests a flag.
    const bool cymbalLanes = engine::processorLanes().avx512f && engine::processorLanes().avx512vl;
}
#endif

void KitCymbalVoice::render (KitCymbalVoice& v)
{
    KitCymbalVoice* const voices[] = { &v };
    int16_t* const outs[] = { v.out };
    renderLanes<1> (voices, outs);
}

void KitCymbalVoice::renderGroup (KitCymbalVoice* const voices[], int16_t* const outs[], int count, bool vectorLanes)
{
#if ENGINE_CYMBAL_LANES
    if (cymbalLanes && vectorLanes && count >= 2 && count <= 3)
    {
        renderVectorLanes (voices, outs, count);
        return;
    }
#else
    (void) vectorLanes;
#endif

    switch (count)
    {
        case 1:  renderLanes<1> (voices, outs); break;
        case 2:  renderLanes<2> (voices, outs); break;
        case 3:  renderLanes<3> (voices, outs); break;
        default: break;
    }
}
