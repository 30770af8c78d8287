/*
 * Checks how a metadata dialog rates a library item against the device, and what follows when its
 * action is run. A rating is a pair of state and detail; the first tests read it, with the
 * button's caption, from a viewer, also while the trees change under it. Others pass pairs
 * straight to performPresetAction through ActionRun, which records the callbacks, the views asked
 * for and the transfer. The last ones move a preset file into the library and run a song send
 * through a controller. Dialogs and transfers take up many changes in posted messages, so tests
 * pump the message loop before reading such results.
 */
#include "ItemTestKit.h"

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "library/DeviceListingIntake.h"
#include "library/PresetManager.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/MetadataEditorDialogContent.h"
#include "ui/library/MetadataViewerDialogContent.h"

using namespace itemtest;
using Availability = MetadataContentBase::Availability;

namespace
{
    enum class Kind { preset, song };

    // One row of the rating table: an item, its copies and the link on one side, the expected pair
    // and caption on the other. The link and port are used only when connected is true.
    struct Rating
    {
        const char* name;
        Kind kind;
        bool connected;
        const char* link;
        const char* port;
        Copies copies;
        Availability expected;
        const char* caption;
    };

    // The viewer is built on the world's own trees, so whatever a test changes in the world
    // afterwards reaches it.
    std::unique_ptr<MetadataViewerDialogContent> makeViewer (World& world, const juce::ValueTree& entry)
    {
        return std::make_unique<MetadataViewerDialogContent> ([] {}, requestFor (ViewNames::metadataViewer, entry),
                                                              world.trees.application, world.trees.device);
    }
}

TEST (MetadataAvailability, RatesEachKindOfItemAndCaptionsTheActionButton)
{
    // The flags are, in order: a local copy, a device copy, both having the same content, and a
    // factory item. So { true, true, false } is an item present on both sides with different
    // content.
    const Copies local { true, false }, device { false, true }, both { true, true, true }, differing { true, true, false };
    const Copies factoryDiffering { true, true, false, true };

    // Songs depend on the link where presets do not. A local song rates { 1, 2 } on the "BLE MIDI"
    // port but { 4, 2 } on "Kiru USB MIDI" or over serial, while a differing preset is { 3, 4 }
    // over both links. A differing factory preset gets state 4 instead of 3, so the button offers
    // to send and not to choose.
    const Rating cases[] = {
        { "disconnected preset",            Kind::preset, false, "SerialCommType", "",         both,     { 0, 0 }, "Please Connect" },
        { "disconnected song",              Kind::song,   false, "SerialCommType", "",         local,    { 0, 0 }, "Please Connect" },
        { "preset in sync",                 Kind::preset, true,  "SerialCommType", "",         both,     { 6, 6 }, "Play" },
        { "preset on the device only",      Kind::preset, true,  "SerialCommType", "",         device,   { 6, 5 }, "Play" },
        { "preset local only",              Kind::preset, true,  "SerialCommType", "",         local,    { 4, 2 }, "Send to Kiru" },
        { "preset differing over serial",   Kind::preset, true,  "SerialCommType", "",         differing, { 3, 4 }, "Please Select Version" },
        { "preset differing over MIDI",     Kind::preset, true,  "MidiCommType",   "BLE MIDI", differing, { 3, 4 }, "Please Select Version" },
        { "factory preset differing",       Kind::preset, true,  "SerialCommType", "",         factoryDiffering, { 4, 6 }, "Send to Kiru" },
        { "song local, MIDI without USB",   Kind::song,   true,  "MidiCommType",   "BLE MIDI", local,    { 1, 2 }, "Please Connect via USB" },
        { "song local, MIDI over USB",      Kind::song,   true,  "MidiCommType",   "Kiru USB MIDI", local, { 4, 2 }, "Send to Kiru" },
        { "song local over serial",         Kind::song,   true,  "SerialCommType", "",         local,    { 4, 2 }, "Send to Kiru" },
        { "song on the device over serial", Kind::song,   true,  "SerialCommType", "",         device,   { 6, 4 }, "Play" },
        { "song on the device over MIDI",   Kind::song,   true,  "MidiCommType",   "BLE MIDI", device,   { 6, 5 }, "Play" },
        { "song in sync",                   Kind::song,   true,  "SerialCommType", "",         both,     { 6, 6 }, "Play" },
    };

    for (const auto& c : cases)
    {
        // Each row gets its own world, so neither an item nor a connection carries over to the
        // next.
        World world;
        const auto entry = c.kind == Kind::song ? world.addSong ("Item", c.copies) : world.addPreset ("Bass", "Item", c.copies);

        if (c.connected)
            world.connect (c.link, c.port);

        // The viewer is made after the connection, so its first rating already counts the link and
        // no messages need to run.
        auto viewer = makeViewer (world, entry);
        EXPECT_EQ (viewer->getAvailability().state, c.expected.state) << c.name;
        EXPECT_EQ (viewer->getAvailability().detail, c.expected.detail) << c.name;
        EXPECT_EQ (viewer->getContent().getActionButton().getButtonText(), juce::String (c.caption)) << c.name;
        // States 0 and 1 only tell the user what to connect, so the button is disabled. From 3 on
        // it can act, and 3 itself is enabled because pressing it asks for the version.
        EXPECT_EQ (viewer->getContent().getActionButton().isEnabled(), c.expected.state > 2) << c.name;
    }
}

TEST (MetadataAvailability, AnItemNoLibraryHoldsRatesAsAnotherTypeAndReadsEmpty)
{
    World world;
    world.connect();
    // This preset is made but never added to the world, so its uuid leads to no library entry.
    auto request = requestFor (ViewNames::metadataViewer, libtest::makePreset ("Drums", { "Gone" }));
    MetadataViewerDialogContent viewer ([] {}, request, world.trees.application, world.trees.device);

    EXPECT_EQ (viewer.getAvailability(), (Availability { 4, 4 }));
    EXPECT_FALSE (viewer.isSong());
    // The request's entry is named "Gone", yet the name reads empty: it is taken from the
    // library's entry, not from the request.
    EXPECT_TRUE (viewer.getEntryName().isEmpty());
}

TEST (MetadataAvailability, TheViewerFollowsAConnectionAtOnce)
{
    World world;
    const auto preset = world.addPreset ("Drums", "Kick", { true, true, true });
    auto viewer = makeViewer (world, preset);
    EXPECT_EQ (viewer->getContent().getActionButton().getButtonText(), "Please Connect");

    // The viewer exists before the link does, so the new caption can only come from its listening
    // to the trees.
    world.connect();
    // The refresh is posted, so the message loop has to run before the caption can be read.
    test::pumpMessagesUntil ("the viewer's posted state", [&] { return viewer->getContent().getActionButton().getButtonText() == "Play"; });
    EXPECT_EQ (viewer->getContent().getActionButton().getButtonText(), "Play");
    EXPECT_TRUE (viewer->getContent().getActionButton().isEnabled());
}

TEST (MetadataAvailability, TheViewerRefreshesOnceTheChangesOfOneStepAreMade)
{
    World world;
    const auto preset = world.addPreset ("Lead", "Flute", { true, false, false });

    // The second case destroys the viewer between the changes and the refresh they posted.
    struct Case { const char* name; bool deleteBeforeTheRefresh; };
    for (const auto& c : { Case { "kept", false }, Case { "deleted with its refresh pending", true } })
    {
        auto viewer = makeViewer (world, preset);
        ASSERT_EQ (viewer->getTitleLabel().getText(), "Flute") << c.name;

        // A relisting changes many properties in one message-thread step: the viewer shows the
        // result after the step, not each change within it.
        auto tree = preset;
        // tree is another handle on the preset's node, so these are 50 changes to the library
        // entry itself, ending with "Flute 49". No message runs in between.
        for (int i = 0; i < 50; ++i)
            tree.setProperty (MediaEntry::Ids::name, "Flute " + juce::String (i), nullptr);

        // Still the old title: the changes have been heard, but the refresh waits in the message
        // queue.
        EXPECT_EQ (viewer->getTitleLabel().getText(), "Flute") << c.name;

        if (c.deleteBeforeTheRefresh)
        {
            // Destroys the viewer while its refresh is queued; the pumping after it gives that
            // message its chance to run.
            viewer.reset();
            test::pumpMessages (50);     // the pending refresh must not reach a deleted viewer
        }
        else
        {
            // Waits for the last name only. The names in between never have to appear.
            EXPECT_TRUE (test::pumpMessagesUntil ("the viewer's posted state", [&] { return viewer->getTitleLabel().getText() == "Flute 49"; }))
                << viewer->getTitleLabel().getText();
        }

        // Puts the first name back, because the next case begins by expecting "Flute" from a new
        // viewer. The pumping lets the refresh this causes run out.
        tree.setProperty (MediaEntry::Ids::name, "Flute", nullptr);
        test::pumpMessages (20);
    }
}

// Listings entered in steps, as the device instance enters them: the first one adds new device
// copies, the relisting changes every copy's CRC and the viewer's item's last. The viewer hears
// each change but refreshes at most once a step, and shows the last change once the listing is in.
TEST (MetadataAvailability, AListingEnteredInStepsRefreshesTheViewerAtMostOnceAStep)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Lead", "Saw", { true, true });
    const juce::Uuid presetUuid (preset["uuid"].toString());
    juce::URL presetDeviceUrl;
    int syncedCrc = -1;

    // Takes the url and CRC of the device's copy from the item's locations, so that the listings
    // below can report that same copy again, unchanged or changed.
    for (const auto& location : world.locationsOf (preset))
    {
        // The kiru scheme tells the device's copy from the local file.
        if (location["url"].toString().startsWith ("kiru://"))
        {
            presetDeviceUrl = juce::URL (location["url"].toString());
            syncedCrc = location["crc"];
        }
    }

    ASSERT_FALSE (presetDeviceUrl.isEmpty());

    // Declared before the manager that uses it, so the pool outlives it.
    juce::ThreadPool pool (1);
    PresetManager presets (world.trees.application, world.trees.device, pool);
    // Three full steps and a remainder. If a step took 100 lines, this would be 310 others plus
    // the item itself: 311 lines in four steps.
    const int others = 3 * DeviceListingIntake::defaultLinesPerStep + 10;
    // Each default-made Uuid is a new random one. They are kept outside the loop so that the
    // second listing names the same copies as the first.
    std::vector<juce::Uuid> uuids ((size_t) others);

    auto viewer = makeViewer (world, preset);
    // Lets refreshes posted during the set-up run out, so they are not counted against the first
    // listing.
    test::pumpMessages (50);
    ASSERT_EQ (viewer->getContent().getActionButton().getButtonText(), "Play");

    // A line's CRC is crcBase plus its number, so the ranges starting at 1000 and at 30000 give
    // each copy a new CRC in the second listing.
    struct Case { const char* name; int crcBase; int presetCrc; const char* caption; };
    // The changed CRC is one higher and wraps within 16 bits, so 65535 becomes 0 and still differs
    // from the synced one.
    const Case cases[] = {
        { "new device copies, the item's unchanged", 1000, syncedCrc, "Play" },
        { "every CRC changed, the item's last", 30000, (syncedCrc + 1) & 0xffff, "Please Select Version" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeviceListingIntake::Listing listing;
        listing.numLines = others + 1;
        // Lines are entered later, from the message loop. All but the case is captured by
        // reference, so this scope must last until the intake has finished, which the wait below
        // sees to.
        listing.enterLine = [&, c] (int line)
        {
            // The item's own line comes last and so falls into the final step. A viewer that
            // stopped following after an early refresh would keep the old caption.
            if (line == others)
            {
                presets.fileFound (presetDeviceUrl, presetUuid, c.presetCrc, KiruMode::Lead);
                return;
            }

            // The name is made from the line and its kept uuid, so both listings give the same url
            // for a line and the second one changes the copy instead of adding another.
            const auto name = "Other " + juce::String (line) + "_" + uuids[(size_t) line].toString() + ".veltpreset";
            presets.fileFound (juce::URL ("kiru://" + juce::String (serial) + "/Presets/Lead/" + name), uuids[(size_t) line],
                               c.crcBase + line, KiruMode::Lead);
        };
        listing.onEntered = [&presets] { presets.sortLibrary(); };

        DeviceListingIntake intake;
        int steps = 0;
        intake.onStep = [&steps] (int) { ++steps; };
        // The viewer counts over its whole life, so each case works with the difference.
        const auto refreshesBefore = viewer->getPostedRefreshCount();

        intake.add (std::move (listing));
        ASSERT_TRUE (test::pumpMessagesUntil ("the listing intake's entering", [&] { return ! intake.isEntering(); }));
        // The last step's refresh may still be queued when the intake reports that it is done.
        test::pumpMessages (50);

        const auto refreshes = viewer->getPostedRefreshCount() - refreshesBefore;
        // Whole-number division rounded up: a last, partly filled step counts as one. With 311
        // lines and 100 a step, (311 + 99) / 100 is 4.
        EXPECT_EQ (steps, (others + 1 + DeviceListingIntake::defaultLinesPerStep - 1) / DeviceListingIntake::defaultLinesPerStep);
        EXPECT_LE (refreshes, steps);
        EXPECT_EQ (viewer->getContent().getActionButton().getButtonText(), c.caption);

        // Only a changed CRC of the item has to cause a refresh. In the first case none at all
        // would be fine, since what the viewer shows stays the same.
        if (c.presetCrc != syncedCrc)
        {
            EXPECT_GE (refreshes, 1);
        }
    }
}

// The song state of a dialog: bound for a song's viewer and editor to the trees under the device
// tree (the run-time root above it), unbound for a preset's. Bound means its callbacks are in:
// a song load it waits for completes with the device's notice. Once the dialog is gone, the
// device's notices reach nothing (ASan).
TEST (MetadataSongState, BoundForASongsDialogsOnlyAndGoneWithThem)
{
    World world;
    // The device tree needs its parent before any dialog is built, as the song state is expected
    // to find the runtime root above it.
    juce::ValueTree runtimeRoot ("RuntimeRoot");
    runtimeRoot.appendChild (world.trees.device, nullptr);
    world.connect();
    const auto song = world.addSong ("Tune", { true, false });
    const auto preset = world.addPreset ("Bass", "Low", { true, false });
    // A second wrapper on the same device tree, used to raise the notices that the device would
    // send.
    KiruDeviceProperties device;
    device.attachExisting (world.trees.device);

    struct Case { const char* name; bool editor; bool isSong; };
    const Case cases[] = {
        { "a song's viewer", false, true }, { "a song's editor", true, true }, { "a preset's viewer", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& item = c.isSong ? song : preset;
        std::unique_ptr<MetadataContentBase> dialog;

        if (c.editor)
            dialog = std::make_unique<MetadataEditorDialogContent> ([] {}, requestFor (ViewNames::metadataEditor, item),
                                                                    world.trees.application, world.trees.device);
        else
            dialog = makeViewer (world, item);

        // A reference into the dialog: it must not be used once the dialog is reset below.
        auto& state = dialog->getSongState();
        int loads = 0;
        state.onDone = [&loads] { ++loads; };
        // Set by hand to stand for a load under way, so the notice that follows has something to
        // complete.
        state.awaitingSongLoad = true;
        device.triggerLoadSongComplete();

        if (c.isSong)
        {
            EXPECT_EQ (state.root, world.trees.device);
            EXPECT_EQ (state.songLibrary.getTree(), world.trees.songLibrary());
            EXPECT_EQ (state.device.getTree(), world.trees.kiru());
            EXPECT_EQ (state.comm.getTree(), world.trees.comm());
            EXPECT_EQ (state.runtime.getTree(), runtimeRoot);
            // Checked without pumping messages: the notice is handled inside the trigger call,
            // which also clears the waiting flag.
            EXPECT_EQ (loads, 1);
            EXPECT_FALSE (state.awaitingSongLoad);
        }
        else
        {
            // The dialog was given the same trees and the same notice, but for a preset nothing is
            // bound, so the notice passes it by.
            EXPECT_FALSE (state.root.isValid());
            EXPECT_FALSE (state.songLibrary.isBound());
            EXPECT_FALSE (state.device.isBound());
            EXPECT_EQ (loads, 0);
        }

        // Waiting is switched on again so that a callback left behind would have work to do. The
        // notices and the link changes after the reset then try each way into the deleted state.
        state.awaitingSongLoad = true;
        dialog.reset();
        device.triggerLoadSongComplete();
        device.triggerSongPullComplete();
        world.disconnect();
        world.connect();
        test::pumpMessages (20);
        // The counter lives outside the dialog, so it can still be read: one load for a song from
        // before the reset, none for a preset.
        EXPECT_EQ (loads, c.isSong ? 1 : 0);
    }
}

//==================================================================================================
namespace
{
    // Runs performPresetAction on a world and records what it calls back, opening no real views.
    // The callbacks hold a pointer to this object, so it has to outlive any operation it started.
    struct ActionRun
    {
        explicit ActionRun (World& w) : world (w) {}

        // A running operation keeps its transfer until its onDone: the link drop ends it.
        ~ActionRun()
        {
            world.disconnect();
            // The end of the operation may arrive as a message, and it has to come while the
            // members it writes to still exist.
            test::pumpMessages (20);
        }

        // The mode is an index and has to match the preset's mode name: in these tests 0 goes with
        // Drums, 1 with Bass and 3 with Lead.
        void run (bool useDetail, const juce::ValueTree& preset, Availability availability, int mode = 1)
        {
            MetadataContentBase::PresetActionCallbacks callbacks;
            callbacks.onTransferStarted = [this] { ++started; };
            callbacks.onTransferFinished = [this] { ++finished; };
            callbacks.navigate = [this] (juce::ValueTree request)
            {
                navigated.push_back (request);

                // Only a question carries this child. Its two answers are copied out, so a test
                // can give them after the wrapper is gone; a plain message leaves earlier answers
                // as they were.
                if (auto context = request.getChildWithName ("OkCancelDialogContext"); context.isValid())
                {
                    OkCancelDialogContext wrapper;
                    wrapper.attachExisting (request);
                    ok = wrapper.copyOkFunction();
                    cancel = wrapper.copyCancelFunction();
                }
            };
            callbacks.onDone = [this] { ++done; };
            // Only the uuid is passed on, so the action has to find the preset in the world's
            // trees by itself.
            MetadataContentBase::performPresetAction (useDetail, transfer, mode, juce::Uuid (preset["uuid"].toString()),
                                                      world.trees.application, world.trees.device, availability, callbacks);
        }

        // The view asked for last, or an empty string when none was, which matches the empty names
        // in the tables.
        juce::String navigatedView() const  { return navigated.empty() ? juce::String() : navigated.back()["ViewName"].toString(); }

        World& world;
        // Members are initialised in the order they are declared, so world is already set when
        // this reads its trees.
        std::shared_ptr<DeviceMediaTransfer> transfer = [this]
        {
            auto t = std::make_shared<DeviceMediaTransfer>();
            t->initialise (world.trees.application, world.trees.device);
            return t;
        }();
        std::vector<juce::ValueTree> navigated;
        std::function<void()> ok, cancel;
        int started = 0, finished = 0, done = 0;
    };

    // The file name in the mode's slot 1, read through a new wrapper so that it is the tree's
    // present value. The tests take an empty name to mean that nothing was loaded.
    juce::String slotFileName (World& world, int mode)
    {
        KiruDeviceProperties device;
        device.attachExisting (world.trees.device);
        return device.getLoadedPresets().getSlotFileName (mode, 1);
    }

    juce::String modePresetName (World& world, int mode)
    {
        KiruDeviceProperties device;
        device.attachExisting (world.trees.device);
        return device.getModePresetName (mode);
    }
}

TEST (PerformPresetAction, ActsOnTheStateOrTheDetail)
{
    const struct
    {
        const char* name;
        // Picks which half of the pair decides. { 3, 6 } plays by its detail, where its state
        // would ask for the version.
        bool useDetail;
        // The half that should be ignored often holds a value that would act: { 0, 6 } must do
        // nothing although its detail alone would play.
        Availability availability;
        const char* view;           // what navigate opened ("" none)
        int navigateOut;
        bool played;
        int done;
    } cases[] = {
        { "0 does nothing",                  false, { 0, 6 }, "",                     0, false, 0 },
        { "2 does nothing",                  false, { 2, 6 }, "",                     0, false, 0 },
        { "1 asks for USB",                  false, { 1, 6 }, "MessageDialog",        SolvaneViewProperties::goBackTwice, false, 0 },
        { "detail 1 asks for USB",           true,  { 6, 1 }, "MessageDialog",        SolvaneViewProperties::goBackTwice, false, 0 },
        { "3 asks for the version",          false, { 3, 4 }, "Ok/Cancel Dialog",     SolvaneViewProperties::dontGoBack, false, 0 },
        { "6 plays and is done",             false, { 6, 6 }, "",                     0, true,  1 },
        { "detail 6 plays",                  true,  { 3, 6 }, "",                     0, true,  1 },
        { "an unknown value does nothing",   false, { 9, 9 }, "",                     0, false, 0 },
    };

    for (const auto& c : cases)
    {
        World world;
        world.connect();
        // The preset and its differing copies are the same for each row, so a difference in
        // outcome comes from the availability passed in and not from the item.
        const auto preset = world.addPreset ("Bass", "Round Bass", { true, true, false });
        ActionRun action (world);
        action.run (c.useDetail, preset, c.availability);

        EXPECT_EQ (action.navigatedView(), juce::String (c.view)) << c.name;

        // The last request exists only if a view was asked for. In the other rows the table's
        // navigateOut of 0 is not looked at.
        if (! action.navigated.empty())
        {
            EXPECT_EQ (SolvaneViewProperties (action.navigated.back()).getNavigateOut(), c.navigateOut) << c.name;
        }

        // Playing sets both the slot's file name and the mode's preset name, so both are checked,
        // and neither may be set in the other rows.
        EXPECT_EQ (slotFileName (world, 1).isNotEmpty(), c.played) << c.name;
        EXPECT_EQ (modePresetName (world, 1) == "Round Bass", c.played) << c.name;
        EXPECT_EQ (action.done, c.done) << c.name;
        // No row sends or copies anything: these states either play, ask or do nothing.
        EXPECT_EQ (action.started, 0) << c.name;
    }
}

TEST (PerformPresetAction, PlayLoadsTheLocalFileByName)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Bass", "Round Bass", { true, true, true });
    ActionRun action (world);
    action.run (false, preset, { 6, 6 });

    // The slot holds the bare file name, without its folder.
    EXPECT_EQ (slotFileName (world, 1), world.fileOf (preset).getFileName());
    EXPECT_EQ (modePresetName (world, 1), "Round Bass");
}

TEST (PerformPresetAction, TheUsbMessageAndTheVersionQuestionCarryTheirTexts)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Bass", "Round Bass", { true, true, false });
    ActionRun action (world);

    action.run (false, preset, { 1, 1 });
    MessageDialogProperties message;
    // The wrapper is attached to the recorded request, so it reads the texts that the dialog would
    // be given.
    message.attachExisting (action.navigated.back());
    // The custom type goes with a header of its own, checked on the next line.
    EXPECT_EQ (message.getDialogTypeIndex(), (int) MessageDialogProperties::custom);
    EXPECT_EQ (message.getCustomHeader(), "Please connect via USB");
    EXPECT_EQ (message.getMessage(), "Please connect via USB to transfer this content, making sure to disconnect Bluetooth first.");

    action.run (false, preset, { 3, 4 });
    const auto question = action.navigated.back();
    // Each answer closes the question (and whatever it was asked over) itself, before it acts.
    EXPECT_EQ (SolvaneViewProperties (question).getNavigateOut(), (int) SolvaneViewProperties::dontGoBack);
    EXPECT_EQ (SolvaneViewProperties (question).getNavigateOutFromCancel(), (int) SolvaneViewProperties::dontGoBack);
    OkCancelDialogContext context;
    context.attachExisting (question);
    EXPECT_EQ (context.getTitle(), "Select Preset Version");
    EXPECT_EQ (context.getDescription(), "There are two versions. Please select which version to use.");
    // Both buttons are real answers. Cancel stands for the app's copy and OK for the device's, so
    // the cancel function is no way to back out.
    EXPECT_EQ (context.getCancelButtonText(), "App");
    EXPECT_EQ (context.getOkButtonText(), "Kiru");
}

TEST (PerformPresetAction, KiruLoadsTheDevicesCopyByNameAndAppSendsTheComputers)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Bass", "Round Bass", { true, true, false });
    ActionRun action (world);
    action.run (false, preset, { 3, 4 });
    // Calling an empty function would throw, so the test stops here if the question came without
    // its answers.
    ASSERT_TRUE (action.ok && action.cancel);

    action.ok();
    EXPECT_EQ (slotFileName (world, 1), world.fileOf (preset).getFileName());
    EXPECT_EQ (modePresetName (world, 1), "Round Bass");
    // The device already has the file, so loading it by name is done at once and no transfer
    // starts.
    EXPECT_EQ (action.done, 1);
    EXPECT_EQ (action.started, 0);

    // "App": the send starts (its requests go to the device tree) under the progress overlay.
    action.cancel();
    EXPECT_EQ (action.started, 1);
    EXPECT_TRUE (action.transfer->isBusy());
    // The send leaves its request as a property on the Kiru child. Nothing answers it here, so it
    // stays busy until the destructor drops the link.
    EXPECT_TRUE (world.trees.kiru().hasProperty ("fileWriteLocalFile"));
}

TEST (PerformPresetAction, SendWithoutAskingOnlyWhereNothingOnTheDeviceWouldBeLost)
{
    // Only a differing user preset has content on the device that a send would overwrite for good.
    const struct { const char* name; Copies copies; bool sends; } cases[] = {
        { "local only",                 { true, false },                  true },
        { "in sync",                    { true, true, true },             true },
        { "factory, differing",         { true, true, false, true },      true },
        { "user preset, differing",     { true, true, false },            false },
    };

    for (const auto& c : cases)
    {
        World world;
        world.connect();
        const auto preset = world.addPreset ("Lead", "Saw", c.copies);
        ActionRun action (world);
        // Each row passes the same state 4, so whether to ask is decided from the copies and not
        // from the rating handed in.
        action.run (false, preset, { 4, 6 }, 3);

        // A send and a question exclude each other: either the transfer starts and no view opens,
        // or the question opens and nothing has started yet.
        EXPECT_EQ (action.started, c.sends ? 1 : 0) << c.name;
        EXPECT_EQ (action.navigatedView(), c.sends ? juce::String() : juce::String ("Ok/Cancel Dialog")) << c.name;
    }
}

TEST (PerformPresetAction, ARefusedSendStillClosesTheOverlay)
{
    World world;
    const auto preset = world.addPreset ("Lead", "Saw", { true, false });
    ActionRun action (world);      // not connected: the transfer refuses at once
    action.run (false, preset, { 4, 2 }, 3);

    EXPECT_EQ (action.started, 1);
    // Both callbacks have come by the time run returns. They must pair up even for a refusal,
    // since the second one is what takes the overlay down.
    EXPECT_EQ (action.finished, 1);
    EXPECT_FALSE (action.transfer->isBusy());
}

TEST (PerformPresetAction, ARefusedCopyFromTheDeviceClosesTheOverlayAndSaysSo)
{
    World world;
    world.connect();
    const auto preset = world.addPreset ("Drums", "Kit", { false, true });
    ActionRun action (world);
    // Its callbacks are left empty, so this copy adds nothing to the counts below.
    action.transfer->copyPresetFromDevice (0, preset, true, {}, {});      // busy: the next copy is refused
    // Capturing begins after the blocking copy was asked for, so what that call logged itself is
    // not in it.
    test::ScopedLogCapture log;
    // A 5 means copying from the device. It is reached first by the state and then by the detail,
    // and both runs meet the busy transfer.
    action.run (false, preset, { 5, 5 }, 0);
    action.run (true, preset, { 6, 5 }, 0);

    EXPECT_EQ (action.finished, 2);
    EXPECT_EQ (action.navigatedView(), "MessageDialog");
    MessageDialogProperties message;
    message.attachExisting (action.navigated.back());
    EXPECT_EQ (message.getMessage(), "Copying Kit from Kiru failed: another transfer is still running.");
    EXPECT_EQ (message.getDialogTypeIndex(), (int) MessageDialogProperties::error);
    EXPECT_TRUE (log.contains ("Copying the kiru preset kiru://" + juce::String (serial) + "/Presets/Drum/"));
}

//==================================================================================================
TEST (PresetMove, ReplacesAFileOfTheSameNameAndRefusesNamesThatAreNoSingleFile)
{
    World world;
    // Two files of the same name, one in the temporary folder and one in the Bass folder. Their
    // texts, "new" and "old", show which one survives.
    auto copied = world.overrides.temporary.getChildFile ("TempContent/Kit_1.veltpreset");
    ASSERT_TRUE (copied.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (copied.replaceWithText ("new"));
    const auto existing = world.presetFolder ("Bass").getChildFile ("Kit_1.veltpreset");
    ASSERT_TRUE (existing.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (existing.replaceWithText ("old"));

    // Mode 1 leads to the Bass folder, where the old file already is.
    const auto moved = MetadataContentBase::movePresetIntoLibrary (copied, 1);
    EXPECT_EQ (moved, existing);
    EXPECT_EQ (existing.loadFileAsString(), "new");
    EXPECT_FALSE (copied.exists());
    // Exactly one file: the old one was replaced, not kept beside the new one under another name.
    EXPECT_EQ (existing.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1);

    // A copy that is gone moves nothing and leaves the library file as it was.
    EXPECT_EQ (MetadataContentBase::movePresetIntoLibrary (copied, 1), juce::File());
    // The first move used up the temporary file, so the second has no source. It returns an empty
    // File, and the target must not be cleared on the way.
    EXPECT_EQ (existing.loadFileAsString(), "new");
}

//==================================================================================================
TEST (MetadataSongSend, TheViewersSendEndsWithOneLineWhereTheUserIs)
{
    // Sent, the overlay takes the viewer with it and the line comes over the page under them; cut
    // short by the device going, the overlay alone goes and the reason comes over the viewer.
    struct Case { const char* name; bool deviceStays; std::vector<juce::String> stack; const char* line; int type; };
    // The stacks are listed from the bottom up. In the first case the viewer is gone from between
    // the page and the message, in the second it is still there.
    const Case cases[] = {
        { "sent",      true,  { "Root", ViewNames::messageDialog }, "Morning is on Kiru now.", MessageDialogProperties::message },
        { "cut short", false, { "Root", ViewNames::metadataViewer, ViewNames::messageDialog },
                              "Kiru disconnected before the transfer ended", MessageDialogProperties::error },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        World world;
        world.connect();
        const auto song = world.addSong ("Morning", { true, false });

        // As the link: the marker queued after each step is reached while the device is there.
        CommProperties link;
        link.attachExisting (world.trees.device);
        // The answer is posted instead of given inside the request, so it comes in a later turn of
        // the loop. In the second case it never comes, which keeps the transfer waiting until the
        // link drops.
        link.onRequestUserCallback = [&link, &c] (juce::int64 token)
        {
            if (c.deviceStays)
                juce::MessageManager::callAsync ([&link, token] { link.setUserCallback (token); });
        };
        link.setListening (true);
        KiruDeviceProperties mirror;
        mirror.attachExisting (world.trees.device);
        // Plays the device's part for the load: a queued request is answered with the completion
        // notice, again from a posted message.
        mirror.onQueueLoadSongComplete = [&mirror] { juce::MessageManager::callAsync ([&mirror] { mirror.triggerLoadSongComplete(); }); };
        mirror.setListening (true);

        Controller controller (world);
        controller.registerView ("Root", ViewController::factoryFor<SolvaneFullView>());
        // Gives the stack a page at the bottom, so there is something left for the message to come
        // over when the viewer closes.
        controller.navigateHome ("Root");
        auto* viewer = controller.open<MetadataViewerDialogContent> (requestFor (ViewNames::metadataViewer, song));
        ASSERT_NE (viewer, nullptr);
        // Makes sure the click will send: with another caption the same button would play, ask or
        // be disabled.
        ASSERT_EQ (viewer->getContent().getActionButton().getButtonText(), "Send to Kiru");

        libtest::click (viewer->getContent().getActionButton());
        // Gives the send time to get under way before the link is cut, so the second case ends a
        // running transfer and not one refused at the start.
        test::pumpMessages (50);
        if (! c.deviceStays)
            world.disconnect();
        ASSERT_TRUE (test::pumpMessagesUntil ("the message dialog", [&] { return controller.count (ViewNames::messageDialog) > 0; }));
        // Goes on a little after the first dialog, so that a second one would show up in the count
        // below.
        test::pumpMessages (100);

        // Read from the controller alone. The viewer pointer is not used after the click, because
        // in the first case its view has been closed by now.
        std::vector<juce::String> stack;
        for (int i = 0; i < controller.getNumViews(); ++i)
            stack.push_back (controller.getView (i)->getViewProperties().getViewName());

        MessageDialogProperties message;
        message.attachExisting (controller.lastRequest (ViewNames::messageDialog));
        // The expected line only has to be part of the message, which may say more around it.
        EXPECT_TRUE (message.getMessage().contains (c.line)) << message.getMessage();
        EXPECT_EQ (message.getDialogTypeIndex(), c.type);
        EXPECT_EQ (controller.count (ViewNames::messageDialog), 1);
        EXPECT_EQ (stack, c.stack);
        // Closes the views while the link, the mirror and the world they work on still exist.
        controller.clearViews();
    }
}
