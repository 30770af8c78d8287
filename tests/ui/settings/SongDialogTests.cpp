/*
 * Drives the tempo and key dialogs through their own buttons and text field, then reads the result
 * back from the song's ValueTree, the device tree and the mirror's callback. The fixture puts one
 * song into the device tree and keeps a second outside it, so a test chooses by the tree it hands
 * to openOn which of the two a dialog edits. Frames advance only through the manual clock: it is
 * ticked until idle after a navigation, before views are looked up or counted. Work that the
 * dialogs post is run with runPosted before the checks that depend on it.
 */
#include "SettingsTestKit.h"

#include "content/TuningLibrary.h"

#include "content/TuningEntry.h"
#include "library/PresetEntry.h"
#include "library/SongEntryContext.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/framework/ViewNames.h"
#include "ui/settings/TempoDialogContent.h"
#include "ui/settings/TuningDialogContent.h"

/**
    The tempo and key dialogs over a song handed in through the request's song pointer: the
    device's song (a child of the device type's tree, as the edit buffer holds it) or a library
    song, against the link's mirror and the built-in tuning library.
*/
namespace
{
    using namespace settingstest;

    // The order of the members matters: clock is a reference obtained from setUpController, which
    // takes controller, trees and access, so those three are declared, and therefore constructed,
    // before it.
    class SongDialogs : public testing::Test
    {
    protected:
        SongDialogs() : clock (setUpController (controller, trees, access))
        {
            // The song becomes a child of the device tree before a dialog opens, which is what
            // makes it the device's song; librarySong is never added and so stays a library song.
            trees.device.appendChild (deviceSong.getTree(), nullptr);
            tunings.attachOrCreate (trees.device);
            tunings.setTree (makeBuiltInTuningLibraryTree());
            // Modes are recorded as plain ints so that a test can compare the whole sequence of
            // writes with a list of numbers.
            trees.mirror.onMetronomeMode = [this] (e_metronome_mode mode) { metronomeWrites.push_back ((int) mode); };
            // This page stays at the bottom of the stack, so one remaining view means that the
            // dialog above it has gone.
            controller.navigateTo (SolvaneViewProperties ("Page").getTree());
            clock.tickUntilIdle();
        }

        // Opens the named dialog over the current view and returns its content, found through the
        // last view in the stack. The dialog owns the content, so the reference must not be used
        // once the dialog is closed.
        template <typename Content>
        Content& openOn (const juce::String& name, juce::ValueTree song)
        {
            controller.navigateTo (SongEntryContext::makeViewTree (name, juce::Uuid(), song, SolvaneViewProperties::goBackOnce));
            clock.tickUntilIdle();
            auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getView (controller.getNumViews() - 1));
            EXPECT_NE (dialog, nullptr);
            return *dynamic_cast<Content*> (dialog->getContent());
        }

        /** Every tempo the song's tree stores, in order. */
        struct TempoLog : juce::ValueTree::Listener
        {
            // JUCE registers a listener on the ValueTree object, not on the shared data behind it,
            // so the log keeps its own handle for as long as it listens.
            explicit TempoLog (juce::ValueTree t) : tree (t)    { tree.addListener (this); }
            ~TempoLog() override                                { tree.removeListener (this); }
            void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id) override
            {
                // Changes in child trees arrive here as well, hence the check of the tree. The
                // value is read at the time of the call: if the dialog corrects 39 to 40 before
                // the log hears of the 39, both entries read 40, but there are still two.
                if (changed == tree && id == SongEntry::Ids::tempo)
                    values.push_back ((double) tree[id]);
            }
            juce::ValueTree tree;
            std::vector<double> values;
        };

        Trees trees;
        FakeFirmwareAccess access;
        ViewController controller;
        ManualFrameDriver& clock;
        SongEntry deviceSong;
        SongEntry librarySong;
        TuningLibrary tunings;
        std::vector<int> metronomeWrites;
    };

    TEST_F (SongDialogs, TypedTempiAreLimitedAndShownWhole)
    {
        struct TypedCase { const char* typed; bool byReturn; double stored; const char* shown; };
        // The rows run in order in one open dialog, so each starts from the tempo the row before
        // it left. "abc" follows 99.9 and ends at 40, the lower limit: text that is no number does
        // not bring back the old tempo. 99.9 is shown as "99", cut off and not rounded.
        const TypedCase cases[] = {
            { "300", true, 208.0, "208" }, { "12", true, 40.0, "40" }, { "99.9", false, 99.9, "99" },
            { "abc", true, 40.0, "40" }, { "120", false, 120.0, "120" },
        };
        auto& tempo = openOn<TempoDialogContent> (ViewNames::editTempo, deviceSong.getTree());

        for (const auto& c : cases)
        {
            // The false keeps the editor from announcing the text change, so only the return key
            // or the loss of focus called next can store the tempo.
            tempo.editor.setText (c.typed, false);
            (c.byReturn ? tempo.editor.onReturnKey : tempo.editor.onFocusLost)();
            runPosted();
            // The tempo is set as a float, and the float nearest to 99.9 is about 0.0000015 away
            // from it, so an exact comparison with the double would fail.
            EXPECT_NEAR (deviceSong.getTempo(), c.stored, 1e-4) << c.typed;
            EXPECT_EQ (tempo.editor.getText(), c.shown) << c.typed;
        }
    }

    TEST_F (SongDialogs, StepsAddToTheShownTempoAndTheListenerBringsItBack)
    {
        // Listeners of one tree are called in no fixed order, so the log may see the corrected value
        // twice; what it must see is the number of stores: the unlimited step, then the correction.
        struct StepCase { double start; int button; size_t stores; double stored; };
        const StepCase cases[] = {
            { 40.0, 1, 2, 40.0 },       // minusButton writes 39, the listener 40
            { 205.0, 2, 2, 208.0 },     // "10" writes 215, the listener 208
            { 120.0, 0, 1, 121.0 },     // plusButton
            { 120.0, 3, 1, 110.0 },     // "-10"
            { 250.0, 0, 2, 208.0 },     // the shown 250 is limited first: 209, then 208
        };
        TempoLog log (deviceSong.getTree());
        auto& tempo = openOn<TempoDialogContent> (ViewNames::editTempo, deviceSong.getTree());
        PlusMinusButton* buttons[] = { &tempo.plusButton, &tempo.minusButton, &tempo.plusTenButton, &tempo.minusTenButton };

        for (const auto& c : cases)
        {
            deviceSong.setTempo ((float) c.start);
            runPosted();
            // A step counts from the number in the field. The field is filled after the posted
            // updates have run, so that none of them replaces the start; this matters for 250,
            // which the open dialog limits in the tree.
            tempo.editor.setText (juce::String ((int) c.start), false);
            // Drops the stores made while setting the start, leaving only those of the click to be
            // counted.
            log.values.clear();
            click (*buttons[c.button]);
            runPosted();
            EXPECT_EQ (log.values.size(), c.stores) << buttons[c.button]->getName() << " at " << c.start;
            EXPECT_DOUBLE_EQ (deviceSong.getTempo(), c.stored) << buttons[c.button]->getName() << " at " << c.start;
        }
    }

    TEST_F (SongDialogs, AStoredTempoOutOfRangeOpensUnchanged)
    {
        // Stored before the dialog exists, so its listener is not there to limit the value;
        // opening alone must not write to the song.
        deviceSong.setTempo (250.0f);
        auto& tempo = openOn<TempoDialogContent> (ViewNames::editTempo, deviceSong.getTree());
        EXPECT_EQ (tempo.editor.getText(), "250");
        // Within the limits, so nothing has to be corrected: the field shows 120 while the tree
        // keeps 120.5. Writing the shown text back would lose the half.
        deviceSong.setTempo (120.5f);
        runPosted();
        EXPECT_EQ (tempo.editor.getText(), "120") << "a change elsewhere is followed";
        EXPECT_FLOAT_EQ (deviceSong.getTempo(), 120.5f) << "the fraction is kept";
    }

    TEST_F (SongDialogs, TheMetronomeBelongsToTheDevicesSongAndWritesZeroOrOne)
    {
        auto& tempo = openOn<TempoDialogContent> (ViewNames::editTempo, deviceSong.getTree());
        ASSERT_TRUE (tempo.hasMetronome());
        EXPECT_TRUE (tempo.metronomeButton.getToggleState()) << "the default mode 1 is on";

        // Mode 2 also counts as on. It is set before the clicks to show that switching off and on
        // again writes 0 and then 1, and does not return to 2.
        trees.mirror.setInt (2, KiruDeviceProperties::Ids::metronomeMode, false);
        EXPECT_TRUE (tempo.metronomeButton.getToggleState());
        metronomeWrites.clear();

        click (tempo.metronomeButton);
        click (tempo.metronomeButton);
        EXPECT_EQ (metronomeWrites, (std::vector<int> { 0, 1 }));

        // The second click left the button on, so it can only be off now because it followed the
        // mirror.
        trees.mirror.setInt (0, KiruDeviceProperties::Ids::metronomeMode, false);
        EXPECT_FALSE (tempo.metronomeButton.getToggleState());
    }

    TEST_F (SongDialogs, ALibrarySongOrNoSongHasNoMetronome)
    {
        EXPECT_FALSE (openOn<TempoDialogContent> (ViewNames::editTempo, librarySong.getTree()).hasMetronome());

        // A request without a song: no tree on either side is no match, and nothing reaches the device.
        auto bare = SongEntry (trees.device).getTree();
        // Two invalid ValueTrees compare equal in JUCE. With the device's song gone, a bare
        // comparison would therefore take the missing song for the device's and offer the
        // metronome.
        trees.device.removeChild (deviceSong.getTree(), nullptr);
        auto& noSong = openOn<TempoDialogContent> (ViewNames::editTempo, {});
        EXPECT_FALSE (noSong.hasMetronome());
        // Clicked although the dialog has no metronome: the click itself must write nothing. The
        // list was not cleared before, so opening the two dialogs must not have written anything
        // either.
        click (noSong.metronomeButton);
        EXPECT_TRUE (metronomeWrites.empty());
        juce::ignoreUnused (bare);
    }

    TEST_F (SongDialogs, AClosedTempoDialogHearsNoMoreOfTheSong)
    {
        openOn<TempoDialogContent> (ViewNames::editTempo, librarySong.getTree());
        controller.goBackLevels (1);
        // Lets the closing transition finish, so that the panel is gone before the song changes
        // below.
        clock.tickUntilIdle();
        ASSERT_EQ (controller.getNumViews(), 1);

        // ASan reports a call into the deleted panel.
        librarySong.setTempo (300.0f);
        // A call that the panel had posted and that outlived it would run here.
        runPosted();
        EXPECT_FLOAT_EQ (librarySong.getTempo(), 300.0f) << "nobody limits it any more";
    }

    TEST_F (SongDialogs, TempoLayout)
    {
        auto& tempo = openOn<TempoDialogContent> (ViewNames::editTempo, deviceSong.getTree());
        // The tempo panel is 258 high and sits at the bottom of a 667 high view, so its top is at
        // 409 and the other heights count from there.
        const auto top = 667 - 258;
        // The title is as high as its font (bold 26), centred on its 22 px strip.
        EXPECT_EQ (tempo.title.getBounds(), juce::Rectangle<int> (110, top + 14, 155, 26));
        // Centred on the same line as the title, 27 below the panel's top (6 + 21 and 14 + 13),
        // with 15 left to the right edge.
        EXPECT_EQ (tempo.metronomeButton.getBounds(), juce::Rectangle<int> (318, top + 6, 42, 42));
        // Between the step buttons' columns, 112 from either edge: 151 wide at 375.
        EXPECT_EQ (tempo.editor.getBounds(), juce::Rectangle<int> (112, top + 76, 151, 65));
        EXPECT_LE (tempo.minusButton.getRight(), tempo.editor.getX());
        EXPECT_LE (tempo.editor.getRight(), tempo.plusButton.getX());
        // The columns mirror each other: "-10" covers 19 to 63 from the left, and "+10" starts 63
        // from the right. The field ends at 112 + 151 = 263, exactly where the plus button begins.
        EXPECT_EQ (tempo.minusTenButton.getBounds(), juce::Rectangle<int> (19, top + 86, 44, 44));
        EXPECT_EQ (tempo.minusButton.getX(), 68);
        EXPECT_EQ (tempo.plusTenButton.getX(), 375 - 63);
        EXPECT_EQ (tempo.plusButton.getX(), 375 - 112);
        // "BPM" 4 below the field, as high as its font: the caret, as high as the field's text,
        // ends above it.
        EXPECT_EQ (tempo.bpmLabel.getBounds(), juce::Rectangle<int> (110, top + 145, 155, 16));
        EXPECT_GE ((float) tempo.bpmLabel.getHeight(), tempo.bpmLabel.getLookAndFeel().getLabelFont (tempo.bpmLabel).getHeight());
        // The caret's rectangle is in the editor's coordinates and has to be converted to the
        // panel's before it can be compared with the label.
        const auto caret = tempo.getLocalArea (&tempo.editor, tempo.editor.getCaretRectangle());
        EXPECT_LE (caret.getBottom() + 3, tempo.bpmLabel.getY()) << caret.toString();
    }

    //==============================================================================================
    TEST_F (SongDialogs, KeysAndScalesApplyToTheSongAndItsTonalPresets)
    {
        auto tuning = deviceSong.getTuningEntry();
        tuning.setProperty (TuningEntry::Ids::key, "D", nullptr);
        tuning.setProperty (TuningEntry::Ids::name, "Major", nullptr);
        // A preset in the device tree with a tuning child of its own, there to show that a key
        // chosen for the device's song reaches the presets too.
        const auto lead = PresetEntry (KiruMode::Lead).getTree();
        trees.device.appendChild (lead, nullptr);

        auto& key = openOn<TuningDialogContent> (ViewNames::editKey, deviceSong.getTree());
        runPosted();
        auto& list = key.keyRow->list;
        ASSERT_EQ (list.getNumButtons(), 12);
        EXPECT_EQ (list.getSelectedKey(), "D");
        EXPECT_TRUE (key.scaleButtons.majorButton.getToggleState());

        // The buttons go up in semitones from C at 0, so 10 is Bb. Choosing a key must leave the
        // scale's name as it was, and choosing a scale below must leave the key.
        click (list.getButton (10));
        runPosted();
        EXPECT_EQ (tuning[TuningEntry::Ids::key].toString(), "Bb");
        EXPECT_EQ (tuning[TuningEntry::Ids::name].toString(), "Major");
        EXPECT_EQ (list.getCurrentKey(), "Bb");
        EXPECT_TRUE (key.scaleButtons.majorButton.getToggleState());
        EXPECT_EQ (lead.getChildWithName (TuningEntry::Ids::treeType)[TuningEntry::Ids::key].toString(), "Bb")
            << "the device tree's tonal preset follows";

        click (key.scaleButtons.minorButton);
        runPosted();
        EXPECT_EQ (tuning[TuningEntry::Ids::name].toString(), "Natural Minor");
        EXPECT_EQ (tuning[TuningEntry::Ids::key].toString(), "Bb");
        EXPECT_TRUE (key.scaleButtons.minorButton.getToggleState());
    }

    TEST_F (SongDialogs, ALibrarySongChangesTheDeviceOnlyWhenItIsTheSongOnTheDevice)
    {
        struct Case { const char* what; const char* libraryName; bool onDevice; };
        const Case cases[] = { { "another song", "Other Song", false }, { "the device's song by its name", "Night Drive", true } };

        for (const auto& test : cases)
        {
            SCOPED_TRACE (test.what);
            // The device's song is set back in each round, because the matching round changes its
            // key and tempo. The library song is a separate tree, so in the second round only the
            // equal name connects the two.
            deviceSong.setName ("Night Drive");
            deviceSong.setTempo (100.0f);
            deviceSong.getTuningEntry().setProperty (TuningEntry::Ids::key, "D", nullptr);
            SongEntry library;
            library.setName (test.libraryName);
            library.getTuningEntry().setProperty (TuningEntry::Ids::key, "D", nullptr);
            const auto lead = PresetEntry (KiruMode::Lead).getTree();
            trees.device.appendChild (lead, nullptr);
            // Read before the dialog opens, as the value the preset must still have when the song
            // is not the one on the device.
            const auto leadKeyBefore = lead.getChildWithName (TuningEntry::Ids::treeType)[TuningEntry::Ids::key].toString();

            auto& key = openOn<TuningDialogContent> (ViewNames::editKey, library.getTree());
            runPosted();
            click (key.keyRow->list.getButton (10));
            runPosted();
            EXPECT_EQ (library.getTuningEntry()[TuningEntry::Ids::key].toString(), "Bb");
            EXPECT_EQ (lead.getChildWithName (TuningEntry::Ids::treeType)[TuningEntry::Ids::key].toString(),
                       test.onDevice ? juce::String ("Bb") : leadKeyBefore) << "the device's tonal preset";
            EXPECT_EQ (deviceSong.getTuningEntry()[TuningEntry::Ids::key].toString(), test.onDevice ? "Bb" : "D");
            controller.goBack (false);
            clock.tickUntilIdle();

            auto& tempo = openOn<TempoDialogContent> (ViewNames::editTempo, library.getTree());
            click (tempo.plusTenButton);
            runPosted();
            EXPECT_FLOAT_EQ (library.getTempo(), 130.0f);
            // The library song goes from its initial 120 to 130. The matching device song stood at
            // 100 and also ends at 130, not 110: it takes the library song's new tempo instead of
            // making the step itself.
            EXPECT_FLOAT_EQ (deviceSong.getTempo(), test.onDevice ? 130.0f : 100.0f);
            controller.goBack (false);
            clock.tickUntilIdle();
            // Each round adds its own preset, so this one is taken out before the next.
            trees.device.removeChild (lead, nullptr);
        }
    }

    TEST_F (SongDialogs, TheCurrentKeyAndTheShownScaleApplyOnlyWhereTheyShould)
    {
        auto tuning = deviceSong.getTuningEntry();
        tuning.setProperty (TuningEntry::Ids::key, "E", nullptr);
        auto& key = openOn<TuningDialogContent> (ViewNames::editKey, deviceSong.getTree());
        runPosted();

        struct Heard : juce::ValueTree::Listener
        {
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { ++changes; }
            int changes = 0;
        } heard;
        tuning.addListener (&heard);

        // Button 4 is E, the key already stored.
        click (key.keyRow->list.getButton (4));
        EXPECT_EQ (heard.changes, 0) << "the current key applies nothing";

        // "Major" while Major is shown applies again: nothing differs, but notes are recomputed.
        tuning.setProperty (TuningEntry::Ids::tuning, "0", nullptr);
        // Leaves out the write just above. ValueTree listeners hear only values that really
        // change, so that write also gives the scale button something to overwrite.
        heard.changes = 0;
        click (key.scaleButtons.majorButton);
        EXPECT_GT (heard.changes, 0);
        // heard is declared after tuning and destroyed before it, so it is taken off the tree
        // first.
        tuning.removeListener (&heard);
    }

    TEST_F (SongDialogs, StoredKeysWithoutAButtonShowTheirFlatNameOrNone)
    {
        struct KeyCase { const char* stored; const char* selected; };
        // A stored pair such as "D#/Eb" selects the button with its flat half. An empty key and
        // "H", which no button carries, select nothing.
        const KeyCase cases[] = { { "D#/Eb", "Eb" }, { "Bb", "Bb" }, { "", "" }, { "H", "" } };

        for (const auto& c : cases)
        {
            deviceSong.getTuningEntry().setProperty (TuningEntry::Ids::key, c.stored, nullptr);
            auto& key = openOn<TuningDialogContent> (ViewNames::editKey, deviceSong.getTree());
            runPosted();
            EXPECT_EQ (key.keyRow->list.getSelectedKey(), c.selected) << c.stored;
            controller.goBackLevels (1);
            clock.tickUntilIdle();
        }
    }

    TEST_F (SongDialogs, TheKeyRowScrollsInANarrowPanel)
    {
        auto& key = openOn<TuningDialogContent> (ViewNames::editKey, deviceSong.getTree());
        // The key panel is 235 high, so the row starts at 432 + 68 = 500. Its 58 are the 50 of the
        // keys and 8 more for the scrollbar.
        EXPECT_EQ (key.keyRow->getBounds(), juce::Rectangle<int> (0, 667 - 235 + 68, 375, 58)) << "the keys and a scrollbar under them";
        // Twelve keys of 62 each.
        EXPECT_EQ (key.keyRow->list.getWidth(), 744);
        EXPECT_EQ (key.keyRow->list.getButton (0).getBounds(), juce::Rectangle<int> (0, 0, 62, 50));
        EXPECT_EQ (key.scaleButtons.getBounds(), juce::Rectangle<int> (20, 667 - 235 + 138, 335, 50));
        // 335 does not halve evenly: major gets 167 and minor the remaining 168.
        EXPECT_EQ (key.scaleButtons.minorButton.getBounds(), juce::Rectangle<int> (167, 0, 168, 50));
    }

    // At 375 the twelve keys are twice as wide as the panel: a scrollbar under them says that the
    // row drags, and the song's key is scrolled to the middle when the dialog opens and whenever
    // the key changes; a panel that holds them all shows no bar and does not scroll.
    TEST_F (SongDialogs, TheSongsKeyShowsInTheRowAndABarSaysTheRowDrags)
    {
        struct KeyCase { int width; const char* stored; const char* changedTo; bool bar; };
        // The row is 744 wide, so 375 needs the bar while 975 and 1024 do not. G lies at 434 to
        // 496, wholly outside an unscrolled view of 375, so the first case fails unless the row
        // scrolls on opening. C and B are the two ends, where the view cannot go far enough to
        // centre the key.
        const KeyCase cases[] = {
            { 375, "G", "B", true }, { 375, "C", "F#/Gb", true }, { 375, "B", "C", true },
            { 975, "G", "B", false }, { 1024, "A", "C", false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.width) + ", " + c.stored + " then " + c.changedTo);
            // Set before the dialog opens, so that it is laid out and scrolled at this width from
            // the start.
            controller.setSize (c.width, 667);
            auto tuning = deviceSong.getTuningEntry();
            tuning.setProperty (TuningEntry::Ids::key, c.stored, nullptr);
            auto& key = openOn<TuningDialogContent> (ViewNames::editKey, deviceSong.getTree());
            runPosted();
            auto& row = *key.keyRow;
            EXPECT_EQ (row.viewport.getHorizontalScrollBar().isVisible(), c.bar);

            // True only if the selected key's whole button lies in the visible part of the row.
            // With no key selected no button matches, and the check fails instead of passing
            // unnoticed.
            const auto inView = [&row]
            {
                const auto chosen = row.list.getSelectedKey();
                for (int i = 0; i < row.list.getNumButtons(); ++i)
                    if (row.list.getButton (i).getButtonText() == chosen)
                        return row.viewport.getViewArea().contains (row.list.getButton (i).getBounds());
                return false;
            };
            EXPECT_TRUE (inView()) << "the song's key, " << row.list.getSelectedKey() << ", at " << row.viewport.getViewPositionX();

            // No posted messages are run before the next check, so the row has to select and
            // scroll to the new key within the change itself.
            tuning.setProperty (TuningEntry::Ids::key, c.changedTo, nullptr);
            EXPECT_TRUE (inView()) << "the key it changed to, " << row.list.getSelectedKey() << ", at " << row.viewport.getViewPositionX();

            if (! c.bar)
            {
                EXPECT_EQ (row.viewport.getViewPositionX(), 0);
            }

            controller.goBackLevels (1);
            clock.tickUntilIdle();
        }

        controller.setSize (375, 667);
    }
}
