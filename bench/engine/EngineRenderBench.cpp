// One 32-frame block of the engine with all 13 melodic voices in synth mode 0 (noise, ring
// modulation and the waveguide string all sounding) and the reverb and delay on; then the drum
// kit alone (its nine synthesised instruments restruck, four sample drums playing and all 21
// tails running) and the two together. A block is 666.7 us of audio: the "x real time" counter
// is that over the time a block takes.
#include "engine/dsp/EffectsMemory.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/EngineWorkBuffers.h"
#include "engine/dsp/KitRecordLayout.h"
#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SampleSet.h"
#include "engine/dsp/SynthEngine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
    /** Sixteen looping sample-drum samples of a second each, one per range of the kit's set. */
    struct KitSamples
    {
        stSampleSet set;
        stSampleInfo infos[96];
        std::vector<int16_t> data = std::vector<int16_t> (48000);
        const int16_t* pointers[96] = {};

        KitSamples()
        {
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<int16_t> (((i * 7919) % 4001) * 8 - 16000);
            set.firstSlot = 3 * 96;
            set.numRanges = 16;
            for (int j = 0; j < 16; ++j)
            {
                if (j < 15)
                    set.noteThreshold[j] = static_cast<uint8_t> (20 + j);
                set.numLayers[j] = 1;
                set.sampleIndex[j][0] = static_cast<uint16_t> (j);
                infos[j] = { 48000, 1000, 47000, -1.0f };
                pointers[j] = data.data();
            }
            for (int i = 0; i < 96; ++i)
                set.samples[i] = &infos[i];
        }
    };

    struct BenchEngine
    {
        std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
        std::unique_ptr<EngineWorkBuffers> work = std::make_unique<EngineWorkBuffers>();
        std::unique_ptr<EffectsMemory> effects = std::make_unique<EffectsMemory>();
        std::array<uint8_t, 52> mix = EnginePatchDefaults::mixPatch();
        std::array<uint8_t, 128> patch = EnginePatchDefaults::synthPatch();
        std::array<uint8_t, 903> kit = EnginePatchDefaults::kitRecord();
        std::unique_ptr<KitSamples> samples = std::make_unique<KitSamples>();
        SampleLookup lookup;
        int strikes = 0;

        BenchEngine()
        {
            patch[37] = 255;        // ampEnvSustain: notes hold until released
            // Every tail sounds, from the block after its hit (a restrike restarts its delay).
            for (int d = 0; d < KitRecordLayout::numSynthDrums; ++d)
            {
                kit[size_t (KitRecordLayout::drumMix (d) + 2)] = 200;
                kit[size_t (KitRecordLayout::drumMix (d) + 3)] = 0;
            }
            for (int k = 0; k < KitRecordLayout::numSampleDrums; ++k)
            {
                kit[size_t (KitRecordLayout::sampleDrumMix (k) + 2)] = 200;
                kit[size_t (KitRecordLayout::sampleDrumMix (k) + 3)] = 0;
            }

            synthEngineInit (*engine);
            synthEngineAttachMemory (*engine, *work, *effects);
            synthEngineSetSampleLookup (*engine, &lookup);
            sampleLookupAttach (lookup, 3, &samples->set, samples->pointers);
            synthEngineSetMixPatch (*engine, mix.data());
            for (int part = 0; part < 3; ++part)
                synthEngineSetSynthPatch (*engine, part, patch.data(), nullptr);
            synthEngineSetKitPatch (*engine, kit.data(), &samples->set);
        }

        void playMelodic()
        {
            for (int part = 0; part < 2; ++part)
                for (int n = 0; n < 6; ++n)
                {
                    const uint8_t on[] = { 0x90, static_cast<uint8_t> (48 + 5 * n + part), 100 };
                    synthEngineProcessMidi (*engine, part, on, 3);
                }
            const uint8_t bass[] = { 0x90, 36, 100 };
            synthEngineProcessMidi (*engine, 2, bass, 3);
        }

        /** The nine synthesised instruments and the next four of the sixteen sample drums. */
        void strikeKit()
        {
            for (int i = 0; i < 9; ++i)
            {
                const uint8_t on[] = { 0x99, kit[size_t (KitRecordLayout::midiNote (i))], 110 };
                synthEngineProcessMidi (*engine, 3, on, 3);
            }
            for (int j = 0; j < 4; ++j)
            {
                const int drum = KitRecordLayout::firstSampleDrumInstrument + (4 * strikes + j) % 16;
                const uint8_t on[] = { 0x99, kit[size_t (KitRecordLayout::midiNote (drum))], 110 };
                synthEngineProcessMidi (*engine, 3, on, 3);
            }
            ++strikes;
        }

        void block()
        {
            sampleLookupResolve (lookup);
            benchmark::DoNotOptimize (synthEngineRender (*engine, true));
        }

        int activeMelodic() const
        {
            int active = 0;
            for (int i = 0; i < 6; ++i)
                active += engine->lead.voices[i].active + engine->chords.voices[i].active;
            return active + engine->bass.voice.active;
        }
    };

    void countBlocks (benchmark::State& state)
    {
        // Rates are per second of CPU time: blocks rendered, and seconds of audio rendered.
        state.counters["blocks_per_s"] = benchmark::Counter (double (state.iterations()), benchmark::Counter::kIsRate);
        state.counters["x_real_time"] = benchmark::Counter (double (state.iterations()) * 32.0 / 48000.0, benchmark::Counter::kIsRate);
    }

    void renderFullLoad (benchmark::State& state)
    {
        BenchEngine b;
        b.playMelodic();
        for (int i = 0; i < 100; ++i)
            b.block();
        if (b.activeMelodic() != 13)
            state.SkipWithError ("not every voice is sounding");

        for (auto _ : state)
            b.block();
        countBlocks (state);
    }

    /** The kit restruck every 16 blocks (about 11 ms), so its instruments never fall silent. */
    void renderKit (benchmark::State& state, bool withMelodic)
    {
        BenchEngine b;
        if (withMelodic)
            b.playMelodic();
        for (int i = 0; i < 64; ++i)
        {
            if (i % 16 == 0)
                b.strikeKit();
            b.block();
        }

        int tails = 0;
        for (int t = 0; t < DrumKitPart::numTails; ++t)
            tails += b.engine->kit.tailLeft[t] != 0 ? 1 : 0;
        if (tails != DrumKitPart::numTails || (withMelodic && b.activeMelodic() != 13))
            state.SkipWithError ("not every tail or voice is sounding");

        int n = 0;
        for (auto _ : state)
        {
            if (++n % 16 == 0)
                b.strikeKit();
            b.block();
        }
        countBlocks (state);
    }

    void renderKitOnly (benchmark::State& state)          { renderKit (state, false); }
    void renderFullLoadWithKit (benchmark::State& state)  { renderKit (state, true); }

    BENCHMARK (renderFullLoad)->Unit (benchmark::kMicrosecond);
    BENCHMARK (renderKitOnly)->Unit (benchmark::kMicrosecond);
    BENCHMARK (renderFullLoadWithKit)->Unit (benchmark::kMicrosecond);
}
