#include "ui/settings/SettingsTestKit.h"

#include "content/TuningLibrary.h"
#include "audiooutput/EngineAudioOutput.h"
#include "library/PresetEntry.h"
#include "library/SongEntry.h"
#include "library/SongEntryContext.h"
#include "library/SongManager.h"
#include "library/PresetList.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/settings/ButtonMenuList.h"
#include "ui/settings/ButtonMenuViewport.h"
#include "ui/settings/SettingsViews.h"
#include "ui/settings/TuningDialogContent.h"

#include <benchmark/benchmark.h>

#include <chrono>

/**
    The settings dialogs over a page at 375 x 667, connected over serial with the device's song in
    the edit buffer:
      openDialog/<n>     one dialog opened: the view built by its factory, put in the controller
                         without a transition and laid out, then the first paint of the whole
                         window into an image (the hardware dialog with its audio device selector
                         on the Null device); the dialog is closed again outside the timing.
                         n: 0 "Audio Settings", 1 "Quantization Settings", 2 "Part Settings",
                         3 "Edit Tempo", 4 "Edit Key", 5 "Hardware Settings"
      openPlainDialog    the baseline: a plain full view opened, laid out and painted the same way
      keyClick/<p>       one click on a key of the open "Edit Key" dialog (alternating two keys):
                         the button, SongManager::applyScaleAndKey over the device tree's presets (the
                         edit buffer's four, p = 4, or a hundred, p = 100) and every listener of the
                         trees it changes, all on the message thread
      applyScaleAndKeyAlone/<p>  the baseline: the same call on the same trees with no dialog open
    Run the Release build under Xvfb with SOLVANE_NO_OPENGL=1 and SOLVANE_AUDIO_DEVICE=null.
*/
namespace
{
    constexpr int width = 375, height = 667;

    const char* const dialogNames[] = { ViewNames::audioSettings, ViewNames::quantizationSettings, ViewNames::partSettings,
                                        ViewNames::editTempo, ViewNames::editKey, ViewNames::hardwareSettings };

    /** The settings tests' trees, connected over serial in Chords, with the device's song, the
        built-in tunings and `presets` edit-buffer presets (the modes in turn) on the device tree. */
    struct Trees : settingstest::Trees
    {
        explicit Trees (int presets)
        {
            tunings.attachOrCreate (device);
            tunings.setTree (makeBuiltInTuningLibraryTree());
            app.setCommType (CommType::serialCommType);
            link.setFirmwareVersion ("2.0.9");
            link.setHardwareSerialNumber ("K2A0001234");
            setConnected (true);
            mirror.setActiveMode (KiruMode::Chords, false);
            mirror.setBatteryChargePercent (64);

            song.setName ("Night Drive");
            device.appendChild (song.getTree(), nullptr);

            const KiruMode::ModeId modes[] = { KiruMode::Drums, KiruMode::Bass, KiruMode::Chords, KiruMode::Lead };
            for (int i = 0; i < presets; ++i)
                device.appendChild (PresetEntry (modes[i % 4]).getTree(), nullptr);
        }

        TuningLibrary tunings;
        SongEntry song;
    };

    /** A controller with the settings dialogs and a page under them, the audio device manager on
        the Null device. */
    struct Rig
    {
        explicit Rig (int presets = 4) : trees (presets)
        {
            EngineAudioOutput::prepareDeviceManager (*audioDeviceManager, true);
            controller.setSize (width, height);
            controller.setTrees (trees.application, trees.device);
            controller.registerView ("Page", ViewController::factoryFor<SolvaneFullView>());
            registerSettingsViews (controller, firmware);
            controller.navigateHome ("Page");
            settingstest::runPosted();
        }

        ~Rig()
        {
            controller.clearViews();
        }

        juce::ValueTree requestFor (const juce::String& name)
        {
            auto request = name == ViewNames::editTempo || name == ViewNames::editKey
                               ? SongEntryContext::makeViewTree (name, juce::Uuid(), trees.song.getTree(), SolvaneViewProperties::goBackOnce)
                               : SolvaneViewProperties (name, true).getTree();
            SolvaneViewProperties (request).setTransition (SolvaneViewProperties::noTransition);
            return request;
        }

        /** Opens the request, lays it out and paints the window; the milliseconds it took. */
        double openAndPaint (juce::ValueTree request)
        {
            const auto start = std::chrono::steady_clock::now();
            controller.navigateTo (request);
            controller.resized();
            juce::Graphics g (image);
            controller.paintEntireComponent (g, true);
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        }

        void closeTop()
        {
            controller.goBackLevels (controller.getNumViews() - 1);
            controller.getAnimator().cancelAllAnimations (true, true);
            settingstest::runPosted();
        }

        juce::SharedResourcePointer<juce::AudioDeviceManager> audioDeviceManager;
        Trees trees;
        settingstest::FakeFirmwareAccess firmware;
        ViewController controller;
        juce::Image image { juce::Image::ARGB, width, height, true, juce::SoftwareImageType() };
    };

    void reportOpen (benchmark::State& state, double worstMs)
    {
        state.counters["worst_ms"] = worstMs;
    }

    void openDialog (benchmark::State& state)
    {
        Rig rig;
        const auto* name = dialogNames[state.range (0)];
        state.SetLabel (name);
        double worst = 0.0;

        for (auto _ : state)
        {
            const auto ms = rig.openAndPaint (rig.requestFor (name));
            state.SetIterationTime (ms / 1000.0);
            worst = juce::jmax (worst, ms);

            if (rig.controller.getNumViews() != 2 || dynamic_cast<SolvaneDialog*> (rig.controller.getCurrentView()) == nullptr)
            {
                state.SkipWithError ("the dialog did not open");
                return;
            }

            rig.closeTop();
        }

        reportOpen (state, worst);
    }

    void openPlainDialog (benchmark::State& state)
    {
        Rig rig;
        rig.controller.registerView ("Plain", ViewController::factoryFor<SolvaneFullView>());
        double worst = 0.0;

        for (auto _ : state)
        {
            SolvaneViewProperties request ("Plain", SolvaneViewProperties::noTransition);
            const auto ms = rig.openAndPaint (request.getTree());
            state.SetIterationTime (ms / 1000.0);
            worst = juce::jmax (worst, ms);
            rig.closeTop();
        }

        reportOpen (state, worst);
    }

    void keyClick (benchmark::State& state)
    {
        Rig rig ((int) state.range (0));
        rig.openAndPaint (rig.requestFor (ViewNames::editKey));
        settingstest::runPosted();

        auto* dialog = dynamic_cast<SolvaneDialog*> (rig.controller.getCurrentView());
        auto* key = dialog != nullptr ? dynamic_cast<TuningDialogContent*> (dialog->getContent()) : nullptr;

        if (key == nullptr || key->keyRow->list.getNumButtons() < 12)
        {
            state.SkipWithError ("no key dialog");
            return;
        }

        auto& list = key->keyRow->list;
        int click = 0;

        for (auto _ : state)
        {
            auto& button = list.getButton (++click % 2 == 0 ? 10 : 3);
            settingstest::click (button);
        }

        state.counters["presets"] = (double) PresetList::getPresetEntries (rig.trees.device).size();
        state.SetLabel (list.getCurrentKey().toStdString());
    }

    void applyScaleAndKeyAlone (benchmark::State& state)
    {
        Trees trees ((int) state.range (0));
        const auto presets = PresetList::getPresetEntries (trees.device);
        int click = 0;

        for (auto _ : state)
            SongManager::applyScaleAndKey (trees.song.getTree(), 0, ++click % 2 == 0 ? "Bb" : "Eb", trees.tunings.getTree(), presets);

        state.counters["presets"] = (double) presets.size();
    }
}

BENCHMARK (openPlainDialog)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (openDialog)->DenseRange (0, 5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (applyScaleAndKeyAlone)->Arg (4)->Arg (100)->Unit (benchmark::kMicrosecond);
BENCHMARK (keyClick)->Arg (4)->Arg (100)->Unit (benchmark::kMicrosecond);
