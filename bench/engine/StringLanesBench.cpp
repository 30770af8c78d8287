// The string's steady-block kernels alone, in ns per call: the damping loops of several strings
// side by side at each lane width (the engine's three calls of today, lead's six, chords' six and
// the bass string's one through dampOne, against all thirteen in one call), and the rest of a
// steady block: finishSteady (mix, feedback, the second tap at a moving lag, the block's end).
#include "engine/dsp/Waveguide.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace
{
    constexpr int maxStrings = 16;

    /** Sixteen strings between 110 and 880 Hz, played for a second so that their rings are full,
        their second taps valid and their lags moving; then one steady block of each begun. */
    struct Strings
    {
        std::array<std::array<int16_t, 512>, maxStrings> rings {};
        std::array<std::array<int16_t, 32>, maxStrings> io {};
        Waveguide wg[maxStrings];
        Waveguide::SteadyBlock blocks[maxStrings];
        Waveguide::SteadyBlock* steady[maxStrings] = {};

        Strings()
        {
            for (int i = 0; i < maxStrings; ++i)
            {
                auto& w = wg[i];
                w.ring = rings[size_t (i)].data();
                w.io = io[size_t (i)].data();
                Waveguide::construct (w);
                Waveguide::setHoldDamping (w, 40 + 50 * i);
                w.feedback = 31745;
                Waveguide::restart (w);

                uint32_t noise = 12345u + uint32_t (i);
                for (int block = 0; block < 1500; ++block)
                {
                    Waveguide::setFrequency (w, 110.0f + 46.0f * float (i));
                    Waveguide::setTapTarget (w, float ((block + i) % 11) - 2.0f);
                    for (auto& x : io[size_t (i)])
                    {
                        noise = noise * 1664525u + 1013904223u;
                        x = block < 20 ? static_cast<int16_t> (noise >> 16) : int16_t (0);
                    }
                    if (Waveguide::beginSteady (w, blocks[i]))
                    {
                        Waveguide::SteadyBlock* one[] = { &blocks[i] };
                        Waveguide::damp (one, 1);
                        Waveguide::finishSteady (w, blocks[i], w.io);
                    }
                    else
                    {
                        Waveguide::process (w);
                    }
                }

                Waveguide::setTapTarget (w, 7.5f);
                if (! Waveguide::beginSteady (w, blocks[i]))
                    throw std::logic_error ("a bench string is not steady");
                steady[i] = &blocks[i];
            }
        }
    };

    Strings& strings()
    {
        static Strings s;
        return s;
    }

    void damp (benchmark::State& state)
    {
        auto& s = strings();
        const int count = int (state.range (0)), width = int (state.range (1));
        for (auto _ : state)
        {
            Waveguide::damp (s.steady, count, width);
            benchmark::ClobberMemory();
        }
    }

    // The engine's calls of today: the lead's strings, the chords', and the bass string's dampOne.
    void dampThreeCalls (benchmark::State& state)
    {
        auto& s = strings();
        for (auto _ : state)
        {
            Waveguide::damp (s.steady, 6);
            Waveguide::damp (s.steady + 6, 6);
            Waveguide::damp (s.steady + 12, 1, 0);
            benchmark::ClobberMemory();
        }
    }

    void dampThirteen (benchmark::State& state)
    {
        auto& s = strings();
        for (auto _ : state)
        {
            Waveguide::damp (s.steady, 13);
            benchmark::ClobberMemory();
        }
    }

    // One string's block after its damping, from the same record and input each time.
    void finishSteady (benchmark::State& state)
    {
        auto& s = strings();
        const Waveguide start = s.wg[3];
        const auto input = s.io[3];
        Waveguide w = start;
        for (auto _ : state)
        {
            w = start;
            s.io[3] = input;
            benchmark::DoNotOptimize (Waveguide::finishSteady (w, s.blocks[3], s.io[3].data()));
            benchmark::ClobberMemory();
        }
    }

    // Thirteen strings' pitches, as the voices set them every block.
    void setFrequency (benchmark::State& state)
    {
        auto& s = strings();
        float hz[13];
        for (int i = 0; i < 13; ++i)
            hz[i] = 110.0f + 46.0f * float (i);
        for (auto _ : state)
        {
            for (int i = 0; i < 13; ++i)
                Waveguide::setFrequency (s.wg[i], hz[i]);
            benchmark::ClobberMemory();
        }
    }

    // Thirteen strings' steady blocks whole: begun, damped in one call, finished.
    void steadyBlocksThirteen (benchmark::State& state)
    {
        auto& s = strings();
        Waveguide start[13];
        std::copy (s.wg, s.wg + 13, start);
        const auto input = s.io;
        Waveguide::SteadyBlock blocks[13];
        Waveguide::SteadyBlock* steady[13];
        for (int i = 0; i < 13; ++i)
            steady[i] = &blocks[i];

        for (auto _ : state)
        {
            s.io = input;
            for (int i = 0; i < 13; ++i)
            {
                s.wg[i] = start[i];
                benchmark::DoNotOptimize (Waveguide::beginSteady (s.wg[i], blocks[i]));
            }
            Waveguide::damp (steady, 13);
            for (int i = 0; i < 13; ++i)
                benchmark::DoNotOptimize (Waveguide::finishSteady (s.wg[i], blocks[i], s.io[size_t (i)].data()));
            benchmark::ClobberMemory();
        }
        std::copy (start, start + 13, s.wg);
        s.io = input;
    }
}

BENCHMARK (damp)->ArgNames ({ "strings", "lanes" })->ArgsProduct ({ { 1, 2, 3, 4, 5, 6, 8, 9, 12, 13, 16 }, { 256, 0 } });
BENCHMARK (dampThreeCalls);
BENCHMARK (dampThirteen);
BENCHMARK (finishSteady);
BENCHMARK (steadyBlocksThirteen);
BENCHMARK (setFrequency);
