#include "SliceProbe.h"

#include "ui/library/ItemTestKit.h"

#include "library/DeviceListingIntake.h"
#include "library/MediaEntry.h"
#include "library/MediaLocations.h"
#include "library/PresetLibrary.h"
#include "library/PresetManager.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/MetadataEditorDialogContent.h"
#include "ui/library/MetadataViewerDialogContent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

/**
    A preset's metadata dialogs with thousands of presets, connected over serial, at 375 x 667:
      syncUnderViewer/<viewer>/<pass2>/<sliced>
                                a directory sync entering 5,000 device presets (1,250 in each of the
                                four preset folders, one posted message per folder listing, the next
                                posted once the one before is entered, as the link answers the next
                                request: PresetManager::fileFound for each line, then the lists
                                sorted) with a local preset's viewer on screen (viewer = 1) or with
                                no viewer, the baseline (viewer = 0); pass2 = 1 lists the same files
                                a second time with other CRCs, so that every location changes.
                                sliced = 0 enters each listing in its own message at once, as the
                                device instance did before; sliced = 1 through a
                                DeviceListingIntake as the device instance does now, a bounded
                                number of lines per message-thread step. A probe posting every
                                millisecond bounds the slices (SliceProbe; under load one probe
                                interval may hold several steps); step_cpu_max_ms is the largest
                                message-thread CPU time of the sync's own work in one step (one
                                listing's message when not sliced), sort_cpu_max_ms the largest
                                sort of the four lists in a step; location_changes counts
                                the location changes the viewer heard, refreshes the viewer's
                                posted refreshes that ran, steps the intake's steps, sync_ms the
                                time from the first listing's arrival to the last one's sort
      editorSave                the editor's Save of a local preset whose artist was typed, in a
                                library of 5,000 presets with as many device locations (the file
                                written, its CRC, the entry swapped, four lists sorted)
      entrySaveAlone            the baseline: MediaEntry::save of that preset's tree into its file
    Run the Release build under Xvfb with SOLVANE_NO_OPENGL=1 (and
    bench/support/intern_wm_atoms.py on a bare server). The folders are temporary ones.
*/
namespace
{
    constexpr int windowWidth = 375, windowHeight = 667;
    constexpr int syncedPresets = 5000;

    const char* const modes[] = { "Drums", "Bass", "Chords", "Lead" };
    const char* const modeFolders[] = { "Drum", "Bass", "Chord", "Lead" };

    juce::String deviceUrl (int folder, const juce::String& name, const juce::Uuid& uuid)
    {
        return "kiru://" + juce::String (itemtest::serial) + "/Presets/" + modeFolders[folder] + "/" + name + "_"
               + uuid.toString() + ".veltpreset";
    }

    /** Counts the property changes heard under a tree: what the viewer hears of it. */
    struct ChangeCounter : juce::ValueTree::Listener
    {
        explicit ChangeCounter (juce::ValueTree t) : tree (std::move (t))     { tree.addListener (this); }
        ~ChangeCounter() override                                           { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }

        juce::ValueTree tree;
        int changes = 0;
    };

    struct SyncFigures
    {
        double syncMs = 0.0;
        int steps = 0;
        double stepCpuMaxMs = 0.0;      // the sync's own work in one message-thread step
        double sortCpuMaxMs = 0.0;      // one listing's sort of the four lists
    };

    /** The device's four preset folders listed, one posted message per listing, each posted when
        the one before is entered (as the link delivers the reply to the next request); entered at
        once in that message, or through an intake in steps. */
    SyncFigures listPresetFolders (PresetManager& presets, PresetLibrary& library, const std::vector<juce::Uuid>& uuids,
                                   int crcBase, bool sliced)
    {
        constexpr int linesPerFolder = syncedPresets / 4;
        SyncFigures figures;
        DeviceListingIntake intake;
        double stepStartCpu = -1.0;
        const auto endStep = [&]
        {
            if (stepStartCpu >= 0.0)
                figures.stepCpuMaxMs = std::max (figures.stepCpuMaxMs, SliceProbe::threadCpuMs() - stepStartCpu);

            stepStartCpu = -1.0;
        };
        intake.onStep = [&figures, &endStep] (int) { ++figures.steps; endStep(); };
        int entered = 0;
        const auto start = std::chrono::steady_clock::now();

        const auto enterLine = [&] (int folder, int line)
        {
            if (stepStartCpu < 0.0)
                stepStartCpu = SliceProbe::threadCpuMs();

            const auto index = folder * linesPerFolder + line;
            const auto name = "Synced" + juce::String (index).paddedLeft ('0', 5);
            presets.fileFound (juce::URL (deviceUrl (folder, name, uuids[(size_t) index])), uuids[(size_t) index],
                               crcBase + index, KiruMode::fromName (modes[folder]));
        };

        std::function<void()> listing = [&]
        {
            const auto folder = entered;
            const auto answered = [&]
            {
                if (++entered < 4)
                    juce::MessageManager::callAsync (listing);
            };

            if (! sliced)
            {
                for (int i = 0; i < linesPerFolder; ++i)
                    enterLine (folder, i);

                library.sortAllLists();
                endStep();
                answered();
                return;
            }

            DeviceListingIntake::Listing lines;
            lines.numLines = linesPerFolder;
            lines.enterLine = [&enterLine, folder] (int line) { enterLine (folder, line); };
            lines.onEntered = [&library, &figures]
            {
                const auto sortStart = SliceProbe::threadCpuMs();
                library.sortAllLists();
                figures.sortCpuMaxMs = std::max (figures.sortCpuMaxMs, SliceProbe::threadCpuMs() - sortStart);
            };
            lines.onAnswered = answered;
            intake.add (std::move (lines));
        };

        juce::MessageManager::callAsync (listing);

        while (entered < 4)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        figures.syncMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        return figures;
    }

    void syncUnderViewer (benchmark::State& state)
    {
        const auto withViewer = state.range (0) != 0;
        const auto secondPass = state.range (1) != 0;
        const auto sliced = state.range (2) != 0;

        for (auto _ : state)
        {
            itemtest::World world;
            world.connect();
            const auto preset = world.addPreset ("Lead", "Saw", { true, true });

            itemtest::Controller controller (world);
            controller.addToDesktop (0);
            controller.setTopLeftPosition (0, 0);
            controller.setVisible (true);

            auto* viewer = withViewer ? controller.open<MetadataViewerDialogContent> (itemtest::requestFor (ViewNames::metadataViewer, preset)) : nullptr;

            if (withViewer && viewer == nullptr)
            {
                state.SkipWithError ("no viewer");
                return;
            }

            juce::ThreadPool pool (1);
            PresetManager presets (world.trees.application, world.trees.device, pool);
            PresetLibrary library;
            library.attachExisting (world.trees.device);
            std::vector<juce::Uuid> uuids ((size_t) syncedPresets);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

            // pass 2: the same files listed again with other CRCs, so every location changes.
            if (secondPass)
                listPresetFolders (presets, library, uuids, 1000, sliced);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            ChangeCounter heard (world.trees.presetLocations());
            const auto refreshesBefore = viewer != nullptr ? viewer->getPostedRefreshCount() : 0;
            SliceProbe probe;
            probe.start();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            const auto sync = listPresetFolders (presets, library, uuids, secondPass ? 30000 : 1000, sliced);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            probe.stop();

            probe.addCounters (state);
            state.counters["sync_ms"] = sync.syncMs;
            state.counters["steps"] = sync.steps;
            state.counters["step_cpu_max_ms"] = sync.stepCpuMaxMs;
            state.counters["sort_cpu_max_ms"] = sync.sortCpuMaxMs;
            state.counters["refreshes"] = viewer != nullptr ? viewer->getPostedRefreshCount() - refreshesBefore : 0;
            state.counters["location_changes"] = heard.changes;
            state.counters["locations"] = world.trees.presetLocations().getNumChildren();
            controller.clearViews();
        }
    }

    /** A library of 5,000 presets (as many device locations) and a local one to edit. */
    struct EditWorld : itemtest::World
    {
        EditWorld()
        {
            connect();
            MediaLocations locations (MediaLocations::Ids::PresetLocations, trees.application);

            for (int i = 0; i < syncedPresets; ++i)
            {
                const auto modeIndex = i % 4;
                auto entry = libtest::makePreset (modes[modeIndex], { "Preset " + juce::String (i).paddedLeft ('0', 5) });
                const juce::Uuid uuid (entry["uuid"].toString());
                const auto url = deviceUrl (modeIndex, "Preset" + juce::String (i), uuid);
                entry.setProperty ("url", url, nullptr);
                trees.presetList (modes[modeIndex]).appendChild (entry, nullptr);
                locations.addUrl (uuid, juce::URL (url), (std::uint16_t) i);
            }

            preset = addPreset ("Lead", "Saw", { true, false });
        }

        juce::ValueTree preset;
    };

    void editorSave (benchmark::State& state)
    {
        EditWorld world;
        int saves = 0;

        for (auto _ : state)
        {
            const auto current = world.trees.presetList ("Lead").getChildWithProperty ("uuid", world.preset["uuid"]);
            int closes = 0;
            MetadataEditorDialogContent editor ([&closes] { ++closes; }, itemtest::requestFor (ViewNames::metadataEditor, current),
                                                world.trees.application, world.trees.device);
            editor.setSize (windowWidth, windowHeight);
            auto& artist = editor.getEditor (1);
            artist.setHighlightedRegion ({ 0, artist.getTotalNumChars() });
            artist.insertTextAtCaret ("Artist " + juce::String (++saves));

            const auto start = std::chrono::steady_clock::now();
            editor.save();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

            if (closes != 1)
            {
                state.SkipWithError ("the save did not close the editor");
                return;
            }
        }

        state.counters["presets"] = syncedPresets + 1;
        state.counters["file_bytes"] = (double) world.fileOf (world.trees.presetList ("Lead").getChildWithProperty ("uuid", world.preset["uuid"])).getSize();
    }

    void entrySaveAlone (benchmark::State& state)
    {
        EditWorld world;
        const auto current = world.trees.presetList ("Lead").getChildWithProperty ("uuid", world.preset["uuid"]);
        const auto file = world.fileOf (current);
        int saves = 0;

        for (auto _ : state)
        {
            auto copy = current.createCopy();
            copy.setProperty ("artist", "Artist " + juce::String (++saves), nullptr);
            const auto start = std::chrono::steady_clock::now();
            const auto saved = MediaEntry (copy).save (file);
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

            if (saved.failed())
            {
                state.SkipWithError ("the save failed");
                return;
            }
        }
    }
}

BENCHMARK (syncUnderViewer)->ArgNames ({ "viewer", "pass2", "sliced" })->ArgsProduct ({ { 0, 1 }, { 0, 1 }, { 0, 1 } })->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (entrySaveAlone)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorSave)->UseManualTime()->Unit (benchmark::kMillisecond);
