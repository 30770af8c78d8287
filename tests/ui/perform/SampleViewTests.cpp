/*
 * Takes the real sample page from a click or a chosen file to a filed preset. A test toggles the
 * record button or calls importChosenFile(), lets settle() run the animations, and then works the
 * dialog on top through its buttons and its context tree. The results are read from the page's
 * recorder, importer and audition controller, from the library trees and from the files on disk.
 * Sound reaches the recorder when a test calls pump(). What follows SAVE is a delayed step, so a
 * test that looks at it calls holdDelayedSteps() before the click and runDelayedSteps() after it.
 */
#include "SamplePageRig.h"

#include "comm/Crc16.h"
#include "library/LibraryOracle.h"
#include "library/PresetLibrary.h"
#include "library/PresetManager.h"
#include "support/SmallFileSystem.h"
#include "ui/perform/SavePresetDialogContext.h"

/**
    The sample page on the Null device: recording, the limit, importing, the save-preset dialog,
    SAVE with its filing and follow-up dialogs, the device's speaker, and the faults the page
    mends (an unreadable file, hiding while recording, destruction while shown, a mode change
    while the preview is held). Delayed steps are held and run by hand.
*/
namespace
{
    using namespace sampletest;
    using SampleViewTest = SamplePageTest;
}

TEST_F (SampleViewTest, BuildsItsWidgetsInFrontToBackOrderAndLaysThemOut)
{
    auto& view = page();
    EXPECT_EQ (view.getTitle(), "SAMPLE");
    EXPECT_EQ (view.getTitleLabel().getText(), "RECORD AUDIO");
    EXPECT_EQ (view.getTitleLabel().findColour (juce::Label::textColourId), juce::Colour (0xffff2d55));
    EXPECT_EQ (view.getRecordButton().getName(), "recordButton");
    EXPECT_EQ (view.getImportButton().getName(), "importButton");

    // The record button must take the clicks over the meter's disc.
    const auto index = [&view] (juce::Component& c) { return view.getIndexOfChildComponent (&c); };
    // A higher child index lies further in front. The meter's square, 375 wide from y = 153,
    // covers the whole record button, so with the order reversed the meter would be the component
    // found under a click.
    EXPECT_GT (index (view.getRecordButton()), index (view.getImportButton()));
    EXPECT_GT (index (view.getImportButton()), index (view.getLevelMeter()));
    EXPECT_EQ (view.getComponentAt (view.getRecordButton().getBounds().getCentre()), &view.getRecordButton());

    // The record button is centred between the title's bottom, 86 + 16 = 102, and the import
    // button's top at 580, a space of 478. The meter is as wide as the page and shares the
    // button's centre: 153 + 187.5 = 269 + 71.5 = 340.5.
    struct Case { juce::Component* component; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { &view.getTitleLabel(), { 0, 86, 375, 16 } },
        { &view.getImportButton(), { 112, 580, 150, 32 } },
        { &view.getRecordButton(), { 116, 269, 143, 143 } },   // 102 + (478 - 143) / 2, rounded down
        { &view.getLevelMeter(), { 0, 153, 375, 375 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();
}

TEST_F (SampleViewTest, SpeakerIsOffWhileShownAndOnAfterHideQuitAndDestruction)
{
    EXPECT_FALSE (trees.mirror.getSpeakerEnable()) << "shown";

    page().setVisible (false);
    EXPECT_TRUE (trees.mirror.getSpeakerEnable()) << "hidden";

    page().setVisible (true);
    EXPECT_FALSE (trees.mirror.getSpeakerEnable());

    // The quit request is made on the runtime root, the parent of the device tree. The speaker
    // must be back on as soon as the call returns, as nothing is pumped before the check.
    RuntimeRootProperties runtime;
    runtime.attachExisting (runtimeRoot);
    runtime.toggleSystemRequestedQuit();
    EXPECT_TRUE (trees.mirror.getSpeakerEnable()) << "quit pulse";

    // The quit has just switched the speaker on. It is switched off again by hand, so that the
    // next check can see what the page's destruction does.
    trees.mirror.setSpeakerEnable (false);
    controller.clearViews();   // the page goes while shown
    EXPECT_TRUE (trees.mirror.getSpeakerEnable()) << "destroyed while shown";
}

TEST_F (SampleViewTest, AHiddenPageLeavesTheSpeakerAloneWhenItGoes)
{
    // Hiding has already given the speaker back, so the page has nothing left to restore. If its
    // destruction switched the speaker on regardless, it would override the choice made on the
    // next line.
    page().setVisible (false);
    trees.mirror.setSpeakerEnable (false);   // the user's own choice, made elsewhere
    controller.clearViews();
    EXPECT_FALSE (trees.mirror.getSpeakerEnable());
}

TEST_F (SampleViewTest, RecordThenStopLoadsTheRecordingAndOpensTheSaveDialog)
{
    test::ScopedLogCapture log;
    auto& view = page();
    // The toggle notifies as a click does, so the recording and both timers must be running when
    // it returns; no settle() is needed before the checks.
    toggle (view.getRecordButton());

    ASSERT_TRUE (view.getRecordController().isRecording());
    EXPECT_TRUE (view.getLevelMeter().isTimerRunning());
    EXPECT_EQ (view.getLevelMeter().getTimerInterval(), 33);
    EXPECT_TRUE (view.isRecordingTimerRunning());
    EXPECT_EQ (view.getRecordingTimerInterval(), 20000);

    // 100 blocks of 512 are 51200 samples, a little over a second at 48 kHz.
    pump (100);
    toggle (view.getRecordButton());
    settle();

    EXPECT_FALSE (view.getRecordController().isRecording());
    EXPECT_FALSE (view.isRecordingTimerRunning());
    EXPECT_FALSE (view.getLevelMeter().isTimerRunning());
    // The recorder still names its file after the stop. The log, the importer and the dialog's
    // suggested name are all compared with this one path.
    const auto file = view.getRecordController().getTempFile();
    EXPECT_TRUE (log.contains ("recorded into: " + file.getFullPathName()));
    EXPECT_EQ (view.getImporter().lastSourceFile, file.getFullPathName());
    EXPECT_TRUE (view.getAuditionController().isActive());

    ASSERT_EQ (topViewName(), ViewNames::savePresetDialog);
    auto* content = saveDialogContent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (topContext().getProperty (OkCancelDialogContext::Ids::description).toString(), file.getFileNameWithoutExtension()) << "a recording offers its whole name";
    EXPECT_EQ (content->title.getText(), "Save Preset");
    EXPECT_EQ (content->okButton.getButtonText(), "SAVE");
    EXPECT_EQ (content->cancelButton.getButtonText(), "CANCEL");
}

TEST_F (SampleViewTest, TheLimitStopsTheRecordingAsAManualStopDoes)
{
    test::ScopedLogCapture log;
    auto& view = page();
    // Set before the recording starts, because the limit timer takes its interval at that moment.
    view.recordingLimitMs = 40;
    toggle (view.getRecordButton());
    EXPECT_EQ (view.getRecordingTimerInterval(), 40);
    pump (10);

    // The limit is reached by a direct call rather than by waiting, so the test does not depend on
    // real time. The button must be switched off too, or the next click would count as a stop.
    view.recordingLimitReached();
    settle();

    EXPECT_TRUE (log.contains ("Recording stopped by timeout code."));
    EXPECT_FALSE (view.getRecordButton().getToggleState());
    EXPECT_FALSE (view.isRecordingTimerRunning());
    EXPECT_FALSE (view.getRecordController().isRecording());
    EXPECT_EQ (topViewName(), ViewNames::savePresetDialog);
}

TEST_F (SampleViewTest, HoverChangesNothingWhileRecordingOrIdle)
{
    auto& view = page();
    auto& button = view.getRecordButton();

    // A change of the hover state reaches a button's listeners much as a change of its toggle
    // state does. The page has to tell the two apart, or moving the mouse over the button would
    // start or stop a recording.
    button.setState (juce::Button::buttonOver);
    button.setState (juce::Button::buttonNormal);
    EXPECT_FALSE (view.getRecordController().isRecording()) << "idle";

    toggle (button);
    ASSERT_TRUE (view.getRecordController().isRecording());
    // The file is remembered because isRecording() alone could not tell a recording that went on
    // from one that was stopped and started anew.
    const auto file = view.getRecordController().getTempFile();
    button.setState (juce::Button::buttonOver);
    button.setState (juce::Button::buttonNormal);
    EXPECT_TRUE (view.getRecordController().isRecording()) << "recording";
    EXPECT_EQ (view.getRecordController().getTempFile(), file) << "no second recording";
    EXPECT_EQ (controller.getNumViews(), 1);
}

TEST_F (SampleViewTest, AStartFailureSwitchesTheButtonOffAndShowsTheRecordersError)
{
    // An input count of -1 stands for no open device at all; 0 opens the device without inputs.
    // Both have to fail at the start, with the recorder's own message.
    struct Case { const char* name; int inputs; };
    const Case cases[] = { { "no device", -1 }, { "no input", 0 } };

    for (const auto& c : cases)
    {
        if (c.inputs < 0)
            manager->closeAudioDevice();
        else
            openDevice (c.inputs);

        auto& view = page();
        toggle (view.getRecordButton());
        settle();

        EXPECT_FALSE (view.getRecordButton().getToggleState()) << c.name;
        EXPECT_FALSE (view.isRecordingTimerRunning()) << c.name;
        EXPECT_FALSE (view.getLevelMeter().isTimerRunning()) << c.name;
        EXPECT_EQ (topMessage(), view.getRecordController().getLastError()) << c.name;
        // topMessage() is empty when no message dialog is on top, so the comparison above would
        // also hold for two empty strings. This check rules that out.
        EXPECT_TRUE (topMessage().isNotEmpty()) << c.name;
        EXPECT_EQ (topDescriptor().getChildWithName (MessageDialogProperties::Ids::treeType)
                       .getProperty (MessageDialogProperties::Ids::DialogTypeProperty).toString(), "error") << c.name;

        // Takes the message away, so that the next case starts with the page on top again.
        controller.goBack (false);
        settle();
    }
}

TEST_F (SampleViewTest, HidingWhileRecordingStopsItSwitchesOffAndOpensNothing)
{
    auto& view = page();
    toggle (view.getRecordButton());
    ASSERT_TRUE (view.getRecordController().isRecording());
    pump (4);

    // A manual stop would load the take and open the save dialog. Hiding has to end the recording
    // without either, as there is no page left in view to put a dialog on.
    view.setVisible (false);
    settle();

    EXPECT_FALSE (view.getRecordController().isRecording());
    EXPECT_FALSE (view.getRecordButton().getToggleState());
    EXPECT_FALSE (view.isRecordingTimerRunning());
    EXPECT_FALSE (view.getLevelMeter().isTimerRunning());
    EXPECT_EQ (controller.getNumViews(), 1) << "nothing opened";

    view.setVisible (true);
    // toggle() flips whatever state the button is in. Had hiding left it on, this click would
    // switch it off and no recording would start.
    toggle (view.getRecordButton());
    EXPECT_TRUE (view.getRecordController().isRecording()) << "the next click records again";
    toggle (view.getRecordButton());
}

TEST_F (SampleViewTest, ImportOffersTheNameBeforeItsUnderscore)
{
    test::ScopedLogCapture log;
    const auto file = writeWav ("My_Loop.wav");
    // The suggestion is what stands before the underscore, "My" from "My_Loop", unlike a
    // recording, whose whole file name is offered. The context and the name editor must agree on
    // it.
    page().importChosenFile (file);
    settle();

    EXPECT_TRUE (log.contains ("Importing: " + file.getFullPathName()));
    ASSERT_NE (saveDialogContent(), nullptr);
    EXPECT_EQ (topContext().getProperty (OkCancelDialogContext::Ids::description).toString(), "My");
    EXPECT_EQ (saveDialogContent()->getNameEditor().getText(), "My");
}

TEST_F (SampleViewTest, ChoicesThatAreNoFileOrUnreadableOpenNoDialog)
{
    // Both files end in .wav, so it is their content that fails: one holds plain text, the other
    // nothing at all.
    const auto text = folder / "notes.wav";
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto empty = folder / "empty.wav";
    ASSERT_TRUE (empty.create());

    // An empty message means that no message dialog may appear: a cancelled choice, a missing file
    // and a folder are passed over in silence. The two files that exist but cannot be read are
    // reported.
    struct Case { const char* name; juce::File file; juce::String message; };
    const Case cases[] = {
        { "cancelled", juce::File(), {} },
        { "missing", folder / "missing.wav", {} },
        { "a folder", folder.get(), {} },
        { "text", text, SampleView::unreadableFileText },
        { "empty", empty, SampleView::unreadableFileText },
    };

    for (const auto& c : cases)
    {
        page().importChosenFile (c.file);
        settle();

        EXPECT_FALSE (page().getAuditionController().isActive()) << c.name;
        EXPECT_NE (topViewName(), ViewNames::savePresetDialog) << c.name;
        EXPECT_EQ (topMessage(), c.message) << c.name;

        // Goes back until the page alone is left, so a dialog from one case cannot be taken for
        // the result of the next.
        while (controller.getNumViews() > 1)
        {
            controller.goBack (false);
            settle();
        }
    }
}

// The audition has no Drums form here: loading moves the device itself to Lead, and the audition
// controller follows. Both are checked straight after the call, without posted messages in
// between.
TEST_F (SampleViewTest, LoadingInDrumsSwitchesTheDeviceToLead)
{
    trees.mirror.setActiveMode (KiruMode::Drums, true);
    ASSERT_TRUE (page().loadSampleForAudition (writeWav ("kick.wav").getFullPathName()));
    EXPECT_EQ (trees.mirror.getActiveMode(), KiruMode::Lead);
    EXPECT_EQ (page().getAuditionController().getMode(), KiruMode::Lead);
}

TEST_F (SampleViewTest, AnAuditionThatCannotStartShowsItsMessage)
{
    // The file itself is readable, so the import gets past the check for unreadable files and
    // fails at the next stage, which has a message of its own.
    manager->closeAudioDevice();
    page().importChosenFile (writeWav ("tone.wav"));
    settle();
    EXPECT_EQ (topMessage(), SampleView::auditionFailedText);
}

TEST_F (SampleViewTest, SaveFilesThePresetAndAnnouncesItThenOpenLeadsToTheEditor)
{
    // Must come before SAVE: a step asked for earlier would go to the page's own delayedCall and
    // not into `delayed`.
    holdDelayedSteps();
    trees.mirror.setActiveMode (KiruMode::Chords, true);
    page().importChosenFile (writeWav ("Warm_Pad.wav"));
    settle();
    auto* content = saveDialogContent();
    ASSERT_NE (content, nullptr);

    content->okButton.onClick();
    settle();
    EXPECT_FALSE (page().getAuditionController().isActive());
    EXPECT_EQ (topViewName(), ViewNames::sample) << "SAVE closes the dialog";

    // The file, its location with crcmod's CRC, and one library entry under Chords.
    const juce::File file (page().getImporter().savedPresetFile);
    ASSERT_TRUE (file.existsAsFile());
    // The folder is called "Chord", while the mode's name in the editor request further down is
    // "Chords"; the two spellings must not be mixed up.
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Chord");
    PresetEntry saved (KiruMode::Invalid);
    ASSERT_TRUE (saved.load (file).wasOk());
    EXPECT_EQ (saved.getName(), "Warm");
    const auto uuid = saved.getUuid();

    const auto entry = locations.getTree().getChildWithProperty (MediaEntry::Ids::uuid, uuid.toString());
    ASSERT_TRUE (entry.isValid());
    // One entry per uuid with one child per known file. The child carries the CRC, which has to
    // match the one computed independently from the file.
    ASSERT_EQ (entry.getNumChildren(), 1);
    EXPECT_EQ (locations.getLocalFile (uuid), file);
    EXPECT_EQ ((int) entry.getChild (0).getProperty (MediaLocations::Ids::crc), test::crcmodOfFile (file));

    // Counts the entries instead of asking whether the uuid is there, since a second entry for the
    // same preset is the very mistake this has to reveal.
    const auto countInChords = [this, &uuid]
    {
        int n = 0;
        const auto list = trees.presets.getListForMode (KiruMode::Chords);
        for (const auto& child : list)
            n += MediaEntry (child).getUuid() == uuid ? 1 : 0;
        return n;
    };
    EXPECT_EQ (countInChords(), 1);

    // Its samples are known at once, before the pool's folder watch files them, so it can be
    // rated and sent right away.
    const MediaLocations samples (MediaLocations::Ids::SampleLocations, trees.application);
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE (saved.getSampleFileNames().empty());
    for (const auto& sampleUuid : saved.getSampleFileNames())
    {
        const auto sample = samples.getLocalFile (sampleUuid);
        EXPECT_TRUE (sample.existsAsFile()) << sampleUuid.toString();
        EXPECT_EQ (sample.getFileName(), saved.findSampleFile (sampleUuid));
    }

    // The scan that follows finds the uuid known.
    juce::ThreadPool pool (1);
    {
        // The scan's report is made by hand, with the same uuid and CRC. The manager uses the pool
        // and is declared after it in an inner scope, so it is gone before the pool is and before
        // the counts are taken.
        PresetManager presetManager (trees.application, trees.device, pool);
        presetManager.fileFound (juce::URL (file), uuid, test::crcmodOfFile (file), KiruMode::Chords);
    }
    EXPECT_EQ (countInChords(), 1) << "one entry after the scan";
    EXPECT_EQ (locations.getTree().getChildWithProperty (MediaEntry::Ids::uuid, uuid.toString()).getNumChildren(), 1);

    // 1250 ms later: "Preset Created".
    ASSERT_EQ (delayed.size(), 1u);
    EXPECT_EQ (delayed[0].delayMs, 1250);
    runDelayedSteps();
    ASSERT_EQ (topViewName(), ViewNames::okCancelDialog);
    // Attaches to the descriptor of the dialog on top, so the texts are read from the live tree.
    OkCancelDialogContext created;
    created.attachExisting (topDescriptor());
    EXPECT_EQ (created.getTitle(), "Preset Created");
    EXPECT_EQ (created.getDescription(), "\"Warm\" has been saved to your preset library.");
    // The labels are easy to confuse: the dialog's ok button reads "Open" and leads on to the
    // editor, while its cancel button reads "OK".
    EXPECT_EQ (created.getOkButtonText(), "Open");
    EXPECT_EQ (created.getCancelButtonText(), "OK");
    EXPECT_EQ (SolvaneViewProperties (topDescriptor()).getNavigateOut(), (int) SolvaneViewProperties::dontGoBack);

    auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getCurrentView());
    ASSERT_NE (dialog, nullptr);
    auto* okCancel = dynamic_cast<SolvaneOkCancelDialogContent*> (dialog->getContent());
    ASSERT_NE (okCancel, nullptr);
    EXPECT_TRUE (okCancel->cancelButton.isVisible());
    okCancel->okButton.onClick();
    settle();
    EXPECT_TRUE (editorRequests.empty()) << "the editor waits its 1250 ms";

    // runDelayedSteps() empties the list before it runs the steps, so the one step found here is
    // new: the editor's, asked for by the click on "Open".
    ASSERT_EQ (delayed.size(), 1u);
    EXPECT_EQ (delayed[0].delayMs, 1250);
    runDelayedSteps();
    ASSERT_EQ (editorRequests.size(), 1u);
    // The rig's stub kept a copy of the descriptor. It has to name the preset by uuid, mode and
    // reference type, which is how the editor is told what to open.
    const SolvaneViewProperties request (editorRequests[0]);
    EXPECT_EQ (request.getViewName(), ViewNames::metadataEditor);
    EXPECT_EQ (request.getString (SolvaneViewProperties::Ids::Uuid), uuid.toString());
    EXPECT_EQ (request.getString (SolvaneViewProperties::Ids::Mode), "Chords");
    EXPECT_EQ (request.getString (SolvaneViewProperties::Ids::referenceType), "PresetEntry");
    EXPECT_EQ (request.getNavigateOut(), (int) SolvaneViewProperties::goBackTwice);
    EXPECT_EQ (request.getTransition(), (int) SolvaneViewProperties::easeBottom);
    EXPECT_TRUE (request.getTransparent());
}

TEST_F (SampleViewTest, SaveInDrumsIsALeadSaveThroughout)
{
    holdDelayedSteps();
    page().importChosenFile (writeWav ("Snap.wav"));
    settle();
    ASSERT_NE (saveDialogContent(), nullptr);
    // The tree handle keeps the context alive after its dialog has been closed, so the save can be
    // run with it later.
    const auto context = topContext();
    controller.goBack (false);
    settle();

    // The sample was loaded in Lead and the device goes to Drums afterwards. The save must turn
    // Drums into Lead for the folder, the library list and the location alike, or the preset would
    // be split between two parts.
    trees.mirror.setActiveMode (KiruMode::Drums, true);
    page().savePreset (context);

    const juce::File file (page().getImporter().savedPresetFile);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Lead");
    PresetEntry saved (KiruMode::Invalid);
    ASSERT_TRUE (saved.load (file).wasOk());
    EXPECT_TRUE (trees.presets.containsUuidInMode (KiruMode::Lead, saved.getUuid()));
    EXPECT_TRUE (locations.hasLocalFile (saved.getUuid()));

    runDelayedSteps();
    OkCancelDialogContext created;
    created.attachExisting (topDescriptor());
    EXPECT_EQ (created.getTitle(), "Preset Created");
}

TEST_F (SampleViewTest, AnEmptyNameFailsTheSaveWithItsMessage)
{
    holdDelayedSteps();
    page().importChosenFile (writeWav ("Named.wav"));
    settle();
    auto* content = saveDialogContent();
    ASSERT_NE (content, nullptr);

    // The second argument sends the change notification; without it the context would keep the
    // suggested name and the save would go through.
    content->getNameEditor().setText ({}, true);
    performtest::runPosted();   // the editor announces its change asynchronously
    EXPECT_EQ (topContext().getProperty (OkCancelDialogContext::Ids::description).toString(), "");
    content->okButton.onClick();
    settle();

    const auto before = locations.getTree().getNumChildren();
    // A failed save is reported after the same 1250 ms as a successful one, so the message does
    // not appear until the held step is run.
    ASSERT_EQ (delayed.size(), 1u);
    EXPECT_EQ (delayed[0].delayMs, 1250);
    runDelayedSteps();
    EXPECT_EQ (topMessage(), "Error creating new preset.");
    EXPECT_EQ (locations.getTree().getNumChildren(), before);
}

namespace
{
    /** Every file below the folder, hidden ones too, the small disk's filler aside. */
    juce::StringArray filesBelow (const juce::File& folder)
    {
        // Paths are relative to the folder, so a failed comparison shows which file was left
        // behind and in which subfolder.
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            if (f.getFileName() != ".filler")
                names.add (f.getRelativePathFrom (folder));
        return names;
    }
}

// A failed save must be undone as a whole. The test fills the pool's disk, saves, looks for
// leftovers in the pool, the presets folder and both trees, and then makes room and saves again
// from the dialog that comes back.
TEST_F (SampleViewTest, ASaveWithThePoolFullAddsNothingKeepsTheRecordingAndOffersItAgain)
{
    test::SmallFileSystem disk (1024 * 1024);
    if (! disk.isMounted())
        GTEST_SKIP() << "no small file system to fill";

    // The user's pool lies on the small disk, the presets beside it do not.
    const auto user = page().getImporter().getUserCommonFolder().getChildFile ("SamplePools/User");
    // The link takes the place of the pool folder, so that folder has to go first.
    // createSymbolicLink() is called on the target, and its argument is the link to be made.
    ASSERT_TRUE (user.deleteRecursively());
    ASSERT_TRUE ((disk / "User").createDirectory().wasOk());
    ASSERT_TRUE ((disk / "User").createSymbolicLink (user, true));
    // The presets folder has room throughout. A preset written before its samples would succeed
    // there and be left behind, which the count of 0 below would show.
    const auto leadPresets = page().getImporter().getUserCommonFolder().getChildFile ("Presets/Lead");

    holdDelayedSteps();
    auto& view = page();
    toggle (view.getRecordButton());
    pump (100);
    toggle (view.getRecordButton());
    settle();
    ASSERT_NE (saveDialogContent(), nullptr);
    const auto recording = view.getRecordController().getTempFile();
    // The bytes are kept from before the save, so the later comparison proves the recording
    // unchanged and not merely present.
    juce::MemoryBlock take;
    ASSERT_TRUE (recording.loadFileAsData (take));
    saveDialogContent()->getNameEditor().setText ("Take", true);
    performtest::runPosted();
    // Both counts are taken before the click on SAVE, so whatever the failed save added would show
    // as a difference.
    const auto locationsBefore = locations.getTree().getNumChildren();
    const auto leadBefore = trees.presets.getListForMode (KiruMode::Lead).getNumChildren();

    // The room is cut down just before the save. The take has 100 x 512 = 51200 samples, which
    // even at one byte each would be far more than 8 KiB.
    disk.leaveRoom (8 * 1024);
    saveDialogContent()->okButton.onClick();
    settle();
    ASSERT_EQ (delayed.size(), 1u);
    EXPECT_EQ (delayed[0].delayMs, 1250);
    runDelayedSteps();

    // The message names the sample folder made from the preset's name and ends with the system's
    // own text for a full disk.
    EXPECT_EQ (topMessage(), "Error creating new preset.\nThe disk is full: its samples could not be written to "
                             + user.getChildFile ("Take").getFullPathName() + " (No space left on device).");
    EXPECT_EQ (filesBelow (disk / "User"), juce::StringArray()) << "no sample, no temporary file";
    EXPECT_EQ (leadPresets.getNumberOfChildFiles (juce::File::findFiles), 0) << "no preset";
    EXPECT_EQ (trees.presets.getListForMode (KiruMode::Lead).getNumChildren(), leadBefore);
    EXPECT_EQ (locations.getTree().getNumChildren(), locationsBefore);
    juce::MemoryBlock kept;
    EXPECT_TRUE (recording.loadFileAsData (kept) && kept == take) << "the recording is kept as it was";

    // Under the message, the dialog again with the sound and the name.
    controller.goBack (false);
    settle();
    ASSERT_NE (saveDialogContent(), nullptr);
    EXPECT_EQ (topContext().getProperty (OkCancelDialogContext::Ids::description).toString(), "Take");
    EXPECT_TRUE (view.getAuditionController().isActive());
    EXPECT_EQ (view.getImporter().lastSourceFile, recording.getFullPathName());

    disk.makeRoom();
    // The same name is used again. A folder or an entry left over from the first try would now be
    // in the way or count twice; exactly one preset file is expected.
    saveDialogContent()->okButton.onClick();
    settle();
    runDelayedSteps();
    OkCancelDialogContext created;
    created.attachExisting (topDescriptor());
    EXPECT_EQ (created.getTitle(), "Preset Created");
    EXPECT_EQ (created.getDescription(), "\"Take\" has been saved to your preset library.");
    EXPECT_EQ (leadPresets.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_GT (filesBelow (disk / "User").size(), 0);
}

TEST_F (SampleViewTest, ARecordingWarnsOfLittleRoomAndAFullDiskEndsItWithWhatFitted)
{
    test::SmallFileSystem disk (1024 * 1024);
    if (! disk.isMounted())
        GTEST_SKIP() << "no small file system to fill";
    // Put in place before the recording starts, so that the recorder's temporary file lands on the
    // small disk.
    test::TemporaryFolderOn temporary (disk / "tmp");

    auto& view = page();
    // 400 x 1024 = 409600 bytes, at 48000 samples of 4 bytes a second, last 2.13 s, which the
    // title gives as 2 S.
    disk.leaveRoom (400 * 1024);   // about 2 s of the Null device's 32-bit mono
    toggle (view.getRecordButton());
    ASSERT_TRUE (view.getRecordController().isRecording());
    EXPECT_EQ (view.getTitleLabel().getText(), "DISK NEARLY FULL: 2 S LEFT");

    // 400 blocks are 204800 samples, or 4.27 s, about twice what fits, so the disk is full before
    // the loop runs out. The short sleep and the message pump give other threads and posted
    // messages their turn between blocks.
    for (int i = 0; i < 400 && view.getRecordController().isRecording(); ++i)
    {
        pump (1);
        juce::Thread::sleep (1);
        test::pumpMessages (1);
    }
    // The end of the recording may still be on its way when the loop is over, so it is waited for
    // before anything is checked.
    test::pumpMessagesUntil ("the recording to stop", [&view] { return ! view.getRecordController().isRecording(); });
    settle();

    EXPECT_FALSE (view.getRecordController().isRecording());
    EXPECT_FALSE (view.getRecordButton().getToggleState());
    EXPECT_FALSE (view.isRecordingTimerRunning());
    EXPECT_FALSE (view.getLevelMeter().isTimerRunning());
    EXPECT_EQ (view.getTitleLabel().getText(), "RECORD AUDIO");

    // The reason names the folder that ran out of room, and the dialog must show that same text
    // and not a general one.
    const auto reason = view.getRecordController().getStopReason();
    EXPECT_TRUE (reason.contains ("the disk is full (there is no room left in " + temporary.record().getFullPathName() + ")")) << reason;
    EXPECT_EQ (topMessage(), reason);

    // What fitted is offered as any recording is.
    controller.goBack (false);
    settle();
    ASSERT_NE (saveDialogContent(), nullptr);
    EXPECT_TRUE (view.getAuditionController().isActive());
    EXPECT_EQ (view.getImporter().lastSourceFile, view.getRecordController().getTempFile().getFullPathName());
}

TEST_F (SampleViewTest, CancelStopsTheAuditionAndForgetsThePendingSample)
{
    page().importChosenFile (writeWav ("Drop.wav"));
    settle();
    ASSERT_NE (saveDialogContent(), nullptr);
    EXPECT_EQ (page().getImporter().pendingSampleName, "Drop");

    // Cancel is a decision against the sample: the audition ends and the pending name is cleared.
    // Closing the dialog without a button, tested further down, keeps both.
    saveDialogContent()->cancelButton.onClick();
    settle();
    EXPECT_FALSE (page().getAuditionController().isActive());
    EXPECT_EQ (page().getImporter().pendingSampleName, "");
    EXPECT_EQ (topViewName(), ViewNames::sample);
}

TEST_F (SampleViewTest, APageDeletedBeforeADelayedStepRunsNothing)
{
    holdDelayedSteps();
    page().importChosenFile (writeWav ("Gone.wav"));
    settle();
    ASSERT_NE (saveDialogContent(), nullptr);
    saveDialogContent()->okButton.onClick();
    settle();
    ASSERT_EQ (delayed.size(), 1u);

    // The held step belongs to the fixture and outlives the page it came from. It therefore has to
    // find out for itself that the page is gone before it does anything.
    controller.clearViews();
    runDelayedSteps();   // ASan reports a step that touches the deleted page
    EXPECT_EQ (controller.getNumViews(), 0);
}

TEST_F (SampleViewTest, PreviewPlaysTheModesNotesAndReleasesExactlyThosePressed)
{
    std::vector<juce::MidiMessage> sent;
    // Collects what the preview sends, so notes can be checked one by one without listening to the
    // audio.
    page().previewOutput = [&sent] (const juce::MidiMessage& m) { sent.push_back (m); };

    // Chords plays four notes and Lead plays 60; the remaining modes, Invalid among them, fall
    // back to 48.
    struct Case { KiruMode::ModeId mode; std::vector<int> notes; };
    const Case cases[] = {
        { KiruMode::Bass, { 48 } }, { KiruMode::Chords, { 48, 55, 60, 64 } }, { KiruMode::Lead, { 60 } },
        { KiruMode::Drums, { 48 } }, { KiruMode::Mixer, { 48 } }, { KiruMode::Invalid, { 48 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SampleView::previewNotesFor (c.mode), c.notes) << c.mode;

        trees.mirror.setActiveMode (c.mode, false);
        sent.clear();
        page().playPreview (true);
        page().playPreview (false);

        // All the note-ons come first, then the note-offs in the same order: for Chords, sent[0]
        // to sent[3] press and sent[4] to sent[7] release. The assertion also keeps the indices
        // below within range.
        ASSERT_EQ (sent.size(), 2 * c.notes.size()) << c.mode;
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& on = sent[i];
            const auto& off = sent[c.notes.size() + i];
            EXPECT_TRUE (on.isNoteOn()) << c.mode;
            EXPECT_EQ (on.getNoteNumber(), c.notes[i]);
            EXPECT_EQ (on.getVelocity(), 127);
            EXPECT_EQ (on.getChannel(), 1);
            EXPECT_TRUE (off.isNoteOff()) << c.mode;
            EXPECT_EQ (off.getNoteNumber(), c.notes[i]);
            EXPECT_EQ (off.getChannel(), 1);
        }
    }
}

TEST_F (SampleViewTest, AModeChangeWhileThePreviewIsHeldReleasesThePressedNotes)
{
    std::vector<juce::MidiMessage> sent;
    page().previewOutput = [&sent] (const juce::MidiMessage& m) { sent.push_back (m); };
    trees.mirror.setActiveMode (KiruMode::Chords, true);
    ASSERT_TRUE (page().loadSampleForAudition (writeWav ("Held.wav").getFullPathName()));

    page().playPreview (true);
    // Drops the note-ons, so that what is collected from here on comes from the mode change.
    sent.clear();
    trees.mirror.setActiveMode (KiruMode::Lead, true);
    performtest::runPosted();

    std::vector<int> released;
    // Other messages may come along with the change; the note-offs are what counts. They must be
    // the four of Chords, although Lead is already active, so the page has to remember what it
    // pressed.
    for (const auto& m : sent)
        if (m.isNoteOff())
            released.push_back (m.getNoteNumber());
    EXPECT_EQ (released, (std::vector<int> { 48, 55, 60, 64 }));

    sent.clear();
    page().playPreview (false);
    EXPECT_TRUE (sent.empty()) << "nothing left to release, and not the new mode's note";
}

TEST_F (SampleViewTest, PreviewSoundsThroughTheAuditionWhileHeld)
{
    // Two seconds of tone, so that the sample does not run out during the 40 blocks, about 0.43 s,
    // measured while the note is held.
    ASSERT_TRUE (page().loadSampleForAudition (writeWav ("Loud.wav", 2.0).getFullPathName()));
    page().getEngine().flushSampleSetHandovers();   // what the engine does on its own soon after
    // Throws away what was played so far, so the level measured next belongs to the 20 blocks
    // pumped here. The same is done again once the preview is pressed.
    device()->clearKeptOutput();
    pump (20);
    const auto silent = device()->getKeptOutput();
    EXPECT_LT (silent.getMagnitude (0, 0, silent.getNumSamples()), 1.0e-4f);

    page().playPreview (true);
    device()->clearKeptOutput();
    pump (40);
    const auto held = device()->getKeptOutput();
    EXPECT_GT (held.getMagnitude (0, 0, held.getNumSamples()), 0.01f);
    page().playPreview (false);
}

TEST_F (SampleViewTest, ATapOutsideTheSaveDialogLeavesTheAuditionRunning)
{
    page().importChosenFile (writeWav ("Keep.wav"));
    settle();
    ASSERT_NE (saveDialogContent(), nullptr);

    // Closes the dialog as a tap beside it does, with neither button pressed. It is no decision
    // about the sample, so the audition and the pending name stay and nothing is saved.
    saveDialogContent()->closeContent();
    settle();
    EXPECT_EQ (topViewName(), ViewNames::sample);
    EXPECT_TRUE (page().getAuditionController().isActive());
    EXPECT_EQ (page().getImporter().pendingSampleName, "Keep");
    EXPECT_TRUE (page().getImporter().savedPresetFile.isEmpty());

    page().setVisible (false);
    EXPECT_FALSE (page().getAuditionController().isActive()) << "until the page is hidden";
}
