#include "comm/state/CommProperties.h"
#include "device/PelundLoadedSongs.h"
#include "looper/SongFixture.h"
#include "export/ExportFixture.h"
#include "library/SongEditBufferInterface.h"
#include "library/SongEntry.h"
#include "library/SongEntryContext.h"
#include "library/SongLibrary.h"
#include "support/GoldenImages.h"
#include "support/TestHelpers.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/SolvaneFullViewWithBack.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/framework/animation/FrameDriver.h"
#include "ui/share/ShareDialog.h"
#include "ui/share/ShareViews.h"
#include "ui/share/NewSongDialogContent.h"
#include "ui/share/OverwriteSongDialogContent.h"
#include "ui/share/OverwriteSongDialogContext.h"
#include "ui/share/ShareDialogContent.h"
#include "ui/share/ShareExportRig.h"

#include <gtest/gtest.h>

namespace
{
    /** A device tree whose song library holds `librarySongs`, and a song of `bars` bars. */
    struct ShareFixture
    {
        juce::ValueTree device { "Kiru" };
        juce::ValueTree song { "SongEntry" };
        juce::ValueTree view;

        ShareFixture (const juce::String& name, float tempo, int bars, const juce::StringArray& librarySongs)
        {
            SongLibrary library;
            library.attachOrCreate (device);
            for (const auto& n : librarySongs)
            {
                juce::ValueTree entry ("SongEntry");
                entry.setProperty ("name", n, nullptr);
                library.addSong (entry);
            }
            song.setProperty ("name", name, nullptr);
            song.setProperty ("tempo", tempo, nullptr);
            song.appendChild (looptest::makePart ("Lead", {}, bars), nullptr);
            song.appendChild (looptest::makePart ("Drums", {}, 1), nullptr);
            view = SongEntryContext::makeViewTree (ViewNames::shareSong, {}, song, 1);
        }

        std::unique_ptr<ShareDialogContent> make (int width = 375, int height = 667)
        {
            auto content = std::make_unique<ShareDialogContent> ([] {}, view, juce::ValueTree(), device);
            content->setSize (width, height);
            return content;
        }
    };
}

namespace
{
    /** The share views' controller (ShareExportRig.h) over the fixture's device tree. */
    struct ControllerRig : sharetest::ShareController
    {
        explicit ControllerRig (ShareFixture& f) : ShareController (f.device), fixture (f) {}

        SolvaneView* open (juce::ValueTree request)
        {
            controller.navigateTo (request);
            settle();
            return controller.getCurrentView();
        }

        void snapshot (const juce::String& name)
        {
            test::checkAgainstGolden ("ui/share", name, controller, juce::File (SOLVANE_SNAPSHOT_DIR));
        }

        ShareFixture& fixture;
    };
}

// The real dialog as the perform page opens it: over the page, with its panel for the song; the
// kind buttons change the file name; the close button closes it as its NavigateOut says.
TEST (ShareDialog, OpensInAViewControllerAndClosesAsItsNavigateOutSays)
{
    ShareFixture f ("Night Drive", 120.0f, 4, { "Night Drive" });
    SongEntry (f.song).setUuid (juce::Uuid ("0123456789abcdef0123456789abcdef"));     // shows the default cover
    ControllerRig rig (f);

    auto* dialog = dynamic_cast<ShareDialog*> (rig.open (f.view));
    ASSERT_NE (dialog, nullptr) << "\"Share Song\" opens a ShareDialog";
    EXPECT_EQ (rig.controller.getNumViews(), 2);
    auto* content = dynamic_cast<ShareDialogContent*> (dialog->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_TRUE (content->isVisible() && dialog->isVisible());
    EXPECT_TRUE (content->shareActionButton.isEnabled());
    EXPECT_EQ (content->fileNameLabel.getText(), "Night Drive.wav");
    EXPECT_EQ (content->songLengthLabel.getText(), "0:08");
    rig.snapshot ("share_audio");

    content->midiButton.triggerClick();
    rig.settle();
    EXPECT_EQ (content->fileNameLabel.getText(), "Night Drive.mid");
    rig.snapshot ("share_midi");

    content->getCloseButton().triggerClick();
    rig.settle();
    EXPECT_EQ (rig.controller.getNumViews(), 1);
    EXPECT_EQ (rig.controller.getCurrentView()->getViewProperties().getViewName(), "Root");
}

// The two song dialogs as their openers ask for them, by name.
TEST (SongDialogs, OpenByNameInAViewController)
{
    ShareFixture f ("Demo", 120.0f, 1, { "Demo" });
    ControllerRig rig (f);

    SolvaneViewProperties newSong (ViewNames::newSongDialog, 3, true);
    ASSERT_NE (rig.open (newSong.getTree()), nullptr);
    EXPECT_EQ (rig.controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::newSongDialog);
    rig.snapshot ("new_song_dialog");
    rig.controller.goBack (false);
    rig.settle();
    ASSERT_EQ (rig.controller.getNumViews(), 1);

    const std::function<void()> overwrite = [] {}, cancel = [] {};
    SolvaneViewProperties request (ViewNames::overwriteSongDialog, 3, true);
    OverwriteSongDialogContext context;
    context.attachOrCreate (request.getTree());
    context.setSongName ("Demo");
    context.setOverwriteFunction (&overwrite);
    context.setCancelFunction (&cancel);
    ASSERT_NE (rig.open (request.getTree()), nullptr);
    EXPECT_EQ (rig.controller.getCurrentView()->getViewProperties().getViewName(), ViewNames::overwriteSongDialog);
    rig.snapshot ("overwrite_song_dialog");
}

// The length: R(2,880,000 / tempo x beats) samples a pass, whole seconds (halves to even) times
// the repeats, as m:ss; a tempo not above 0 reads 0:00.
TEST (ShareDialog, SongLengthTable)
{
    struct Case { float tempo; int bars; int repeats; const char* text; };
    const Case cases[] {
        { 120.0f, 4, 1, "0:08" },
        { 120.0f, 4, 8, "1:04" },
        { 120.0f, 4, 99, "13:12" },
        { 80.0f, 3, 1, "0:09" },       // 12 beats at 80: 9 s
        { 80.0f, 23, 1, "1:09" },      // 92 beats at 80: 69 s
        { 96.0f, 1, 1, "0:02" },       // 2.5 s, half to even
        { 0.0f, 4, 1, "0:00" },
        { -1.0f, 4, 1, "0:00" },
    };
    for (const auto& c : cases)
    {
        ShareFixture f ("Song", c.tempo, c.bars, { "Song" });
        auto content = f.make();
        content->changeRepeatCount (c.repeats - 1);
        EXPECT_EQ (content->formatSongLength(), c.text) << c.tempo << " " << c.bars << " x" << c.repeats;
        EXPECT_EQ (content->songLengthLabel.getText(), c.text);
    }
}

// The count stays in 1..99 whatever the steps; the repeat text and the length follow.
TEST (ShareDialog, RepeatCountClamps)
{
    ShareFixture f ("Song", 120.0f, 4, { "Song" });
    auto content = f.make();
    struct Step { int step; int count; };
    for (const auto& s : { Step { -1, 1 }, Step { 1, 2 }, Step { 200, 99 }, Step { 1, 99 }, Step { -98, 1 }, Step { -5, 1 } })
    {
        content->changeRepeatCount (s.step);
        EXPECT_EQ (content->getRepeatCount(), s.count);
        EXPECT_EQ (content->repeatButton.getButtonText(), "x" + juce::String (s.count));
    }
    content->minusButton.triggerClick();
    content->plusButton.triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (content->getRepeatCount(), 2);
}

// SHARE and the repeat button are enabled only when the library holds the song's name; the
// steppers work either way. The kind buttons set the proposed name.
TEST (ShareDialog, ShareNeedsTheNameInTheLibraryAndKindSetsTheFileName)
{
    ShareFixture named ("Demo", 120.0f, 4, { "Other", "Demo" });
    auto content = named.make();
    EXPECT_TRUE (content->shareActionButton.isEnabled());
    EXPECT_TRUE (content->repeatButton.isEnabled());
    EXPECT_TRUE (content->audioButton.getToggleState());
    EXPECT_EQ (content->fileNameLabel.getText(), "Demo.wav");
    EXPECT_EQ (content->getExportType(), "audio");
    content->midiButton.triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (content->fileNameLabel.getText(), "Demo.mid");
    EXPECT_EQ (content->getExportType(), "midi");
    content->videoButton.triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (content->fileNameLabel.getText(), "Demo.mp4");
    EXPECT_EQ (content->getExportType(), "video");
    EXPECT_FALSE (content->audioButton.getToggleState() || content->midiButton.getToggleState()) << "one kind at a time";

    ShareFixture unnamed ("Demo", 120.0f, 4, { "Demo 2" });
    auto other = unnamed.make();
    EXPECT_FALSE (other->shareActionButton.isEnabled());
    EXPECT_FALSE (other->repeatButton.isEnabled());
    other->changeRepeatCount (7);
    EXPECT_EQ (other->songLengthLabel.getText(), "1:04");
}

// At every height the stack under the cover keeps its heights and the cover takes the room left
// between the kind row's gap and "Song Length", up to 375 x 375: at 375 x 812 it has all of that,
// at 375 x 667 it gives way (270 x 270) and nothing lies over it.
TEST (ShareDialog, LayoutAtBothHeights)
{
    struct Case { int height, shareTop, cover; };
    const Case cases[] = { { 812, 722, 375 }, { 667, 577, 270 } };

    ShareFixture f ("Song", 120.0f, 4, { "Song" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        auto content = f.make (375, c.height);
        content->resized();
        EXPECT_EQ (content->shareActionButton.getBounds(), juce::Rectangle<int> (15, c.shareTop, 345, 50));
        // The three kinds share the row between margins of 30.
        EXPECT_EQ (content->audioButton.getBounds(), juce::Rectangle<int> (30, 66, 105, 30));
        EXPECT_EQ (content->midiButton.getBounds(), juce::Rectangle<int> (135, 66, 105, 30));
        EXPECT_EQ (content->videoButton.getBounds(), juce::Rectangle<int> (240, 66, 105, 30));
        EXPECT_EQ (content->songLengthLabel.getHeight(), 20);
        EXPECT_EQ (content->fileNameLabel.getHeight(), 22);
        EXPECT_EQ (content->repeatButton.getHeight(), 30);
        EXPECT_EQ (content->songLengthTitle.getHeight(), 30);

        const auto cover = content->coverButton.getBounds();
        EXPECT_EQ (cover.getWidth(), c.cover);
        EXPECT_EQ (cover.getHeight(), c.cover);
        EXPECT_GE (cover.getY(), 161) << "below the kind row and its gap";
        EXPECT_LE (cover.getBottom(), content->songLengthTitle.getY());
        EXPECT_LE (cover.getBottom(), content->minusButton.getY());
        EXPECT_NEAR (cover.getCentreX(), 187, 1);
    }
}

// Escape takes off the share dialog alone, though its close goes back twice: the sheet it was
// opened from stays.
TEST (ShareDialog, EscapeClosesItAloneOverTheSheetItCameFrom)
{
    ShareFixture f ("Night Drive", 120.0f, 4, { "Night Drive" });
    ControllerRig rig (f);
    rig.controller.registerView ("Sheet", [] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v) -> std::unique_ptr<SolvaneView>
    {
        return std::make_unique<SolvaneDialog> (d, a, v);
    });
    rig.open (SolvaneViewProperties ("Sheet", SolvaneViewProperties::easeBottom, true).getTree());
    ASSERT_NE (dynamic_cast<ShareDialog*> (rig.open (f.view)), nullptr);
    ASSERT_EQ (rig.controller.getNumViews(), 3);

    EXPECT_TRUE (rig.controller.closeTopOnEscape());
    rig.settle();
    ASSERT_EQ (rig.controller.getNumViews(), 2);
    EXPECT_EQ (rig.controller.getCurrentView()->getViewProperties().getViewName(), "Sheet");
}

// The new-song dialog comes over the song page from its "New Song" row: CANCEL, a tap outside its
// card and Escape each take off the dialog alone, back to the page.
TEST (SongDialogs, NewSongGoesAloneBackToThePageItCameFrom)
{
    struct Way { const char* what; std::function<void (ViewController&, NewSongDialogContent&)> close; };
    const Way ways[] = {
        { "CANCEL",        [] (ViewController&, NewSongDialogContent& content) { content.cancelButton.onClick(); } },
        { "a tap outside", [] (ViewController&, NewSongDialogContent& content) { content.closeContent(); } },
        { "Escape",        [] (ViewController& controller, NewSongDialogContent&) { EXPECT_TRUE (controller.closeTopOnEscape()); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        ShareFixture f ("Demo", 120.0f, 1, { "Demo" });
        ControllerRig rig (f);
        rig.controller.registerView ("Song Page", ViewController::factoryFor<SolvaneFullViewWithBack>());
        rig.open (SolvaneViewProperties ("Song Page", SolvaneViewProperties::noTransition, false).getTree());
        ASSERT_EQ (rig.controller.getNumViews(), 2) << "the page over the one it was opened from";
        auto* dialog = dynamic_cast<SolvaneDialog*> (rig.open (SolvaneViewProperties (ViewNames::newSongDialog, 3, true).getTree()));
        ASSERT_NE (dialog, nullptr);
        auto* content = dynamic_cast<NewSongDialogContent*> (dialog->getContent());
        ASSERT_NE (content, nullptr);
        const auto views = rig.controller.getNumViews();

        way.close (rig.controller, *content);
        rig.settle();
        rig.settle();
        ASSERT_EQ (rig.controller.getNumViews(), views - 1);
        EXPECT_EQ (rig.controller.getCurrentView()->getViewProperties().getViewName(), "Song Page");
    }
}

// The texts of the two song dialogs, and the overwrite dialog's actions: OVERWRITE runs the
// opener's function alone, CANCEL the opener's then the wrapper's, the close action the
// wrapper's alone; a missing function is skipped.
TEST (SongDialogs, TextsAndActions)
{
    struct Case { const char* name; const char* title; const char* text; };
    const Case cases[] {
        { "Demo", "Overwrite Demo", "Song Demo already exists in the Library." },
        { "",     "Overwrite ",     "Song  already exists in the Library." },
    };
    for (const auto& c : cases)
    {
        int overwrites = 0, openerCancels = 0, wrapperOks = 0, wrapperCancels = 0;
        std::function<void()> overwrite = [&] { ++overwrites; };
        std::function<void()> cancel = [&] { ++openerCancels; };

        SolvaneViewProperties view (ViewNames::overwriteSongDialog, 3, true);
        OverwriteSongDialogContext context;
        context.attachOrCreate (view.getTree());
        context.setSongName (c.name);
        context.setOverwriteFunction (&overwrite);
        context.setCancelFunction (&cancel);

        OverwriteSongDialogContent content (view.getTree(), {}, {}, [&] { ++wrapperOks; }, [&] { ++wrapperCancels; });
        EXPECT_EQ (content.title.getText(), c.title);
        EXPECT_EQ (content.bodyText.editor.getText(), c.text);
        EXPECT_EQ (content.okButton.getButtonText(), "OVERWRITE");

        content.okButton.onClick();
        EXPECT_EQ (overwrites, 1);
        EXPECT_EQ (wrapperOks + wrapperCancels, 0);
        content.cancelButton.onClick();
        EXPECT_EQ (openerCancels, 1);
        EXPECT_EQ (wrapperCancels, 1);
        content.closeContent();
        EXPECT_EQ (openerCancels, 1);
        EXPECT_EQ (wrapperCancels, 2);
    }

    SolvaneViewProperties bare (ViewNames::overwriteSongDialog, 3, true);
    int wrapperCancels = 0;
    OverwriteSongDialogContent empty (bare.getTree(), {}, {}, {}, [&] { ++wrapperCancels; });
    empty.okButton.onClick();
    empty.cancelButton.onClick();
    EXPECT_EQ (wrapperCancels, 1);

    SolvaneViewProperties newSong (ViewNames::newSongDialog, 3, true);
    NewSongDialogContent fresh (newSong.getTree(), {}, {}, {}, {});
    EXPECT_EQ (fresh.title.getText(), "New Song");
    EXPECT_EQ (fresh.bodyText.editor.getText(), "This will replace the current unsaved song in Kiru.");
    EXPECT_EQ (fresh.okButton.getButtonText(), "SEND TO KIRU");
}

// SEND TO KIRU makes the song through the song manager (its file, the library) and puts it on the
// device whole under the progress dialog: its file written into "/Songs" under its device name and
// the slot assigned that name; the progress closes with the new-song dialog when the device has
// taken it, and a line says so. With no device connected the song is still made and kept, and the message over the
// dialog says it did not reach the device. The test plays the link: it answers each marker.
TEST (SongDialogs, SendToKiruMakesTheSongAndSendsItWhole)
{
    // The device's synchronising overlay may rise over the send's (the link lists the songs
    // folder after the file): the line waits until it has gone, else it would keep that overlay
    // under it for good.
    struct Case { const char* what; bool connected; bool synchronising; };
    for (const auto& test : { Case { "connected", true, false }, Case { "a synchronising overlay over the send", true, true },
                              Case { "no device", false, false } })
    {
        SCOPED_TRACE (test.what);
        ShareFixture f ("Demo", 120.0f, 1, { "New Song" });
        CommProperties link;
        link.attachOrCreate (f.device);
        link.setConnectedStatus (test.connected ? ConnectionStatus::connected : ConnectionStatus::notConnected, false);
        link.onRequestUserCallback = [&link] (juce::int64 token)
        {
            juce::MessageManager::callAsync ([&link, token] { link.setUserCallback (token); });
        };
        link.setListening (true);
        SongEditBufferInterface flags;
        flags.attachOrCreate (f.device);
        PelundLoadedSongs songSlots;        // the song slots, as the link's device tree holds them
        songSlots.attachOrCreate (f.device);
        KiruDeviceProperties mirror;
        mirror.attachExisting (f.device);
        juce::StringArray opened;
        int assigns = 0;
        ViewController* controller = nullptr;
        mirror.onFileOpenForWrite = [&] (juce::String folder, juce::String name)
        {
            opened.add (folder + "/" + name);
            if (test.synchronising && controller != nullptr)
                showProgressDialog (controller, f.device, "Synchronizing", SolvaneViewProperties::goBackOnce);
        };
        mirror.onAssignSongToSlot = [&] (juce::String, uint8_t) { ++assigns; };
        // As the link: the completion marker queued after the slot's writes is reached.
        mirror.onQueueLoadSongComplete = [&mirror] { juce::MessageManager::callAsync ([&mirror] { mirror.triggerLoadSongComplete(); }); };
        mirror.setListening (true);

        ControllerRig rig (f);
        controller = &rig.controller;
        SolvaneViewProperties request (ViewNames::newSongDialog, 3, true);
        auto* dialog = dynamic_cast<SolvaneDialog*> (rig.open (request.getTree()));
        ASSERT_NE (dialog, nullptr);
        auto* content = dynamic_cast<NewSongDialogContent*> (dialog->getContent());
        ASSERT_NE (content, nullptr);

        content->okButton.onClick();
        rig.settle();
        rig.settle();

        const auto topName = [&rig] { return rig.controller.getCurrentView()->getViewProperties().getViewName(); };
        const auto messageOnTop = [&] { rig.settle(); return topName() == ViewNames::messageDialog; };

        if (test.synchronising)
        {
            // The send has ended under the synchronising overlay, which the line does not cover.
            ASSERT_TRUE (test::pumpMessagesUntil ("the send's progress over the share dialog", [&] { rig.settle(); return assigns == 1 && topName() == ViewNames::progressDialog
                                                                           && rig.controller.getNumViews() == 2; }));
            test::pumpMessages (300);
            EXPECT_EQ (topName(), ViewNames::progressDialog) << "the line waits";
            closeProgressDialog (rig.controller, f.device);     // as the start view does when the listing has ended
        }

        ASSERT_TRUE (test::pumpMessagesUntil ("the message over the share dialog", messageOnTop));

        SongLibrary library;
        library.attachExisting (f.device);
        const SongEntry made (library.findByName ("New Song (1)"));
        ASSERT_TRUE (made.isBound() && made.getTree().hasType ("SongEntry")) << "the first free name";
        EXPECT_TRUE (made.getFile().existsAsFile()) << "its file is written";
        const auto uuid = made.getUuid().toString();
        EXPECT_EQ (made.getFile().getFileName(), "New Song (1)_" + uuid + ".veltsong");

        if (test.connected)
        {
            const auto deviceName = "New%20Song%20%281%29_" + uuid + ".veltsong";
            EXPECT_EQ (opened.joinIntoString ("|"), "/Songs/" + deviceName) << "the song's file goes to the device";
            EXPECT_EQ (assigns, 1);
            EXPECT_EQ (songSlots.getSlotFileName (0), deviceName) << "and the slot takes it under the same name";
            EXPECT_EQ (mirror.getSongName(), "New Song (1)");
            EXPECT_TRUE (flags.isLoadedOrSavedSinceConnect());
            // The progress and the new-song dialog close together, and a line says the song is there;
            // no overlay is left under it.
            ASSERT_EQ (rig.controller.getNumViews(), 2);
            auto* top = rig.controller.getCurrentView();
            EXPECT_EQ (top->getViewProperties().getViewName(), ViewNames::messageDialog);
            MessageDialogProperties message;
            message.attachExisting (top->getViewProperties().getTree());
            EXPECT_EQ (message.getMessage(), "New Song (1) is on Kiru now.");
            EXPECT_EQ (message.getDialogTypeIndex(), (int) MessageDialogProperties::message);
        }
        else
        {
            EXPECT_TRUE (opened.isEmpty());
            EXPECT_EQ (assigns, 0);
            auto* top = rig.controller.getCurrentView();
            ASSERT_NE (top, nullptr);
            EXPECT_EQ (top->getViewProperties().getViewName(), ViewNames::messageDialog);
            MessageDialogProperties message;
            message.attachExisting (top->getViewProperties().getTree());
            EXPECT_EQ (message.getMessage(), "The song \"New Song (1)\" is made and in the library. "
                                             "The song's file did not reach the device: no device is connected");
            EXPECT_EQ (rig.controller.getView (rig.controller.getNumViews() - 2)->getViewProperties().getViewName(),
                       ViewNames::newSongDialog) << "the message comes over the new-song dialog";
        }
    }
}

// Both ends of an export are said, over the share dialog, with the overlay gone: a finished file
// says in one line where it went, and its OK closes the share dialog with it; a failure or a
// refused song says why, and its OK leaves the share dialog for another try; a dismissed save
// dialog says nothing.
TEST (ShareDialog, AnExportSaysHowItEnded)
{
    const test::ScopedTestFolder folder;
    const auto notAFolder = folder / "a file";
    ASSERT_TRUE (notAFolder.replaceWithText ("not a folder"));
    const auto where = folder.get().getFullPathName();
    juce::ValueTree empty ("SongEntry");
    empty.setProperty ("name", "Song", nullptr);
    empty.setProperty ("tempo", 120.0f, nullptr);
    empty.appendChild (looptest::makePart ("Lead", {}, 1), nullptr);
    const auto song = exporttest::makeSong ("Song", 240.0f);
    const juce::StringArray shareStays { "Root", ViewNames::shareSong }, allClosed { "Root" };

    const struct { const char* what; juce::ValueTree song; const char* kind; juce::File answer; juce::String says; juce::StringArray afterOk; } cases[] = {
        { "a WAV file", song, "Audio", folder / "Song.wav", "Song.wav is saved in " + where + ".", allClosed },
        { "a MIDI file", song, "MIDI", folder / "Song.mid", "Song.mid is saved in " + where + ".", allClosed },
        { "a folder that is a file", song, "Audio", notAFolder.getChildFile ("Song.wav"),
          "The song \"Song\" was not exported: " + notAFolder.getChildFile ("Song.wav").getFullPathName() + " could not be written: Not a directory.",
          shareStays },
        { "a song with nothing recorded", empty, "MIDI", folder / "Empty.mid",
          "The song \"Song\" was not exported: nothing is recorded in any of its parts.", shareStays },
        { "a dismissed save dialog", song, "Audio", juce::File(), "", shareStays },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sharetest::ShareRig rig (c.song);
        ASSERT_TRUE (rig.share (c.kind, c.answer));
        EXPECT_EQ (rig.message(), c.says);
        auto expected = shareStays;
        if (c.says.isNotEmpty())
            expected.add (ViewNames::messageDialog);
        EXPECT_EQ (rig.views(), expected) << "the overlay is gone, the message over the share dialog";
        EXPECT_EQ (c.answer.existsAsFile(), c.afterOk == allClosed) << "a file only when it says so";

        if (c.says.isNotEmpty())
        {
            ASSERT_TRUE (rig.pressOk());
            EXPECT_EQ (rig.views(), c.afterOk);
        }
    }
}
