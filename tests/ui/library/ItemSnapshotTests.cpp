/*
 * Opens one library view at a time in a real controller and compares the picture with a stored
 * one. A test adds an item to the world, turns it into a request and passes that to open, which
 * navigates and waits; check then draws the whole controller. The wait has to come before the
 * check, or a transition could be caught half way. The world and the controller share the same
 * trees, so an item is in the library before its view is built.
 */
#include "ItemTestKit.h"
#include "LibraryTestKit.h"

#include "support/GoldenImages.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/ImageSelectorView.h"
#include "ui/library/LibraryViews.h"
#include "ui/library/MetadataContentBase.h"
#include "ui/library/MetadataEditorDialogContent.h"

/** Pictures of the sheets, the metadata dialogs, the selector and the transfer questions at
    375 x 667, compared with the goldens in tests/golden/ui/library. */
namespace
{
    using namespace itemtest;

    class ItemSnapshots : public testing::Test
    {
    protected:
        ItemSnapshots()
        {
            // Connected before any view is built, so the views find a device from the start.
            world.connect();
            controller.setSize (375, 667);
            controller.setTrees (world.trees.application, world.trees.device);
            registerLibraryViews (controller);
            controller.registerView (ViewNames::messageDialog, ViewController::factoryFor<MessageDialog>());
            controller.registerView (ViewNames::okCancelDialog, ViewController::factoryFor<OkCancelDialogWithContext>());
            // The selector gets its own factory because it needs the images folder. The folder is
            // asked for when the selector opens, so tests that never open it do not install the
            // factory content.
            controller.registerView (ViewNames::songImageSelector, [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v)
                                     -> std::unique_ptr<SolvaneView>
            {
                return std::make_unique<ImageSelectorView> (d, a, v, imagesFolder());
            });
            // The songs page lies under whatever a test opens, and needs its view registered
            // first.
            controller.navigateHome (ViewNames::songs);
        }

        /** The factory content's images folder, as the program unpacks it: the selector offers
            its stock images. */
        juce::File imagesFolder()
        {
            return libtest::installFactoryContent().getChildFile ("Images");
        }

        void open (juce::ValueTree request)
        {
            controller.navigateTo (request);
            settle();
        }

        // There is no manual clock in this fixture, so the transitions move on while messages are
        // pumped.
        void settle()
        {
            test::pumpMessages (600);    // the transitions run to their end
        }

        void check (const juce::String& name)
        {
            test::checkAgainstGolden ("ui/library", name, controller, juce::File (SOLVANE_SNAPSHOT_DIR));
        }

        juce::ValueTree songWithDetails()
        {
            // A local copy and none on the device. addSong has saved the file by the time it
            // returns, so the details set below are in the library entry but not in the file.
            auto song = world.addSong ("Morning Light", { true, false });
            song.setProperty ("artist", "Ana", nullptr);
            song.setProperty ("description", "A slow song for the first hour of the day.", nullptr);
            song.setProperty ("tagList", "#chill #keys", nullptr);
            song.setProperty ("tempo", 92.0, nullptr);
            return song;
        }

        // Declared before the controller and so destroyed after it, which keeps the trees alive
        // while the views go.
        World world;
        ViewController controller;
    };
}

TEST_F (ItemSnapshots, SongSheet)
{
    open (requestFor (ViewNames::songListActions, songWithDetails()));
    check ("song_sheet");
}

// With the local flag false no file is written, and the entry's own url is the device URL.
TEST_F (ItemSnapshots, PresetSheetOfADeviceOnlyPreset)
{
    open (requestFor (ViewNames::presetListActions, world.addPreset ("Drums", "Dusty Kit", { false, true })));
    check ("preset_sheet");
}

TEST_F (ItemSnapshots, PresetSheetWithALongName)
{
    open (requestFor (ViewNames::presetListActions,
                      world.addPreset ("Lead", "A lead whose name runs on far longer than any window is wide, and on", { true, true, true })));
    check ("preset_sheet_long_name");
}

TEST_F (ItemSnapshots, ViewerOfASong)
{
    open (requestFor (ViewNames::metadataViewer, songWithDetails()));
    check ("viewer_song");
}

TEST_F (ItemSnapshots, ViewerOfADeviceOnlyPreset)
{
    open (requestFor (ViewNames::metadataViewer, world.addPreset ("Drums", "Dusty Kit", { false, true })));
    check ("viewer_device_preset");
}

TEST_F (ItemSnapshots, Editor)
{
    open (requestFor (ViewNames::metadataEditor, songWithDetails()));
    check ("editor");
}

TEST_F (ItemSnapshots, EditorWithoutATitle)
{
    open (requestFor (ViewNames::metadataEditor, songWithDetails()));
    auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getCurrentView());
    auto* editor = dialog != nullptr ? dynamic_cast<MetadataEditorDialogContent*> (dialog->getContent()) : nullptr;
    // Stops the test here if the open view is not the editor, before the pointer is used.
    ASSERT_NE (editor, nullptr);
    // Sets the text without a change message, so the save button has to be updated by hand before
    // the picture is taken.
    editor->getEditor (0).setText ({}, false);
    editor->updateSaveButton();
    check ("editor_without_title");
}

TEST_F (ItemSnapshots, ImageSelector)
{
    auto request = requestFor (ViewNames::songImageSelector, songWithDetails());
    request.setProperty ("Transparent", false, nullptr);
    open (request);
    check ("image_selector");
}

TEST_F (ItemSnapshots, UsbMessage)
{
    open (MetadataContentBase::makeUsbMessageRequest());
    check ("usb_message");
}

TEST_F (ItemSnapshots, VersionQuestion)
{
    // Both copies exist but differ: the CRC recorded for the device is one more than that of the
    // file.
    const auto preset = world.addPreset ("Bass", "Round Bass", { true, true, false });
    auto transfer = std::make_shared<DeviceMediaTransfer>();
    transfer->initialise (world.trees.application, world.trees.device);
    MetadataContentBase::PresetActionCallbacks callbacks;
    // The question is opened through this callback, so it lands in the controller that is
    // pictured.
    callbacks.navigate = [this] (juce::ValueTree request) { controller.navigateTo (request); };
    callbacks.onDone = [] {};
    MetadataContentBase::performPresetAction (false, transfer, 1, juce::Uuid (preset["uuid"].toString()), world.trees.application,
                                              world.trees.device, { 3, 4 }, callbacks);
    // The navigation did not go through open, so the wait is made here.
    settle();
    check ("version_question");
}
