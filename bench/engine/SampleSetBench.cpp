// Message-thread work of the sample sets: a sample instrument built from a 10 s, 44.1 kHz
// recording (region search, pitch, high-pass, seven octave copies), and a set of 96 two-second
// 48 kHz WAV files loaded from a folder. Both are quoted against their budgets (200 ms, 250 ms).
#include "engine/SampleSetManager.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    /** A plucked-string-like recording: a decaying 261.6 Hz tone with harmonics after 0.2 s of
        silence. */
    juce::AudioBuffer<float> recording (float rate, float seconds)
    {
        // A JUCE buffer of a given size starts with unspecified contents, so the clear below is
        // what makes the lead-in silent. At 44,100 Hz the onset is sample 8,820.
        juce::AudioBuffer<float> audio (1, (int) (rate * seconds));
        audio.clear();
        const int onset = (int) (rate * 0.2f);
        for (int i = onset; i < audio.getNumSamples(); ++i)
        {
            // Time runs from the onset, so the decay begins at full level there. The six harmonics
            // weighted 1/h sum to at most 2.45, and 0.4 times that is 0.98, so the tone stays
            // within full scale.
            const double t = (i - onset) / (double) rate;
            double x = 0;
            for (int h = 1; h <= 6; ++h)
                x += std::sin (2.0 * juce::MathConstants<double>::pi * 261.6 * h * t) / h;
            audio.setSample (0, i, (float) (0.4 * x * std::exp (-t * 0.6)));
        }
        return audio;
    }

    /** The message manager the handovers post to, for one benchmark. */
    struct MessageLoop
    {
        MessageLoop() { juce::MessageManager::getInstance(); }
        ~MessageLoop() { juce::MessageManager::deleteInstance(); }
    };

    void createSampleInstrument (benchmark::State& state)
    {
        // Declared first so that it is destroyed last: the manager goes while the message manager
        // still exists.
        MessageLoop loop;
        juce::ValueTree parent ("VeltranoAudioEngine");
        SampleSetManager manager (parent, 0, {});
        const auto source = recording (44100.0f, 10.0f);
        for (auto _ : state)
        {
            // Each pass starts from an untouched recording, whatever the call does with its
            // argument. The copy, 441,000 floats, is part of the timed figure.
            auto audio = source;
            benchmark::DoNotOptimize (manager.createSampleInstrument (audio, 44100.0f, "Bench"));
            manager.handOverNow();
        }
        state.counters["ranges"] = manager.getCurrentRecord().numRanges;
    }
    BENCHMARK (createSampleInstrument)->Unit (benchmark::kMillisecond)->Iterations (5);

    struct WavFolder
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("sampleset-bench-" + juce::String (juce::Time::currentTimeMillis()));
        juce::ValueTree set = SampleSetUtilities::createDefaultSampleSet();

        WavFolder()
        {
            folder.createDirectory();
            juce::WavAudioFormat wav;
            // 96,000 samples are two seconds at the 48,000 Hz given to the writer below.
            juce::AudioBuffer<float> audio (1, 96000);
            for (int i = 0; i < 96000; ++i)
                audio.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
            for (int s = 0; s < 96; ++s)
            {
                const auto file = folder.getChildFile ("s" + juce::String (s) + ".wav");
                // The writer takes over the released stream. It is destroyed at the end of each
                // pass, which completes the file's header and closes it, so every file is whole
                // before the set is loaded.
                std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), 48000, 1, 16, {}, 0));
                w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
                juce::ValueTree sound (SampleSetUtilities::sampledSoundType);
                sound.setProperty (SampleSetUtilities::sampleIndexId, s, nullptr);
                sound.setProperty (SampleSetUtilities::fileNameId, file.getFileName(), nullptr);
                sound.setProperty (SampleSetUtilities::pitchId, "440", nullptr);
                set.appendChild (sound, nullptr);
            }
        }
        ~WavFolder() { folder.deleteRecursively(); }
    };

    void loadSampleSet (benchmark::State& state)
    {
        // Destruction runs in reverse: the manager goes first, then the folder with its files,
        // then the message manager.
        MessageLoop loop;
        WavFolder wavs;
        juce::ValueTree parent ("VeltranoAudioEngine");
        SampleSetManager manager (parent, 1, {});
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (manager.loadSampleSet (wavs.folder.getFullPathName(), wavs.set));
            manager.handOverNow();
        }
        // Read after the loop, so it describes the last load; 96 means that the whole folder was
        // taken in.
        state.counters["samples"] = manager.getLoadedCount();
    }
    BENCHMARK (loadSampleSet)->Unit (benchmark::kMillisecond)->Iterations (5);
}
