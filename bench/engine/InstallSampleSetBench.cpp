// How long the message thread waits in installSampleSet while a device plays 512-frame blocks
// at 48 kHz (10.67 ms each). The budget is two blocks; "blocks" is the wait in block periods.

#include "engine/EngineAudioSource.h"
#include "engine/dsp/SampleSet.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    constexpr int blockFrames = 512;
    constexpr double blockSeconds = blockFrames / 48000.0;

    void InstallSampleSetWhilePlaying (benchmark::State& state)
    {
        auto source = std::make_unique<EngineAudioSource>();
        source->prepareToPlay (blockFrames, 48000.0);
        std::atomic<bool> stop { false };

        std::thread device ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockFrames);
            auto due = std::chrono::steady_clock::now();
            while (! stop)
            {
                source->getNextAudioBlock ({ &buffer, 0, blockFrames });
                // Deadlines step from the previous deadline, not from now, so render time doesn't
                // stretch the period, and a late block is followed at once by the next. The cast
                // truncates 10666.67 to 10666 us.
                due += std::chrono::microseconds (int64_t (blockSeconds * 1e6));
                std::this_thread::sleep_until (due);
            }
        });

        stSampleSet sets[2];
        stSampleInfo infos[96];
        const int16_t* pointers[96] = {};
        for (auto& s : sets)
            for (int i = 0; i < 96; ++i)
                s.samples[i] = &infos[i];

        // Alternates 0 and 1, so each install passes a different set from the one before.
        int which = 0;
        for (auto _ : state)
        {
            source->installSampleSet (0, &sets[which], pointers);
            which ^= 1;
        }

        // The thread must be joined before releaseResources, as it renders from source until it
        // sees the flag.
        stop = true;
        device.join();
        source->releaseResources();
        // Inverting the rate gives elapsed time / (iterations * blockSeconds): 200 installs taking
        // 4.27 s in all give about 2 blocks each.
        state.counters["blocks"] = benchmark::Counter (double (state.iterations()) * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// Real time, because CPU time would leave out any time the install spends asleep.
BENCHMARK (InstallSampleSetWhilePlaying)->UseRealTime()->Unit (benchmark::kMillisecond)->Iterations (200);
