// The voice filters of the three melodic parts (lead and chords with six voices each, bass with
// one) for one 32-sample block: each part on its own, as the parts render them one after another,
// against all thirteen in one processParts call, and one part's six alone. The argument is the
// widest lanes allowed (256, or 0 for scalar code); ns per call.
#include "engine/dsp/VoiceFilter.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
    constexpr int lead = 6, chords = 6, bass = 1, voices = lead + chords + bass;

    struct PartFilters
    {
        VoiceFilter filters[voices];
        VoiceFilter* pointers[voices];
        int modes[voices] = {};
        int16_t in[voices][32];
        const int16_t* inputs[voices];
        int outIndex[voices];
        int16_t out[3][32] = {};
        int16_t* outs[3] = { out[0], out[1], out[2] };

        explicit PartFilters (bool mixedModes)
        {
            for (int v = 0; v < voices; ++v)
            {
                VoiceFilter::init (filters[v]);
                filters[v].cutoff = static_cast<int16_t> (600 + 2311 * v);
                filters[v].resonance = static_cast<int16_t> (21000 + 800 * v);
                pointers[v] = &filters[v];
                modes[v] = mixedModes && v % 3 == 1 ? 1 : 0;
                for (int k = 0; k < 32; ++k)
                    in[v][k] = static_cast<int16_t> (((k * (v + 3) * 977) % 20000) - 10000);
                inputs[v] = in[v];
                outIndex[v] = v < lead ? 0 : v < lead + chords ? 1 : 2;
            }
        }

        /** Next block's coefficients: the glide the engine's envelopes give every block. */
        void glide (int block)
        {
            for (int v = 0; v < voices; ++v)
                filters[v].cutoff = static_cast<int16_t> (600 + (2311 * v + 97 * block) % 30000);
        }
    };

    /** Times call (filters, widest lanes) on a new block each time round. */
    template <typename Call>
    void timeBlocks (benchmark::State& state, bool mixedModes, int width, Call&& call)
    {
        PartFilters p { mixedModes };
        int block = 0;
        for (auto _ : state)
        {
            p.glide (block++);
            call (p, width);
            benchmark::DoNotOptimize (p.out);
            benchmark::ClobberMemory();
        }
    }

    void onePartAtATime (benchmark::State& state)
    {
        timeBlocks (state, state.range (1) != 0, static_cast<int> (state.range (0)), [] (PartFilters& p, int width)
        {
            VoiceFilter::processGroup (p.pointers, p.modes, p.inputs, lead, true, p.out[0], width);
            VoiceFilter::processGroup (p.pointers + lead, p.modes + lead, p.inputs + lead, chords, true, p.out[1], width);
            VoiceFilter::process (*p.pointers[voices - 1], p.modes[voices - 1], true, p.inputs[voices - 1], p.out[2]);
        });
    }

    void allPartsInOnePass (benchmark::State& state)
    {
        timeBlocks (state, state.range (1) != 0, static_cast<int> (state.range (0)), [] (PartFilters& p, int width)
        {
            VoiceFilter::processParts (p.pointers, p.modes, p.inputs, p.outIndex, voices, p.outs, width);
        });
    }

    void oneGroupOfSix (benchmark::State& state)
    {
        timeBlocks (state, state.range (1) != 0, static_cast<int> (state.range (0)), [] (PartFilters& p, int width)
        {
            VoiceFilter::processGroup (p.pointers, p.modes, p.inputs, lead, true, p.out[0], width);
        });
    }

    /** A few filters of one output in one call: where lanes start to pay over scalar code. */
    void fewFilters (benchmark::State& state)
    {
        const int count = static_cast<int> (state.range (1));
        timeBlocks (state, false, static_cast<int> (state.range (0)), [count] (PartFilters& p, int width)
        {
            VoiceFilter::processParts (p.pointers, p.modes, p.inputs, p.outIndex, count, p.outs, width);
        });
    }

    // Arguments: widest lanes, and whether a third of the filters are band-pass.
    void widthsAndModes (benchmark::internal::Benchmark* b)
    {
        b->ArgNames ({ "lanes", "mixed" });
        for (const int width : { 256, 0 })
            for (const int mixed : { 0, 1 })
                b->Args ({ width, mixed });
    }
}

BENCHMARK (onePartAtATime)->Apply (widthsAndModes);
BENCHMARK (allPartsInOnePass)->Apply (widthsAndModes);
BENCHMARK (oneGroupOfSix)->Apply (widthsAndModes);
BENCHMARK (fewFilters)->ArgNames ({ "lanes", "count" })->ArgsProduct ({ { 256, 0 }, { 1, 2, 3, 4 } });
