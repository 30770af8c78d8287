/*
 * Clicks the buttons of the delete dialog on temporary files and library trees, then checks what
 * is gone and what was asked of the device. A test files an item with addItem, describes it with
 * makeRequest and passes the request to makeContent. The click works on the application and device
 * trees that the fixture shares with the content, and a listener on the device side collects the
 * requests. The item and the connection state are put in place before the content is built. The
 * navigation tests run the dialog in a real controller on a manual clock, so they tick until idle
 * before reading the view stack.
 */
#include "LibraryTestKit.h"

#include "library/DirectoryCounters.h"
#include "support/GoldenImages.h"
#include "support/TestHelpers.h"
#include "ui/framework/MessageDialog.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/DeleteDialog.h"
#include "ui/library/DeleteDialogContent.h"

#include <gtest/gtest.h>

/**
    The delete dialog on temporary files: what a deletion removes locally, what it asks of the
    device and what it leaves alone.
*/
namespace
{
    // Used for the directory counters, the device URLs and the connected hardware alike, so a URL
    // built by addItem belongs to the device that the tests connect.
    const juce::String serial { "K2TEST0001" };

    /** Records the device requests the deletion writes on the "Kiru" tree. */
    struct DeviceRequests : juce::ValueTree::Listener
    {
        // JUCE ties a listener to one ValueTree object, not to the data it shares, so this handle
        // has to live as long as the registration.
        juce::ValueTree kiru;
        juce::StringArray deletes;
        int songCounterRequests = 0, presetCounterRequests = 0;

        // Registration goes through the member, not the argument: the argument is moved from and
        // gone after construction, and its end would end the listening.
        explicit DeviceRequests (juce::ValueTree kiruTree) : kiru (std::move (kiruTree))   { kiru.addListener (this); }
        ~DeviceRequests() override                                                          { kiru.removeListener (this); }

        // JUCE reports changes in child trees here too. The changed tree is not compared with
        // `kiru`; the property name alone decides what is counted.
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            // The value holds folder and file name with a bar between them, as in
            // "/Songs|MySong.veltsong".
            if (property.toString() == "fileDeleteFile")
                deletes.add (tree.getProperty (property).toString());
            else if (property.toString() == "RequestSongDirWriteCounterPropertyId")
                ++songCounterRequests;
            else if (property.toString() == "RequestPresetDirWriteCounterPropertyId")
                ++presetCounterRequests;
        }
    };

    // What addItem hands back. `entry` shares its data with the tree in the library list, so its
    // parent tells later whether it is still filed. `localFile` stays a default File when the item
    // has no local copy.
    struct Item
    {
        juce::String uuid;
        juce::File localFile;
        juce::ValueTree entry;
    };

    // GoogleTest builds a new fixture for each test but not for each row of a table, so loops
    // inside a test have to reset or tolerate what earlier rows left.
    class DeleteDialogTest : public testing::Test
    {
    protected:
        DeleteDialogTest()
        {
            // Attached before the counters are written, so that the values land in the application
            // tree that makeContent hands to the dialog.
            counters.attachOrCreate (trees.application);
            counters.setPresetDirCounter (serial, 3);
            counters.setSongDirCounter (serial, 3);
        }

        /** A preset (in `listMode`'s list) or a song, with its local file when `local` and the
            device copy at `devicePath` when it is not empty. */
        Item addItem (bool song, const juce::String& listMode, const juce::String& name, bool local, const juce::String& devicePath,
                      const juce::File& fileOverride = {})
        {
            Item item;
            item.entry = song ? libtest::makeSong ({ name }) : libtest::makePreset (listMode, { name });
            item.uuid = item.entry.getProperty ("uuid").toString();

            if (song)
                trees.songLibrary().appendChild (item.entry, nullptr);
            else
                trees.presetList (listMode).appendChild (item.entry, nullptr);

            // The locations entry is added even when the item has no copy at all. It is tied to
            // the library entry by the uuid alone, and holds one Location child for each copy, the
            // local one first.
            juce::ValueTree locationEntry ("Entry");
            locationEntry.setProperty ("uuid", item.uuid, nullptr);

            // An override counts as a local copy even when `local` is false.
            if (local || fileOverride != juce::File())
            {
                item.localFile = fileOverride != juce::File() ? fileOverride : (folder / (name + (song ? ".veltsong" : ".veltpreset")));

                // An override names a file that already exists, such as /proc/version, so nothing
                // is written to it.
                if (fileOverride == juce::File())
                    item.localFile.replaceWithText ("<x/>");

                locationEntry.appendChild (juce::ValueTree ("Location").setProperty ("url", juce::URL (item.localFile).toString (true), nullptr)
                                                                       .setProperty ("crc", 1, nullptr), nullptr);
            }

            if (devicePath.isNotEmpty())
                locationEntry.appendChild (juce::ValueTree ("Location").setProperty ("url", "kiru://" + serial + devicePath, nullptr)
                                                                       .setProperty ("crc", 1, nullptr), nullptr);

            locations (song).appendChild (locationEntry, nullptr);
            return item;
        }

        // Songs and presets keep their locations in separate containers, so the flag has to match
        // the kind of the item. The returned handle shares the container's data, and changes made
        // through it reach the application tree.
        juce::ValueTree locations (bool song) const
        {
            return trees.application.getChildWithName (song ? "SongLocations" : "PresetLocations");
        }

        /** The request the library pages build for the item. */
        static juce::ValueTree makeRequest (const juce::String& uuid, bool song, const juce::var& name)
        {
            SolvaneViewProperties request (ViewNames::deleteDialog, (int) SolvaneViewProperties::easeBottom, true);
            // After DELETE the navigation goes back two views, the dialog and the sheet that
            // opened it. CANCEL takes one step, as the navigation test checks.
            request.setNavigateOut (SolvaneViewProperties::goBackTwice);

            // With an empty uuid the property is left out altogether, so the content meets a
            // request that has no "Uuid", not one with an empty value.
            if (uuid.isNotEmpty())
                request.getTree().setProperty ("Uuid", uuid, nullptr);

            request.setReferenceType (song ? "SongEntry" : "PresetEntry");

            // A void name is left out in the same way, which is how the title test gets a request
            // without a name.
            if (! name.isVoid())
                request.getTree().setProperty ("name", name, nullptr);

            // ValueTree data is reference counted, so the tree outlives the local request object.
            return request.getTree();
        }

        // The callbacks capture the fixture and count clicks in place of navigating. The content
        // must therefore not outlive the fixture, which holds for the tests' local variables.
        std::unique_ptr<DeleteDialogContent> makeContent (juce::ValueTree request)
        {
            return std::make_unique<DeleteDialogContent> (request, trees.application, trees.device, [this] { ++oks; }, [this] { ++cancels; });
        }

        // Members are destroyed in reverse order, so the counters go before the trees they are
        // attached to.
        test::ScopedTestFolder folder;
        libtest::Trees trees;
        DirectoryCounters counters;
        int oks = 0, cancels = 0;
    };
}

// Runs one deletion for each row and checks callback, device request, counters, file, locations,
// library entry and log. The item is named "Item" in every row while the device paths carry other
// names, so an expected request such as "/Presets/Bass|BassOne.veltpreset" can come from the
// device URL but not from the library name.
TEST_F (DeleteDialogTest, DeletionsRemoveWhatTheProgramKnowsAndAskTheDeviceOnlyForItsOwnCopy)
{
    struct Case
    {
        const char* what;
        bool song;
        const char* listMode;
        bool local;
        const char* devicePath;         // empty: no copy on the device
        bool connected;
        bool withUuid;
        const char* expectedDelete;     // empty: no device request
        bool removed;                   // the file, the locations entry and the library entry gone
        // Also the switch for the undeletable file: a row with a log text gets /proc/version as
        // its local file.
        const char* expectedLog;
    };

    const Case cases[] = {
        // The device copy's own folder, not the active mode's (Drums).
        { "local and device preset of another mode", false, "Bass", true, "/Presets/Bass/BassOne.veltpreset", true, true,
          "/Presets/Bass|BassOne.veltpreset", true, nullptr },
        { "device-only preset", false, "Lead", false, "/Presets/Lead/LeadOnly.veltpreset", true, true,
          "/Presets/Lead|LeadOnly.veltpreset", true, nullptr },
        // A device URL naming no folder: the folder of the mode whose list held it.
        { "device URL without a folder", false, "Chords", false, "/Chordy.veltpreset", true, true,
          "/Presets/Chord|Chordy.veltpreset", true, nullptr },
        { "song", true, "", true, "/Songs/MySong.veltsong", true, true,
          "/Songs|MySong.veltsong", true, nullptr },
        { "encoded device name kept as stored", true, "", false, "/Songs/My%20Song.veltsong", true, true,
          "/Songs|My%20Song.veltsong", true, nullptr },
        { "disconnected", false, "Drums", true, "/Presets/Drum/Kit.veltpreset", false, true,
          "", true, nullptr },
        { "local only", false, "Drums", true, "", true, true,
          "", true, nullptr },
        { "no uuid in the request", false, "Drums", true, "/Presets/Drum/Kit.veltpreset", true, false,
          "", false, nullptr },
        // A name the device listed is asked for as it was listed, unless a request cannot carry it.
        { "listed name outside the program's own", false, "Drums", false, "/Presets/Drum/Bad*Name.veltpreset", true, true,
          "/Presets/Drum|Bad*Name.veltpreset", true, nullptr },
        { "name a request cannot carry", false, "Drums", false, "/Presets/Drum/Bad|Name.veltpreset", true, true,
          "", true, nullptr },
        { "undeletable local file", false, "Drums", false, "/Presets/Drum/Kit.veltpreset", true, true,
          "", false, "(DeleteDialogContent) -> ERROR --- Failed to delete media entry: /proc/version" },
    };

    // The rows share one fixture, so each starts by clearing what the previous one left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The row without a uuid deletes nothing. Without this clearing its library and locations
        // entries would still be there in the next row, which expects a locations count of 0.
        trees.songLibrary().removeAllChildren (nullptr);
        for (auto* mode : { "Drums", "Bass", "Chords", "Lead" })
            trees.presetList (mode).removeAllChildren (nullptr);
        locations (true).removeAllChildren (nullptr);
        locations (false).removeAllChildren (nullptr);
        // An accepted deletion sets one of these flags. Left in place, the preset flag from the
        // first row would fail the song row, which expects it to be false.
        for (auto* flag : { "skipSongDirScan", "skipPresetDirScan" })
            counters.findDevice (serial).removeProperty (flag, nullptr);

        trees.comm().setProperty ("hardwareSerialNumber", serial, nullptr);
        trees.comm().setProperty ("connectedStatus", c.connected ? 1 : 0, nullptr);
        // The same mode is active in every row, so a folder taken from the active mode, not from
        // the item, would show as a wrong folder in the Bass, Lead and Chords rows.
        trees.kiru().setProperty ("activeMode", 0, nullptr);

        // A file no one may delete, root included.
        const bool undeletable = c.expectedLog != nullptr;
        // The list mode is ignored for songs, which is why their rows leave it empty.
        const auto item = addItem (c.song, c.listMode, "Item", c.local, c.devicePath, undeletable ? juce::File ("/proc/version") : juce::File());

        // Created after the item and the connection are set up, so those writes are not counted.
        // It goes at the end of the row, so the counts start from 0 each time.
        DeviceRequests requests (trees.kiru());
        test::ScopedLogCapture log;
        auto content = makeContent (makeRequest (c.withUuid ? item.uuid : juce::String(), c.song, "Item"));
        libtest::click (content->okButton);

        // The OK callback is expected once in all rows, including those where nothing is deleted
        // or the deletion fails.
        EXPECT_EQ (oks, 1);
        oks = 0;
        // Joining checks content and number at once: no request gives an empty string, and a
        // second one would add a space and more text.
        EXPECT_EQ (requests.deletes.joinIntoString (" "), juce::String (c.expectedDelete));

        // A device request goes with one skip flag and one counter request, both of the item's own
        // kind. The song row expects the song flag set, 1 song counter request and 0 preset
        // counter requests; a row without a device request expects false and 0 throughout.
        const bool accepted = juce::String (c.expectedDelete).isNotEmpty();
        EXPECT_EQ (counters.getSkipSongDirScan (serial), accepted && c.song);
        EXPECT_EQ (counters.getSkipPresetDirScan (serial), accepted && ! c.song);
        EXPECT_EQ (requests.songCounterRequests, accepted && c.song ? 1 : 0);
        EXPECT_EQ (requests.presetCounterRequests, accepted && ! c.song ? 1 : 0);

        if (c.local && ! undeletable)
        {
            EXPECT_EQ (item.localFile.existsAsFile(), ! c.removed);
        }

        // The disconnected row loses its whole locations entry, device copy included, although
        // nothing was asked of the device. The undeletable row keeps its entry, and its device
        // copy is not asked for even though the device is connected: a local failure stops the
        // rest.
        EXPECT_EQ (locations (c.song).getNumChildren(), c.removed ? 0 : 1);
        // The handle in `item` keeps the entry alive after its removal from the list, so a missing
        // parent is the sign that it was taken out.
        EXPECT_EQ (item.entry.getParent().isValid(), ! c.removed);

        if (c.expectedLog != nullptr)
            EXPECT_EQ (log.count (c.expectedLog), 1) << log.lines().joinIntoString ("\n");
        else
            EXPECT_EQ (log.count ("Failed to delete media entry"), 0);
    }
}

// A preset can be filed under several modes with one uuid, so removal must not stop at the first
// match. The second filing is a copy because a ValueTree can have only one parent.
TEST_F (DeleteDialogTest, APresetLeavesEveryModesList)
{
    const auto item = addItem (false, "Drums", "Twice", false, {});
    // The same preset filed under a second mode too.
    trees.presetList ("Lead").appendChild (item.entry.createCopy(), nullptr);

    auto content = makeContent (makeRequest (item.uuid, false, "Twice"));
    libtest::click (content->okButton);

    for (auto* mode : { "Drums", "Bass", "Chords", "Lead" })
        EXPECT_EQ (trees.presetList (mode).getNumChildren(), 0) << mode;
}

TEST_F (DeleteDialogTest, TitleAndQuestionReplaceXyzOnceWithTheName)
{
    // The second row holds the placeholder in the name itself: a second replacement would turn
    // "Delete XYZ Beats" into "Delete XYZ Beats Beats". The last row has no name, which leaves
    // empty text where the name would stand.
    struct Case { juce::var name; const char* title; const char* question; };
    const Case cases[] = {
        { "Old Drums", "Delete Old Drums", "Are you sure you want to delete \"Old Drums\"?" },
        { "XYZ Beats", "Delete XYZ Beats", "Are you sure you want to delete \"XYZ Beats\"?" },
        { juce::var(),  "Delete ",          "Are you sure you want to delete \"\"?" },
    };

    for (const auto& c : cases)
    {
        // The fresh uuid belongs to no item in the trees, so the question ends without a sentence
        // about copies.
        auto content = makeContent (makeRequest (juce::Uuid().toString(), false, c.name));
        EXPECT_EQ (content->title.getText(), c.title);
        EXPECT_EQ (content->bodyText.editor.getText(), c.question);
        EXPECT_EQ (content->okButton.getButtonText(), "DELETE");
        EXPECT_EQ (content->cancelButton.getButtonText(), "CANCEL");
    }
}

// The question names every copy DELETE removes, and says when the device keeps its own.
TEST_F (DeleteDialogTest, TheQuestionNamesEveryCopyThatGoes)
{
    // Ends in a line break because the sentence about what gets deleted stands on its own line.
    const juce::String asked ("Are you sure you want to delete \"Item\"?\n");
    const struct { const char* what; bool song; bool local; bool onDevice; bool connected; const char* says; } cases[] = {
        { "preset here and on Kiru",        false, true,  true,  true,  "This deletes it from this computer and from Kiru." },
        { "song here and on Kiru",          true,  true,  true,  true,  "This deletes it from this computer and from Kiru." },
        { "here only",                      false, true,  false, true,  "This deletes it from this computer." },
        { "on Kiru only",                   true,  false, true,  true,  "This deletes it from Kiru." },
        { "here, Kiru not connected",       false, true,  true,  false, "This deletes it from this computer. Kiru keeps its copy: it is not connected." },
        { "on Kiru only, not connected",    true,  false, true,  false, "Kiru keeps its copy: it is not connected." },
    };

    // Items of earlier rows stay in the trees here; the uuid in the request leads to the row's own
    // item.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        trees.comm().setProperty ("hardwareSerialNumber", serial, nullptr);
        trees.comm().setProperty ("connectedStatus", c.connected ? 1 : 0, nullptr);
        const auto item = addItem (c.song, "Drums", "Item", c.local, c.onDevice ? (c.song ? "/Songs/Item.veltsong" : "/Presets/Drum/Item.veltpreset") : "");

        auto content = makeContent (makeRequest (item.uuid, c.song, "Item"));
        const juce::String expected (c.says);
        auto& editor = content->bodyText.editor;
        // In the last row nothing will be deleted, so its sentence does not start with "This". It
        // follows the question on the same line, with the line break trimmed and a space in its
        // place.
        EXPECT_EQ (editor.getText(), expected.startsWith ("This") ? asked + expected : asked.trimEnd() + " " + expected);

        // Every line shows at the smallest window, none under the buttons.
        content->setSize (375, 667);
        // JUCE calls resized from setSize only when the size changes, so this call lays the
        // content out even if it already had that size.
        content->resized();
        // The caret position after the last character marks where the wrapped text ends.
        EXPECT_LE (editor.getCaretRectangleForCharIndex (editor.getTotalNumChars()).getBottom(), content->bodyText.getHeight());
        EXPECT_LE (content->bodyText.getBottom(), content->okButton.getY());
    }
}

namespace
{
    /** The dialog over an action sheet over a page, on a manual clock. */
    class DeleteDialogNavigation : public DeleteDialogTest
    {
    protected:
        // The views are registered before the first navigation, which looks them up by name.
        // "Sheet" is also a DeleteDialog, since these tests need no more from it than its place in
        // the stack.
        DeleteDialogNavigation()
        {
            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);
            controller.registerView ({
                { "Page",  ViewController::factoryFor<SolvaneFullView>() },
                { "Sheet", ViewController::factoryFor<DeleteDialog>() },
                { ViewNames::deleteDialog, ViewController::factoryFor<DeleteDialog>() },
            });
            controller.navigateTo (SolvaneViewProperties ("Page", (int) SolvaneViewProperties::noTransition).getTree());
            controller.navigateTo (SolvaneViewProperties ("Sheet", true).getTree());
            clock.tickUntilIdle();
        }

        // Names from the bottom of the stack to the top, so the view in front comes last.
        juce::StringArray stackNames() const
        {
            juce::StringArray names;
            for (int i = 0; i < controller.getNumViews(); ++i)
                names.add (controller.getView (i)->getViewProperties().getViewName());
            return names;
        }

        // The dialog becomes the current view through the navigation, and the ticks run its
        // transition to the end before the content is fetched. The preset must already be filed.
        // Fetch the content anew for each click, since a click closes the dialog.
        DeleteDialogContent& openDialog (const Item& item)
        {
            controller.navigateTo (makeRequest (item.uuid, false, "Kit"));
            clock.tickUntilIdle();
            return *dynamic_cast<DeleteDialogContent*> (dynamic_cast<DeleteDialog*> (controller.getCurrentView())->getContent());
        }

        ViewController controller;
        // Bound to the controller's animator, so it has to be declared after the controller.
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
    };
}

// The file is checked after both clicks. CANCEL leaves "Page,Sheet", so the second dialog opens
// over the same sheet and DELETE has two views to close.
TEST_F (DeleteDialogNavigation, CancelClosesOnlyTheDialogAndDeleteAlsoTheSheet)
{
    const auto item = addItem (false, "Drums", "Kit", true, {});

    libtest::click (openDialog (item).cancelButton);
    clock.tickUntilIdle();
    EXPECT_EQ (stackNames().joinIntoString (","), "Page,Sheet");
    EXPECT_TRUE (item.localFile.existsAsFile());

    libtest::click (openDialog (item).okButton);
    clock.tickUntilIdle();
    EXPECT_EQ (stackNames().joinIntoString (","), "Page");
    EXPECT_FALSE (item.localFile.existsAsFile());
}

// A local file that cannot be deleted: the dialog and the sheet close as after DELETE, and a
// message over the page says what was not deleted and why, the item left in the library.
TEST_F (DeleteDialogNavigation, AFailedDeletionIsShownOverThePage)
{
    // The fixture does not register the message view, so it has to be added before the click that
    // leads to it.
    controller.registerView (ViewNames::messageDialog, ViewController::factoryFor<MessageDialog>());
    const auto item = addItem (false, "Drums", "Kit", false, {}, juce::File ("/proc/version"));

    libtest::click (openDialog (item).okButton);
    clock.tickUntilIdle();
    EXPECT_EQ (stackNames().joinIntoString (","), "Page,MessageDialog");
    // The message travels as a child tree of the view's own properties, so its text and type are
    // read from there and not from the screen.
    MessageDialogProperties message;
    message.attachExisting (controller.getCurrentView()->getViewProperties().getTree().getChildWithName (MessageDialogProperties::Ids::treeType));
    EXPECT_EQ (message.getMessage(), "Deleting Kit failed: /proc/version could not be deleted; nothing was removed.");
    EXPECT_EQ (message.getDialogTypeIndex(), (int) MessageDialogProperties::error);
    EXPECT_TRUE (item.entry.getParent().isValid());
}

TEST_F (DeleteDialogNavigation, Snapshots)
{
    // The longest question: a copy here and one on the device, which is not connected.
    trees.comm().setProperty ("hardwareSerialNumber", serial, nullptr);
    trees.comm().setProperty ("connectedStatus", 0, nullptr);
    const auto item = addItem (false, "Drums", "Kit", true, "/Presets/Drum/Kit.veltpreset");
    // Drops the fixture's page and sheet, so that the dialog is pictured directly over a page.
    controller.clearViews();
    controller.navigateTo (SolvaneViewProperties ("Page", (int) SolvaneViewProperties::noTransition).getTree());
    clock.tickUntilIdle();
    // The request says "Old Drums" although the item is "Kit": the name shown comes from the
    // request, while the copies are found by the uuid.
    controller.navigateTo (makeRequest (item.uuid, false, "Old Drums"));
    clock.tickUntilIdle();

    // The same open dialog is laid out again for each size, and the size is part of the picture's
    // name, as in "delete_dialog_375x667".
    for (const auto& [width, height] : { std::pair { 375, 667 }, std::pair { 975, 665 } })
    {
        controller.setSize (width, height);
        test::checkAgainstGolden ("ui", "delete_dialog_" + juce::String (width) + "x" + juce::String (height), controller,
                                  juce::File (SOLVANE_SNAPSHOT_DIR), { width, height });
    }
}
