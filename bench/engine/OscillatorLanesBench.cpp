// The oscillators' kernels alone, in ns per call: the offset filters of 1 to 32 oscillators in one
// finishLanes call at each lane width; a block's melodic oscillators finished as three calls (lead's
// 12, chords' 12, the bass voice's pair) against one call of 26; one RampSet block; the shape stage
// of one oscillator; one mixer block. Run pinned to one core, alternating with another build.
#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/RampSet.h"
#include "engine/dsp/VoiceMixer.h"
#include "engine/dsp/VoiceOscillator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace
{
    constexpr int maxOscillators = 32;

    /** 32 oscillators at spread pitches, each shaped once from its own ramps, so the offset
        filters see the waves and corners a playing voice gives them. */
    struct OscillatorBank
    {
        std::array<VoiceOscillator, maxOscillators> osc;
        std::array<VoiceOscillator::Shaped, maxOscillators> shaped;
        int16_t ramps[maxOscillators][96];
        int16_t out[maxOscillators][engine::blockSize];
        VoiceOscillator* pointers[maxOscillators];
        const VoiceOscillator::Shaped* stages[maxOscillators];
        int16_t* outs[maxOscillators];

        OscillatorBank()
        {
            for (int i = 0; i < maxOscillators; ++i)
            {
                for (int k = 0; k < 96; ++k)
                    ramps[i][k] = static_cast<int16_t> (8000 + 400 * i + 50 * k);
                VoiceOscillator::init (osc[size_t (i)]);
                VoiceOscillator::jumpToFrequency (osc[size_t (i)], 55.0 * (1.0 + 0.37 * i));
                osc[size_t (i)].ramps = ramps[i];
                osc[size_t (i)].out = out[i];
                if (i % 2 == 0)
                    VoiceOscillator::shapeA (osc[size_t (i)], 300, shaped[size_t (i)]);
                else
                    VoiceOscillator::shapeB (osc[size_t (i)], -300, shaped[size_t (i)]);
                pointers[i] = &osc[size_t (i)];
                stages[i] = &shaped[size_t (i)];
                outs[i] = out[i];
            }
        }
    };

    void finishLanes (benchmark::State& state)
    {
        OscillatorBank bank;
        const int count = static_cast<int> (state.range (0));
        const int width = static_cast<int> (state.range (1));
        for (auto _ : state)
        {
            VoiceOscillator::finishLanes (bank.pointers, bank.stages, bank.outs, count, width);
            benchmark::ClobberMemory();
        }
    }

    /** Lead's and chords' twelve oscillators in a call each, and the bass voice's two. */
    void finishThreeCalls (benchmark::State& state)
    {
        OscillatorBank bank;
        for (auto _ : state)
        {
            VoiceOscillator::finishLanes (bank.pointers, bank.stages, bank.outs, 12);
            VoiceOscillator::finishLanes (bank.pointers + 12, bank.stages + 12, bank.outs + 12, 12);
            VoiceOscillator::finishPair (bank.osc[24], bank.shaped[24], bank.osc[25], bank.shaped[25]);
            benchmark::ClobberMemory();
        }
    }

    void finishOneCall (benchmark::State& state)
    {
        OscillatorBank bank;
        for (auto _ : state)
        {
            VoiceOscillator::finishLanes (bank.pointers, bank.stages, bank.outs, 26);
            benchmark::ClobberMemory();
        }
    }

    void shape (benchmark::State& state)
    {
        OscillatorBank bank;
        const bool algorithmB = state.range (0) != 0;
        int n = 0;
        for (auto _ : state)
        {
            auto& osc = bank.osc[size_t (n)];
            if (algorithmB)
                VoiceOscillator::shapeB (osc, 300, bank.shaped[size_t (n)]);
            else
                VoiceOscillator::shapeA (osc, 300, bank.shaped[size_t (n)]);
            n = (n + 1) % maxOscillators;
            benchmark::ClobberMemory();
        }
    }

    /** Modulation that moves every block, and ramps restarted as their counters run out. */
    void rampSetRender (benchmark::State& state)
    {
        int16_t out[96];
        RampSet ramps;
        ramps.out = out;
        ramps.startLevel[0] = 2000;
        ramps.endLevel[0] = 30000;
        ramps.startLevel[1] = 30000;
        ramps.endLevel[1] = 100;
        ramps.time[2] = 0;
        RampSet::start (ramps);
        int n = 0;
        for (auto _ : state)
        {
            const auto m = static_cast<int16_t> ((n * 37) % 4000 - 2000);
            RampSet::render (ramps, m, static_cast<int16_t> (-m), static_cast<int16_t> (m / 2));
            if (ramps.counter[0] == 0)
                RampSet::start (ramps);
            ++n;
            benchmark::ClobberMemory();
        }
    }

    void mixerRender (benchmark::State& state)
    {
        OscillatorBank bank;
        int16_t out[engine::blockSize];
        VoiceMixer mixer;
        mixer.osc1In = bank.out[0];
        mixer.osc2In = bank.out[1];
        mixer.noiseIn = bank.out[2];
        mixer.out = out;
        int n = 0;
        for (auto _ : state)
        {
            const float g = 0.1f + 0.3f * float (n % 16) / 16.0f;
            VoiceMixer::setTargets (mixer, g, 0.5f - g, 0.2f, g * 0.5f);
            VoiceMixer::render (mixer);
            ++n;
            benchmark::ClobberMemory();
        }
    }

    void laneCounts (benchmark::internal::Benchmark* b)
    {
        for (int width : { 256, 0 })
            for (int count = 1; count <= maxOscillators; ++count)
                b->Args ({ count, width });
    }

    BENCHMARK (finishLanes)->Apply (laneCounts)->Unit (benchmark::kNanosecond);
    BENCHMARK (finishThreeCalls)->Unit (benchmark::kNanosecond);
    BENCHMARK (finishOneCall)->Unit (benchmark::kNanosecond);
    BENCHMARK (shape)->Arg (0)->Arg (1)->Unit (benchmark::kNanosecond);
    BENCHMARK (rampSetRender)->Unit (benchmark::kNanosecond);
    BENCHMARK (mixerRender)->Unit (benchmark::kNanosecond);
}
