// The sample page's heavy steps on the message thread, and the recorder's cost on the audio thread.
//   ImportMelodic/<format>  importMelodic of a 60 s 44.1 kHz stereo file (sox-made; MP3 by lame or
//                           ffmpeg): thread CPU ms per import (counter cpuMs)
//   ffmpegDecode/<format>   the baseline: ffmpeg decoding the same file on one thread (cpuMs, its
//                           process start included)
//   Save                    the whole save (import, template, pool files, preset file): cpuMs
//   RecorderBlock/<inputs>  SampleRecorder::getNextAudioBlock at 512 frames while recording, the
//                           writer's thread draining; allocs counts operator new calls on the
//                           calling thread inside the block (0 expected)
// Run from a Release build: build/release/bench/samples/samples_bench
#include "library/PresetEntry.h"
#include "samples/SampleImporter.h"
#include "samples/SampleRecorder.h"
#include "shell/Pathfinder.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sys/resource.h>
#include <time.h>

namespace
{
    // Both are per thread, so what the writer's thread or any other thread allocates never reaches
    // the count of the thread under test, and neither variable needs a lock or an atomic.
    thread_local bool countingAllocations = false;
    thread_local long allocations = 0;
}

// Replaces the global operator new for the whole program. The standard array and nothrow forms
// forward to this one, so they are counted too; direct malloc calls are not.
void* operator new (std::size_t size)
{
    if (countingAllocations)
        ++allocations;
    // malloc (0) may return null, which would end in bad_alloc below, so an empty request takes
    // one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Memory from the operator new above comes from malloc, so both the plain and the sized form must
// give it back with free.
void operator delete (void* p) noexcept                 { std::free (p); }
void operator delete (void* p, std::size_t) noexcept    { std::free (p); }

namespace
{
    // Counts only the time the calling thread spends on a CPU: waiting for the disk and work done
    // by other threads are left out. A reading of 1 s and 500,000,000 ns gives 1000 + 500 = 1500
    // ms.
    double threadCpuMs()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    /** The program's folders below a temporary folder of the benchmark's own. */
    struct Folders
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("samples_bench", "");

        Folders()
        {
            root.createDirectory();
            ::setenv ("SOLVANE_DOCUMENTS_DIR", root.getChildFile ("documents").getFullPathName().toRawUTF8(), 1);
            ::setenv ("SOLVANE_PUBLIC_DOCUMENTS_DIR", root.getChildFile ("public").getFullPathName().toRawUTF8(), 1);
            ::setenv ("SOLVANE_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
        }

        ~Folders()      { root.deleteRecursively(); }

        // Built on the first call and deleted at program exit, so the benchmarks share one folder
        // and its tone files. The first call also sets the environment variables, so make it
        // before building an engine or importer.
        static Folders& get()
        {
            static Folders folders;
            return folders;
        }

        // Returns the 60 s tone in the given format, making it on first request. The other formats
        // are encoded from tone.wav, which is therefore made first if it is missing. A tool's
        // failure is not reported here; the returned path may then name no file.
        juce::File file (const juce::String& extension)
        {
            const auto file = root.getChildFile ("tone." + extension);
            if (file.existsAsFile())
                return file;
            const auto wav = root.getChildFile ("tone.wav");
            juce::ChildProcess sox;
            // The existence test comes first, so sox does not start when an earlier request
            // already made the tone.
            if (! wav.existsAsFile() && sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(),
                                                                       "synth", "60", "pluck", "220", "gain", "-6" }))
                sox.waitForProcessToFinish (120000);
            if (extension == "wav")
                return wav;

            juce::ChildProcess encode;
            juce::StringArray args;
            if (extension == "mp3")
                args = { "ffmpeg", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-b:a", "192k", file.getFullPathName() };
            else
                args = { "sox", wav.getFullPathName(), file.getFullPathName() };
            if (encode.start (args))
                encode.waitForProcessToFinish (120000);
            return file;
        }
    };

    void importMelodic (benchmark::State& state, const char* extension)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // Fetched before the loop, so that making and encoding the tone stays out of the figures.
        const auto file = Folders::get().file (extension);
        auto engine = std::make_unique<EngineAudioSource>();
        SampleImporter importer (*engine);
        double cpu = 0;
        for (auto _ : state)
        {
            const double start = threadCpuMs();
            if (! importer.importMelodic (file.getFullPathName(), "Tone", KiruMode::Lead))
                state.SkipWithError ("import failed");
            cpu += threadCpuMs() - start;
        }
        // kAvgIterations divides the sum by the iterations: 900 ms over 3 imports is reported as
        // 300.
        state.counters["cpuMs"] = benchmark::Counter (cpu, benchmark::Counter::kAvgIterations);
    }

    /** The CPU time the finished child processes used so far, in ms. */
    double childrenCpuMs()
    {
        // Covers only children that have ended and been waited for. std::system waits, so ffmpeg's
        // time is in the total once it returns.
        rusage usage {};
        getrusage (RUSAGE_CHILDREN, &usage);
        return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
             + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    // The baseline of importMelodic: ffmpeg decoding the same file on one thread into nothing, its
    // CPU time (process start included) as cpuMs.
    void ffmpegDecode (benchmark::State& state, const char* extension)
    {
        const auto file = Folders::get().file (extension);
        // The command goes through a shell, so the path is quoted to survive spaces.
        const auto command = "ffmpeg -v error -threads 1 -i " + file.getFullPathName().quoted() + " -f null -";
        double cpu = 0;
        for (auto _ : state)
        {
            // The total already holds earlier children such as sox, so only the difference across
            // the call belongs to this decode.
            const double start = childrenCpuMs();
            if (std::system (command.toRawUTF8()) != 0)
                state.SkipWithError ("ffmpeg failed");
            cpu += childrenCpuMs() - start;
        }
        state.counters["cpuMs"] = benchmark::Counter (cpu, benchmark::Counter::kAvgIterations);
    }

    void save (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto file = Folders::get().file ("wav");
        auto engine = std::make_unique<EngineAudioSource>();
        SampleImporter importer (*engine);
        PresetEntry preset (KiruMode::Lead);
        // Written before the loop, so the cost of this preset file is not part of cpuMs.
        Pathfinder::getModePresetsFolder (importer.getSharedCommonFolder(), KiruMode::Lead, true)
            .getChildFile ("Kiru_0.veltpreset").replaceWithText (MediaEntry::toFileText (preset.getTree()));
        // savePreset takes no path; the source is handed over through this field.
        importer.lastSourceFile = file.getFullPathName();
        double cpu = 0;
        for (auto _ : state)
        {
            const double start = threadCpuMs();
            if (! importer.savePreset ("Bench", KiruMode::Lead, "Kiru"))
                state.SkipWithError ("save failed");
            cpu += threadCpuMs() - start;
        }
        state.counters["cpuMs"] = benchmark::Counter (cpu, benchmark::Counter::kAvgIterations);
    }

    /** Takes anything and keeps nothing. */
    struct NullStream : juce::OutputStream
    {
        juce::int64 position = 0;
        void flush() override {}
        // A WAV writer seeks back to rewrite its header once the length is known, so seeking has
        // to succeed and the position has to be tracked.
        bool setPosition (juce::int64 p) override { position = p; return true; }
        juce::int64 getPosition() override { return position; }
        bool write (const void*, size_t n) override { position += (juce::int64) n; return true; }
    };

    void recorderBlock (benchmark::State& state)
    {
        const int inputs = (int) state.range (0);
        juce::TimeSliceThread thread ("Sample recorder");
        juce::WavAudioFormat wav;
        // The queue of 16384 frames holds about 32 blocks of 512, some 341 ms at 48 kHz.
        juce::AudioFormatWriter::ThreadedWriter writer (wav.createWriterFor (new NullStream(), 48000, unsigned (inputs), 16, {}, 0),
                                                        thread, 16384);
        thread.startThread();
        juce::BigInteger active;
        active.setRange (0, inputs, true);
        SampleRecorder recorder (writer, active);
        recorder.prepareToPlay (512, 48000);
        recorder.setRecording (true);

        // At least two channels: 1 input gets a buffer of 2, 8 inputs one of 8.
        juce::AudioBuffer<float> block (juce::jmax (inputs, 2), 512);
        juce::Random random (1);
        long allocs = 0;
        for (auto _ : state)
        {
            // The recorder gets the buffer itself, not a copy, and may write to it, so each block
            // is refilled with noise from -0.5 up to 0.5, outside the timing.
            state.PauseTiming();
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, random.nextFloat() - 0.5f);
            state.ResumeTiming();

            // Counting is on only around the call, which keeps the benchmark's own allocations
            // out.
            countingAllocations = true;
            allocations = 0;
            recorder.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            countingAllocations = false;
            allocs += allocations;
        }
        // A total over the whole run, not an average: one allocation in each of 1000 blocks would
        // show 1000.
        state.counters["allocs"] = (double) allocs;
        // Blocks follow as fast as the loop runs, not one every 10.7 ms, so the queue can fill;
        // this tells whether the writer kept up.
        state.counters["dropped"] = (double) recorder.getSamplesDropped();
        thread.stopThread (2000);
    }
}

BENCHMARK_CAPTURE (importMelodic, wav, "wav")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (importMelodic, flac, "flac")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (importMelodic, mp3, "mp3")->Unit (benchmark::kMillisecond)->Iterations (3);
// ffmpeg works in a child process, which the library's own CPU column does not cover; compare
// cpuMs instead.
BENCHMARK_CAPTURE (ffmpegDecode, wav, "wav")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (ffmpegDecode, flac, "flac")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (ffmpegDecode, mp3, "mp3")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (save)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (recorderBlock)->Arg (1)->Arg (2)->Arg (8);
