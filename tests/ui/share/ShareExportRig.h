#pragma once

#include "export/ExportFileChooser.h"
#include "export/ExportProperties.h"
#include "library/SongEntry.h"
#include "library/SongEntryContext.h"
#include "library/SongLibrary.h"
#include "support/TestHelpers.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/MessageDialogContent.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/framework/animation/FrameDriver.h"
#include "ui/share/ShareDialog.h"
#include "ui/share/ShareDialogContent.h"
#include "ui/share/ShareViews.h"

/** The share dialog as the user drives it, whole: in a view controller with the progress overlay
    and the message dialog, its save dialog answered with a file of the test's. */
namespace sharetest
{
    /** Answers the save dialog with one file (an empty File: dismissed). */
    class AnsweringChooser : public ExportFileChooser
    {
    public:
        explicit AnsweringChooser (juce::File fileToGive) : file (std::move (fileToGive)) {}

        void chooseSaveFile (const juce::String&, const juce::File&, const juce::String&, Answer answer) override
        {
            answer (file);
        }

    private:
        juce::File file;
    };

    /** A 375 x 667 controller over a plain full view with the share views, the progress overlay
        and the message dialog registered, its transitions on a manual clock. */
    struct ShareController
    {
        explicit ShareController (juce::ValueTree deviceTree) : device (std::move (deviceTree))
        {
            controller.setSize (375, 667);
            controller.setTrees (application, device);
            controller.registerView ("Root", ViewController::factoryFor<SolvaneFullView>());
            controller.registerView (ViewNames::progressDialog, ViewController::factoryFor<ProgressDialog>());
            controller.registerView (ViewNames::messageDialog, ViewController::factoryFor<MessageDialog>());
            registerShareViews (controller);
            controller.navigateHome ("Root");
            settle();
        }

        void settle()
        {
            clock.tickUntilIdle();
            test::pumpMessages (30);
            clock.tickUntilIdle();
        }

        juce::ValueTree application { "Application" };
        juce::ValueTree device;
        ViewController controller;
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
    };

    /** The controller over a library that holds the song, so that SHARE is enabled. */
    class ShareRig : public ShareController
    {
    public:
        explicit ShareRig (juce::ValueTree songToShare) : ShareController (juce::ValueTree ("Kiru")), song (std::move (songToShare))
        {
            SongLibrary library;
            library.attachOrCreate (device);
            juce::ValueTree entry ("SongEntry");
            entry.setProperty ("name", SongEntry (song).getName(), nullptr);
            library.addSong (entry);
        }

        /** Opens "Share Song", picks the kind ("Audio", "MIDI" or "Video") and the repeat count,
            answers its save dialog with `answer`, presses SHARE and waits until the export has ended and what it says is
            up. False when it did not end within the time. */
        bool share (const juce::String& kind, const juce::File& answer, int repeats = 1, int timeoutMs = 120000)
        {
            controller.navigateTo (SongEntryContext::makeViewTree (ViewNames::shareSong, {}, song, 1));
            settle();
            auto* dialog = dynamic_cast<ShareDialog*> (controller.getCurrentView());
            auto* content = dialog != nullptr ? dynamic_cast<ShareDialogContent*> (dialog->getContent()) : nullptr;
            if (content == nullptr)
                return false;

            for (auto* button : { &content->audioButton, &content->midiButton, &content->videoButton })
                if (button->getButtonText() == kind)
                    button->setToggleState (true, juce::sendNotificationSync);
            content->changeRepeatCount (repeats - 1);
            content->makeFileChooser = [answer] { return std::make_unique<AnsweringChooser> (answer); };
            content->shareActionButton.triggerClick();

            ExportProperties state;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (juce::Time::getMillisecondCounter() < deadline)
            {
                settle();
                state.attachExisting (device.getChildWithName (ExportProperties::Ids::treeType));
                const auto status = state.getExportStatus();
                const bool ended = status == ExportProperties::Status::success || status == ExportProperties::Status::failed
                                || status == ExportProperties::Status::cancelled || answer == juce::File();
                if (ended && ! isShowing (ViewNames::progressDialog))
                {
                    settle();
                    return true;
                }
                juce::Thread::sleep (20);
            }
            return false;
        }

        /** The message dialog's text on top, or empty when none is up. */
        juce::String message() const
        {
            auto* top = controller.getCurrentView();
            if (top == nullptr || top->getViewProperties().getViewName() != ViewNames::messageDialog)
                return {};
            MessageDialogProperties properties;
            properties.attachExisting (top->getViewProperties().getTree());
            return properties.getMessage();
        }

        /** Presses OK on the message dialog on top; false when none is up. */
        bool pressOk()
        {
            auto* dialog = dynamic_cast<MessageDialog*> (controller.getCurrentView());
            auto* content = dialog != nullptr ? dynamic_cast<MessageDialogContent*> (dialog->getContent()) : nullptr;
            if (content == nullptr)
                return false;
            content->okButton.triggerClick();
            settle();
            return true;
        }

        /** The names of the views from the bottom up. */
        juce::StringArray views() const
        {
            juce::StringArray names;
            for (int i = 0; i < controller.getNumViews(); ++i)
                names.add (controller.getView (i)->getViewProperties().getViewName());
            return names;
        }

        bool isShowing (const juce::String& view) const     { return views().contains (view); }

        juce::ValueTree song;
    };
}
