#include "engine/VoiceFilter.h"

#include "engine/EngineFixedPoint.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  #include <immintrin.h>
  #define ENGINE_FILTER_LANES 1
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
            const int64_t o = engine::sat16 (int64_t (in[k]) - (F >> 15));
            F = F + (H >> 16) * o;
            const int64_t p = r32 (E * wprev);
            const int64_t R = 2 * p;
            const int64_t t = engine::clamp64 (R - r32 (p * H) - r32 (E * Rprev), -(int64_t (1) << 27), (int64_t (1) << 27) - 1);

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
            out[k] = write ? engine::sat16 (value) : engine::sat16 (int64_t (out[k]) + value);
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

        between[0] = engine::sat16 (a.step (0));
        for (int k = 1; k < engine::blockSize; ++k)
        {
            between[k] = engine::sat16 (a.step (k));
            out[k - 1] = engine::sat16 (b.step (k - 1));
        }
        out[engine::blockSize - 1] = engine::sat16 (b.step (engine::blockSize - 1));

        a.store();
        b.store();
    }

    template <bool firstBandPass, bool secondBandPass>
    void processTwo (VoiceFilter& first, const int16_t* firstIn, VoiceFilter& second, const int16_t* secondIn,
                     bool write, int16_t* out)
    {
        FilterRun<firstBandPass> a { first, firstIn };
        FilterRun<secondBandPass> b { second, secondIn };

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int64_t va = a.step (k);
            const int64_t vb = b.step (k);
            const int16_t o = write ? engine::sat16 (va) : engine::sat16 (int64_t (out[k]) + va);
            out[k] = engine::sat16 (int64_t (o) + vb);
        }

        a.store();
        b.store();
    }
}

#if ENGINE_FILTER_LANES
namespace
{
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

    /** Up to eight filters' glides and states, one filter per column: rows H, E, dH, dE, F,
        Rprev, wprev and band-pass (-1, else 0). Columns past count are zeros: those lanes run on
        silence and are dropped. */
    void laneRows (VoiceFilter* const f[], const int modes[], int count, int64_t (&lanes)[8][8])
    {
        for (auto& row : lanes)
            std::fill (row, row + 8, int64_t (0));
        for (int v = 0; v < count; ++v)
        {
            lanes[0][v] = int64_t (f[v]->prevCutoff) * 65536;
            lanes[1][v] = int64_t (f[v]->prevResonance) * 65536;
            lanes[2][v] = (int64_t (f[v]->cutoff) - f[v]->prevCutoff) * 2048;
            lanes[3][v] = (int64_t (f[v]->resonance) - f[v]->prevResonance) * 2048;
            lanes[4][v] = f[v]->F;
            lanes[5][v] = f[v]->Rprev;
            lanes[6][v] = f[v]->wprev;
            lanes[7][v] = modes[v] == 1 ? -1 : 0;
        }
    }

    /** One register of four filter recursions: each quantity in the low word of its 64-bit lane. */
    struct FilterLanes
    {
        __m256i H, E, dH, dE, F, Rprev, wprev, bandPass;
    };

    /** One sample of four recursions; returns their outputs, one in each lane's low word.

        Every quantity the recursion keeps fits 32 bits (see FilterRun) and lives in the low word
        of its lane, whose high word is don't-care; 32-bit operations act on the low words alone
        and _mm256_mul_epi32 reads only them, giving exact 64-bit products. The one sum that can
        leave 32 bits, (R - r32 (p H)) - r32 (E Rprev) before its clamp, is formed from
        sign-extended lanes in 64 bits. R - r32 (p H) itself fits: r32 (p H) has p's sign and at
        most half its size, since H < 2^31. */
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

        const __m256i half = _mm256_srai_epi32 (s.F, 1);
        const __m256i lowPassBase = _mm256_sub_epi32 (_mm256_add_epi32 (half, _mm256_srai_epi32 (half, 4)),
                                                      roundedHigh (_mm256_mul_epi32 (s.F, s.E)));
        const __m256i u = _mm256_slli_epi32 (o, 14);
        const __m256i bandPassBase = _mm256_sub_epi32 (_mm256_add_epi32 (u, _mm256_srai_epi32 (u, 4)),
                                                       roundedHigh (_mm256_mul_epi32 (_mm256_add_epi32 (u, u), s.E)));
        const __m256i base = _mm256_blendv_epi8 (lowPassBase, bandPassBase, s.bandPass);

        const __m256i w = _mm256_add_epi32 (base, _mm256_add_epi32 (t, t));
        s.Rprev = R;
        s.wprev = w;

        // Band-pass: ((H >> 16) w) >> 27, whose low word a logical shift of the product gives.
        return _mm256_blendv_epi8 (_mm256_srai_epi32 (w, 15), _mm256_srli_epi64 (_mm256_mul_epi32 (h, w), 27), s.bandPass);
    }

    /** Four lanes of each of laneRows' eight rows, from. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline FilterLanes loadLanes (const int64_t* from)
    {
        const auto row = [from] (int i) { return reinterpret_cast<const __m256i*> (from + 8 * i); };
        return FilterLanes { _mm256_load_si256 (row (0)), _mm256_load_si256 (row (1)), _mm256_load_si256 (row (2)),
                             _mm256_load_si256 (row (3)), _mm256_load_si256 (row (4)), _mm256_load_si256 (row (5)),
                             _mm256_load_si256 (row (6)), _mm256_load_si256 (row (7)) };
    }

    /** The recursions of FilterRun in 64-bit lanes (see stepLanes), one voice per lane, four to a
        register and Registers registers side by side, so that their chains overlap. */
    template <int Registers>
    [[gnu::target ("avx2")]] void processLanes (VoiceFilter* const f[], const int modes[], const int16_t* const in[], int count,
                                                bool write, int16_t* out)
    {
        constexpr int lanesPerBlock = 4 * Registers;
        alignas (32) int32_t inputs[engine::blockSize][2 * lanesPerBlock] = {};
        alignas (32) int32_t values[engine::blockSize][2 * lanesPerBlock];

        for (int k = 0; k < engine::blockSize; ++k)
            for (int v = 0; v < count; ++v)
                inputs[k][2 * v] = in[v][k];

        alignas (64) int64_t lanes[8][8];
        laneRows (f, modes, count, lanes);

        FilterLanes a = loadLanes (lanes[0]);
        FilterLanes b = Registers > 1 ? loadLanes (lanes[0] + 4) : a;

        for (int k = 0; k < engine::blockSize; ++k)
        {
            const __m256i va = stepLanes (a, _mm256_load_si256 (reinterpret_cast<const __m256i*> (inputs[k])));
            _mm256_store_si256 (reinterpret_cast<__m256i*> (values[k]), va);
            if constexpr (Registers > 1)
            {
                const __m256i vb = stepLanes (b, _mm256_load_si256 (reinterpret_cast<const __m256i*> (inputs[k] + 8)));
                _mm256_store_si256 (reinterpret_cast<__m256i*> (values[k] + 8), vb);
            }
        }

        alignas (32) int32_t state[3][2 * lanesPerBlock];
        const FilterLanes* const sets[2] = { &a, &b };
        for (int r = 0; r < Registers; ++r)
        {
            _mm256_store_si256 (reinterpret_cast<__m256i*> (state[0] + 8 * r), sets[r]->F);
            _mm256_store_si256 (reinterpret_cast<__m256i*> (state[1] + 8 * r), sets[r]->Rprev);
            _mm256_store_si256 (reinterpret_cast<__m256i*> (state[2] + 8 * r), sets[r]->wprev);
        }

        for (int v = 0; v < count; ++v)
        {
            f[v]->F = state[0][2 * v];
            f[v]->Rprev = state[1][2 * v];
            f[v]->wprev = state[2][2 * v];
            f[v]->prevCutoff = f[v]->cutoff;
            f[v]->prevResonance = f[v]->resonance;
        }

        for (int k = 0; k < engine::blockSize; ++k)
        {
            int16_t o = write ? engine::sat16 (values[k][0]) : engine::sat16 (int64_t (out[k]) + values[k][0]);
            for (int v = 1; v < count; ++v)
                o = engine::sat16 (int64_t (o) + values[k][2 * v]);
            out[k] = o;
        }
    }

    // GCC 12's AVX-512 intrinsics start from an undefined register by design, and it warns there.
  #if ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  #endif

    /** (x + 2^31) >> 32 of each 64-bit lane: r32 of a product. */
    [[gnu::target ("avx512f"), gnu::always_inline]] inline __m512i roundedHigh512 (__m512i product)
    {
        return _mm512_srai_epi64 (_mm512_add_epi64 (product, _mm512_set1_epi64 (int64_t (1) << 31)), 32);
    }

    /**
        Up to eight recursions of FilterRun in the 64-bit lanes of one 512-bit register, one voice
        per lane, each value held sign-extended in its lane exactly as FilterRun holds it. Every
        factor of a product fits 32 bits (see FilterRun: F, R, w within 32 bits, H and E below
        2^31, u below 2^29), so _mm512_mul_epi32, which reads the low words, forms each product
        exactly; the sums, shifts and clamps are FilterRun's in 64 bits.
    */
    [[gnu::target ("avx512f")]] void processWideLanes (VoiceFilter* const f[], const int modes[], const int16_t* const in[], int count,
                                                       bool write, int16_t* out)
    {
        alignas (64) int64_t inputs[engine::blockSize][8] = {};
        alignas (64) int32_t values[engine::blockSize][8];
        for (int k = 0; k < engine::blockSize; ++k)
            for (int v = 0; v < count; ++v)
                inputs[k][v] = in[v][k];

        alignas (64) int64_t lanes[8][8];
        laneRows (f, modes, count, lanes);
        __mmask8 bandPass = 0;
        for (int v = 0; v < count; ++v)
            if (lanes[7][v] != 0)
                bandPass = static_cast<__mmask8> (bandPass | (1u << v));

        __m512i H = _mm512_load_si512 (lanes[0]), E = _mm512_load_si512 (lanes[1]);
        const __m512i dH = _mm512_load_si512 (lanes[2]), dE = _mm512_load_si512 (lanes[3]);
        __m512i F = _mm512_load_si512 (lanes[4]), Rprev = _mm512_load_si512 (lanes[5]), wprev = _mm512_load_si512 (lanes[6]);

        const __m512i low16 = _mm512_set1_epi64 (-32768), high16 = _mm512_set1_epi64 (32767);
        const __m512i lowT = _mm512_set1_epi64 (-(int64_t (1) << 27)), highT = _mm512_set1_epi64 ((int64_t (1) << 27) - 1);

        for (int k = 0; k < engine::blockSize; ++k)
        {
            H = _mm512_add_epi64 (H, dH);
            E = _mm512_add_epi64 (E, dE);
            const __m512i h = _mm512_srai_epi64 (H, 16);

            const __m512i x = _mm512_load_si512 (inputs[k]);
            const __m512i o = _mm512_min_epi64 (_mm512_max_epi64 (_mm512_sub_epi64 (x, _mm512_srai_epi64 (F, 15)), low16), high16);
            F = _mm512_add_epi64 (F, _mm512_mul_epi32 (h, o));

            const __m512i p = roundedHigh512 (_mm512_mul_epi32 (E, wprev));
            const __m512i R = _mm512_add_epi64 (p, p);
            const __m512i t0 = _mm512_sub_epi64 (_mm512_sub_epi64 (R, roundedHigh512 (_mm512_mul_epi32 (p, H))),
                                                 roundedHigh512 (_mm512_mul_epi32 (E, Rprev)));
            const __m512i t = _mm512_min_epi64 (_mm512_max_epi64 (t0, lowT), highT);

            const __m512i half = _mm512_srai_epi64 (F, 1);
            const __m512i lowPassBase = _mm512_sub_epi64 (_mm512_add_epi64 (half, _mm512_srai_epi64 (half, 4)),
                                                          roundedHigh512 (_mm512_mul_epi32 (F, E)));
            const __m512i u = _mm512_slli_epi64 (o, 14);
            const __m512i bandPassBase = _mm512_sub_epi64 (_mm512_add_epi64 (u, _mm512_srai_epi64 (u, 4)),
                                                           roundedHigh512 (_mm512_mul_epi32 (_mm512_add_epi64 (u, u), E)));
            const __m512i base = _mm512_mask_blend_epi64 (bandPass, lowPassBase, bandPassBase);

            const __m512i w = _mm512_add_epi64 (base, _mm512_add_epi64 (t, t));
            Rprev = R;
            wprev = w;

            // Both outputs fit 32 bits: w >> 15, and ((H >> 16) w) >> 27 below 2^19.
            const __m512i value = _mm512_mask_blend_epi64 (bandPass, _mm512_srai_epi64 (w, 15),
                                                           _mm512_srai_epi64 (_mm512_mul_epi32 (h, w), 27));
            _mm256_store_si256 (reinterpret_cast<__m256i*> (values[k]), _mm512_cvtepi64_epi32 (value));
        }

        alignas (64) int64_t state[3][8];
        _mm512_store_si512 (state[0], F);
        _mm512_store_si512 (state[1], Rprev);
        _mm512_store_si512 (state[2], wprev);
        for (int v = 0; v < count; ++v)
        {
            f[v]->F = static_cast<int32_t> (state[0][v]);
            f[v]->Rprev = static_cast<int32_t> (state[1][v]);
            f[v]->wprev = static_cast<int32_t> (state[2][v]);
            f[v]->prevCutoff = f[v]->cutoff;
            f[v]->prevResonance = f[v]->resonance;
        }

        // The voices add in their order, each sum saturated: sixteen samples at a time, each
        // voice's column gathered from the rows.
        const __m512i low = _mm512_set1_epi32 (-32768), high = _mm512_set1_epi32 (32767);
        const __m512i rows = _mm512_mullo_epi32 (_mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                 _mm512_set1_epi32 (8));
        for (int half = 0; half < 2; ++half)
        {
            const int32_t* from = values[16 * half];
            __m512i sum = write ? _mm512_setzero_si512 ()
                                : _mm512_cvtepi16_epi32 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (out + 16 * half)));
            for (int v = 0; v < count; ++v)
            {
                const __m512i column = _mm512_i32gather_epi32 (rows, from + v, 4);
                sum = _mm512_min_epi32 (_mm512_max_epi32 (_mm512_add_epi32 (sum, column), low), high);
            }
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + 16 * half), _mm512_cvtepi32_epi16 (sum));
        }
    }

  #if ! defined(__clang__)
    #pragma GCC diagnostic pop
  #endif

    // Read once at start-up, so the render path only tests a flag.
    const bool filterLanes = engine::processorLanes().avx2;

    const bool wideFilterLanes = engine::processorLanes().avx512f;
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
    const int modes = (firstMode == 1 ? 2 : 0) + (secondMode == 1 ? 1 : 0);
    switch (modes)
    {
        case 0:  processTwo<false, false> (first, firstIn, second, secondIn, write, out); break;
        case 1:  processTwo<false, true> (first, firstIn, second, secondIn, write, out); break;
        case 2:  processTwo<true, false> (first, firstIn, second, secondIn, write, out); break;
        default: processTwo<true, true> (first, firstIn, second, secondIn, write, out); break;
    }
}


void VoiceFilter::processQuad (VoiceFilter* const filters[4], const int modes[4], const int16_t* const inputs[4],
                               bool write, int16_t* out)
{
    processGroup (filters, modes, inputs, 4, write, out);
}

void VoiceFilter::processGroup (VoiceFilter* const filters[], const int modes[], const int16_t* const inputs[], int count,
                                bool write, int16_t* out, int widestLanes)
{
#if ENGINE_FILTER_LANES
    // Up to eight filters fill one 512-bit register. In 256-bit ones, four fill one; five to
    // eight take two, whose chains overlap.
    if (wideFilterLanes && widestLanes >= 512 && count >= 4)
    {
        processWideLanes (filters, modes, inputs, count, write, out);
        return;
    }

    if (filterLanes && widestLanes >= 256 && count >= 4)
    {
        if (count <= 4)
            processLanes<1> (filters, modes, inputs, count, write, out);
        else
            processLanes<2> (filters, modes, inputs, count, write, out);
        return;
    }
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
    for (int first = 0; first < count;)
    {
        int end = first + 1;
        while (end < count && outIndex[end] == outIndex[first])
            ++end;
        processGroup (filters + first, modes + first, inputs + first, end - first, true, outs[outIndex[first]], widestLanes);
        first = end;
    }
}
