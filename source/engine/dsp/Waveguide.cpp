#include "engine/dsp/Waveguide.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if ENGINE_X86_LANES
  #include <immintrin.h>
#endif

using engine::r32;
using engine::sat16;

void Waveguide::construct (Waveguide& wg)
{
    auto* ring = wg.ring;
    auto* io = wg.io;
    wg = Waveguide {};
    wg.ring = ring;
    wg.io = io;
    wg.delay = wg.delayTarget = 240 * 16384;         // 200 Hz
    wg.tapDelay = wg.tapDelayTarget = 384 * 65536 + 2;
}

void Waveguide::restart (Waveguide& wg)
{
    wg.flags = 7;
    wg.gain = 16384;
    wg.hp = 0;

    // An engine resets its parts once before it has memory to attach.
    if (wg.ring != nullptr)
        for (int i = 0; i < 32; ++i)
            wg.ring[i] = 0;

    wg.writePos = 32;
}

void Waveguide::setHoldDamping (Waveguide& wg, int d)
{
    d = std::clamp (d, 0, 1000);
    wg.holdDamping = static_cast<int16_t> (std::max (1600, 32767 - ((d * (d + 6) * 6) >> 4)));
    wg.delayComp = static_cast<int16_t> (3.4e7 / double (wg.holdDamping) - 1024.0);
}

void Waveguide::setFrequency (Waveguide& wg, float hz)
{
    if (! std::isfinite (hz) || hz <= 0.0f)
        return;

    // Below about 0.37 Hz the delay passes 2^31: clamp before folding (and keep it above 0 so
    // the doubling ends). x is positive and finite, so trunc then the clamp is two compares and
    // one truncating conversion.
    const double x = 48000.0 / double (hz) * 16384.0;
    auto a = x >= 2147483647.0 ? 2147483647u : (x < 1.0 ? 1u : static_cast<uint32_t> (static_cast<int32_t> (x)));

    while (a > 0x800000u)
        a >>= 1;
    while (a < 0x40000u)
        a <<= 1;

    wg.delayTarget = static_cast<int32_t> (a) - wg.delayComp * 16;
    const int32_t q = static_cast<int32_t> (a & 16383u) - 8192;
    wg.dampingTarget = static_cast<int16_t> (((32767 - ((3 * engine::magnitude (q)) >> 2)) * int32_t (wg.holdDamping)) >> 15);
}

void Waveguide::setTapTarget (Waveguide& wg, float x)
{
    const double t = std::clamp (std::trunc (double (x) * 3145728.3), double (1 << 21), double (1 << 25));
    wg.tapDelayTarget = std::isnan (t) ? (1 << 21) : static_cast<int32_t> (t);
}

namespace
{
    /** Step 3 without the fade-in over count samples (16 or 32), in 16-bit lanes widened to 32:
        with |t| <= 65535, (t x o) >> 16 is (th x o + ((t & 1) o >> 1)) >> 15 with th = t >> 1,
        which fits 16 bits (the half of an odd t's last product cannot carry past a multiple of
        2^15); and r32 (mixBack x 2^16 x (o - 2n)) equals
        (((mixBack x o) >> 1) - mixBack x n + 2^14) >> 15, whose terms fit too. Each product is of
        two 16-bit values, which every processor's vector unit forms. Returns the samples' energy. */
    template <int count>
    [[gnu::always_inline]] inline int32_t mixSamples (int16_t* __restrict written, int16_t* __restrict io, int32_t t, int32_t mixBack)
    {
        // The factors as 16-bit values, so that the compiler sees 16 x 16-bit products.
        const auto th = static_cast<int16_t> (t >> 1);
        const auto m = static_cast<int16_t> (mixBack);
        const int32_t oddMask = -(t & 1);
        int32_t energy = 0;
        for (int k = 0; k < count; ++k)
        {
            const int16_t ok = written[k], nk = io[k];
            const int32_t fed = (int32_t (th) * ok + ((ok & oddMask) >> 1)) >> 15;
            written[k] = engine::addSat16 (nk, static_cast<int16_t> (fed));
            const int32_t y = ((int32_t (m) * ok) >> 1) - int32_t (m) * nk;
            io[k] = static_cast<int16_t> (std::clamp (nk + ((y + 16384) >> 15), -32768, 32767));
            energy += engine::magnitude (ok);
        }
        return energy;
    }

    ENGINE_KERNEL int32_t mixHalf (int16_t* written, int16_t* io, int32_t t, int32_t mixBack)
    {
        return mixSamples<16> (written, io, t, mixBack);
    }

    ENGINE_KERNEL int32_t mixWhole (int16_t* written, int16_t* io, int32_t t, int32_t mixBack)
    {
        return mixSamples<engine::blockSize> (written, io, t, mixBack);
    }

    /** The second tap over the ring from its first read on (the window: 52 samples in a row), in
        plain code: each sample's two neighbours and the interpolated read s (its terms can pass
        32 bits, the sum cannot: formed modulo 2^32) one at a time, then r32 (mixForward x s),
        which lies within +-2^14, from s's halves (as tapLanes forms it), added into io with a
        16-bit saturation, over the block in a loop that vectorises. */
    void tapBlock (const int16_t* window, uint32_t q0, uint32_t step, int32_t mixForward, int16_t* io)
    {
        // Each read's halves, the low one less 2^15, as 16-bit values for the products.
        int16_t readHigh[engine::blockSize], readLow[engine::blockSize];
        // q less the window's start: its high half is the read's offset in the window.
        uint32_t q = q0 & 65535u;
        for (int k = 0; k < engine::blockSize; ++k)
        {
            q += step;
            const int16_t* at = window + (q >> 16);
            const int32_t a = at[0];
            const auto read = static_cast<uint32_t> (a) * 65536u + static_cast<uint32_t> (at[1] - a) * (q & 65535u);
            readHigh[k] = static_cast<int16_t> (read >> 16);
            readLow[k] = static_cast<int16_t> ((read & 65535u) ^ 32768u);
        }

        const auto m = static_cast<int16_t> (mixForward);
        for (int k = 0; k < engine::blockSize; ++k)
            io[k] = engine::addSat16 (io[k], static_cast<int16_t> (engine::r32Halves (m, readHigh[k], readLow[k])));
    }

#if ENGINE_X86_LANES
    /** tapBlock in 32-bit lanes, eight samples a register. Eight samples read at most 12 words
        on from the first one's (seven steps of at most 1.5 samples, and the neighbour), so each
        sample's two neighbours, as one 32-bit word at a 16-bit step of the window, come from two
        loads of 16 words there (from an even and an odd word on) with a permute of each and a
        blend, where a gather would cost several times as much; the window holds 56 words for
        the last loads. The sums, which fit 16 bits, go into io with a saturating 16-bit add. */
    [[gnu::target ("avx2")]] void tapLanes (const int16_t* from, uint32_t q0, uint32_t step, int32_t mixForward, int16_t* io)
    {
        const __m256i steps = _mm256_set1_epi32 (static_cast<int32_t> (step));
        const __m256i eightSteps = _mm256_slli_epi32 (steps, 3);
        const __m256i base = _mm256_set1_epi32 (static_cast<int32_t> (q0 >> 16));
        const __m256i low16 = _mm256_set1_epi32 (65535);
        const __m256i mf = _mm256_set1_epi32 (mixForward);
        const __m256i half = _mm256_set1_epi32 (32768);
        __m256i q = _mm256_add_epi32 (_mm256_set1_epi32 (static_cast<int32_t> (q0)),
                                      _mm256_mullo_epi32 (_mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 8), steps));

        for (int k = 0; k < engine::blockSize; k += 16)
        {
            __m256i v[2];
            for (int j = 0; j < 2; ++j)
            {
                // The first sample's word, then each sample's offset from it: even offsets in the
                // words loaded from there, odd ones in the words loaded one further on.
                const uint32_t first = ((q0 + uint32_t (k + 8 * j + 1) * step) >> 16) - (q0 >> 16);
                const __m256i offset = _mm256_sub_epi32 (_mm256_sub_epi32 (_mm256_srli_epi32 (q, 16), base), _mm256_set1_epi32 (int32_t (first)));
                const __m256i evenWords = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (from + first));
                const __m256i oddWords = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (from + first + 1));
                const __m256i index = _mm256_srli_epi32 (offset, 1);
                const __m256i pair = _mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (_mm256_permutevar8x32_epi32 (evenWords, index)),
                                                                            _mm256_castsi256_ps (_mm256_permutevar8x32_epi32 (oddWords, index)),
                                                                            _mm256_castsi256_ps (_mm256_slli_epi32 (offset, 31))));
                const __m256i a = _mm256_srai_epi32 (_mm256_slli_epi32 (pair, 16), 16);
                const __m256i b = _mm256_srai_epi32 (pair, 16);
                const __m256i s = _mm256_add_epi32 (_mm256_slli_epi32 (a, 16), _mm256_mullo_epi32 (_mm256_sub_epi32 (b, a), _mm256_and_si256 (q, low16)));
                const __m256i hi = _mm256_srai_epi32 (s, 16), lo = _mm256_and_si256 (s, low16);
                const __m256i sum = _mm256_add_epi32 (_mm256_add_epi32 (_mm256_mullo_epi32 (mf, hi), _mm256_srai_epi32 (_mm256_mullo_epi32 (mf, lo), 16)), half);
                v[j] = _mm256_srai_epi32 (sum, 16);
                q = _mm256_add_epi32 (q, eightSteps);
            }
            // packs interleaves its operands' 128-bit halves: the permute puts them in order.
            const __m256i values = _mm256_permute4x64_epi64 (_mm256_packs_epi32 (v[0], v[1]), 0xD8);
            auto* out = reinterpret_cast<__m256i*> (io + k);
            _mm256_storeu_si256 (out, _mm256_adds_epi16 (_mm256_loadu_si256 (out), values));
        }
    }
#endif

    /** The interpolated reads of a block whose delay holds still: positions i0 .. i0 + 32 in a
        row, one fraction for all. Both terms and their sum fit 32 bits. */
    ENGINE_KERNEL void readSteady (const int16_t* from, int32_t fraction, int32_t* s)
    {
        for (int k = 0; k < engine::blockSize; ++k)
            s[k] = int32_t (from[k]) * 16384 + (int32_t (from[k + 1]) - from[k]) * fraction;
    }
}

namespace
{
    /** Step 3 for one half of a block over its 16 samples just written: feedback into the ring
        and the string's mix into io (fading in over the first half after a restart). Returns
        the half's energy. */
    int32_t mixOneHalf (int16_t* written, int16_t* io, int half, int32_t t, int16_t mixBack, bool fadeIn)
    {
        if (! fadeIn && t >= -65535 && t <= 65535)
            return engine::runKernel<mixHalf> (written + 16 * half, io + 16 * half, t, mixBack);

        int32_t energy = 0;
        for (int k = 16 * half; k < 16 * half + 16; ++k)
        {
            const int64_t o = written[k];
            const int64_t n = io[k];
            written[k] = sat16 (n + ((t * o) >> 16));
            const int64_t m = fadeIn ? int64_t (k + 1) * mixBack * 4096 : int64_t (mixBack) * 65536;
            io[k] = sat16 (n + r32 (m * (o - 2 * n)));
            energy += engine::magnitude (static_cast<int32_t> (o));
        }
        return energy;
    }

    /** Step 3 over the block's 32 damped samples, which it writes to the ring (at written) as it
        feeds them back. Returns the block's energy. */
    int32_t mixBlock (Waveguide& wg, const int16_t* samples, int16_t* written, int16_t* io)
    {
        const int32_t t = (int32_t (wg.feedback) * wg.gain) >> 13;
        const bool fadeIn = (wg.flags & 4u) != 0;
        engine::copyBlock (samples, written);
        int32_t energy;
        if (! fadeIn && t >= -65535 && t <= 65535)
        {
            energy = engine::runKernel<mixWhole> (written, io, t, wg.mixBack);
        }
        else
        {
            energy = mixOneHalf (written, io, 0, t, wg.mixBack, fadeIn);
            energy += mixOneHalf (written, io, 1, t, wg.mixBack, false);
        }
        wg.flags &= static_cast<uint8_t> (~4u);
        wg.damping = wg.dampingTarget;
        return energy;
    }

    /** The second tap and the end of a block; returns energy. */
    int32_t endBlock (Waveguide& wg, int16_t* io, int32_t energy)
    {
        const int16_t* ring = wg.ring;
        const int32_t writePos = wg.writePos;

        if (writePos * 65536 - wg.tapDelay >= 0)
            wg.flags &= static_cast<uint8_t> (~1u);

        if ((wg.flags & 1u) == 0)
        {
            const uint32_t q = static_cast<uint32_t> (writePos * 65536 - wg.tapDelay) & 0x1FFFFFFu;
            const int32_t lag = static_cast<int32_t> (engine::clamp64 ((int64_t (wg.tapDelayTarget) - wg.tapDelay) >> 5, -32768, 32767));
            const uint32_t step = static_cast<uint32_t> (65536 - lag);

            // At most 1.5 samples a step: the block reads no further than 50 samples on from q's
            // (tapLanes's loads take 56). Without the 25-bit mask, q + 32 steps stays far inside 32 bits.
            // The window is the ring itself unless it wraps.
            constexpr uint32_t windowSize = 56;
            int16_t wrapped[windowSize];
            const uint32_t first = q >> 16;
            const int16_t* window = ring + first;
            if (first + windowSize > 512u)
            {
                std::copy (ring + first, ring + 512, wrapped);
                std::copy (ring, ring + (first + windowSize - 512u), wrapped + (512u - first));
                window = wrapped;
            }

#if ENGINE_X86_LANES
            if (engine::avx2Lanes())
                tapLanes (window, q, step, wg.mixForward, io);
            else
#endif
                tapBlock (window, q, step, wg.mixForward, io);
        }

        wg.writePos = static_cast<int16_t> ((writePos + 32) & 511);
        if (wg.writePos == 0)
            wg.flags = 0;

        wg.delay = wg.delayTarget;
        wg.tapDelay = wg.tapDelayTarget;

        const int64_t x = engine::clamp64 (int64_t (energy) - 0xe0000, 0, (int64_t (1) << 30) - 1);
        wg.gain = static_cast<int16_t> (std::max<int64_t> (0, wg.gain - ((int64_t (wg.gain) - 16384 + (x >> 2)) >> 5)));

        return energy;
    }

    /** The damping loops of n strings, their chains interleaved, one sample of each in turn. The
        values fit 32 bits (see dampLanes), so the state is stored as it is; y's clamp at +-2^29
        before >> 14 is the 16-bit saturation of y >> 14, tested with a branch and done out of
        line: it is rare, and in line its selects cost more than the step. */
    template <int n>
    void dampScalar (Waveguide::SteadyBlock* const b[])
    {
        int64_t lp[n], hp[n], c2[n], dc2[n];
        for (int i = 0; i < n; ++i)
        {
            lp[i] = b[i]->lp;
            hp[i] = b[i]->hp;
            c2[i] = 2 * int64_t (b[i]->damping);
            dc2[i] = 2 * int64_t (b[i]->dampStep);
        }

        for (int k = 0; k < engine::blockSize; ++k)
            for (int i = 0; i < n; ++i)
            {
                // lp + ((s - lp) 2c >> 16). A string alone takes lp x 2^16 into the sum, for one
                // multiply on its chain; strings side by side, where the steps' count tells more
                // than the chain, take the form with fewer steps.
                c2[i] += dc2[i];
                const int64_t s = b[i]->reads[k];
                if constexpr (n == 1)
                    lp[i] = (lp[i] * (65536 - c2[i]) + s * c2[i]) >> 16;
                else
                    lp[i] += ((s - lp[i]) * c2[i]) >> 16;
                const int64_t y = lp[i] - hp[i];
                b[i]->samples[k] = engine::sat16Rare (y >> 14);
                hp[i] += y >> 8;
            }

        for (int i = 0; i < n; ++i)
        {
            b[i]->lp = static_cast<int32_t> (lp[i]);
            b[i]->hp = static_cast<int32_t> (hp[i]);
        }
    }

    void dampOne (Waveguide::SteadyBlock& b)
    {
        Waveguide::SteadyBlock* const blocks[] = { &b };
        dampScalar<1> (blocks);
    }
}

bool Waveguide::beginSteady (Waveguide& wg, SteadyBlock& b)
{
    const int32_t writePos = wg.writePos;

    if (writePos * 16384 - wg.delay >= 0)
        wg.flags &= static_cast<uint8_t> (~2u);
    if ((wg.flags & 2u) != 0)
        return false;

    // A delay that holds still reads 33 samples in a row. When they lie clear of the 32 this
    // block writes, every read sees the ring as it was, so the reads can all come first.
    const uint32_t r = static_cast<uint32_t> (writePos * 16384 - wg.delay) & 0x7FFFFFu;
    const int32_t lag = static_cast<int32_t> (engine::clamp64 ((int64_t (wg.delayTarget) - wg.delay) >> 5, -32768, 32767));
    const uint32_t i0 = (r >> 14) & 511u;
    const uint32_t ahead = (static_cast<uint32_t> (writePos) - i0) & 511u;
    if (! (lag == 0 && ahead >= 33 && ahead <= 480))
        return false;

    int16_t row[engine::blockSize + 1];
    const int16_t* from = wg.ring + i0;
    if (i0 + engine::blockSize > 511u)
    {
        for (uint32_t k = 0; k <= uint32_t (engine::blockSize); ++k)
            row[k] = wg.ring[(i0 + k) & 511u];
        from = row;
    }
    engine::runKernel<readSteady> (from, static_cast<int32_t> (r & 16383u), b.reads);

    b.lp = wg.lp;
    b.hp = wg.hp;
    b.damping = wg.damping;
    b.dampStep = (int32_t (wg.dampingTarget) - wg.damping) >> 5;
    return true;
}

int32_t Waveguide::finishSteady (Waveguide& wg, const SteadyBlock& b, int16_t* io)
{
    wg.lp = b.lp;
    wg.hp = b.hp;
    return endBlock (wg, io, mixBlock (wg, b.samples, wg.ring + wg.writePos, io));
}

int32_t Waveguide::process (Waveguide& wg)
{
    // A steady block's damping reads nothing this block writes, so it may run before the mix.
    SteadyBlock steady;
    if (beginSteady (wg, steady))
    {
        dampOne (steady);
        return finishSteady (wg, steady, wg.io);
    }

    int16_t* ring = wg.ring;
    int16_t* io = wg.io;
    const int32_t writePos = wg.writePos;
    int16_t* written = ring + writePos;

    if ((wg.flags & 2u) != 0)
    {
        for (int k = 0; k < engine::blockSize; ++k)
            written[k] = io[k];
        return endBlock (wg, io, 32768);
    }

    // The record's fields in locals: stores through ring and io could alias them otherwise, and
    // the loops would reload each one at every sample.
    uint32_t r = static_cast<uint32_t> (writePos * 16384 - wg.delay) & 0x7FFFFFu;
    const int32_t lag = static_cast<int32_t> (engine::clamp64 ((int64_t (wg.delayTarget) - wg.delay) >> 5, -32768, 32767));
    const uint32_t step = static_cast<uint32_t> (16384 - lag);
    const int32_t dampStep = (int32_t (wg.dampingTarget) - wg.damping) >> 5;
    const int32_t t = (int32_t (wg.feedback) * wg.gain) >> 13;
    int64_t lp = wg.lp, hp = wg.hp;
    const int64_t damping = wg.damping;
    bool fadeIn = (wg.flags & 4u) != 0;
    int32_t energy = 0;

    // Reads may meet this block's writes: each half is damped, then mixed, before the next reads.
    for (int half = 0; half < 2; ++half)
    {
        for (int k = 16 * half; k < 16 * half + 16; ++k)
        {
            const uint32_t i = (r >> 14) & 511u;
            const uint32_t i1 = (i + 1) & 511u;
            const int64_t s = int64_t (ring[i]) * 16384 + (int64_t (ring[i1]) - ring[i]) * int64_t (r & 16383u);
            r = (r + step) & 0x7FFFFFu;
            const int64_t c2 = 2 * (damping + (k + 1) * int64_t (dampStep));
            lp = (lp * (65536 - c2) + s * c2) >> 16;            // as in dampOne
            const int64_t y = lp - hp;
            const int16_t sample = y >= (int64_t (1) << 29) ? int16_t (32767)
                                 : (y < -(int64_t (1) << 29) ? int16_t (-32768) : static_cast<int16_t> (y >> 14));
            hp += y >> 8;
            written[k] = sample;
        }

        energy += mixOneHalf (written, io, half, t, wg.mixBack, fadeIn);
        fadeIn = false;
    }

    wg.lp = engine::sat32 (lp);
    wg.hp = engine::sat32 (hp);
    wg.flags &= static_cast<uint8_t> (~4u);
    wg.damping = wg.dampingTarget;
    return endBlock (wg, io, energy);
}

#if ENGINE_X86_LANES
namespace
{
    /*
        dampOne in vector lanes, one string per 64-bit lane, each quantity in its lane's low word.
        The loop's values fit 32 bits: a read s lies between two ring samples x 2^14 (within
        +-2^29), lp moves toward s by a fraction 2c / 2^16 < 1 of the gap and so stays in that
        range (it starts at 0), hp follows lp the same way, so y = lp - hp lies within +-2^30.
        Only the products need 64 bits (2c lies in 0 .. 65534, damping being positive), which
        the mul_epi32 multiplies form from the low words; a logical shift right by 16 then gives
        the low word an arithmetic one would. y's clamp at +-2^29 before >> 14 is the 16-bit saturation
        of y >> 14, which the narrowing to the samples does.

        A string's 32 reads are taken as 16 pairs of 64 bits: transposed, one register holds
        the pair of every string, step 2j in the low words and 2j + 1 in the high ones. The
        samples and the state go back and forth the same way, so no value crosses memory one at
        a time (and no vector load waits for scalar stores).
    */
    using SteadyBlock = Waveguide::SteadyBlock;

    // The state loads as one 128-bit word per string: (lp, hp) and (damping, dampStep).
    static_assert (offsetof (SteadyBlock, hp) == offsetof (SteadyBlock, lp) + 4
                   && offsetof (SteadyBlock, damping) == offsetof (SteadyBlock, lp) + 8
                   && offsetof (SteadyBlock, dampStep) == offsetof (SteadyBlock, lp) + 12);

    inline const __m128i* stateOf (const SteadyBlock* b)   { return reinterpret_cast<const __m128i*> (&b->lp); }

    /** The count strings of b, then the spare for the lanes left over. */
    template <int size>
    void fillRows (SteadyBlock* const b[], int count, SteadyBlock& spare, SteadyBlock* (&rows)[size])
    {
        for (int v = 0; v < size; ++v)
            rows[v] = v < count ? b[v] : &spare;
    }

    /** Transposes the 4 x 4 block of 64-bit words in r[0..3]. */
    [[gnu::target ("avx2"), gnu::always_inline]] inline void transpose4 (__m256i r[4])
    {
        const __m256i t0 = _mm256_unpacklo_epi64 (r[0], r[1]), t1 = _mm256_unpackhi_epi64 (r[0], r[1]);
        const __m256i t2 = _mm256_unpacklo_epi64 (r[2], r[3]), t3 = _mm256_unpackhi_epi64 (r[2], r[3]);
        r[0] = _mm256_permute2x128_si256 (t0, t2, 0x20);
        r[1] = _mm256_permute2x128_si256 (t1, t3, 0x20);
        r[2] = _mm256_permute2x128_si256 (t0, t2, 0x31);
        r[3] = _mm256_permute2x128_si256 (t1, t3, 0x31);
    }

    /** Four strings' damping loops in the 64-bit lanes of one 256-bit register. */
    struct Lanes4
    {
        __m256i lp, hp, c2, dc2;

        [[gnu::target ("avx2"), gnu::always_inline]] void load (SteadyBlock* const r[4])
        {
            const __m256i a = _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (stateOf (r[0]))), _mm_loadu_si128 (stateOf (r[2])), 1);
            const __m256i b = _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (stateOf (r[1]))), _mm_loadu_si128 (stateOf (r[3])), 1);
            lp = _mm256_unpacklo_epi64 (a, b);
            hp = _mm256_srli_epi64 (lp, 32);
            c2 = _mm256_unpackhi_epi64 (a, b);
            c2 = _mm256_add_epi32 (c2, c2);
            dc2 = _mm256_srli_epi64 (c2, 32);
        }

        [[gnu::target ("avx2"), gnu::always_inline]] void store (SteadyBlock* const r[4]) const
        {
            const __m256i state = _mm256_blend_epi32 (lp, _mm256_slli_epi64 (hp, 32), 0xAA);
            const __m128i low = _mm256_castsi256_si128 (state), high = _mm256_extracti128_si256 (state, 1);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (&r[0]->lp), low);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (&r[1]->lp), _mm_unpackhi_epi64 (low, low));
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (&r[2]->lp), high);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (&r[3]->lp), _mm_unpackhi_epi64 (high, high));
        }

        /** One step; returns y. lp x (2^16 - 2c) + s x 2c is lp x 2^16 + (s - lp) 2c, so its
            >> 16 is dampOne's lp with one multiply fewer on the chain. */
        [[gnu::target ("avx2"), gnu::always_inline]] __m256i step (__m256i s)
        {
            c2 = _mm256_add_epi32 (c2, dc2);
            const __m256i sum = _mm256_add_epi64 (_mm256_mul_epi32 (lp, _mm256_sub_epi32 (_mm256_set1_epi32 (65536), c2)), _mm256_mul_epi32 (s, c2));
            lp = _mm256_srli_epi64 (sum, 16);
            const __m256i y = _mm256_sub_epi32 (lp, hp);
            hp = _mm256_add_epi32 (hp, _mm256_srai_epi32 (y, 8));
            return y;
        }
    };

    /** Up to 4 x groups strings in 256-bit registers of four, the groups' chains interleaved. */
    template <int groups>
    [[gnu::target ("avx2")]] void dampLanes (SteadyBlock* const b[], int count)
    {
        constexpr int lanes = 4;
        SteadyBlock spare {};
        SteadyBlock* rows[groups * lanes];
        fillRows (b, count, spare, rows);

        Lanes4 s[groups];
        for (int g = 0; g < groups; ++g)
            s[g].load (rows + lanes * g);

        for (int half = 0; half < 2; ++half)
        {
            __m256i out[groups][2][lanes];
            for (int quarter = 0; quarter < 2; ++quarter)
            {
                const int first = 16 * half + 8 * quarter;
                __m256i pairs[groups][lanes];
                for (int g = 0; g < groups; ++g)
                {
                    for (int v = 0; v < lanes; ++v)
                        pairs[g][v] = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (rows[lanes * g + v]->reads + first));
                    transpose4 (pairs[g]);
                }

                // Unrolled, so that the pairs and samples stay in registers.
                #pragma GCC unroll 4
                for (int j = 0; j < lanes; ++j)
                {
                    __m256i even[groups], odd[groups];
                    for (int g = 0; g < groups; ++g)
                        even[g] = s[g].step (pairs[g][j]);
                    for (int g = 0; g < groups; ++g)
                        odd[g] = s[g].step (_mm256_srli_epi64 (pairs[g][j], 32));
                    for (int g = 0; g < groups; ++g)
                        out[g][quarter][j] = _mm256_blend_epi32 (even[g], _mm256_slli_epi64 (odd[g], 32), 0xAA);
                }
                for (int g = 0; g < groups; ++g)
                    transpose4 (out[g][quarter]);
            }

            // packs interleaves its two sources by 128-bit lanes; the permute puts them back in a row.
            for (int g = 0; g < groups; ++g)
                for (int v = 0; v < lanes; ++v)
                {
                    const __m256i y14 = _mm256_packs_epi32 (_mm256_srai_epi32 (out[g][0][v], 14), _mm256_srai_epi32 (out[g][1][v], 14));
                    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (rows[lanes * g + v]->samples + 16 * half), _mm256_permute4x64_epi64 (y14, 0xD8));
                }
        }

        for (int g = 0; g < groups; ++g)
            s[g].store (rows + lanes * g);
    }

}
#endif

void Waveguide::damp (SteadyBlock* const blocks[], int count, int widestLanes)
{
#if ENGINE_X86_LANES
    if (widestLanes >= 256 && engine::avx2Lanes())
    {
        for (int first = 0; first < count; first += 8)
        {
            // A string alone runs its chain faster in scalar code, without the lanes' transposes.
            const int n = std::min (8, count - first);
            auto* const b = blocks + first;
            if (n == 1)
                dampOne (*b[0]);
            else if (n > 4)
                dampLanes<2> (b, n);
            else
                dampLanes<1> (b, n);
        }
        return;
    }
#endif

    // Three strings' chains side by side fill the scalar units; more spill.
    int first = 0;
    for (; count - first >= 3; first += 3)
        dampScalar<3> (blocks + first);
    if (count - first == 2)
        dampScalar<2> (blocks + first);
    else if (count - first == 1)
        dampOne (*blocks[first]);
}
