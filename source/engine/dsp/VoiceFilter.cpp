#include "engine/dsp/VoiceFilter.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if ENGINE_X86_LANES
  #include <immintrin.h>
#endif

using engine::r32;

void VoiceFilter::init (VoiceFilter& filter)
{
    filter = VoiceFilter {};
}

void VoiceFilter::clearState (VoiceFilter& filter)
{
    filter.F = filter.Rprev = filter.wprev = 0;
}

void VoiceFilter::setCutoff (VoiceFilter& filter, float x)
{
    const float a = std::isnan (x) ? 0.0f : std::clamp (x, 0.0f, 1.0f);
    filter.cutoff = static_cast<int16_t> (8 + static_cast<int32_t> (32755.0f * a * a * a));
}

void VoiceFilter::setResonance (VoiceFilter& filter, float x)
{
    const int32_t r = engine::truncSat32 (12750.0 * double (x));
    filter.resonance = static_cast<int16_t> (engine::clamp64 (int64_t (20000) + r, 0, 32600));
}

int32_t VoiceFilter::residue (const VoiceFilter& filter)
{
    return engine::sat32 (int64_t (engine::magnitude (filter.Rprev)) + engine::magnitude (filter.wprev));
}

namespace
{
    // One filter's run through a block: state in locals, one sample per step.
    //
    // The recursion needs no saturation while cutoff stays in 8..32763 and resonance in 0..32600
    // (all the setters give) and the state starts in range:
    // - F stays within +-1,610,612,736: with F = 32768 f + r, an unclamped step gives
    //   (32768 - h) f + r + h x in, which for h >= 8 lands back inside; a clamped o only moves F
    //   toward zero from the side it clamps on.
    // - R = 2 round(E wprev / 2^32) with 0 <= E <= 32600 x 2^16 lies inside +-2^31.
    // - w = base + 2t: |base| <= 1.0625 x 2^30 (F above, or o x 2^14 in band-pass), |2t| <= 2^28.
    // So those sums are formed plainly and the state is stored as it is.
    template <bool bandPass>
    struct FilterRun
    {
        VoiceFilter& filter;
        const int16_t* in;
        int64_t H = int64_t (filter.prevCutoff) * 65536;
        int64_t E = int64_t (filter.prevResonance) * 65536;
        const int64_t dH = (int64_t (filter.cutoff) - filter.prevCutoff) * 2048;
        const int64_t dE = (int64_t (filter.resonance) - filter.prevResonance) * 2048;
        int64_t F = filter.F, Rprev = filter.Rprev, wprev = filter.wprev;

        int64_t step (int k)
        {
            H += dH;
            E += dE;
            const int64_t o = engine::sat16Rare (int64_t (in[k]) - (F >> 15));
            F = F + (H >> 16) * o;
            const int64_t p = r32 (E * wprev);
            const int64_t R = 2 * p;
            constexpr int64_t limit = int64_t (1) << 27;
            int64_t t = R - r32 (p * H) - r32 (E * Rprev);
            if (uint64_t (t + limit) >= uint64_t (2 * limit)) [[unlikely]]
                t = engine::clampOutOfLine (t, -limit, limit - 1);

            int64_t base;
            if constexpr (bandPass)
            {
                const int64_t u = o * 16384;
                base = u + (u >> 4) - r32 (2 * u * E);
            }
            else
            {
                base = (F >> 1) + ((F >> 1) >> 4) - r32 (F * E);
            }

            const int64_t w = base + 2 * t;
            Rprev = R;
            wprev = w;

            return bandPass ? (((H >> 16) * w) >> 27) : (w >> 15);
        }

        void store()
        {
            filter.F = static_cast<int32_t> (F);
            filter.Rprev = static_cast<int32_t> (Rprev);
            filter.wprev = static_cast<int32_t> (wprev);
            filter.prevCutoff = filter.cutoff;
            filter.prevResonance = filter.resonance;
        }
    };

    template <bool bandPass>
    void processOne (VoiceFilter& filter, bool write, const int16_t* in, int16_t* out)
    {
        FilterRun<bandPass> run { filter, in };

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int64_t value = run.step (k);
            out[k] = engine::sat16Rare (write ? value : int64_t (out[k]) + value);
        }

        run.store();
    }

    /** first, then second on first's output: the second runs one sample behind in the same
        loop, so that the two recursions overlap. in may be out. */
    template <bool firstBandPass, bool secondBandPass>
    void processChain (VoiceFilter& first, VoiceFilter& second, const int16_t* in, int16_t* out)
    {
        int16_t between[engine::blockSize];
        FilterRun<firstBandPass> a { first, in };
        FilterRun<secondBandPass> b { second, between };

        between[0] = engine::sat16Rare (a.step (0));
        for (int k = 1; k < engine::blockSize; ++k)
        {
            between[k] = engine::sat16Rare (a.step (k));
            out[k - 1] = engine::sat16Rare (b.step (k - 1));
        }
        out[engine::blockSize - 1] = engine::sat16Rare (b.step (engine::blockSize - 1));

        a.store();
        b.store();
    }

    template <bool firstBandPass, bool secondBandPass, bool write>
    void processTwo (VoiceFilter& first, const int16_t* firstIn, VoiceFilter& second, const int16_t* secondIn, int16_t* out)
    {
        FilterRun<firstBandPass> a { first, firstIn };
        FilterRun<secondBandPass> b { second, secondIn };

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int64_t va = a.step (k);
            const int64_t vb = b.step (k);
            const int16_t o = engine::sat16Rare (write ? va : int64_t (out[k]) + va);
            out[k] = engine::sat16Rare (int64_t (o) + vb);
        }

        a.store();
        b.store();
    }
}

#if ENGINE_X86_LANES
namespace
{
    constexpr int maxLanes = 16;

    /** One call's filters and where they sum: filter i into outs[outIndex[i]], the filters of one
        output one after another, the first writing (or, for processGroup's add, adding). */
    struct LaneJob
    {
        VoiceFilter* const* filters;
        const int* modes;
        const int16_t* const* inputs;
        const int* outIndex;
        int count;
        int16_t* const* outs;
        bool write;
    };

    const int oneOutput[maxLanes] = {};

    // What lanes past count run on; their results are dropped.
    const int16_t silence[engine::blockSize] = {};
    const VoiceFilter idleFilter { 0, 0, 0, 0, 0, 0, 0 };

    // The lanes read and write a filter as words: F, Rprev, wprev, then the two coefficient pairs.
    static_assert (offsetof (VoiceFilter, F) == 0 && offsetof (VoiceFilter, Rprev) == 4 && offsetof (VoiceFilter, wprev) == 8
                   && offsetof (VoiceFilter, prevCutoff) == 12 && offsetof (VoiceFilter, prevResonance) == 14
                   && offsetof (VoiceFilter, cutoff) == 16 && offsetof (VoiceFilter, resonance) == 18 && sizeof (VoiceFilter) == 20);

    /** The end of the run of filters from first on that share first's output. */
    inline int outputEnd (const LaneJob& job, int first)
    {
        int end = first + 1;
        while (end < job.count && job.outIndex[end] == job.outIndex[first])
            ++end;
        return end;
    }

    /** Bit v set where filter first + v (of at most eight) is a band-pass. */
    inline unsigned bandPassBits (const LaneJob& job, int first)
    {
        unsigned bits = 0;
        for (int v = 0; first + v < job.count && v < 8; ++v)
            if (job.modes[first + v] == 1)
                bits |= 1u << v;
        return bits;
    }

    /** Eight filters' glides and states as they start the recursion (see FilterRun), one filter in
        each 32-bit word, and their coefficients (cutoff, resonance) as the block's last glide
        values. */
    struct FilterRows
    {
        __m256i H, E, dH, dE, F, Rprev, wprev, coefficients;
    };

    /** Eight filters (idle ones past count) as rows: two 16-byte loads from each and a 4 x 4
        transpose of words in each 128-bit half. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline FilterRows loadFilterRows (VoiceFilter* const f[], int count)
    {
        const auto words = [f, count] (int v, int offset)
        {
            return reinterpret_cast<const __m128i*> (reinterpret_cast<const char*> (v < count ? f[v] : &idleFilter) + offset);
        };
        // a[i], b[i]: filters i and i + 4, from F on and from Rprev on.
        __m256i a[4], b[4];
        for (int i = 0; i < 4; ++i)
        {
            a[i] = _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (words (i, 0))), _mm_loadu_si128 (words (i + 4, 0)), 1);
            b[i] = _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (words (i, 4))), _mm_loadu_si128 (words (i + 4, 4)), 1);
        }
        const __m256i t0 = _mm256_unpacklo_epi32 (a[0], a[1]), t1 = _mm256_unpackhi_epi32 (a[0], a[1]);
        const __m256i t2 = _mm256_unpacklo_epi32 (a[2], a[3]), t3 = _mm256_unpackhi_epi32 (a[2], a[3]);
        const __m256i u1 = _mm256_unpackhi_epi32 (b[0], b[1]), u3 = _mm256_unpackhi_epi32 (b[2], b[3]);
        const __m256i previous = _mm256_unpackhi_epi64 (t1, t3);       // prevCutoff, prevResonance
        const __m256i coefficients = _mm256_unpackhi_epi64 (u1, u3);   // cutoff, resonance

        // Each glide in 32 bits: cutoff x 2^16, resonance x 2^16, and their steps, below 2^28.
        const __m256i H = _mm256_slli_epi32 (previous, 16);
        const __m256i E = _mm256_and_si256 (previous, _mm256_set1_epi32 (int32_t (0xffff0000u)));
        const __m256i dH = _mm256_slli_epi32 (_mm256_sub_epi32 (_mm256_srai_epi32 (_mm256_slli_epi32 (coefficients, 16), 16),
                                                                _mm256_srai_epi32 (H, 16)), 11);
        const __m256i dE = _mm256_slli_epi32 (_mm256_sub_epi32 (_mm256_srai_epi32 (coefficients, 16), _mm256_srai_epi32 (E, 16)), 11);
        return FilterRows { H, E, dH, dE, _mm256_unpacklo_epi64 (t0, t2), _mm256_unpackhi_epi64 (t0, t2), _mm256_unpacklo_epi64 (t1, t3),
                            coefficients };
    }

    /** The states F, Rprev and wprev of eight filters (one in each 32-bit word) back into the first
        count of them, with the coefficients as the next block's glide start: one 16-byte store
        each, after a 4 x 4 transpose in each 128-bit half. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline void storeFilterRows (VoiceFilter* const f[], int count, __m256i F,
                                                                             __m256i Rprev, __m256i wprev, __m256i coefficients)
    {
        const __m256i t0 = _mm256_unpacklo_epi32 (F, Rprev), t1 = _mm256_unpackhi_epi32 (F, Rprev);
        const __m256i t2 = _mm256_unpacklo_epi32 (wprev, coefficients), t3 = _mm256_unpackhi_epi32 (wprev, coefficients);
        // filters[i]: filters i and i + 4.
        const __m256i filters[4] = { _mm256_unpacklo_epi64 (t0, t2), _mm256_unpackhi_epi64 (t0, t2),
                                     _mm256_unpacklo_epi64 (t1, t3), _mm256_unpackhi_epi64 (t1, t3) };
  #pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
        {
            if (i < count)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (f[i]), _mm256_castsi256_si128 (filters[i]));
            if (i + 4 < count)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (f[i + 4]), _mm256_extracti128_si256 (filters[i], 1));
        }
    }

    /** Eight filters' inputs (silence past count) as a sample-major table, table[k][v] = in[v][k]:
        sixteen samples at a time, an 8 x 8 transpose in each 128-bit half. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline void transposeInputs (const int16_t* const in[], int count,
                                                                             int16_t (*table)[8])
    {
        for (int half = 0; half < 2; ++half)
        {
            __m256i r[8];
            for (int v = 0; v < 8; ++v)
                r[v] = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> ((v < count ? in[v] : silence) + 16 * half));

            // Pairs of voices, then fours, then all eight: c[j] holds samples j and j + 8.
            __m256i a[8], b[8], c[8];
            for (int i = 0; i < 4; ++i)
            {
                a[2 * i] = _mm256_unpacklo_epi16 (r[2 * i], r[2 * i + 1]);
                a[2 * i + 1] = _mm256_unpackhi_epi16 (r[2 * i], r[2 * i + 1]);
            }
            for (int i = 0; i < 2; ++i)
            {
                b[4 * i] = _mm256_unpacklo_epi32 (a[4 * i], a[4 * i + 2]);
                b[4 * i + 1] = _mm256_unpackhi_epi32 (a[4 * i], a[4 * i + 2]);
                b[4 * i + 2] = _mm256_unpacklo_epi32 (a[4 * i + 1], a[4 * i + 3]);
                b[4 * i + 3] = _mm256_unpackhi_epi32 (a[4 * i + 1], a[4 * i + 3]);
            }
            for (int i = 0; i < 4; ++i)
            {
                c[2 * i] = _mm256_unpacklo_epi64 (b[i], b[i + 4]);
                c[2 * i + 1] = _mm256_unpackhi_epi64 (b[i], b[i + 4]);
            }
            for (int i = 0; i < 4; ++i)
            {
                int16_t (*row)[8] = table + 16 * half + 2 * i;
                _mm256_store_si256 (reinterpret_cast<__m256i*> (row), _mm256_permute2x128_si256 (c[2 * i], c[2 * i + 1], 0x20));
                _mm256_store_si256 (reinterpret_cast<__m256i*> (row + 8), _mm256_permute2x128_si256 (c[2 * i], c[2 * i + 1], 0x31));
            }
        }
    }

    /** The high word of each 64-bit lane, sign-extended: x >> 32 for every lane. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i highWords (__m256i x)
    {
        const __m256i h = _mm256_shuffle_epi32 (x, _MM_SHUFFLE (3, 3, 1, 1));
        return _mm256_blend_epi32 (h, _mm256_srai_epi32 (h, 31), 0xAA);
    }

    /** The low word of each 64-bit lane, sign-extended. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i widen (__m256i x)
    {
        const __m256i l = _mm256_shuffle_epi32 (x, _MM_SHUFFLE (2, 2, 0, 0));
        return _mm256_blend_epi32 (l, _mm256_srai_epi32 (l, 31), 0xAA);
    }

    /** r32 of each lane's 64-bit product, in the low word (the high word is cleared). */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i roundedHigh (__m256i product)
    {
        return _mm256_srli_epi64 (_mm256_add_epi64 (product, _mm256_set1_epi64x (int64_t (1) << 31)), 32);
    }

    /** The low words of a's and b's four 64-bit lanes, in order. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i lowWords (__m256i a, __m256i b)
    {
        const __m256 words = _mm256_shuffle_ps (_mm256_castsi256_ps (a), _mm256_castsi256_ps (b), _MM_SHUFFLE (2, 0, 2, 0));
        return _mm256_permute4x64_epi64 (_mm256_castps_si256 (words), _MM_SHUFFLE (3, 1, 2, 0));
    }

    /** Words 4 half .. 4 half + 3 of row, each sign-extended into a 64-bit lane. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i halfLanes (__m256i row, int half)
    {
        return _mm256_cvtepi32_epi64 (half == 0 ? _mm256_castsi256_si128 (row) : _mm256_extracti128_si256 (row, 1));
    }

    /** Which modes a call's filters take: where all take one, the lanes skip the other's terms. */
    enum class LaneModes { lowPass, bandPass, mixed };

    /** One register of four filter recursions: each quantity in the low word of its 64-bit lane. */
    struct FilterLanes
    {
        __m256i H, E, dH, dE, F, Rprev, wprev, bandPass;
    };

    /** The resonator's input in each mode (see FilterRun). */
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i lowPassBase (__m256i F, __m256i E)
    {
        const __m256i half = _mm256_srai_epi32 (F, 1);
        return _mm256_sub_epi32 (_mm256_add_epi32 (half, _mm256_srai_epi32 (half, 4)), roundedHigh (_mm256_mul_epi32 (F, E)));
    }

    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i bandPassBase (__m256i o, __m256i E)
    {
        const __m256i u = _mm256_slli_epi32 (o, 14);
        return _mm256_sub_epi32 (_mm256_add_epi32 (u, _mm256_srai_epi32 (u, 4)), roundedHigh (_mm256_mul_epi32 (_mm256_add_epi32 (u, u), E)));
    }

    /** One sample of four recursions; returns their outputs, one in each lane's low word.

        Every quantity the recursion keeps fits 32 bits (see FilterRun) and lives in the low word
        of its lane, whose high word is don't-care; 32-bit operations act on the low words alone
        and _mm256_mul_epi32 reads only them, giving exact 64-bit products. The one sum that can
        leave 32 bits, (R - r32 (p H)) - r32 (E Rprev) before its clamp, is formed from
        sign-extended lanes in 64 bits. R - r32 (p H) itself fits: r32 (p H) has p's sign and at
        most half its size, since H < 2^31. */
    template <LaneModes modes>
    [[gnu::target ("avx2"), gnu::always_inline]] inline __m256i stepLanes (FilterLanes& s, __m256i x)
    {
        const __m256i low16 = _mm256_set1_epi32 (-32768), high16 = _mm256_set1_epi32 (32767);
        const __m256i lowT = _mm256_set1_epi64x (-(int64_t (1) << 27)), highT = _mm256_set1_epi64x ((int64_t (1) << 27) - 1);

        s.H = _mm256_add_epi32 (s.H, s.dH);
        s.E = _mm256_add_epi32 (s.E, s.dE);
        const __m256i h = _mm256_srli_epi32 (s.H, 16);     // H is never negative

        const __m256i o = _mm256_min_epi32 (_mm256_max_epi32 (_mm256_sub_epi32 (x, _mm256_srai_epi32 (s.F, 15)), low16), high16);
        s.F = _mm256_add_epi32 (s.F, _mm256_mul_epi32 (h, o));

        const __m256i p = roundedHigh (_mm256_mul_epi32 (s.E, s.wprev));
        const __m256i R = _mm256_add_epi32 (p, p);
        const __m256i ra = widen (_mm256_sub_epi32 (R, roundedHigh (_mm256_mul_epi32 (p, s.H))));
        const __m256i rb = highWords (_mm256_add_epi64 (_mm256_mul_epi32 (s.E, s.Rprev), _mm256_set1_epi64x (int64_t (1) << 31)));
        __m256i t = _mm256_sub_epi64 (ra, rb);
        t = _mm256_blendv_epi8 (t, highT, _mm256_cmpgt_epi64 (t, highT));
        t = _mm256_blendv_epi8 (t, lowT, _mm256_cmpgt_epi64 (lowT, t));

        __m256i base;
        if constexpr (modes == LaneModes::lowPass)
            base = lowPassBase (s.F, s.E);
        else if constexpr (modes == LaneModes::bandPass)
            base = bandPassBase (o, s.E);
        else
            base = _mm256_blendv_epi8 (lowPassBase (s.F, s.E), bandPassBase (o, s.E), s.bandPass);

        const __m256i w = _mm256_add_epi32 (base, _mm256_add_epi32 (t, t));
        s.Rprev = R;
        s.wprev = w;

        // Band-pass: ((H >> 16) w) >> 27, whose low word a logical shift of the product gives.
        if constexpr (modes == LaneModes::lowPass)
            return _mm256_srai_epi32 (w, 15);
        else if constexpr (modes == LaneModes::bandPass)
            return _mm256_srli_epi64 (_mm256_mul_epi32 (h, w), 27);
        else
            return _mm256_blendv_epi8 (_mm256_srai_epi32 (w, 15), _mm256_srli_epi64 (_mm256_mul_epi32 (h, w), 27), s.bandPass);
    }

    /** Four lanes' outputs of 32 samples (low words of values[k]) as four columns of 32 words:
        pairs of samples into the two words of a lane, then a 4 x 4 transpose of the lanes. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline void laneColumns (const int64_t (*values)[4], int32_t (*columns)[engine::blockSize])
    {
        const auto row = [values] (int k) { return reinterpret_cast<const __m256i*> (values[k]); };
        for (int k = 0; k < engine::blockSize; k += 8)
        {
            __m256i pairs[4];
            for (int j = 0; j < 4; ++j)
                pairs[j] = _mm256_blend_epi32 (_mm256_load_si256 (row (k + 2 * j)),
                                               _mm256_slli_epi64 (_mm256_load_si256 (row (k + 2 * j + 1)), 32), 0xAA);
            const __m256i e0 = _mm256_unpacklo_epi64 (pairs[0], pairs[1]), e1 = _mm256_unpackhi_epi64 (pairs[0], pairs[1]);
            const __m256i e2 = _mm256_unpacklo_epi64 (pairs[2], pairs[3]), e3 = _mm256_unpackhi_epi64 (pairs[2], pairs[3]);
            const auto column = [columns, k] (int v) { return reinterpret_cast<__m256i*> (columns[v] + k); };
            _mm256_store_si256 (column (0), _mm256_permute2x128_si256 (e0, e2, 0x20));
            _mm256_store_si256 (column (1), _mm256_permute2x128_si256 (e1, e3, 0x20));
            _mm256_store_si256 (column (2), _mm256_permute2x128_si256 (e0, e2, 0x31));
            _mm256_store_si256 (column (3), _mm256_permute2x128_si256 (e1, e3, 0x31));
        }
    }

    /** Each output's filters added in their order, each sum saturated, eight samples at a time. */
    [[gnu::target ("avx2")]] void sumColumns (const LaneJob& job, const int32_t (*columns)[engine::blockSize])
    {
        const __m256i low = _mm256_set1_epi32 (-32768), high = _mm256_set1_epi32 (32767);
        for (int first = 0, end = 0; first < job.count; first = end)
        {
            end = outputEnd (job, first);
            int16_t* const out = job.outs[job.outIndex[first]];
            for (int k = 0; k < engine::blockSize; k += 16)
            {
                __m256i sum[2];
                for (int i = 0; i < 2; ++i)
                    sum[i] = job.write ? _mm256_setzero_si256()
                                       : _mm256_cvtepi16_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (out + k + 8 * i)));
                for (int v = first; v < end; ++v)
                    for (int i = 0; i < 2; ++i)
                    {
                        const __m256i x = _mm256_load_si256 (reinterpret_cast<const __m256i*> (columns[v] + k + 8 * i));
                        sum[i] = _mm256_min_epi32 (_mm256_max_epi32 (_mm256_add_epi32 (sum[i], x), low), high);
                    }
                // The pack works in 128-bit halves: put its quarters back in order.
                const __m256i packed = _mm256_permute4x64_epi64 (_mm256_packs_epi32 (sum[0], sum[1]), _MM_SHUFFLE (3, 1, 2, 0));
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + k), packed);
            }
        }
    }

    /** The recursions of FilterRun in 64-bit lanes (see stepLanes), one filter per lane, four to
        a register and Registers registers side by side, so that their chains overlap. */
    template <int Registers, LaneModes modes>
    [[gnu::target ("avx2")]] void processLanes (const LaneJob& job)
    {
        constexpr int groups = (Registers + 1) / 2;     // of eight filters
        alignas (32) int16_t inputs[groups][engine::blockSize][8];
        FilterRows rows[groups];
        for (int g = 0; g < groups; ++g)
        {
            transposeInputs (job.inputs + 8 * g, job.count - 8 * g, inputs[g]);
            rows[g] = loadFilterRows (job.filters + 8 * g, job.count - 8 * g);
        }

        FilterLanes s[Registers];
        const __m256i laneBits = _mm256_setr_epi64x (1, 2, 4, 8);
        for (int r = 0; r < Registers; ++r)
        {
            const FilterRows& g = rows[r / 2];
            const int half = r % 2;
            const __m256i bits = _mm256_set1_epi64x (int64_t (bandPassBits (job, 4 * r)));
            s[r] = FilterLanes { halfLanes (g.H, half), halfLanes (g.E, half), halfLanes (g.dH, half), halfLanes (g.dE, half),
                                 halfLanes (g.F, half), halfLanes (g.Rprev, half), halfLanes (g.wprev, half),
                                 _mm256_cmpeq_epi64 (_mm256_and_si256 (bits, laneBits), laneBits) };
        }

        alignas (32) int64_t values[Registers][engine::blockSize][4];
        for (int k = 0; k < engine::blockSize; ++k)
        {
  #pragma GCC unroll 4
            for (int r = 0; r < Registers; ++r)
            {
                const __m256i x = _mm256_cvtepi16_epi64 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (inputs[r / 2][k] + 4 * (r % 2))));
                _mm256_store_si256 (reinterpret_cast<__m256i*> (values[r][k]), stepLanes<modes> (s[r], x));
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            const FilterLanes& a = s[2 * g];
            const FilterLanes& b = 2 * g + 1 < Registers ? s[2 * g + 1] : s[2 * g];
            storeFilterRows (job.filters + 8 * g, job.count - 8 * g, lowWords (a.F, b.F), lowWords (a.Rprev, b.Rprev),
                             lowWords (a.wprev, b.wprev), rows[g].coefficients);
        }

        alignas (32) int32_t columns[4 * Registers][engine::blockSize];
        for (int r = 0; r < Registers; ++r)
            laneColumns (values[r], columns + 4 * r);
        sumColumns (job, columns);
    }

    template <LaneModes modes>
    void processModes (const LaneJob& job)
    {
        switch ((job.count + 3) / 4)
        {
            case 1:  processLanes<1, modes> (job); break;
            case 2:  processLanes<2, modes> (job); break;
            case 3:  processLanes<3, modes> (job); break;
            default: processLanes<4, modes> (job); break;
        }
    }

    // Below this count scalar code is as fast: four filters are the fewest that pay for the
    // lanes' transposes, as in processGroup.
    constexpr int fewestLanes = 4;

    /** job in AVX2 lanes where the process takes them and widestLanes allows: false where it
        does not or the filters are too few to pay. Four filters take each 256-bit register. */
    bool processInLanes (const LaneJob& job, int widestLanes)
    {
        if (widestLanes < 256 || job.count < fewestLanes || ! engine::avx2Lanes())
            return false;

        int bandPasses = 0;
        for (int i = 0; i < job.count; ++i)
            bandPasses += job.modes[i] == 1 ? 1 : 0;
        if (bandPasses == 0)
            processModes<LaneModes::lowPass> (job);
        else if (bandPasses == job.count)
            processModes<LaneModes::bandPass> (job);
        else
            processModes<LaneModes::mixed> (job);
        return true;
    }
}
#endif

void VoiceFilter::process (VoiceFilter& filter, int mode, bool write, const int16_t* in, int16_t* out)
{
    if (mode == 1)
        processOne<true> (filter, write, in, out);
    else
        processOne<false> (filter, write, in, out);
}

void VoiceFilter::processSeries (VoiceFilter& first, int firstMode, VoiceFilter& second, int secondMode,
                                 const int16_t* in, int16_t* out)
{
    const int modes = (firstMode == 1 ? 2 : 0) + (secondMode == 1 ? 1 : 0);
    switch (modes)
    {
        case 0:  processChain<false, false> (first, second, in, out); break;
        case 1:  processChain<false, true> (first, second, in, out); break;
        case 2:  processChain<true, false> (first, second, in, out); break;
        default: processChain<true, true> (first, second, in, out); break;
    }
}

void VoiceFilter::processPair (VoiceFilter& first, int firstMode, const int16_t* firstIn,
                               VoiceFilter& second, int secondMode, const int16_t* secondIn, bool write, int16_t* out)
{
    // Two recursions interleaved in scalar code finish sooner than in vector lanes, whose one
    // chain is longer: lanes pay from four filters on.
    // Each pairing of modes, writing or adding, is a loop of its own: the scalar units are the
    // limit here, and every test left in the loop takes a share of them.
    const int modes = (firstMode == 1 ? 4 : 0) + (secondMode == 1 ? 2 : 0) + (write ? 1 : 0);
    switch (modes)
    {
        case 0:  processTwo<false, false, false> (first, firstIn, second, secondIn, out); break;
        case 1:  processTwo<false, false, true> (first, firstIn, second, secondIn, out); break;
        case 2:  processTwo<false, true, false> (first, firstIn, second, secondIn, out); break;
        case 3:  processTwo<false, true, true> (first, firstIn, second, secondIn, out); break;
        case 4:  processTwo<true, false, false> (first, firstIn, second, secondIn, out); break;
        case 5:  processTwo<true, false, true> (first, firstIn, second, secondIn, out); break;
        case 6:  processTwo<true, true, false> (first, firstIn, second, secondIn, out); break;
        default: processTwo<true, true, true> (first, firstIn, second, secondIn, out); break;
    }
}

void VoiceFilter::processGroup (VoiceFilter* const filters[], const int modes[], const int16_t* const inputs[], int count,
                                bool write, int16_t* out, int widestLanes)
{
#if ENGINE_X86_LANES
    if (count >= 4 && processInLanes (LaneJob { filters, modes, inputs, oneOutput, count, &out, write }, widestLanes))
        return;
#endif

    int first = 0;
    for (; count - first >= 2; first += 2)
        processPair (*filters[first], modes[first], inputs[first], *filters[first + 1], modes[first + 1], inputs[first + 1],
                     write && first == 0, out);
    if (first < count)
        process (*filters[first], modes[first], write && first == 0, inputs[first], out);
}

void VoiceFilter::processParts (VoiceFilter* const filters[], const int modes[], const int16_t* const inputs[],
                                const int outIndex[], int count, int16_t* const outs[], int widestLanes)
{
#if ENGINE_X86_LANES
    if (processInLanes (LaneJob { filters, modes, inputs, outIndex, count, outs, true }, widestLanes))
        return;
#endif

    for (int first = 0, end = 0; first < count; first = end)
    {
        for (end = first + 1; end < count && outIndex[end] == outIndex[first];)
            ++end;
        processGroup (filters + first, modes + first, inputs + first, end - first, true, outs[outIndex[first]], widestLanes);
    }
}
