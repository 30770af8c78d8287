// One 32-frame block of the engine with all 13 melodic voices in synth mode 0 (noise, ring
// modulation and the waveguide string all sounding) and the reverb and delay on. A block is
// 666.7 us of audio: the "x real time" counter is that over the time a block takes.
#include "engine/EffectsMemory.h"
#include "engine/EnginePatchDefaults.h"
#include "engine/EngineWorkBuffers.h"
#include "engine/SynthEngine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace
{
    void renderFullLoad (benchmark::State& state)
    {
        auto engine = std::make_unique<SynthEngine>();
        auto work = std::make_unique<EngineWorkBuffers>();
        auto effects = std::make_unique<EffectsMemory>();
        auto mix = EnginePatchDefaults::mixPatch();
        auto patch = EnginePatchDefaults::synthPatch();
        patch[37] = 255;        // ampEnvSustain: notes hold until released

        synthEngineInit (*engine);
        synthEngineAttachMemory (*engine, *work, *effects);
        synthEngineSetMixPatch (*engine, mix.data());
        for (int part = 0; part < 3; ++part)
            synthEngineSetSynthPatch (*engine, part, patch.data(), nullptr);

        auto play = [&]
        {
            for (int part = 0; part < 2; ++part)
                for (int n = 0; n < 6; ++n)
                {
                    const uint8_t on[] = { 0x90, static_cast<uint8_t> (48 + 5 * n + part), 100 };
                    synthEngineProcessMidi (*engine, part, on, 3);
                }
            const uint8_t bass[] = { 0x90, 36, 100 };
            synthEngineProcessMidi (*engine, 2, bass, 3);
        };

        play();
        for (int i = 0; i < 100; ++i)
            synthEngineRender (*engine, true);

        int active = 0;
        for (int i = 0; i < 6; ++i)
            active += engine->lead.voices[i].active + engine->chords.voices[i].active;
        active += engine->bass.voice.active;
        if (active != 13)
            state.SkipWithError ("not every voice is sounding");

        for (auto _ : state)
            benchmark::DoNotOptimize (synthEngineRender (*engine, true));

        // Rates are per second of CPU time: blocks rendered, and seconds of audio rendered.
        state.counters["blocks_per_s"] = benchmark::Counter (double (state.iterations()), benchmark::Counter::kIsRate);
        state.counters["x_real_time"] = benchmark::Counter (double (state.iterations()) * 32.0 / 48000.0, benchmark::Counter::kIsRate);
    }

    BENCHMARK (renderFullLoad)->Unit (benchmark::kMicrosecond);
}
