// The scan of a large library (5,000 presets in the four mode folders, 2,000 songs) written by
// make_library.py, and the cost of one changed file in it. Figures, as counters:
//   firstScanMs         from watching the folders until every file is in its library
//   firstScanSliceMs    the longest the message thread was busy with one message meanwhile
//   changedEndToEndMs   from rewriting one preset until the library shows the change (most of it is
//                       the scan job's wait for its next walk, on the pool)
//   changedHandlingMs   the message thread's time meanwhile, less what it spends idle: the handling
//                       of the change
//   changedSliceMs      the longest it was busy in one go meanwhile
//   restartScanMs, restartScanSliceMs  the first scan again, by new managers that find every copy
//                       recorded in the locations already, as at a start of the program
// Beside it, BM_ReadAndParseEveryFile: every file of the same library read and parsed in one loop,
// the floor of what a first scan must do; and BM_ReadParseAndKeepEveryFile, the same keeping every
// tree as the library does, whose memory a fresh process must first touch.
// BM_ScanCostPerItem: first scans of a library of 7,000 items and one of 20,000 (presets and songs
// five to two), taken in turns; per size the median first scan and the message thread's time, each
// per item, and the largest slice, and perItemRatio: the 20,000-item library's cost per item over
// the 7,000-item one's, 1 when it does not grow with the library.
// The slices are seen from a 1 ms timer on the message thread: what the thread spent between two of
// its callbacks is the longest slice of other work. It is taken in the thread's own CPU time, so a
// machine loaded by other work does not inflate it, and the benchmark's own checks are left out.
#include "library/MediaEntry.h"
#include "library/PresetEntry.h"
#include "library/PresetManager.h"
#include "library/SongManager.h"
#include "shell/SystemFolders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <juce_events/juce_events.h>

#include <sys/resource.h>
#include <time.h>

namespace
{
    double threadCpuMs()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    /** The message thread's CPU time between two callbacks of a 1 ms timer. */
    struct SliceWatch : private juce::Timer
    {
        SliceWatch()            { last = threadCpuMs(); startTimer (1); }
        ~SliceWatch() override  { stopTimer(); }

        void reset()                    { largest = total = 0; }
        /** Time the thread spent on something that is not to count. */
        void exclude (double ms)        { excluded += ms; }

        double largest = 0, total = 0;

    private:
        void timerCallback() override
        {
            const auto now = threadCpuMs();
            const auto spent = now - last - excluded;
            last = now;
            excluded = 0;
            largest = juce::jmax (largest, spent);
            total += spent;
        }

        double last = 0, excluded = 0;
    };

    bool pumpUntil (SliceWatch& watch, const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            const auto before = threadCpuMs();
            const auto done = condition();
            watch.exclude (threadCpuMs() - before);

            if (done)
                return true;

            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    int presetCount (PresetLibrary& library)
    {
        int count = 0;
        KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode) { count += library.getListForMode (mode).getNumChildren(); });
        return count;
    }

    /** The two scanning managers a start of the program makes, on a run-time tree of their own,
        and the watch of the message thread meanwhile. */
    struct Start
    {
        Start (juce::ValueTree persistent, juce::ThreadPool& pool)
            : presets (persistent, runtime, pool), songs (persistent, runtime, pool) {}

        juce::ValueTree runtime { "PelundType" };
        PresetManager presets;
        SongManager songs;
        SliceWatch times;
    };

    /** Watches the two folders and pumps until the presets and songs are in their libraries;
        false (and the state skipped) when they did not come. */
    bool scanFolders (Start& start, const juce::File& common, benchmark::State& state, int presetsExpected, int songsExpected)
    {
        auto& presets = start.presets;
        auto& songs = start.songs;
        presets.addWatchedFolder (common.getChildFile ("Presets"));
        songs.addWatchedFolder (common.getChildFile ("Songs"));

        if (! pumpUntil (start.times, [&] { return presetCount (presets.getLibrary()) == presetsExpected && songs.getLibrary().getNumSongs() == songsExpected
                                                   && ! presets.hasPendingFiles() && ! songs.hasPendingFiles(); }, 600000))
        {
            state.SkipWithError ("a full scan did not finish");
            return false;
        }

        return true;
    }

    /** Watches the two folders and pumps until every file is in its library; sets <name>Ms and
        <name>SliceMs. */
    bool scanAll (Start& start, const juce::File& common, benchmark::State& state, const std::string& name)
    {
        const auto startMs = juce::Time::getMillisecondCounterHiRes();

        if (! scanFolders (start, common, state, 5000, 2000))
            return false;

        state.counters[name + "Ms"] = juce::Time::getMillisecondCounterHiRes() - startMs;
        state.counters[name + "SliceMs"] = start.times.largest;
        return true;
    }

    /** A fresh library from make_library.py in the temporary folder; no file when it failed. */
    juce::File makeLibrary (const juce::String& folderName = "solvane-library-bench", int presets = 5000, int songs = 2000)
    {
        const auto common = SystemFolders::getTemporaryFolder().getChildFile (folderName);
        common.deleteRecursively();
        const auto script = juce::File (SOLVANE_BENCH_LIBRARY_DIR).getChildFile ("make_library.py");
        juce::ChildProcess maker;

        if (! maker.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), common.getFullPathName(),
                                               "--presets", juce::String (presets), "--songs", juce::String (songs) })
            || ! maker.waitForProcessToFinish (600000) || maker.getExitCode() != 0)
            return {};

        return common;
    }

    /** The device type's trees as the device instance makes them: the location trees exist in the
        persistent one before any manager binds to them. */
    juce::ValueTree makePersistentTree()
    {
        juce::ValueTree persistent ("PelundType");

        for (const auto* type : { "PresetLocations", "SongLocations", "SampleLocations" })
            persistent.appendChild (juce::ValueTree (type), nullptr);

        return persistent;
    }

    void BM_ScanLargeLibrary (benchmark::State& state)
    {
        // Made and ended inside the run: a static one would end after the objects JUCE deletes at exit.
        juce::ScopedJuceInitialiser_GUI juce;
        const auto common = makeLibrary();
        if (common == juce::File())
        {
            state.SkipWithError ("make_library.py failed");
            return;
        }

        for (auto _ : state)
        {
            juce::ThreadPool pool (2);
            auto persistent = makePersistentTree();

            {
                Start first (persistent, pool);
                auto& presets = first.presets;
                auto& times = first.times;

                if (! scanAll (first, common, state, "firstScan"))
                    return;

                // Let the jobs' next walks (which find nothing new) pass before the change, and learn
                // what the idle thread spends meanwhile.
                constexpr double idleMs = 3000;
                times.reset();
                pumpUntil (times, [] { return false; }, (int) idleMs);
                const auto idleShare = times.total / idleMs;

                // One preset renamed on disk: its entry takes the new name, and only it is read again.
                const auto changed = common.getChildFile ("Presets/Bass").findChildFiles (juce::File::findFiles, false, "*.veltpreset")[0];
                const auto uuid = juce::Uuid (changed.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false));
                PresetEntry edited (KiruMode::Bass);
                edited.setUuid (uuid);
                edited.setName ("Changed on disk");
                times.reset();
                const auto changeStart = juce::Time::getMillisecondCounterHiRes();
                edited.save (changed);

                if (! pumpUntil (times, [&] { return PresetEntry (presets.getLibrary().findPresetByUuid (uuid)).getName() == "Changed on disk"
                                                     && ! presets.hasPendingFiles(); }, 60000))
                {
                    state.SkipWithError ("the changed file was not taken");
                    return;
                }

                state.counters["changedEndToEndMs"] = juce::Time::getMillisecondCounterHiRes() - changeStart;
                state.counters["changedHandlingMs"] = times.total - idleShare * state.counters["changedEndToEndMs"];
                state.counters["changedSliceMs"] = times.largest;
            }

            // A new start: the run-time library is rebuilt, the locations are those saved.
            Start again (persistent, pool);

            if (! scanAll (again, common, state, "restartScan"))
                return;
        }

        common.deleteRecursively();
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    void BM_ScanCostPerItem (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;

        struct Size
        {
            const char* name;
            int presets, songs;
            juce::File common;
            std::vector<double> scanMs, messageThreadMs, sliceMs;
        };

        Size sizes[] = { { "7k", 5000, 2000, {}, {}, {}, {} }, { "20k", 14286, 5714, {}, {}, {}, {} } };

        for (auto& size : sizes)
        {
            size.common = makeLibrary (juce::String ("solvane-library-bench-") + size.name, size.presets, size.songs);

            if (size.common == juce::File())
            {
                state.SkipWithError ("make_library.py failed");
                return;
            }
        }

        constexpr int rounds = 3;

        for (auto _ : state)
        {
            for (int round = 0; round < rounds; ++round)
            {
                for (auto& size : sizes)
                {
                    juce::ThreadPool pool (2);
                    Start start (makePersistentTree(), pool);
                    const auto startMs = juce::Time::getMillisecondCounterHiRes();

                    if (! scanFolders (start, size.common, state, size.presets, size.songs))
                        return;

                    const auto items = (double) (size.presets + size.songs);
                    size.scanMs.push_back ((juce::Time::getMillisecondCounterHiRes() - startMs) / items * 1000.0);
                    size.messageThreadMs.push_back (start.times.total / items * 1000.0);
                    size.sliceMs.push_back (start.times.largest);
                }
            }
        }

        for (auto& size : sizes)
        {
            state.counters[std::string ("scanUsPerItem") + size.name] = median (size.scanMs);
            state.counters[std::string ("messageThreadUsPerItem") + size.name] = median (size.messageThreadMs);
            state.counters[std::string ("largestSliceMs") + size.name] = *std::max_element (size.sliceMs.begin(), size.sliceMs.end());
            size.common.deleteRecursively();
        }

        state.counters["perItemRatio"] = median (sizes[1].scanMs) / median (sizes[0].scanMs);
        state.counters["messageThreadPerItemRatio"] = median (sizes[1].messageThreadMs) / median (sizes[0].messageThreadMs);
    }

    /** Reads every file of a fresh library from make_library.py in one loop on this thread and
        hands each text to `take`; counters: files, the thread's CPU ms, and the page faults
        meanwhile (what memory kept from the texts costs a fresh process). */
    void readEveryFile (benchmark::State& state, const std::function<void (const juce::String&)>& take)
    {
        const auto common = makeLibrary();
        if (common == juce::File())
        {
            state.SkipWithError ("make_library.py failed");
            return;
        }

        int files = 0;
        double cpuMs = 0.0;
        long faults = 0;

        for (auto _ : state)
        {
            rusage before {}, after {};
            getrusage (RUSAGE_SELF, &before);
            const auto cpuStart = threadCpuMs();
            files = 0;

            for (const auto& entry : juce::RangedDirectoryIterator (common, true, "*", juce::File::findFiles))
            {
                juce::MemoryBlock bytes;
                entry.getFile().loadFileAsData (bytes);
                take (bytes.toString());
                ++files;
            }

            cpuMs = threadCpuMs() - cpuStart;
            getrusage (RUSAGE_SELF, &after);
            faults = after.ru_minflt - before.ru_minflt;
        }

        state.counters["files"] = files;
        state.counters["cpuMs"] = cpuMs;
        state.counters["pageFaults"] = (double) faults;
        common.deleteRecursively();
    }

    // The first scan's baseline: every file of the same library read and parsed as XML, with
    // nothing recorded.
    void BM_ReadAndParseEveryFile (benchmark::State& state)
    {
        readEveryFile (state, [] (const juce::String& text) { benchmark::DoNotOptimize (juce::parseXML (text)); });
    }

    // The floor of a first scan that keeps what it read, as the library does: every file parsed
    // by the library's own parse, each tree kept to the end.
    void BM_ReadParseAndKeepEveryFile (benchmark::State& state)
    {
        std::vector<juce::ValueTree> kept;
        readEveryFile (state, [&kept] (const juce::String& text) { kept.push_back (MediaEntry::parseFileText (text)); });
    }
}

BENCHMARK (BM_ReadAndParseEveryFile)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_ScanLargeLibrary)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_ScanCostPerItem)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
// Last: the memory its trees leave free would spare a scan after it the page faults of a fresh start.
BENCHMARK (BM_ReadParseAndKeepEveryFile)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
