/*
 * Drives a PelundUiInstance through its property objects and checks what it puts on a
 * ViewController. The settings, link and firmware objects are attached to the same value trees the
 * instance is initialised with, so a case acts by setting a property or by pressing a button of
 * the top prompt. After that, settle() runs the controller's manual clock until it is idle, and
 * stack() turns the open views into one string to compare. The fake update service counts
 * requests, and a separate manual tick source stands in for the timer that polls for a waiting
 * offer. Most tables of cases share one fixture, so each case first puts the fake, the link and
 * the stack back to a known start.
 */
#include "app/KiruUiInstance.h"
#include "app/PelundUiInstance.h"
#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "firmware/FirmwareUpdateProperties.h"
#include "support/GoldenImages.h"
#include "support/TestHelpers.h"
#include "ui/framework/HeadingView.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/PendingView.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/SolvaneOkCancelDialogContent.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/perform/PerformView.h"
#include "ui/perform/SampleView.h"
#include "ui/perform/SliderView.h"

#include <gtest/gtest.h>

/**
    The view registry of the two UI instances and the firmware prompts they open, on a view
    controller whose transitions run on a manual clock and a fake firmware update service.
*/
namespace
{
    /** The service as the views see it: a request it takes opens "Updating Firmware" as the
        program's does. */
    struct FakeAccess : FirmwareUpdateAccess
    {
        // The defaults describe an idle service that lists something newer and takes requests, so
        // an offer is possible until a case flips a flag. Assigning a fresh FakeAccess restores
        // them and also zeroes the count and empties both strings.
        bool running = false, newer = true, accepts = true;
        int requests = 0;
        juce::String lastPort;

        bool isUpdateThreadRunning() const override                 { return running; }
        bool isNewerThanInstalled (const juce::String&) const override { return newer; }
        // Follows the newer flag so that the two answers agree: "2.1.0" is above the 1.0.0 that
        // connectOutdatedDevice() reports, and "1.0.0" equals it.
        juce::String getLatestVersion() const override              { return newer ? "2.1.0" : "1.0.0"; }
        juce::String getLastError() const override                  { return lastError; }
        juce::String lastError;

        bool startRequest (const FirmwareUpdateRequest& request) override
        {
            // Counted before accepts is looked at, so a refused request counts too: "refused get
            // it closes the offer" expects 1 request and no progress dialog.
            ++requests;
            lastPort = request.serialPortName;

            // At this moment the prompt whose button made the request is still open, and the
            // progress dialog goes on top of it. Going back twice takes both away when a result
            // comes: "Home, [Firmware Update Available], Progress Dialog" turns into "Home,
            // [Firmware Update Successful]".
            if (accepts)
                showProgressDialog (request.controller, request.deviceTree, "Updating Firmware", SolvaneViewProperties::goBackTwice);

            return accepts;
        }
    };

    // Public throughout: the cases' steps take the fixture by reference.
    class UiInstanceRegistry : public testing::Test
    {
    public:
        UiInstanceRegistry()
        {
            // Both children must exist before anything attaches, because getChildWithName()
            // returns an invalid tree when there is no match. A ValueTree is a reference to shared
            // data, so application and device below are the nodes inside the roots and not copies
            // of them.
            persistentRoot.appendChild (juce::ValueTree ("PelundType"), nullptr);
            runtimeRoot.appendChild (juce::ValueTree ("PelundType"), nullptr);
            auto application = persistentRoot.getChildWithName ("PelundType");
            auto device = runtimeRoot.getChildWithName ("PelundType");

            settings.attachOrCreate (application);
            settings.setWelcomeScreenActive (false);
            link.attachOrCreate (device);
            firmware.attachOrCreate (device);
            firmware.setSerialPortName ("/dev/ttyKIRU");
            // A local wrapper is enough here, as what it leaves in the device tree outlives it.
            KiruDeviceProperties kiru;
            kiru.attachOrCreate (device);

            // The raw pointer is taken before the move, since the unique_ptr is empty afterwards.
            // From then on the cases steer the service through access while ui holds it.
            auto fake = std::make_unique<FakeAccess>();
            access = fake.get();
            ui.setFirmwareUpdateAccess (std::move (fake));
            offerTicks = &ui.useManualOfferTicks();
            ui.initialise (persistentRoot, runtimeRoot);

            controller.setSize (375, 667);
            controller.setTrees (application, device);
            ui.registerViews (controller);
            // Read before "Home" is added below, so that the registry test sees the instance's own
            // 32 views and not 33.
            registeredByInstance = controller.getNumRegisteredViews();
            // A plain page under the prompts, so that their pictures show only the prompts.
            controller.registerView ("Home", ViewController::factoryFor<SolvaneFullView>());
            controller.navigateHome ("Home");
            settle();
        }

        // Transitions advance only when this clock is ticked, so a stack read before settling may
        // still show a navigation under way.
        void settle()       { clock.tickUntilIdle(); }

        /** A case's start: the fake as made, no device, no feed, the firmware version given, and
            the plain page alone. */
        void startCase (const juce::String& firmwareVersion)
        {
            *access = FakeAccess();
            // The device is taken away first, so that the feed and version changes after it find
            // nothing connected to make an offer for. The comm type is not reset and keeps the
            // value it was last given. The navigation at the end is left running, so callers
            // settle before their first check.
            link.setConnectedStatus (ConnectionStatus::notConnected, true);
            firmware.setUpdateInfoDownloaded (false);
            link.setFirmwareVersion (firmwareVersion);
            controller.clearViews();
            controller.navigateHome ("Home");
        }

        void setCommType (const juce::String& type)
        {
            // Sets the raw property, without an undo manager. The type decides what the offer can
            // do: with "SerialCommType" its OK button requests the update, with "MidiCommType"
            // there is only a DISMISS button.
            settings.getTree().setProperty ("commType", type, nullptr);
        }

        /** A device with outdated firmware turning up connected, the feed downloaded. */
        void connectOutdatedDevice (const juce::String& commType = "SerialCommType")
        {
            setCommType (commType);
            link.setHardwareSerialNumber ("K2TEST0001");
            link.setFirmwareVersion ("1.0.0");      // the link posts the version before "connected"
            link.setConnectedStatus (ConnectionStatus::connected, true);
            // The feed comes last, so that at its pulse the comm type, the version and the
            // connection are already in place.
            firmware.setUpdateInfoDownloadedForced (true);
            settle();
        }

        void pulseConnectedStatus (ConnectionStatus status)
        {
            // A ValueTree does not tell its listeners about a property set to the value it already
            // has. Forcing the notification lets the same status arrive twice, as in the case that
            // sends bootloaderMode two times in a row.
            link.forceNotification ([&] { link.setConnectedStatus (status, true); });
            settle();
        }

        void setUploadStatus (const juce::String& status)
        {
            // Forced for the same reason as the connection pulse: the case with a second success
            // sends an equal status again and needs it to arrive as a new event.
            firmware.setUploadStatusForced (status);
            settle();
        }

        /** The stack as names, a prompt by its title, a message dialog by its first words. */
        juce::String stack() const
        {
            juce::StringArray names;

            // Index 0 is the bottom view, so the text reads from bottom to top, with the view that
            // pressTop() acts on as its last entry.
            for (int i = 0; i < controller.getNumViews(); ++i)
            {
                auto& properties = controller.getView (i)->getViewProperties();
                const auto name = properties.getViewName();
                OkCancelDialogContext context;
                // attachExisting() is tried on every view, whatever its kind. That is why the
                // branches below check both the name and the validity of the tree before they read
                // a title or a message.
                context.attachExisting (properties.getTree());
                MessageDialogProperties message;
                message.attachExisting (properties.getTree());

                // A prompt becomes its title in brackets, so prompts that share one view name can
                // be told apart. A message is cut before its first " to": "Restoring Kiru 2 to
                // normal operation." gives "[Restoring Kiru 2]". A message without " to" would be
                // used whole.
                if (name == ViewNames::okCancelDialog && context.getTree().isValid())
                    names.add ("[" + context.getTitle() + "]");
                else if (name == ViewNames::messageDialog && message.getTree().isValid())
                    names.add ("[" + message.getMessage().upToFirstOccurrenceOf (" to", false, false) + "]");
                else
                    names.add (name);
            }

            return names.joinIntoString (", ");
        }

        SolvaneOkCancelDialogContent& topPanel()
        {
            // Needs a SolvaneDialog with OK/Cancel content on top. The restoring message is built
            // that way as well, so its title, body and OK button are reached through here too. The
            // check is an EXPECT because gtest's ASSERT macros return without a value and so
            // cannot be used in a function that returns one.
            auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getCurrentView());
            EXPECT_NE (dialog, nullptr);
            return *dynamic_cast<SolvaneOkCancelDialogContent*> (dialog->getContent());
        }

        /** A button of the top prompt, as a click ends. */
        void pressTop (bool ok)
        {
            auto& panel = topPanel();
            auto& button = ok ? panel.okButton : panel.cancelButton;
            // A hidden button cannot be clicked, so pressing one fails the test. The ASSERT leaves
            // only this method, and the case's remaining steps still run.
            ASSERT_TRUE (button.isVisible());

            // The handler is copied before it is called. It may close the dialog and so destroy
            // the button, and with it the std::function that would still be running.
            if (auto action = button.onClick)
                action();

            settle();
        }

        juce::ValueTree persistentRoot { "PersistentRoot" }, runtimeRoot { "RuntimeRoot" };
        KiruAppProperties settings;
        CommProperties link;
        FirmwareUpdateProperties firmware;
        PelundUiInstance ui { "PelundType" };
        // Neither pointer owns anything: access points at the fake given to ui, and offerTicks at
        // the tick source obtained from ui. Both are set in the constructor and are good for as
        // long as ui lives.
        FakeAccess* access = nullptr;
        ManualTickSource* offerTicks = nullptr;
        int registeredByInstance = 0;
        // The place in the list matters. The clock below is bound to this controller's animator
        // during initialisation, so the controller must come first. Members are destroyed in
        // reverse order, so the controller and its views go before ui and the property objects do.
        ViewController controller;
        ManualFrameDriver& clock = controller.getAnimator().useManualClock();
    };

    // The order is part of the expectation, as the names are compared with the instance's rows one
    // by one. The same list is then used to open each view, so a new row needs an entry here at
    // the matching place and new counts in the registry test.
    const char* const firstGenerationNames[] = {
        "Audio Settings", "ConnectDeviceView", "Delete Dialog", "Device Songs", "EXPLORE", "FirmwareUpdateView",
        "Hardware Settings", "SongImageSelectorView", "Part Settings", "New Song Dialog", "Ok/Cancel Dialog",
        "Overwrite Song Dialog", "PLAY", "PowerOnView", "Preset List Actions", "PRESETS", "Progress Dialog",
        "Quantization Settings", "MessageDialog", "Save Preset Dialog", "Share Song", "Slider", "Song List Actions",
        "SONGS", "class MetadataEditorDialogContent", "class MetadataViewerDialogContent", "Edit Tempo", "Edit Key",
        "Tutorials", "User Settings", "What's New",
    };
}

//==================================================================================================
// The registry

TEST_F (UiInstanceRegistry, TheTableHoldsThe31NamesInOrderAndTheSecondGenerationAddsSample)
{
    juce::StringArray expected;
    for (const auto* name : firstGenerationNames)
        expected.add (name);

    juce::StringArray rows;
    for (const auto& row : ui.makeViewRows())
        rows.add (row.name);

    // Byte for byte, "class " and its blank included.
    ASSERT_EQ (rows.size(), 31);
    // The size is asserted first, so the loop runs only over a table of the right length. The
    // message counts rows from 1.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ (rows[i].toStdString(), expected[i].toStdString()) << "row " << i + 1;

    // ui is the second generation: the 31 rows checked above plus "SAMPLE", which is registered in
    // addition to what makeViewRows() returns.
    EXPECT_EQ (registeredByInstance, 32);
    EXPECT_TRUE (controller.isRegistered ("SAMPLE"));

    // A controller of its own makes the count start from zero. The first generation instance is
    // not initialised with any trees, as registering its views does not need them.
    ViewController first;
    KiruUiInstance kiru { "KiruType" };
    kiru.registerViews (first);
    EXPECT_EQ (first.getNumRegisteredViews(), 31);
    EXPECT_FALSE (first.isRegistered ("SAMPLE"));
    EXPECT_EQ (kiru.getViewController(), &first);

    for (const auto& name : expected)
        EXPECT_TRUE (first.isRegistered (name)) << name;
}

TEST_F (UiInstanceRegistry, EveryRowOpensAndTheMetadataNamesNeedTheirPrefix)
{
    for (const auto* name : firstGenerationNames)
    {
        // Each name is opened over a fresh "Home". A request for an unknown name leaves the stack
        // as it was, so a missing row would show up as "Home" in the comparison of names below.
        controller.clearViews();
        controller.navigateHome ("Home");
        settle();
        SolvaneViewProperties request (name, (int) SolvaneViewProperties::noTransition, true);
        controller.navigateTo (request.getTree());
        settle();
        ASSERT_NE (controller.getCurrentView(), nullptr) << name;
        EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), name);
    }

    // The start view's pages: the preset library, the perform page and the sample page.
    controller.navigateHome (ViewNames::slider);
    settle();
    auto* start = dynamic_cast<SliderView*> (controller.getCurrentView());
    ASSERT_NE (start, nullptr);
    // Asserted before the pages are fetched, so that the three lookups below are made only when
    // three pages exist.
    ASSERT_EQ (start->getNumPages(), 3);
    EXPECT_NE (dynamic_cast<PresetLibraryView*> (start->getPage (SliderView::presetsPage)), nullptr);
    EXPECT_NE (dynamic_cast<PerformView*> (start->getPage (SliderView::playPage)), nullptr);
    EXPECT_NE (dynamic_cast<SampleView*> (start->getPage (SliderView::samplePage)), nullptr);

    // The viewer's row opens the viewer itself, under its byte-exact name.
    controller.navigateTo (SolvaneViewProperties (ViewNames::metadataViewer, (int) SolvaneViewProperties::easeLeft).getTree());
    settle();
    ASSERT_NE (controller.getCurrentView(), nullptr);
    EXPECT_EQ (controller.getCurrentView()->getViewProperties().getViewName(), "class MetadataViewerDialogContent");
    // The cast gives null only when the view is of another kind, so this fails if the name is
    // registered with the placeholder view.
    EXPECT_EQ (dynamic_cast<PendingView*> (controller.getCurrentView()), nullptr);

    // A screen not built yet is headed by the name it was opened by.
    controller.registerView ("Screen To Come", ViewController::factoryFor<PendingView>());
    controller.navigateTo (SolvaneViewProperties ("Screen To Come", (int) SolvaneViewProperties::easeLeft).getTree());
    settle();
    auto* pending = dynamic_cast<HeadingView*> (controller.getCurrentView());
    ASSERT_NE (pending, nullptr);
    EXPECT_EQ (pending->getHeading().getText(), "Screen To Come");

    // The same name without "class " matches no row. The request must then add no view and write
    // exactly one log line that quotes the name.
    test::ScopedLogCapture log;
    const auto before = controller.getNumViews();
    controller.navigateTo (SolvaneViewProperties ("MetadataViewerDialogContent", (int) SolvaneViewProperties::easeLeft).getTree());
    settle();
    EXPECT_EQ (controller.getNumViews(), before);
    EXPECT_EQ (log.count ("no view is registered as \"MetadataViewerDialogContent\""), 1);
}

TEST_F (UiInstanceRegistry, InitialViewFollowsTheWelcomeScreenFlag)
{
    // The flag is read at each call: one instance answers with the power-on view and then with the
    // slider, without being initialised again.
    settings.setWelcomeScreenActive (true);
    EXPECT_EQ (ui.getInitialViewName(), ViewNames::powerOn);
    settings.setWelcomeScreenActive (false);
    EXPECT_EQ (ui.getInitialViewName(), ViewNames::slider);

    // No settings tree at all: the start view.
    PelundUiInstance bare { "PelundType" };
    juce::ValueTree persistent ("PersistentRoot"), runtime ("RuntimeRoot");
    // The application and device nodes are present but empty. Nothing attaches a KiruAppProperties
    // to them in this test, so there is no flag to read when the name is asked for.
    persistent.appendChild (juce::ValueTree ("PelundType"), nullptr);
    runtime.appendChild (juce::ValueTree ("PelundType"), nullptr);
    bare.initialise (persistent, runtime);
    EXPECT_EQ (bare.getInitialViewName(), ViewNames::slider);
}

//==================================================================================================
// The firmware prompts

TEST_F (UiInstanceRegistry, OfferSuppressedWhileItCannotBeActedOn)
{
    struct Case
    {
        const char* what;
        std::function<void (UiInstanceRegistry&)> arrange;
    };

    // Each entry takes away one condition of the offer while the setup in the loop provides the
    // others, so a failure points at a single condition.
    const Case cases[] = {
        { "onboarding step on top", [] (UiInstanceRegistry& t)
            { t.controller.navigateTo (SolvaneViewProperties (ViewNames::powerOn, (int) SolvaneViewProperties::noTransition).getTree()); } },
        { "update thread running",  [] (UiInstanceRegistry& t) { t.access->running = true; } },
        { "nothing newer listed",   [] (UiInstanceRegistry& t) { t.access->newer = false; } },
        { "feed not downloaded",    [] (UiInstanceRegistry& t) { t.firmware.setUpdateInfoDownloaded (false); } },
        { "not connected",          [] (UiInstanceRegistry& t) { t.link.setConnectedStatus (ConnectionStatus::notConnected, true); } },
        { "synchronising message on top", [] (UiInstanceRegistry& t)
            { showProgressDialog (&t.controller, t.runtimeRoot.getChildWithName ("PelundType"), "Synchronizing", 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Set up with nothing newer, so that no check offers before the case is arranged.
        *access = FakeAccess();
        // Held at false while the connection and the feed are set, as either could bring up an
        // offer by itself. It is a plain field of the fake, so turning it back on below notifies
        // nobody and starts no check.
        access->newer = false;
        controller.clearViews();
        controller.navigateHome ("Home");
        setCommType ("SerialCommType");
        link.setConnectedStatus (ConnectionStatus::connected, true);
        firmware.setUpdateInfoDownloaded (true);
        access->newer = true;
        c.arrange (*this);
        settle();
        // The arranged stack is the reference, as some cases put a view of their own over "Home".
        // The check that follows makes sure no offer slipped in during the arranging, which would
        // make the later comparison meaningless.
        const auto before = stack();
        EXPECT_FALSE (before.contains ("Firmware"));

        // Both moments the check runs at: a new firmware version and the feed's pulse.
        link.setFirmwareVersion ("0.9." + juce::String (juce::Random::getSystemRandom().nextInt (1000)));
        // Writes back the value the flag already has, so "feed not downloaded" keeps its false
        // while the pulse still goes out. The random last number in the version, 0 to 999, serves
        // to make it differ from the one before, since an equal value would not be notified.
        firmware.setUpdateInfoDownloadedForced (firmware.isUpdateInfoDownloaded());
        settle();
        EXPECT_EQ (stack(), before);
    }
}

TEST_F (UiInstanceRegistry, AnOfferThatComesUnderTheSynchronisingMessageWaitsForItToClose)
{
    using Step = std::function<void (UiInstanceRegistry&)>;
    // Closing and settling are one step, so that the message is really off the stack when the next
    // tick looks.
    const auto closeMessage = [] (UiInstanceRegistry& t)
    {
        closeProgressDialog (t.controller, t.runtimeRoot.getChildWithName ("PelundType"));
        t.settle();
    };

    struct Case
    {
        const char* what;
        Step arrive;        // with the message on top: what makes the offer due
        Step then;          // while it waits
        const char* expectedStack;
    };

    // The device there, then the feed read.
    const auto feedRead = [] (UiInstanceRegistry& t)
    {
        // Settled in between, so that the feed's pulse arrives as an event of its own with the
        // device already there.
        t.link.setConnectedStatus (ConnectionStatus::connected, true);
        t.settle();
        t.firmware.setUpdateInfoDownloadedForced (true);
    };

    const Case cases[] = {
        { "the feed read under the message", feedRead, closeMessage, "Home, [Firmware Update Available]" },
        { "the device connected under the message", [] (UiInstanceRegistry& t)
            {
                // The reverse order of feedRead: here the connection is the last condition to be
                // met, and it must start the wait just as the feed does.
                t.firmware.setUpdateInfoDownloaded (true);
                t.settle();
                t.link.setConnectedStatus (ConnectionStatus::connected, true);
            },
          closeMessage, "Home, [Firmware Update Available]" },
        { "the device gone before the message closed", feedRead, [closeMessage] (UiInstanceRegistry& t)
            {
                // The tick comes while the message is still up and the device is already gone.
                // Closing the message afterwards must leave "Home" alone, so the lost connection
                // has to end the wait and not merely delay the offer.
                t.link.setConnectedStatus (ConnectionStatus::notConnected, true);
                t.offerTicks->tick();
                closeMessage (t);
            },
          "Home" },
        { "an update's result ends the wait", feedRead,
          [] (UiInstanceRegistry& t) { t.setUploadStatus (FirmwareUpdateProperties::Status::uploadFailed); },
          "Home, [Firmware Update Failed]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Version 1.0.0 is outdated against the fake's 2.1.0, but without a device or feed no
        // offer is due yet. It becomes due only in arrive, when the message is already on top.
        startCase ("1.0.0");
        setCommType ("SerialCommType");
        showProgressDialog (&controller, runtimeRoot.getChildWithName ("PelundType"), "Synchronizing", 0);
        settle();

        c.arrive (*this);
        settle();
        // Both halves matter: nothing may cover the message, and the offer must be remembered and
        // not dropped.
        EXPECT_EQ (stack(), "Home, Progress Dialog") << "nothing over the message";
        EXPECT_TRUE (ui.isOfferWaiting());
        EXPECT_EQ (offerTicks->getIntervalMs(), KiruUiInstance::waitingOfferPollMs);
        // One poll with the message still open must change nothing. The tick source is manual, so
        // the poll interval checked above costs no real time.
        offerTicks->tick();
        settle();
        EXPECT_EQ (stack(), "Home, Progress Dialog") << "still waiting while the message is up";

        c.then (*this);
        // The poll after the message has gone is the moment for a waiting offer to appear. Where
        // the wait has already ended, this tick must add nothing.
        offerTicks->tick();
        settle();
        EXPECT_EQ (stack(), c.expectedStack);
        EXPECT_FALSE (ui.isOfferWaiting());

        // Once shown (or given up), nothing more comes.
        offerTicks->tick();
        // A further poll guards against the offer being shown a second time, or a dropped one
        // coming back.
        settle();
        EXPECT_EQ (stack(), c.expectedStack);
    }
}

TEST_F (UiInstanceRegistry, PromptFlows)
{
    using Steps = std::function<void (UiInstanceRegistry&)>;
    const auto getIt = [] (UiInstanceRegistry& t) { t.pressTop (true); };

    // expectedStack uses the notation of stack(), and expectedRequests counts the refused requests
    // as well as the accepted ones.
    struct Case
    {
        const char* what;
        Steps steps;
        const char* expectedStack;
        int expectedRequests;
    };

    const Case cases[] = {
        { "offer over serial: both versions", [] (UiInstanceRegistry& t)
            {
                t.connectOutdatedDevice();
                EXPECT_EQ (t.topPanel().bodyText.editor.getText(),
                           "Kiru has 1.0.0; version 2.1.0 is available.\nUpdate to make sure Kiru sounds as good as it possibly can.");
            },
          "Home, [Firmware Update Available]", 0 },
        { "not right now", [] (UiInstanceRegistry& t) { t.connectOutdatedDevice(); t.pressTop (false); },
          "Home", 0 },
        { "a feed read before the device came: offered once it is connected", [] (UiInstanceRegistry& t)
            {
                // Feed, serial number and version are all there, yet the stack must stay at "Home"
                // until the status says connected. The check in the middle proves that the offer
                // comes from the connection and not from an earlier step.
                t.setCommType ("SerialCommType");
                t.firmware.setUpdateInfoDownloadedForced (true);
                t.link.setHardwareSerialNumber ("K2TEST0001");
                t.link.setFirmwareVersion ("1.0.0");      // the link posts the version before "connected"
                t.settle();
                EXPECT_EQ (t.stack(), "Home");
                t.link.setConnectedStatus (ConnectionStatus::connected, true);
                t.settle();
            },
          "Home, [Firmware Update Available]", 0 },
        { "a device back under a failure prompt: no offer over it", [getIt] (UiInstanceRegistry& t)
            {
                // When the device returns, the feed is still downloaded, the fake still lists
                // something newer and no thread runs. What holds the offer back is the failure
                // prompt, which must stay on top so that its choice is not covered.
                t.connectOutdatedDevice(); getIt (t);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadFailed);
                t.pulseConnectedStatus (ConnectionStatus::notConnected);
                t.pulseConnectedStatus (ConnectionStatus::connected);
            },
          "Home, [Firmware Update Failed]", 1 },
        { "offer over MIDI: only dismiss", [] (UiInstanceRegistry& t)
            {
                // Over MIDI the OK button only closes the offer. The expected count of 0 shows
                // that pressing it makes no request, although it is the same button that starts
                // the update over serial.
                t.connectOutdatedDevice ("MidiCommType");
                EXPECT_FALSE (t.topPanel().cancelButton.isVisible());
                EXPECT_EQ (t.topPanel().okButton.getButtonText(), "DISMISS");
                EXPECT_EQ (t.topPanel().bodyText.editor.getText(),
                           "Kiru has 1.0.0; version 2.1.0 is available.\nConnect Kiru to the desktop app via USB to update.");
                t.pressTop (true);
            },
          "Home", 0 },
        { "get it leaves the offer under the progress", [getIt] (UiInstanceRegistry& t) { t.connectOutdatedDevice(); getIt (t); },
          "Home, [Firmware Update Available], Progress Dialog", 1 },
        { "no second offer", [] (UiInstanceRegistry& t)
            {
                // Three events that could each lead to an offer, a new version, the feed's pulse
                // and DFU mode, arrive while one is open. The stack must still hold a single
                // offer.
                t.connectOutdatedDevice();
                t.link.setFirmwareVersion ("1.0.1");
                t.firmware.setUpdateInfoDownloadedForced (true);
                t.pulseConnectedStatus (ConnectionStatus::dfuMode);
            },
          "Home, [Firmware Update Available]", 0 },
        { "success", [getIt] (UiInstanceRegistry& t)
            { t.connectOutdatedDevice(); getIt (t); t.setUploadStatus (FirmwareUpdateProperties::Status::uploadSuccessful); },
          "Home, [Firmware Update Successful]", 1 },
        { "a second success shows nothing more", [getIt] (UiInstanceRegistry& t)
            {
                // The first success replaces the progress dialog and the offer with its prompt.
                // The second finds that prompt open and must neither stack another one nor take
                // views away.
                t.connectOutdatedDevice(); getIt (t);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadSuccessful);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadSuccessful);
            },
          "Home, [Firmware Update Successful]", 1 },
        { "success then OK", [getIt] (UiInstanceRegistry& t)
            {
                t.connectOutdatedDevice(); getIt (t);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadSuccessful);
                t.pressTop (true);
            },
          "Home", 1 },
        { "canceled", [getIt] (UiInstanceRegistry& t)
            { t.connectOutdatedDevice(); getIt (t); t.setUploadStatus (FirmwareUpdateProperties::Status::uploadCanceled); },
          "Home, [Firmware Update Canceled]", 1 },
        { "failed, connected, then cancel", [getIt] (UiInstanceRegistry& t)
            {
                t.connectOutdatedDevice(); getIt (t);
                // Set before the status, because the prompt that the status opens takes its text
                // from the service's last error.
                t.access->lastError = "Downloaded invalid update - 2.1.0";
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadFailed);
                EXPECT_EQ (t.topPanel().okButton.getButtonText(), "RETRY");
                EXPECT_EQ (t.topPanel().cancelButton.getButtonText(), "CANCEL");
                EXPECT_EQ (t.topPanel().bodyText.editor.getText(), "Downloaded invalid update - 2.1.0") << "the reason shows";
                t.pressTop (false);
            },
          "Home", 1 },
        { "retry leaves Updating Firmware on top", [getIt] (UiInstanceRegistry& t)
            {
                t.connectOutdatedDevice(); getIt (t);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadFailed);
                // Retry works like the first request: the prompt stays open beneath a new progress
                // dialog, and the count goes from 1 to 2. The message is read from the "Kiru" node
                // of the device tree, as stack() shows only the dialog's view name.
                t.pressTop (true);
                EXPECT_EQ (t.runtimeRoot.getChildWithName ("PelundType").getChildWithName ("Kiru").getProperty ("progressMessage").toString(),
                           "Updating Firmware");
            },
          "Home, [Firmware Update Failed], Progress Dialog", 2 },
        { "retry, then success", [getIt] (UiInstanceRegistry& t)
            {
                t.connectOutdatedDevice(); getIt (t);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadFailed);
                t.pressTop (true);
                // The result takes away the second progress dialog together with the failure
                // prompt it was started from, so only the success prompt is left over "Home".
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadSuccessful);
            },
          "Home, [Firmware Update Successful]", 2 },
        { "failed, not connected", [getIt] (UiInstanceRegistry& t)
            {
                t.connectOutdatedDevice(); getIt (t);
                // The link must be down before the failure arrives, as the prompt's form depends
                // on it. Without a device there is nothing to retry on, so it shows the advice to
                // reconnect and a single OK button.
                t.link.setConnectedStatus (ConnectionStatus::notConnected, true);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadFailed);
                EXPECT_EQ (t.topPanel().bodyText.editor.getText(), "Please reconnect to your Kiru and retry.");
                EXPECT_FALSE (t.topPanel().cancelButton.isVisible());
                EXPECT_EQ (t.topPanel().okButton.getButtonText(), "OK");
            },
          "Home, [Firmware Update Failed]", 1 },
        { "refused get it closes the offer", [getIt] (UiInstanceRegistry& t)
            { t.connectOutdatedDevice(); t.access->accepts = false; getIt (t); },
          "Home", 1 },
        { "refused retry closes the prompt", [getIt] (UiInstanceRegistry& t)
            {
                t.connectOutdatedDevice(); getIt (t);
                t.setUploadStatus (FirmwareUpdateProperties::Status::uploadFailed);
                // Flipped only after the first request was taken, so that the second alone is
                // refused. Both count, giving 2, and the failure prompt closes without a progress
                // dialog taking its place.
                t.access->accepts = false;
                t.pressTop (true);
            },
          "Home", 2 },
        { "other statuses are ignored", [] (UiInstanceRegistry& t)
            { t.setUploadStatus ("Uploading Firmware"); t.setUploadStatus ("Upload Successfull"); },
          "Home", 0 },
        { "DFU bootloader with the thread idle offers, its version unknown", [] (UiInstanceRegistry& t)
            {
                // The start has set the version to "-.-.-" and the feed to not downloaded, and the
                // offer still comes in this mode. With no known version the text drops its "Kiru
                // has ..." part and begins with the available one.
                t.pulseConnectedStatus (ConnectionStatus::dfuMode);
                EXPECT_EQ (t.topPanel().bodyText.editor.getText(),
                           "Version 2.1.0 is available.\nUpdate to make sure Kiru sounds as good as it possibly can.");
            },
          "Home, [Firmware Update Available]", 0 },
        { "DFU bootloader while the thread runs", [] (UiInstanceRegistry& t)
            { t.access->running = true; t.pulseConnectedStatus (ConnectionStatus::dfuMode); },
          "Home", 0 },
        { "repeated 5 and 6 pulses: one restoring message", [] (UiInstanceRegistry& t)
            {
                // The first pulse opens the message, and the other three, including the change of
                // status, find it open and add nothing.
                t.pulseConnectedStatus (ConnectionStatus::bootloaderMode);
                t.pulseConnectedStatus (ConnectionStatus::bootloaderMode);
                t.pulseConnectedStatus (ConnectionStatus::fallbackMode);
                t.pulseConnectedStatus (ConnectionStatus::fallbackMode);
            },
          "Home, [Restoring Kiru 2]", 0 },
        { "restoring message again once closed", [] (UiInstanceRegistry& t)
            {
                t.pulseConnectedStatus (ConnectionStatus::bootloaderMode);
                // The message is held back only while one is open. The check for "Home" confirms
                // that it was closed, so the one seen at the end is new.
                t.pressTop (true);
                EXPECT_EQ (t.stack(), "Home");
                t.pulseConnectedStatus (ConnectionStatus::fallbackMode);
            },
          "Home, [Restoring Kiru 2]", 0 },
        { "0, 1 and 4 open nothing", [] (UiInstanceRegistry& t)
            {
                for (auto status : { ConnectionStatus::notConnected, ConnectionStatus::connected, ConnectionStatus::legacyComms })
                    t.pulseConnectedStatus (status);
            },
          "Home", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // "-.-.-" stands for a version not known yet. Settling leaves "Home" alone on the stack
        // before the case takes its first step.
        startCase ("-.-.-");
        settle();

        c.steps (*this);
        EXPECT_EQ (stack(), c.expectedStack);
        EXPECT_EQ (access->requests, c.expectedRequests);

        // The port is compared only if a request was made, since the reset fake has an empty one.
        // The expected name is the one the fixture's constructor stored in the firmware
        // properties, so it must have travelled through the prompt into the request.
        if (access->requests > 0)
        {
            EXPECT_EQ (access->lastPort, "/dev/ttyKIRU");
        }
    }
}

TEST_F (UiInstanceRegistry, TheRestoringMessageIsAnErrorWithTheTwoLines)
{
    pulseConnectedStatus (ConnectionStatus::bootloaderMode);
    // stack() shows only the first words of this message, so the title and the full text are
    // checked here.
    EXPECT_EQ (topPanel().title.getText(), "ERROR");
    EXPECT_EQ (topPanel().bodyText.editor.getText(), "Restoring Kiru 2 to normal operation.\nPlease wait while it restarts.");
}

TEST_F (UiInstanceRegistry, Snapshots)
{
    // Each entry pairs the first part of a picture's file name with the step that opens the
    // prompt.
    const std::pair<const char*, std::function<void()>> pictures[] = {
        { "firmware_offer_serial", [this] { connectOutdatedDevice(); } },
        { "restoring_message",     [this] { pulseConnectedStatus (ConnectionStatus::fallbackMode); } },
    };

    for (const auto& [name, open] : pictures)
    {
        // One portrait and one landscape size, which makes four pictures in all, with names such
        // as "firmware_offer_serial_375x667".
        for (const auto& [width, height] : { std::pair { 375, 667 }, std::pair { 975, 665 } })
        {
            // Every picture starts without a device, without a known version and with no prompt
            // left from the one before. The controller gets its size before the page and the
            // prompt are opened, so both are laid out for the picture being taken.
            link.setConnectedStatus (ConnectionStatus::notConnected, true);
            link.setFirmwareVersion ("-.-.-");
            controller.clearViews();
            controller.setSize (width, height);
            controller.navigateHome ("Home");
            settle();
            open();
            test::checkAgainstGolden ("ui", juce::String (name) + "_" + juce::String (width) + "x" + juce::String (height),
                                      controller, juce::File (SOLVANE_SNAPSHOT_DIR), { width, height });
        }
    }
}
