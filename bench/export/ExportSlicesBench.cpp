// The export thread's MIDI, WAV and MP4 of a dense song (make_dense_song.py: four 64-bar loops at
// 120 BPM, one repeat), each run as the share dialog runs it, through SongExport, while a probe
// posting every millisecond bounds the message-thread slices (SliceProbe). Counters: the export's
// wall time, the song's seconds per wall second, the largest probe delay and the 99th percentile.
// The baseline beside them, idleMessageThread, runs the probe alone for two seconds.
// compare_export.sh times the three kinds through kiru_export beside their command-line baselines.
#include "SliceProbe.h"

#include "export/ExportFixture.h"

#include "export/ExportProperties.h"
#include "export/SongExport.h"
#include "library/PresetLibrary.h"
#include "library/SongEntry.h"
#include "shell/SystemFolders.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
    juce::File scratch()
    {
        return SystemFolders::getTemporaryFolder().getChildFile ("solvane-export-bench");
    }

    /** Made again for each benchmark: nothing of JUCE's is kept in a static, which would be
        destroyed after JUCE has shut down (the GUI side lives in main, GuiBenchmarkMain.cpp). */
    juce::ValueTree denseSong()
    {
        scratch().createDirectory();
        const auto file = scratch().getChildFile ("song.xml");
        juce::ChildProcess make;
        make.start (juce::StringArray { "/usr/bin/python3", SOLVANE_BENCH_EXPORT_DIR "/make_dense_song.py", file.getFullPathName() });
        make.waitForProcessToFinish (60000);
        const auto xml = juce::parseXML (file);
        return xml != nullptr ? songEntryTreeOf (juce::ValueTree::fromXml (*xml)) : juce::ValueTree();
    }

    void exportSong (benchmark::State& state, const char* kind, const char* extension)
    {
        const auto song = denseSong();
        if (! song.isValid())
        {
            state.SkipWithError ("no song");
            return;
        }

        const auto out = scratch().getChildFile (juce::String ("song") + extension);

        for (auto _ : state)
        {
            juce::ValueTree deviceTree ("Kiru");
            PresetLibrary library;
            library.attachOrCreate (deviceTree);
            ExportProperties exportState;
            exportState.attachOrCreate (deviceTree);

            std::vector<exporttest::ChooserCall> chooserCalls;
            std::atomic<bool> finished { false };
            bool notStarted = false;
            SliceProbe probe;
            probe.start();
            const auto started = juce::Time::getMillisecondCounterHiRes();
            {
                SongExport songExport;
                songExport.bindTrees ({}, deviceTree);
                songExport.setFileChooser (std::make_unique<exporttest::RecordingChooser> (chooserCalls, out));
                songExport.onNotStarted = [&notStarted] { notStarted = true; };
                songExport.start (kind, song, 1, [&finished] (const juce::File&) { finished = true; });

                while (! finished && ! notStarted)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            }
            const auto wallMs = juce::Time::getMillisecondCounterHiRes() - started;
            probe.stop();
            // The final status is posted before the completion call: let it land.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            if (exportState.getExportStatus() != ExportProperties::Status::success)
                state.SkipWithError ("the export did not succeed");

            probe.addCounters (state);
            state.counters["export_ms"] = wallMs;
            // 64 bars of 4 beats at 120 BPM.
            state.counters["x_real_time"] = 128.0 * 1000.0 / wallMs;
        }
    }

    void idleMessageThread (benchmark::State& state)
    {
        for (auto _ : state)
        {
            SliceProbe probe;
            probe.start();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
            probe.stop();
            probe.addCounters (state);
        }
    }
}

BENCHMARK (idleMessageThread)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (exportSong, midi, "midi", ".mid")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (exportSong, audio, "audio", ".wav")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (exportSong, video, "video", ".mp4")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
