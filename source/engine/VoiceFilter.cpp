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

    /**
        The four recursions of FilterRun in the four 64-bit lanes of one register, one voice per
        lane. Every quantity the recursion keeps fits 32 bits (see FilterRun) and lives in the
        low word of its lane, whose high word is don't-care; 32-bit operations act on the low
        words alone and _mm256_mul_epi32 reads only them, giving exact 64-bit products. The one
        sum that can leave 32 bits, (R - r32 (p H)) - r32 (E Rprev) before its clamp, is formed
        from sign-extended lanes in 64 bits. R - r32 (p H) itself fits: r32 (p H) has p's sign
        and at most half its size, since H < 2^31.
    */
    [[gnu::target ("avx2")]] void processLanes (VoiceFilter* const f[], const int modes[], const int16_t* const in[], int count,
                                                bool write, int16_t* out)
    {
        alignas (32) int32_t inputs[engine::blockSize][8] = {};
        alignas (32) int32_t values[engine::blockSize][8];

        for (int k = 0; k < engine::blockSize; ++k)
            for (int v = 0; v < count; ++v)
                inputs[k][2 * v] = in[v][k];

        // Lanes past count run on zeros and are dropped.
        alignas (32) int64_t lanes[8][4] = {};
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

        const auto load = [&lanes] (int row) { return reinterpret_cast<const __m256i*> (lanes[row]); };
        __m256i H = _mm256_load_si256 (load (0));
        __m256i E = _mm256_load_si256 (load (1));
        const __m256i dH = _mm256_load_si256 (load (2));
        const __m256i dE = _mm256_load_si256 (load (3));
        __m256i F = _mm256_load_si256 (load (4));
        __m256i Rprev = _mm256_load_si256 (load (5));
        __m256i wprev = _mm256_load_si256 (load (6));
        const __m256i bandPass = _mm256_load_si256 (load (7));

        const __m256i low16 = _mm256_set1_epi32 (-32768), high16 = _mm256_set1_epi32 (32767);
        const __m256i lowT = _mm256_set1_epi64x (-(int64_t (1) << 27)), highT = _mm256_set1_epi64x ((int64_t (1) << 27) - 1);

        for (int k = 0; k < engine::blockSize; ++k)
        {
            H = _mm256_add_epi32 (H, dH);
            E = _mm256_add_epi32 (E, dE);
            const __m256i h = _mm256_srli_epi32 (H, 16);     // H is never negative

            const __m256i x = _mm256_load_si256 (reinterpret_cast<const __m256i*> (inputs[k]));
            const __m256i o = _mm256_min_epi32 (_mm256_max_epi32 (_mm256_sub_epi32 (x, _mm256_srai_epi32 (F, 15)), low16), high16);
            F = _mm256_add_epi32 (F, _mm256_mul_epi32 (h, o));

            const __m256i p = roundedHigh (_mm256_mul_epi32 (E, wprev));
            const __m256i R = _mm256_add_epi32 (p, p);
            const __m256i ra = widen (_mm256_sub_epi32 (R, roundedHigh (_mm256_mul_epi32 (p, H))));
            const __m256i rb = highWords (_mm256_add_epi64 (_mm256_mul_epi32 (E, Rprev), _mm256_set1_epi64x (int64_t (1) << 31)));
            __m256i t = _mm256_sub_epi64 (ra, rb);
            t = _mm256_blendv_epi8 (t, highT, _mm256_cmpgt_epi64 (t, highT));
            t = _mm256_blendv_epi8 (t, lowT, _mm256_cmpgt_epi64 (lowT, t));

            const __m256i half = _mm256_srai_epi32 (F, 1);
            const __m256i lowPassBase = _mm256_sub_epi32 (_mm256_add_epi32 (half, _mm256_srai_epi32 (half, 4)),
                                                          roundedHigh (_mm256_mul_epi32 (F, E)));
            const __m256i u = _mm256_slli_epi32 (o, 14);
            const __m256i bandPassBase = _mm256_sub_epi32 (_mm256_add_epi32 (u, _mm256_srai_epi32 (u, 4)),
                                                           roundedHigh (_mm256_mul_epi32 (_mm256_add_epi32 (u, u), E)));
            const __m256i base = _mm256_blendv_epi8 (lowPassBase, bandPassBase, bandPass);

            const __m256i w = _mm256_add_epi32 (base, _mm256_add_epi32 (t, t));
            Rprev = R;
            wprev = w;

            // Band-pass: ((H >> 16) w) >> 27, whose low word a logical shift of the product gives.
            const __m256i value = _mm256_blendv_epi8 (_mm256_srai_epi32 (w, 15), _mm256_srli_epi64 (_mm256_mul_epi32 (h, w), 27), bandPass);
            _mm256_store_si256 (reinterpret_cast<__m256i*> (values[k]), value);
        }

        alignas (32) int32_t state[3][8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (state[0]), F);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (state[1]), Rprev);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (state[2]), wprev);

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

    // Read once at start-up, so the render path only tests a flag.
    const bool filterLanes = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
}
#endif

void VoiceFilter::process (VoiceFilter& filter, int mode, bool write, const int16_t* in, int16_t* out)
{
    if (mode == 1)
        processOne<true> (filter, write, in, out);
    else
        processOne<false> (filter, write, in, out);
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
#if ENGINE_FILTER_LANES
    if (filterLanes)
    {
        processLanes (filters, modes, inputs, 4, write, out);
        return;
    }
#endif

    processPair (*filters[0], modes[0], inputs[0], *filters[1], modes[1], inputs[1], write, out);
    processPair (*filters[2], modes[2], inputs[2], *filters[3], modes[3], inputs[3], false, out);
}
