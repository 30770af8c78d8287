// The scan of a large library (5,000 presets in the four mode folders, 2,000 songs) written by
// make_library.py, and the cost of one changed file in it. Figures, as counters:
//   firstScanMs       from watching the folders until every file is in its library
//   firstScanStallMs  the longest the message thread was busy in one go meanwhile
//   changedStallMs    the same, from rewriting one preset until the library shows the change
// The message thread's stalls are seen from a 1 ms timer on it: the largest gap between two of
// its callbacks is the longest slice of other work.
#include "library/PresetEntry.h"
#include "library/PresetManager.h"
#include "library/SongManager.h"
#include "shell/SystemFolders.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
    struct StallWatch : private juce::Timer
    {
        StallWatch()            { last = juce::Time::getMillisecondCounterHiRes(); startTimer (1); }
        ~StallWatch() override  { stopTimer(); }

        double takeLargest()    { const auto result = largest; largest = 0; return result; }

    private:
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            largest = juce::jmax (largest, now - last);
            last = now;
        }

        double last = 0, largest = 0;
    };

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    int presetCount (PresetLibrary& library)
    {
        int count = 0;
        KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode) { count += library.getListForMode (mode).getNumChildren(); });
        return count;
    }

    void BM_ScanLargeLibrary (benchmark::State& state)
    {
        // Made and ended inside the run: a static one would end after the objects JUCE deletes at exit.
        juce::ScopedJuceInitialiser_GUI juce;
        const auto common = SystemFolders::getTemporaryFolder().getChildFile ("solvane-library-bench");
        common.deleteRecursively();
        const auto script = juce::File (SOLVANE_BENCH_LIBRARY_DIR).getChildFile ("make_library.py");
        juce::ChildProcess maker;

        if (! maker.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), common.getFullPathName() })
            || ! maker.waitForProcessToFinish (600000) || maker.getExitCode() != 0)
        {
            state.SkipWithError ("make_library.py failed");
            return;
        }

        for (auto _ : state)
        {
            juce::ThreadPool pool (2);
            juce::ValueTree persistent ("PelundType"), runtime ("PelundType");

            for (const auto* type : { "PresetLocations", "SongLocations", "SampleLocations" })
                persistent.appendChild (juce::ValueTree (type), nullptr);

            PresetManager presets (persistent, runtime, pool);
            SongManager songs (persistent, runtime, pool);
            StallWatch stalls;

            const auto start = juce::Time::getMillisecondCounterHiRes();
            presets.addWatchedFolder (common.getChildFile ("Presets"));
            songs.addWatchedFolder (common.getChildFile ("Songs"));

            if (! pumpUntil ([&] { return presetCount (presets.getLibrary()) == 5000 && songs.getLibrary().getNumSongs() == 2000
                                          && ! presets.hasPendingFiles() && ! songs.hasPendingFiles(); }, 600000))
            {
                state.SkipWithError ("the first scan did not finish");
                return;
            }

            state.counters["firstScanMs"] = juce::Time::getMillisecondCounterHiRes() - start;
            state.counters["firstScanStallMs"] = stalls.takeLargest();

            // One preset renamed on disk: its entry takes the new name, and only it is read again.
            const auto changed = common.getChildFile ("Presets/Bass").findChildFiles (juce::File::findFiles, false, "*.veltpreset")[0];
            const auto uuid = juce::Uuid (changed.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false));
            PresetEntry edited (KiruMode::Bass);
            edited.setUuid (uuid);
            edited.setName ("Changed on disk");
            edited.save (changed);
            stalls.takeLargest();

            if (! pumpUntil ([&] { return PresetEntry (presets.getLibrary().findPresetByUuid (uuid)).getName() == "Changed on disk"
                                          && ! presets.hasPendingFiles(); }, 60000))
            {
                state.SkipWithError ("the changed file was not taken");
                return;
            }

            state.counters["changedStallMs"] = stalls.takeLargest();
        }

        common.deleteRecursively();
    }
}

BENCHMARK (BM_ScanLargeLibrary)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
