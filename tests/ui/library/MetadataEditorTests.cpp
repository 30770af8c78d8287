/*
 * Drives the metadata editor, the metadata viewer and the image selector against items in a test
 * library, and checks what reaches the screen, the library trees, the files on disk and their
 * recorded CRCs. Text typed into the editor is first pending in its field, then goes to the
 * editor's copy of the entry, and reaches the library and the file only through save(). Tests of
 * stored items build a fresh World per case, so nothing carries over between rows of a table.
 * Dialogs are either constructed directly, with a close callback, or opened through a Controller
 * where moving between views matters.
 */
#include "ItemTestKit.h"

#include "comm/Crc16.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/ImageSelectorView.h"
#include "ui/library/MetadataEditorDialogContent.h"
#include "ui/library/MetadataViewerDialogContent.h"

using namespace itemtest;

namespace
{
    // Holds an editor without a Controller and counts its close requests instead of acting on
    // them, so the editor can still be inspected after a save or a close. The callback captures
    // this, so an EditorRun must stay where it was constructed. The World must outlive it, which
    // the tests ensure by declaring the World first.
    struct EditorRun
    {
        explicit EditorRun (World& w, const juce::ValueTree& entry) : world (w)
        {
            editor = std::make_unique<MetadataEditorDialogContent> ([this] { ++closes; }, requestFor (ViewNames::metadataEditor, entry),
                                                                    world.trees.application, world.trees.device);
            editor->setSize (375, 667);
        }

        /** Types as a user would: the text goes to the field, the field's timer has not fired. */
        void type (int field, const juce::String& text)
        {
            auto& e = editor->getEditor (field);
            // Selecting the whole text first makes the insertion replace it. That is also how a
            // field gets emptied: typing "" over "Saw" leaves nothing.
            e.setHighlightedRegion ({ 0, e.getTotalNumChars() });
            e.insertTextAtCaret (text);
        }

        World& world;
        int closes = 0;
        // Declared after closes so that it is destroyed first, while the counter its callback
        // writes to still exists.
        std::unique_ptr<MetadataEditorDialogContent> editor;
    };

    // Looks the preset up again by mode and uuid rather than trusting the tree in the caller's
    // hand, because a save puts another tree in the library. If the mode's list has no such uuid
    // the result is an invalid tree, whose properties read as empty.
    juce::ValueTree libraryPreset (World& world, const juce::ValueTree& preset)
    {
        return world.trees.presetList (preset["mode"].toString()).getChildWithProperty ("uuid", preset["uuid"]);
    }
}

// Pins the editor's geometry at the 375 x 667 that EditorRun sets. The three single-line fields
// share one height, and only the description, field 2, is taller.
TEST (MetadataEditor, RowsAreLaidOutAsAColumn)
{
    World world;
    EditorRun run (world, world.addPreset ("Lead", "Saw", { true, false }));
    run.editor->resized();

    EXPECT_EQ (run.editor->getNumEditors(), 4);
    EXPECT_EQ (run.editor->getEditor (0).getHeight(), 44);
    EXPECT_EQ (run.editor->getEditor (1).getHeight(), 44);
    EXPECT_EQ (run.editor->getEditor (2).getHeight(), 148);
    EXPECT_EQ (run.editor->getEditor (3).getHeight(), 44);
    EXPECT_EQ (run.editor->getCoverButton().getHeight(), 315);
    // The sum is 799: 335 is the 315 px cover plus 20, each of the four fields adds 31, the three
    // 44 px fields take 59 each (44 + 15), and the description takes 163 (148 + 15). Changing a
    // row's height or gap means changing its term here as well.
    EXPECT_EQ (run.editor->getContentHeight(), 335 + 4 * 31 + 3 * 59 + 163);
    EXPECT_EQ (run.editor->getTitleLabel().getText(), "Edit Saw");
}

// The title band (close button and "Edit <name>") stays above the rows, which scroll below it; a
// long name makes the title's font smaller, down to 24, before it is elided.
TEST (MetadataEditor, TheTitleStaysAboveTheRowsAndFitsItsRoom)
{
    struct Case { const char* name; bool smaller; };
    // The flag tells whether the name is too long for the full-size title at 375 px. At 975 px
    // none of the three names needs a smaller font.
    const Case cases[] = { { "Saw", false }, { "Morning Light", true }, { "A Very Long Name For A Saw Lead", true } };

    for (const auto& c : cases)
        for (const int width : { 375, 975 })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (width));
            World world;
            EditorRun run (world, world.addPreset ("Lead", c.name, { true, false }));
            run.editor->setSize (width, 667);
            run.editor->resized();

            const auto& title = run.editor->getTitleLabel();
            // The font comes from the look and feel, since the fitted size is worked out there and
            // the label's own font would not show it. getLabelFont takes a non-const Label, hence
            // the cast; nothing is modified.
            const auto font = title.getLookAndFeel().getLabelFont (const_cast<juce::Label&> (title));
            // The cover button sits in the scrolled rows, so its bounds are converted to the
            // editor's coordinates before they are compared with the title's.
            const auto cover = run.editor->getLocalArea (&run.editor->getCoverButton(), run.editor->getCoverButton().getLocalBounds());
            EXPECT_GE (cover.getY(), title.getBottom() + 15) << "the rows begin below the title band";
            EXPECT_LE (title.getRight(), width - 15);

            // 38 is the full title height, so anything below it counts as shrunk. "Morning Light"
            // must shrink at 375 px and keep its 38 at 975 px.
            const bool smaller = width == 375 && c.smaller;
            EXPECT_EQ (font.getHeight() < 38.0f, smaller);
            EXPECT_GE (font.getHeight(), 24.0f);

            // At exactly 24 the font has reached its lower limit and the name may be elided, so
            // the text is required to fit only at heights between 24 and 38.
            if (smaller && font.getHeight() > 24.0f)
            {
                EXPECT_LE (font.getStringWidthFloat (title.getText()), (float) title.getWidth()) << "fits at the smaller height";
            }
        }
}

// The limit counts UTF-8 bytes, not characters, and applies to the text as it would be after the
// edit. An insertion that would pass it is refused whole rather than cut: 10 digits typed after 60
// bytes would make 70, and the field keeps its 60.
TEST (MetadataEditor, NameAndArtistTakeAtMostSixtyTwoBytes)
{
    // Replacing 10 of 62 bytes with 3 leaves 55, so the edit passes although the field was full.
    // The two-byte character fits 31 times, for exactly 62 bytes, and a 32nd would make 64.
    const struct { const char* name; juce::String start; juce::Range<int> selection; juce::String input; bool accepted; } cases[] = {
        { "a 62nd byte",                     juce::String::repeatedString ("a", 61), { 61, 61 }, "b",  true },
        { "a 63rd byte",                     juce::String::repeatedString ("a", 62), { 62, 62 }, "b",  false },
        { "10 characters into 60 bytes",     juce::String::repeatedString ("a", 60), { 60, 60 }, "0123456789", false },
        { "a selection replaced, shorter",   juce::String::repeatedString ("a", 62), { 0, 10 }, "xyz", true },
        { "31 two-byte characters",          juce::String(), { 0, 0 }, juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 31), true },
        { "a 32nd two-byte character",       juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 31), { 31, 31 },
                                             juce::String::fromUTF8 ("\xc3\xa9"), false },
    };

    for (const auto& c : cases)
        for (int field : { 0, 1 })
        {
            World world;
            EditorRun run (world, world.addPreset ("Lead", "Saw", { true, false }));
            auto& e = run.editor->getEditor (field);
            e.setText (c.start, false);
            e.setHighlightedRegion (c.selection);
            e.insertTextAtCaret (c.input);
            // Each accepted input differs from what it replaces, so a changed text means the edit
            // went in, and an unchanged text means that no part of it did.
            EXPECT_EQ (e.getText() != c.start, c.accepted) << c.name << " field " << field;
        }

    // Description and tags have no limit.
    World world;
    EditorRun run (world, world.addPreset ("Lead", "Saw", { true, false }));
    run.editor->getEditor (2).insertTextAtCaret (juce::String::repeatedString ("d", 100));
    EXPECT_EQ (run.editor->getEditor (2).getText().length(), 100);
}

// Only the title is needed: Save waits for it alone, and the line beside Save names it while it is
// missing; an empty artist, description or tag list saves as it is.
TEST (MetadataEditor, SaveWaitsForTheTitleAloneAndNamesItBesideSave)
{
    // The song flag picks the kind of item and with it the wording of the hint. The last row shows
    // that a title of three blanks counts as missing, the same as an empty one.
    const struct { const char* name; bool song; const char* title; const char* artist; bool saves; } cases[] = {
        { "preset without an artist", false, "Saw Lead", "",   true },
        { "song without an artist",   true,  "Tune Two", "",   true },
        { "preset with both",         false, "Saw Lead", "Me", true },
        { "preset without a title",   false, "",         "Me", false },
        { "song of blanks only",      true,  "   ",      "",   false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        World world;
        auto entry = c.song ? world.addSong ("Tune", { true, false }) : world.addPreset ("Lead", "Saw", { true, false });
        entry.setProperty ("artist", "Someone", nullptr);
        const auto file = world.fileOf (entry);
        const auto bytes = file.loadFileAsString();
        EditorRun run (world, entry);
        // The item starts with a valid title, so Save must be enabled and the hint hidden before
        // anything is typed. Without this check a button that was disabled from the start would
        // pass the failing rows.
        EXPECT_TRUE (run.editor->getSaveButton().isEnabled());
        EXPECT_FALSE (run.editor->getRequiredLabel().isVisible());

        run.type (0, c.title);
        run.type (1, c.artist);
        // Called by hand because type() leaves the text pending and no messages are pumped here.
        // The button state must therefore be judged from the text in the fields, not from what has
        // been written to the entry.
        run.editor->updateSaveButton();
        EXPECT_EQ (run.editor->getSaveButton().isEnabled(), c.saves);
        EXPECT_EQ (run.editor->getRequiredLabel().isVisible(), ! c.saves);

        if (! c.saves)
        {
            EXPECT_EQ (run.editor->getRequiredLabel().getText(), c.song ? "Song Title is required" : "Preset Title is required");
            const auto label = run.editor->getRequiredLabel().getBounds();
            const auto save = run.editor->getSaveButton().getBounds();
            // The hint has to end before Save begins and share its top edge. The width check below
            // then makes sure that neither wording is elided in that space.
            EXPECT_TRUE (label.getRight() <= save.getX() && label.getY() == save.getY()) << "beside Save, on its row";
            const auto font = run.editor->getRequiredLabel().getFont();
            EXPECT_LE (font.getStringWidthFloat (run.editor->getRequiredLabel().getText()), (float) label.getWidth()) << "whole";
        }

        // Calls save() directly, past the disabled button, so save() itself must refuse a missing
        // title: no close request and not a byte of the file changed.
        run.editor->save();
        EXPECT_EQ (run.closes, c.saves ? 1 : 0);

        if (c.saves)
        {
            const auto stored = MediaEntry::parseFileText (file.loadFileAsString());
            EXPECT_EQ (stored["name"].toString(), c.title);
            EXPECT_EQ (stored["artist"].toString(), c.artist);
        }
        else
        {
            EXPECT_EQ (file.loadFileAsString(), bytes);
        }

        // A title typed again gives Save back and hides the line.
        run.type (0, "Again");
        run.editor->updateSaveButton();
        EXPECT_TRUE (run.editor->getSaveButton().isEnabled());
        EXPECT_FALSE (run.editor->getRequiredLabel().isVisible());
    }
}

// Saving an untouched entry must still close the dialog but must not rewrite the file. Comparing
// the content alone would miss a rewrite with identical bytes, so the modification time is checked
// too.
TEST (MetadataEditor, SaveWithoutEditsLeavesTheFileAsItWas)
{
    World world;
    auto preset = world.addPreset ("Lead", "Saw", { true, false });
    const auto file = world.fileOf (preset);
    const auto bytes = file.loadFileAsString();
    // Backdating the file by an hour makes any rewrite visible. With a fresh timestamp, a rewrite
    // within the same second would look like no write at all.
    const auto earlier = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (file.setLastModificationTime (earlier));

    EditorRun run (world, preset);
    run.editor->save();

    EXPECT_EQ (run.closes, 1);
    EXPECT_EQ (file.loadFileAsString(), bytes);
    // Compared in whole seconds because a file system may keep times more coarsely than the
    // milliseconds juce::Time holds.
    EXPECT_EQ (file.getLastModificationTime().toMilliseconds() / 1000, earlier.toMilliseconds() / 1000);
}

// Checks the saved file with programs that share no code with the application: xmllint for
// well-formed XML, Python's ElementTree for the values and crcmod for the checksum. The machine
// running the test needs xmllint, and a Python with crcmod installed.
TEST (MetadataEditor, SaveStoresTheLastKeystrokesInAFileOtherToolsRead)
{
    World world;
    auto preset = world.addPreset ("Lead", "Saw", { true, false });
    const auto file = world.fileOf (preset);
    EditorRun run (world, preset);

    // Typed and saved at once: the fields' own 500 ms have not passed.
    run.type (0, "Saw Lead");
    run.type (1, juce::String::fromUTF8 ("Ren\xc3\xa9"));
    // The ampersand and angle brackets must be escaped in the XML, and the accented artist name
    // must survive as UTF-8. Python reads both back and has to print the original characters.
    run.type (2, "Bright & <loud>");
    run.type (3, "#lead #saw");
    // Proves that the text is still only in the field when save() runs, so the values found in the
    // file can only be there because save() wrote the pending text first.
    EXPECT_TRUE (run.editor->getEditor (0).hasPendingText());
    run.editor->save();
    EXPECT_EQ (run.closes, 1);

    EXPECT_EQ (test::runProcess ({ "xmllint", "--noout", file.getFullPathName() }).exitCode, 0);

    const auto fields = test::runPython ({ "-c", "import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                                                 "sys.stdout.buffer.write('|'.join(r.get(k) for k in ('name', 'artist', 'description', 'tagList')).encode())",
                                           file.getFullPathName() });
    EXPECT_EQ (fields.exitCode, 0) << fields.output;
    EXPECT_EQ (fields.output.trim(), juce::String::fromUTF8 ("Saw Lead|Ren\xc3\xa9|Bright & <loud>|#lead #saw"));

    // The CRC runs over the raw bytes of the file, so it has to be taken after the final write.
    // Python prints it in decimal, the form in which the location's crc property reads as a
    // string.
    const auto crc = test::runPython ({ "-c", "import sys, crcmod.predefined as p; print(p.mkCrcFun('crc-16')(open(sys.argv[1], 'rb').read()))",
                                        file.getFullPathName() });
    EXPECT_EQ (crc.exitCode, 0) << crc.output;
    const auto location = world.locationsOf (preset);
    ASSERT_EQ (location.getNumChildren(), 1);
    EXPECT_EQ (location.getChild (0)["crc"].toString(), crc.output.trim());

    // The library holds the saved tree in place of the old one.
    EXPECT_EQ (libraryPreset (world, preset)["name"].toString(), "Saw Lead");
    // The count stays at 1: the saved tree must replace the old entry, not be appended beside it.
    EXPECT_EQ (world.trees.presetList ("Lead").getNumChildren(), 1);
}

// A save that can't write its file must leave the library tree, the recorded CRC and the typed
// text as they were, so that the user can try again. A Controller is used here because the failure
// shows up as a second view on top of the editor.
TEST (MetadataEditor, AFailedSaveChangesNothingAndKeepsTheDialogOpen)
{
    World world;
    auto preset = world.addPreset ("Lead", "Saw", { true, false });
    const auto file = world.fileOf (preset);
    const auto crc = world.locationsOf (preset).getChild (0)["crc"];

    Controller controller (world);
    auto* editor = controller.open<MetadataEditorDialogContent> (requestFor (ViewNames::metadataEditor, preset));
    ASSERT_NE (editor, nullptr);
    editor->getEditor (0).setText ("Renamed", false);

    // A folder where the file was: the write fails whoever runs the test.
    ASSERT_TRUE (file.deleteFile() && file.getChildFile ("marker").create().wasOk());
    test::ScopedLogCapture log;
    editor->save();

    EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), "MessageDialog");
    ASSERT_GE (controller.getNumViews(), 2);
    // The message is the topmost view, so the editor is looked for one below it, at the second to
    // last index. The ASSERT above keeps that index from going negative.
    EXPECT_EQ (controller.getView (controller.getNumViews() - 2)->getViewProperties().getViewName(), ViewNames::metadataEditor)
        << "the editor stays open under the message";
    const auto said = controller.lastRequest ("MessageDialog").getChildWithName ("MessageDialog")["MessageProperty"].toString();
    // The message uses the name just typed, "Renamed", while the library still says "Saw".
    EXPECT_EQ (said, "Saving Renamed failed: " + file.getFullPathName() + " could not be written: a folder of that name is in its place.");
    EXPECT_TRUE (log.contains ("Failed saving file: " + file.getFullPathName() + ".\nError Message: "));
    // The marker is still there, so the failed save did not clear away the folder to make room for
    // its file.
    EXPECT_TRUE (file.getChildFile ("marker").existsAsFile());
    EXPECT_EQ (world.locationsOf (preset).getChild (0)["crc"], crc);
    EXPECT_EQ (libraryPreset (world, preset)["name"].toString(), "Saw");
    EXPECT_EQ (editor->getEditor (0).getText(), "Renamed");
}

// Here the title is valid and really changed, so the only thing that can hold the write back is
// the kind of item. Both the file and the library entry must keep the old name.
TEST (MetadataEditor, ItemsWithoutAWritableLocalFileAreNeverWritten)
{
    const struct { const char* name; Copies copies; } cases[] = {
        { "factory",   { true, false, true, true } },
        { "read-only", { true, false, true, false, true } },
    };

    for (const auto& c : cases)
    {
        World world;
        auto preset = world.addPreset ("Lead", "Saw", c.copies);
        const auto file = world.fileOf (preset);
        const auto bytes = file.loadFileAsString();
        EditorRun run (world, preset);
        run.type (0, "Changed");
        run.editor->save();
        EXPECT_EQ (file.loadFileAsString(), bytes) << c.name;
        EXPECT_EQ (libraryPreset (world, preset)["name"].toString(), "Saw") << c.name;
    }
}

TEST (MetadataEditor, ClosingDropsTheEditsAndLeavesTheLibraryAlone)
{
    World world;
    auto song = world.addSong ("Tune", { true, false });
    const auto bytes = world.fileOf (song).loadFileAsString();
    EditorRun run (world, song);
    run.type (0, "Other");
    // Pushes the typed text out of the field before closing. This makes the case stricter: the
    // edit has already reached the editor's entry, and closing still has to keep it from the
    // library.
    run.editor->getEditor (0).writePendingText();
    // triggerClick only posts the click, so the callback has not run when it returns. The messages
    // have to be pumped before closes is read.
    run.editor->getCloseButton().triggerClick();
    test::pumpMessagesUntil ("the posted close", [&] { return run.closes > 0; });

    EXPECT_EQ (run.closes, 1);
    EXPECT_EQ (world.trees.songLibrary().getChild (0)["name"].toString(), "Tune");
    EXPECT_EQ (run.editor->getEntryName(), "Tune");
    EXPECT_EQ (world.fileOf (song).loadFileAsString(), bytes);
}

// Runs the same choice twice, once ending in save() and once in closeDialog(). The cover takes the
// same route as the text fields: it is held by the editor and reaches the file only on save.
TEST (MetadataEditor, TheChosenCoverIsSavedWithTheEditsOrDroppedWithThem)
{
    for (bool saveIt : { true, false })
    {
        World world;
        auto preset = world.addPreset ("Lead", "Saw", { true, false });
        const auto file = world.fileOf (preset);
        Controller controller (world);
        auto* editor = controller.open<MetadataEditorDialogContent> (requestFor (ViewNames::metadataEditor, preset));
        ASSERT_NE (editor, nullptr);

        libtest::click (editor->getCoverButton());
        auto* selector = dynamic_cast<ImageSelectorView*> (controller.getCurrentView());
        ASSERT_NE (selector, nullptr);
        // The path need not exist, because only the file name is kept as the reference. The editor
        // lies under the selector meanwhile, so its pointer can still be used once the choice is
        // made.
        selector->chooseImage (juce::File ("/somewhere/StockArtMoon_2fa91425cb0088539d2c67eda13ffe79.png"));

        // The library's tree waits for Save.
        EXPECT_FALSE (libraryPreset (world, preset).getChildWithName ("Visuals").getChildWithName ("CoverArt")
                          ["coverImageRef"].toString().startsWith ("StockArtMoon"));

        if (saveIt)
            editor->save();
        else
            editor->closeDialog();

        const auto stored = MediaEntry::parseFileText (file.loadFileAsString());
        const auto reference = stored.getChildWithName ("Visuals").getChildWithName ("CoverArt")["coverImageRef"].toString();
        // One comparison serves both runs: the file must name the chosen picture after a save and
        // must not name it after a close.
        EXPECT_EQ (reference == "StockArtMoon_2fa91425cb0088539d2c67eda13ffe79.png", saveIt);
        // Gives posted messages time to run while the controller and the world still exist; both
        // are destroyed at the end of this pass.
        test::pumpMessages (50);
    }
}

//==================================================================================================
TEST (MetadataViewer, ShowsDetailsOnlyForALocalItemAndTheDetailsButtonOnlyWhenEditable)
{
    // Only songs get the navigation tab. A factory song can be duplicated but not deleted, and has
    // one grid item fewer than a user song. A song that is only on the device keeps its tab, with
    // its buttons disabled, and shows no grid items.
    const struct { const char* name; bool song; Copies copies; int gridItems; bool tab; bool deleteOn, duplicateOn; } cases[] = {
        { "user song",          true,  { true, false },             3, true,  true,  true },
        { "factory song",       true,  { true, false, true, true }, 2, true,  false, true },
        { "device-only song",   true,  { false, true },             0, true,  false, false },
        { "user preset",        false, { true, false },             1, false, false, false },
        { "device-only preset", false, { false, true },             0, false, false, false },
    };

    for (const auto& c : cases)
    {
        World world;
        auto entry = c.song ? world.addSong ("Tune", c.copies) : world.addPreset ("Drums", "Kit", c.copies);
        // The details are set for every row, including the device-only ones, so a hidden label or
        // an empty description there follows from the missing local copy and not from missing
        // data.
        entry.setProperty ("artist", "Me", nullptr);
        entry.setProperty ("description", "Long text", nullptr);
        entry.setProperty ("tagList", "#a #b", nullptr);
        MetadataViewerDialogContent viewer ([] {}, requestFor (ViewNames::metadataViewer, entry), world.trees.application, world.trees.device);
        viewer.setSize (375, 667);

        const bool local = c.copies.local;
        EXPECT_EQ (viewer.getContent().getNumGridItems(), c.gridItems) << c.name;
        EXPECT_EQ (viewer.getContent().getArtistLabel().isVisible(), local) << c.name;
        EXPECT_EQ (viewer.getContent().getTags().isVisible(), local) << c.name;
        EXPECT_EQ (viewer.getContent().getDescriptionArea().isEmpty(), ! local) << c.name;
        ASSERT_EQ (viewer.getNavigationTab() != nullptr, c.tab) << c.name;

        if (c.tab)
        {
            EXPECT_EQ (viewer.getNavigationTab()->deleteButton.isEnabled(), c.deleteOn) << c.name;
            EXPECT_EQ (viewer.getNavigationTab()->duplicateButton.isEnabled(), c.duplicateOn) << c.name;
            EXPECT_EQ (viewer.getNavigationTab()->shareButton.isEnabled(), local) << c.name << ": a song is shared from its file";
        }

        // Without a local copy the label is hidden and holds just the "by " prefix, so the
        // artist's name does not appear in it even though the entry has one.
        EXPECT_EQ (viewer.getContent().getArtistLabel().getText(), local ? "by Me" : "by ") << c.name;
        EXPECT_EQ (viewer.getCoverImage().getHeight(), 315) << c.name;
    }
}

// The name stands under the cover, not over its picture, and above the details that scroll; the
// tab's three glyphs keep their size, each in a 44 x 44 target.
TEST (MetadataViewer, TheNameStandsUnderTheCoverAndTheTabsTargetsAre44Square)
{
    // A phone-sized view, a wide and low one, and a tall tablet-sized one. The low one leaves the
    // least height beside its width for cover, name, details and tab to share without overlapping.
    for (const auto size : { juce::Point<int> (375, 667), juce::Point<int> (975, 665), juce::Point<int> (1024, 1366) })
    {
        SCOPED_TRACE (size.toString());
        World world;
        const auto song = world.addSong ("Tune", { true, false });
        MetadataViewerDialogContent viewer ([] {}, requestFor (ViewNames::metadataViewer, song), world.trees.application, world.trees.device);
        viewer.setSize (size.x, size.y);

        const auto title = viewer.getTitleLabel().getBounds();
        EXPECT_FALSE (title.intersects (viewer.getCloseButton().getBounds()));
        EXPECT_FALSE (title.intersects (viewer.getCoverImage().getBounds())) << title.toString();
        EXPECT_GE (title.getY(), viewer.getCoverImage().getBottom());
        EXPECT_LE (title.getBottom(), viewer.getViewport().getY()) << "above the details";
        ASSERT_NE (viewer.getNavigationTab(), nullptr);
        EXPECT_LE (viewer.getViewport().getBottom(), viewer.getNavigationTab()->getY()) << "the details scroll above the tab";
        // The label must be at least as tall as the font it is drawn with, or the name would be
        // clipped.
        EXPECT_GE ((float) title.getHeight(), viewer.getTitleLabel().getLookAndFeel().getLabelFont (viewer.getTitleLabel()).getHeight());
        EXPECT_EQ (title.getX(), 15);
        ASSERT_NE (viewer.getNavigationTab(), nullptr);

        for (auto* button : { &viewer.getNavigationTab()->deleteButton, &viewer.getNavigationTab()->duplicateButton,
                              &viewer.getNavigationTab()->shareButton })
        {
            EXPECT_GE (button->getWidth(), 44);
            EXPECT_EQ (button->getHeight(), 44);
            // The target grows to 44 px but the picture inside does not: its height has to stay
            // between 16 and 18 px.
            EXPECT_NEAR (button->getImageBounds().getHeight(), 17.0f, 1.0f) << "the glyph as in a 23 px button";
        }
    }
}

// Share must hand over the song that is being viewed, and its request must say goBackOnce, so that
// leaving the share dialog removes only that dialog and uncovers the viewer.
TEST (MetadataViewer, ShareOpensTheShareDialogForTheSongAndComesBackToTheViewer)
{
    World world;
    const auto song = world.addSong ("Tune", { true, false });
    Controller controller (world);
    auto* viewer = controller.open<MetadataViewerDialogContent> (requestFor (ViewNames::metadataViewer, song));
    ASSERT_NE (viewer, nullptr);
    ASSERT_NE (viewer->getNavigationTab(), nullptr);

    libtest::click (viewer->getNavigationTab()->shareButton);
    const auto share = controller.lastRequest (ViewNames::shareSong);
    ASSERT_TRUE (share.isValid());
    EXPECT_EQ (SolvaneViewProperties (share).getNavigateOut(), (int) SolvaneViewProperties::goBackOnce);
    // Comparing two ValueTrees with == tests whether they refer to the same data, so an
    // equal-looking copy of the song would not pass.
    EXPECT_EQ (controller.lastSong (ViewNames::shareSong), song);
}

// Edits the song's tree directly while a viewer for it exists, then reads the file back. A user's
// song must have both values in its file; a factory song's file must stay the same byte for byte.
TEST (MetadataViewer, KeyAndTempoEditsOfASongItMayEditAreWrittenToItsFile)
{
    struct Case { const char* what; Copies copies; bool written; };
    const Case cases[] = {
        { "a song of the user's",         { true, false },                    true },
        { "a factory song",               { true, false, true, true, false }, false },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        World world;
        auto song = world.addSong ("Tune", test.copies);
        // Gives the song a tuning child for the key to be set on. It is added before the file is
        // read and before the viewer is built, so it is part of the starting state and not one of
        // the edits under test.
        song.appendChild (juce::ValueTree (SongEntry::Ids::TuningEntry), nullptr);
        const auto file = world.fileOf (song);
        const auto before = file.loadFileAsString();
        // No call is made on the viewer, but it has to be alive while the tree changes and the
        // messages are pumped, so it can't be moved into a narrower scope.
        MetadataViewerDialogContent viewer ([] {}, requestFor (ViewNames::metadataViewer, song), world.trees.application, world.trees.device);

        // What the key and tempo dialogs write into the song's tree.
        SongEntry (song).setTempo (97.0f);
        SongEntry (song).getTuningEntry().setProperty ("key", "Eb", nullptr);
        test::pumpMessages (50);

        SongEntry reloaded;
        ASSERT_TRUE (reloaded.load (file).wasOk());
        // 97 is a whole number that a float holds exactly, so comparing with == is sound here. A
        // tempo such as 97.3 could come back from the file's text slightly different.
        EXPECT_EQ (reloaded.getTempo() == 97.0f, test.written);
        EXPECT_EQ (reloaded.getTuningEntry()["key"].toString() == "Eb", test.written);
        if (! test.written)
        {
            EXPECT_EQ (file.loadFileAsString(), before);
        }

        // The location's CRC follows the file.
        bool crcOfTheFile = false;
        MediaLocations (MediaLocations::Ids::SongLocations, world.trees.application)
            .forEachLocation ([&] (const juce::Uuid&, const juce::URL& url, std::uint16_t crc)
            {
                if (url.isLocalFile())
                    crcOfTheFile = crc == MediaLocations::computeCrc (juce::URL (file));
            });
        EXPECT_TRUE (crcOfTheFile);
    }
}

// The editor opened from the viewer carries goBackTwice, so closing it takes the viewer away as
// well instead of uncovering details that may be out of date. The second half plays the preset and
// expects the viewer to start closing by itself.
TEST (MetadataViewer, DetailsOpensTheEditorThatClosesBothAndAPlayClosesTheViewer)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Drums", "Kit", { true, true, true });
    Controller controller (world);
    auto* viewer = controller.open<MetadataViewerDialogContent> (requestFor (ViewNames::metadataViewer, preset));
    ASSERT_NE (viewer, nullptr);

    libtest::click (viewer->getContent().getDetailsButton());
    auto* editor = controller.getCurrentView();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getViewProperties().getViewName(), ViewNames::metadataEditor);
    EXPECT_EQ (editor->getViewProperties().getNavigateOut(), (int) SolvaneViewProperties::goBackTwice);
    EXPECT_EQ (editor->getViewProperties().getUuid(), viewer->getEntryUuid());

    controller.goBack (false);
    // Views leave through transitions that need the message loop, so the test waits for the count
    // to drop to one before it opens the viewer again. The viewer pointer from before goBack is
    // not used again but assigned anew.
    test::pumpMessagesUntil ("the views' transitions", [&] { return controller.getNumViews() == 1; });

    viewer = controller.open<MetadataViewerDialogContent> (requestFor (ViewNames::metadataViewer, preset));
    libtest::click (viewer->getContent().getActionButton());
    EXPECT_TRUE (viewer->isClosing());
    KiruDeviceProperties device;
    device.attachExisting (world.trees.device);
    // Playing must also load the preset, so the name is read from the device's tree: mode 0 now
    // has to hold "Kit".
    EXPECT_EQ (device.getModePresetName (0), "Kit");
}

// 4000 repeats of "word " make 20000 characters, far more than the details may show. The height
// that layout() asks for must stay within the budget plus 15 px above and below, however long the
// text is.
TEST (MetadataViewer, TheDescriptionIsCutByTheBudget)
{
    World world;
    auto song = world.addSong ("Tune", { true, false });
    song.setProperty ("description", juce::String::repeatedString ("word ", 4000), nullptr);
    MetadataViewerDialogContent viewer ([] {}, requestFor (ViewNames::metadataViewer, song), world.trees.application, world.trees.device);
    viewer.setSize (375, 667);
    const auto needed = viewer.getContent().layout ({ 0, 0, 375, 300 });
    EXPECT_LE (needed.getHeight(), 15 + MetadataViewerDialogContent::Content::budget + 15);
}

//==================================================================================================
TEST (ImageSelector, ShowsStockArtFilesOnlyWalkingSubfoldersAndLinkCycles)
{
    World world;
    const auto folder = world.folder / "Images";
    // Creating the subfolder creates Images as well, so the files written next have a place to go.
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
    folder.getChildFile ("Notes.txt").replaceWithText ("x");
    folder.getChildFile ("sub/StockArtWood_x.png").replaceWithText ("x");
    folder.getChildFile ("StockArtTea_1.png").replaceWithText ("x");
    folder.getChildFile ("stockartlower.png").replaceWithText ("x");
    // The link sits in sub and points back to Images, so a walk that follows links blindly would
    // go round without end. The test finishes only if the walk detects the cycle.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("sub/loop"), true));

    ImageList list (folder, {});
    juce::StringArray names;
    for (int i = 0; i < list.getNumImages(); ++i)
        names.addIfNotAlreadyThere (list.getImage (i).getFile().getFileName());
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "StockArtTea_1.png", "StockArtWood_x.png" }));
}

// Backslashes count as separators on every platform, because a stored path may come from another
// system. Only the last extension of the file name is removed: "StockArt.x.png" keeps its ".x",
// and the dot in the folder "b.c" is not taken for an extension.
TEST (ImageSelector, BaseNamesTakeEitherSeparator)
{
    const struct { const char* path; const char* base; } cases[] = {
        { "C:\\Images\\StockArtTea_1.png", "StockArtTea_1" },
        { "/a/b/StockArtTea_1.png",        "StockArtTea_1" },
        { "/a/b.c/StockArtTea",            "StockArtTea" },
        { "StockArt.x.png",                "StockArt.x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ImageList::baseNameOf (c.path), juce::String (c.base)) << c.path;
}

TEST (ImageSelector, ElevenImagesAt375PixelsMakeA1080PixelList)
{
    World world;
    const auto folder = world.folder / "Images";
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The files hold a single "x" and are no real pictures, so the count of 11 shows that images
    // are listed by name and not by whether they can be decoded.
    for (int i = 0; i < 11; ++i)
        folder.getChildFile ("StockArt" + juce::String (i) + "_x.png").replaceWithText ("x");

    ImageSelectorView view (requestFor (ViewNames::songImageSelector, world.addSong ("Tune", { true, false })),
                            world.trees.application, world.trees.device, folder);
    view.setSize (375, 667);
    EXPECT_EQ (view.getImageList().getNumImages(), 11);
    EXPECT_EQ (view.getImageList().getHeight(), 1080);
    EXPECT_EQ (view.getTitleLabel().getText(), "Edit Tune");
    EXPECT_EQ (view.getImageList().getWidth(), view.getViewport().getMaximumVisibleWidth()) << "beside the scrollbar, not under it";
    EXPECT_LT (view.getViewport().getMaximumVisibleWidth(), 375);
}

// Opens the selector straight from the song list, with no editor beneath it to hold the choice. A
// known song then gets the cover in the library and in its file at once, while a uuid that matches
// nothing must change nothing and still go back.
TEST (ImageSelector, AChoiceStoresTheBareNameAndGoesBackAndAnUnknownItemChangesNothing)
{
    for (bool known : { true, false })
    {
        World world;
        auto song = world.addSong ("Tune", { true, false });
        // A ValueTree is a reference to shared data, so a real copy is needed; otherwise the later
        // comparison would hold the library against itself.
        const auto before = world.trees.songLibrary().createCopy();
        auto request = requestFor (ViewNames::songImageSelector, song);
        request.setProperty ("Transition", "easeLeft", nullptr);
        request.setProperty ("Transparent", false, nullptr);

        if (! known)
            request.setProperty ("Uuid", juce::Uuid().toString(), nullptr);

        Controller controller (world);
        // The home view goes in first so that there is something to return to. One view left at
        // the end means that the selector closed and the home view stayed.
        controller.navigateHome (ViewNames::songs);
        controller.navigateTo (request);
        auto* view = dynamic_cast<ImageSelectorView*> (controller.getCurrentView());
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->getTitleLabel().getText(), known ? "Edit Tune" : "Edit");

        view->chooseImage (juce::File ("/x/StockArtTea_986e86cb0ab8ab67a26b7f62b1852f27.png"));
        test::pumpMessagesUntil ("the views' transitions", [&] { return controller.getNumViews() == 1; });
        EXPECT_EQ (controller.getNumViews(), 1);

        const auto reference = world.trees.songLibrary().getChild (0).getChildWithName ("Visuals").getChildWithName ("CoverArt")["coverImageRef"];

        if (known)
        {
            EXPECT_EQ (reference.toString(), "StockArtTea_986e86cb0ab8ab67a26b7f62b1852f27.png");
            // Opened without an editor's copy, the choice is stored in the song's file too.
            const auto stored = MediaEntry::parseFileText (world.fileOf (song).loadFileAsString());
            EXPECT_EQ (stored.getChildWithName ("Visuals").getChildWithName ("CoverArt")["coverImageRef"], reference);
        }
        else
        {
            EXPECT_TRUE (world.trees.songLibrary().isEquivalentTo (before));
        }
    }
}

// Tests the field by itself, with a plain tree in place of an item. Typing only marks the text as
// pending, the write follows once messages have been pumped, and because it goes through the
// UndoManager it can be taken back.
TEST (MetadataEditor, AFieldWritesItsTextThroughTheUndoManagerAfterTheLastKeystroke)
{
    juce::ValueTree tree ("PresetEntry");
    tree.setProperty ("name", "Old", nullptr);
    juce::UndoManager undo;
    AutoUpdatingEditor field;
    field.bindToProperty (tree, "name", &undo);
    EXPECT_EQ (field.getText(), "Old");

    // "Old" has three characters, so the range from 0 to 3 covers it all and the insertion
    // replaces it.
    field.setHighlightedRegion ({ 0, 3 });
    field.insertTextAtCaret ("New");
    EXPECT_EQ (tree["name"].toString(), "Old");      // typing does not write at once
    EXPECT_TRUE (field.hasPendingText());

    EXPECT_TRUE (test::pumpMessagesUntil ("the posted edit", [&] { return tree["name"].toString() == "New"; }));
    EXPECT_TRUE (undo.canUndo());
    EXPECT_FALSE (field.hasPendingText());

    // A change from elsewhere (an undo) shows in the field once the value tells its listeners.
    undo.undo();
    // The undo changes the tree at once but the field only later, so the tree is checked directly
    // and the field after pumping messages.
    EXPECT_EQ (tree["name"].toString(), "Old");
    EXPECT_TRUE (test::pumpMessagesUntil ("the posted edit", [&] { return field.getText() == "Old"; }));
}
