#pragma once

#include "PerformTestKit.h"

#include "samples/SamplesRig.h"

#include "audiooutput/NullAudioDevice.h"
#include "audiooutput/NullAudioDeviceType.h"
#include "library/MediaLocations.h"
#include "library/PresetEntry.h"
#include "shell/Pathfinder.h"
#include "shell/RuntimeRootProperties.h"
#include "support/TestHelpers.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/SampleView.h"
#include "ui/perform/SampleViews.h"
#include "ui/perform/SavePresetDialog.h"
#include "ui/perform/SavePresetDialogContent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace sampletest
{
    /** A delayed step the page asked for, held until the test runs it. */
    struct DelayedStep
    {
        int delayMs;
        std::function<void()> work;
    };

    /**
        The sample page in a 375 x 667 view controller on a manual clock, over the program's
        trees (the device tree under a "RuntimeRoot", the application tree with its preset
        locations), with the shared audio device manager on a Null device that the test pumps:
        48 kHz, blocks of 512, one input playing a 440 Hz tone at -6 dBFS. The shared presets
        folder holds one template per melodic mode; the metadata editor is a stub that keeps
        the descriptor it was opened with.
    */
    class SamplePageTest : public testing::Test
    {
    protected:
        static constexpr double rate = 48000.0;
        static constexpr int blockSize = 512;

        SamplePageTest()
        {
            runtimeRoot.appendChild (trees.device, nullptr);
            persistentRoot.appendChild (trees.application, nullptr);
            locations.attachOrCreate (trees.application);
            trees.setConnected (true);
            trees.mirror.setActiveMode (KiruMode::Lead, true);

            openDevice (1);

            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);
            registerSampleViews (controller);
            controller.registerView ({
                { ViewNames::messageDialog, ViewController::factoryFor<MessageDialog>() },
                { ViewNames::okCancelDialog, ViewController::factoryFor<OkCancelDialogWithContext>() },
                { ViewNames::metadataEditor, [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
                    {
                        editorRequests.push_back (d.createCopy());
                        return std::make_unique<SolvaneDialog> (d, a, v);
                    } },
            });

            controller.navigateHome (ViewNames::sample);
            settle();

            for (auto mode : { KiruMode::Bass, KiruMode::Chords, KiruMode::Lead })
                writeTemplate (mode);
        }

        ~SamplePageTest() override
        {
            controller.clearViews();
            manager->closeAudioDevice();
        }

        /** Opens the Null device again with that many inputs (all active); 0 for none. */
        NullAudioDevice* openDevice (int inputs)
        {
            NullAudioDevice::Settings settings;
            settings.numInputs = inputs;
            settings.manualPumping = true;
            juce::BigInteger active;

            if (inputs > 0)
            {
                active.setRange (0, inputs, true);
                settings.inputLoop = test::SamplesRig::sine (inputs, 48000, rate, 440.0, 0.5f);
            }

            const auto error = NullAudioDeviceType::openNullDevice (*manager, std::move (settings), rate, blockSize, active);
            EXPECT_EQ (error, "");
            return device();
        }

        NullAudioDevice* device() const
        {
            return dynamic_cast<NullAudioDevice*> (manager->getCurrentAudioDevice());
        }

        juce::File writeTemplate (KiruMode::ModeId mode)
        {
            PresetEntry preset (mode);
            preset.setName ("Template");
            preset.setReadOnly (true);
            preset.setFactory (true);
            const auto presets = Pathfinder::getModePresetsFolder (sharedCommonFolder(), mode, true);
            const auto file = presets.getChildFile ("Kiru_" + juce::Uuid().toString() + ".veltpreset");
            EXPECT_TRUE (file.replaceWithText (MediaEntry::toFileText (preset.getTree())));
            return file;
        }

        juce::File sharedCommonFolder() const   { return page().getImporter().getSharedCommonFolder(); }

        /** A 16-bit WAV of the tone written without the code under test (sox when present). */
        juce::File writeWav (const juce::String& name, double seconds = 1.0)
        {
            const auto file = folder / name;
            const auto frames = (int) (seconds * 44100.0);
            juce::AudioBuffer<float> audio (1, frames);

            for (int i = 0; i < frames; ++i)
                audio.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));

            file.deleteFile();
            std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
            EXPECT_NE (writer, nullptr);

            if (writer != nullptr)
            {
                out.release();
                writer->writeFromAudioSampleBuffer (audio, 0, frames);
            }

            return file;
        }

        int settle()                            { return clock.tickUntilIdle(); }

        SampleView& page() const
        {
            auto* view = dynamic_cast<SampleView*> (controller.getView (0));
            EXPECT_NE (view, nullptr);
            return *view;
        }

        /** The page's delayed steps go to `delayed` instead of a timer. */
        void holdDelayedSteps()
        {
            page().delayedCall = [this] (int ms, std::function<void()> work) { delayed.push_back ({ ms, std::move (work) }); };
        }

        /** Runs and forgets the held steps, oldest first. */
        void runDelayedSteps()
        {
            auto steps = std::exchange (delayed, {});

            for (auto& step : steps)
                step.work();

            settle();
        }

        /** What a click on a toggling button does: its state flips, with notification. */
        static void toggle (juce::Button& button)
        {
            button.setToggleState (! button.getToggleState(), juce::sendNotification);
        }

        juce::String topViewName() const
        {
            auto* top = controller.getCurrentView();
            return top != nullptr ? top->getViewProperties().getViewName() : juce::String();
        }

        juce::ValueTree topDescriptor() const
        {
            auto* top = controller.getCurrentView();
            return top != nullptr ? top->getViewProperties().getTree() : juce::ValueTree();
        }

        SavePresetDialogContent* saveDialogContent() const
        {
            auto* dialog = dynamic_cast<SavePresetDialog*> (controller.getCurrentView());
            return dialog != nullptr ? dynamic_cast<SavePresetDialogContent*> (dialog->getContent()) : nullptr;
        }

        /** The context of the dialog on top (its OkCancelDialogContext child). */
        juce::ValueTree topContext() const
        {
            return topDescriptor().getChildWithName (OkCancelDialogContext::Ids::treeType);
        }

        /** The message text of the "MessageDialog" on top; empty when another view is on top. */
        juce::String topMessage() const
        {
            if (topViewName() != ViewNames::messageDialog)
                return {};

            MessageDialogProperties message;
            message.attachExisting (topDescriptor());
            return message.getMessage();
        }

        /** Records one block of input while recording. */
        void pump (int blocks)
        {
            if (auto* d = device())
                d->pump (blocks);
        }

        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        juce::SharedResourcePointer<juce::AudioDeviceManager> manager;
        juce::ValueTree runtimeRoot { RuntimeRootProperties::Ids::treeType };
        juce::ValueTree persistentRoot { "PersistentRoot" };
        performtest::Trees trees;
        MediaLocations locations { MediaLocations::Ids::PresetLocations };
        std::vector<juce::ValueTree> editorRequests;
        std::vector<DelayedStep> delayed;
        ViewController controller;
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
    };
}
