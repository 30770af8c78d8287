#include "engine/VoiceFilter.h"

#include "engine/EngineFixedPoint.h"

#include <algorithm>
#include <cmath>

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
    const int modes = (firstMode == 1 ? 2 : 0) + (secondMode == 1 ? 1 : 0);
    switch (modes)
    {
        case 0:  processTwo<false, false> (first, firstIn, second, secondIn, write, out); break;
        case 1:  processTwo<false, true> (first, firstIn, second, secondIn, write, out); break;
        case 2:  processTwo<true, false> (first, firstIn, second, secondIn, write, out); break;
        default: processTwo<true, true> (first, firstIn, second, secondIn, write, out); break;
    }
}
