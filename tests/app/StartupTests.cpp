/*
 * Starts the application on a link without devices and reads the outcome from the view stack, the
 * value trees and the log. The ApplicationStartTest cases arrange files or environment variables,
 * call start(), then write to the link tree or call the application, and pump messages before they
 * look, because views change on the message loop. The UiInstanceTest cases need no application:
 * they build both root trees and join a UI instance to a MainComponent. The other tests take one
 * part at a time: alert rules, arguments, audio set-up, updates and analytics. Environment
 * variables, updater settings and the analytics singleton belong to the whole process, so tests
 * that change them put them back.
 */
#include "app/KiruAnalytics.h"
#include "app/MainComponent.h"
#include "app/PelundUiInstance.h"
#include "app/PersistentAudioSettings.h"
#include "app/SolvaneApplication.h"
#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "shell/AppUpdater.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/framework/ViewNames.h"
#include "ui/model/SolvaneViewProperties.h"

#include "ApplicationFixture.h"
#include "support/XErrors.h"
#include "harness/FakeMidiSystem.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

namespace
{
    // Static initialisation runs the lambda ahead of the tests in this file; the bool only gives
    // the call a place at namespace scope.
    const bool xErrorsIgnored = [] { test::ignoreXErrors(); return true; }();

    /** The application on a link that finds no device, with a quit that is only counted. */
    class TestApplication : public SolvaneApplication
    {
    public:
        std::atomic<int> quits { 0 };

        // A ValueTree is a handle to shared data, so the returned copy follows later changes the
        // application makes to its root.
        juce::ValueTree getRuntimeTree() const      { return runtimeRoot.getTree(); }
        juce::ValueTree getPersistentTree() const   { return persistentRoot.getTree(); }

    protected:
        CommOptions makeCommOptions (const juce::String&) override
        {
            CommOptions options;
            // With an empty port list and a fake MIDI system, hardware attached to the machine
            // that runs the tests cannot change the outcome.
            options.listSerialPorts = [] { return juce::StringArray(); };
            options.midiSystem = std::make_shared<FakeMidiSystem>();
            options.useMidiHub = false;
            return options;
        }

        void quitApplication() override     { ++quits; }
    };

    // An empty stack gives an empty string, which the case tables use to say that no view is open.
    juce::String topViewName (ViewController& controller)
    {
        auto* top = controller.getCurrentView();
        return top != nullptr ? top->getViewProperties().getViewName() : juce::String();
    }

    // A message dialog keeps its settings in a child of its view's property tree. With no view, or
    // another kind of view, on top the result is an invalid tree; reading a property of it gives a
    // void value, so a comparison fails without a crash.
    juce::ValueTree topMessageDialog (ViewController& controller)
    {
        auto* top = controller.getCurrentView();
        return top != nullptr ? top->getViewProperties().getTree().getChildWithName (MessageDialogProperties::Ids::treeType)
                              : juce::ValueTree();
    }

    struct ApplicationStartTest : ApplicationFixture<TestApplication>
    {
        void SetUp() override
        {
            // Start-up opens the main window, which JUCE cannot place without a screen: a process
            // whose X connection failed would crash inside the window's constructor, and the run
            // would say no more than SEGFAULT.
            ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
                << "no X display reachable at DISPLAY=\"" << juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) << "\"";
        }

        // Kept apart from SetUp so that a test can first lay down files or set environment
        // variables, which initialise reads.
        void start (const juce::String& commandLine = {})
        {
            app->initialise (commandLine);
            // The view stack's transitions run on the message loop.
            test::pumpMessages (50);
        }

        // Looked up from the runtime root at each call. getChildWithName on an invalid tree gives
        // another invalid tree, so a missing level shows in the caller's checks and not as a crash
        // here.
        juce::ValueTree commTree()
        {
            return app->getRuntimeTree().getChildWithName ("PelundType").getChildWithName (CommProperties::Ids::treeType);
        }
    };
}

//==================================================================================================
// The link alerts

TEST (DeviceAlerts, RulesChooseTheMessageInTableOrder)
{
    // The three texts are spelled out here and not taken from the application, so a change of
    // wording has to be made in both places.
    const juce::String listing = "Could not list the contents of the connected kiru! Please try to restart your kiru and/or the app.";
    const juce::String broken = "Communications with your device have been broken. Please try to restart your app, and if that doesn't work restart your kiru.";
    const juce::String busy = "Your device is currently connected to another instance of the app. Please disconnect and try again.";

    // The first rule that matches decides, and it may decide for silence: the second text holds
    // the stall phrase, yet rule 1 answers first with no message. The listing rule needs two
    // marks, so TYPE_DIRECTORY_LS alone gives nothing, while with kErrorBulkTransferBusy on the
    // next line it gives the listing text. An empty message means that no alert is shown.
    const struct { const char* text; juce::String message; } cases[] {
        { "queueFolder kFileCreateDirectory failed: kErrorFileFileExists",          {} },
        { "kFileCreateDirectory kErrorFileFileExists midi comms has stalled",       {} },        // rule 1 first
        { "TYPE_DIRECTORY_LS\nkErrorBulkTransferBusy",                              listing },
        { "TYPE_DIRECTORY_LS alone",                                                {} },
        { "midi comms has stalled",                                                 broken },
        { "kErrorFileCommsBusy\nmidi comms has stalled",                            broken },    // rule 3 before 4
        { "queueOpen - kErrorFileCommsBusy",                                        busy },
        { "MIDI COMMS HAS STALLED",                                                 {} },        // case-sensitive
        { "queueBulkTransfer - done_error - command reported an error",             {} },        // critical only
        { "",                                                                       {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaneApplication::chooseDeviceErrorMessage (c.text), c.message) << c.text;
}

TEST_F (ApplicationStartTest, EachReportIsJudgedOnlyByTheErrorsAddedSinceTheLastOne)
{
    start();
    auto& main = app->getMainComponent();
    // Start-up opens a view of its own, so the counts below are relative to this one.
    const int viewsBefore = main.getNumViews();

    // Called on the class and not on an object: the text joins a common store of errors, which
    // reportCommsErrors then reads.
    CommProperties::appendCommsError ("queueActiveMode: midi comms has stalled");
    app->reportCommsErrors();
    test::pumpMessages (50);

    ASSERT_EQ (main.getNumViews(), viewsBefore + 1);
    EXPECT_EQ (topViewName (main), ViewNames::messageDialog);
    const auto dialog = topMessageDialog (main);
    EXPECT_EQ (dialog.getProperty (MessageDialogProperties::Ids::DialogTypeProperty).toString(), "error");
    EXPECT_TRUE (dialog.getProperty (MessageDialogProperties::Ids::MessageProperty).toString().startsWith ("Communications with your device have been broken."));

    // A later, unrelated report brings no stale alert back.
    CommProperties::appendCommsError ("queueTempo: kErrorParamOutOfRange");
    // The store still holds the stall phrase of the first report. Judged as a whole it would match
    // again and open a second dialog; judged by the added text alone it matches no rule.
    app->reportCommsErrors();
    test::pumpMessages (50);
    EXPECT_EQ (main.getNumViews(), viewsBefore + 1);

    // Nothing new at all: nothing shown either.
    app->reportCommsErrors();
    test::pumpMessages (50);
    EXPECT_EQ (main.getNumViews(), viewsBefore + 1);

    // The next real one is shown again.
    CommProperties::appendCommsError ("queueOpen: kErrorFileCommsBusy");
    app->reportCommsErrors();
    test::pumpMessages (50);
    // The first dialog is still open underneath, so the second alert makes it two more than at the
    // start.
    EXPECT_EQ (main.getNumViews(), viewsBefore + 2);
    EXPECT_TRUE (topMessageDialog (main).getProperty (MessageDialogProperties::Ids::MessageProperty).toString().startsWith ("Your device is currently connected"));
}

TEST_F (ApplicationStartTest, AReportCommsErrorPulseOnTheLinkTreeReachesTheAlerts)
{
    start();
    auto& main = app->getMainComponent();
    const int viewsBefore = main.getNumViews();

    // A second wrapper on the application's own link tree takes the part of the link side, so the
    // report travels through the tree and not by a direct call.
    CommProperties link;
    link.attachExisting (commTree());
    ASSERT_TRUE (link.isBound());

    link.reportCommsError ("queueDirectory TYPE_DIRECTORY_LS kErrorBulkTransferBusy");
    // The report is handled later on the message loop, so the test waits for the view count to
    // rise and does not look at once.
    test::pumpMessagesUntil ("the alert the posted report opens", [&] { return main.getNumViews() > viewsBefore; });
    EXPECT_EQ (topViewName (main), ViewNames::messageDialog);

    // A critical error is no comms-error report: no alert.
    link.reportCriticalCommsError ("queueBulkTransfer - done_error - command reported an error");
    // There is no event to wait for when nothing should happen; the fixed 100 ms gives a wrongly
    // raised alert the time to open.
    test::pumpMessages (100);
    EXPECT_EQ (main.getNumViews(), viewsBefore + 1);
}

TEST_F (ApplicationStartTest, DetectedDevicesByGeneration)
{
    start();
    auto& main = app->getMainComponent();
    // A stand-in for the slider page, which registers itself elsewhere.
    main.registerView (ViewNames::slider, ViewController::factoryFor<ProgressDialog>());

    CommProperties link;
    link.attachExisting (commTree());
    ASSERT_TRUE (link.isBound());
    link.setConnectedStatus (ConnectionStatus::connected, false);

    // Each serial number arrives through the link tree (its log line); the navigation, which only a
    // device found within 5 s of start-up gets, is checked on a call with a start time of now, so
    // that a slow start-up (a loaded machine, a sanitizer) does not decide it.
    const struct
    {
        // The cases mark the borders between the generations: ten characters starting with K2 are
        // a Kiru 2 and nine starting with K1 are the first kiru. K1TEST00 is one character short,
        // and nine dashes have the right length but no serial number, so neither is reported or
        // navigated to.
        const char* serial;
        const char* logLine;        // nullptr: none of the detected lines
        const char* topView;        // the top view afterwards (empty: none)
    } cases[] {
        { "K2TEST0001", "Kiru 2 detected with serial number K2TEST0001", ViewNames::slider },
        { "K1TEST001",  "kiru detected with serial number K1TEST001",    ViewNames::messageDialog },
        { "---------",  nullptr,                                         "" },
        { "K1TEST00",   nullptr,                                         "" },
        { "K2TEST0003", "Kiru 2 detected with serial number K2TEST0003", ViewNames::slider },
    };

    for (const auto& c : cases)
    {
        main.clearViews();
        // The log keeps growing through the loop, so its length is noted and only the text added
        // after it is searched. Otherwise the line of an earlier case could satisfy this one.
        const auto before = logText().length();

        // Each case starts connected, whatever the link side made of the one before.
        link.setConnectedStatus (ConnectionStatus::connected, false);
        // A ValueTree tells its listeners only about a changed value, so each serial number in the
        // table differs from the one before it.
        link.setHardwareSerialNumber (c.serial);
        test::pumpMessages (50);

        const auto added = logText().substring (before);
        if (c.logLine != nullptr)
            EXPECT_TRUE (added.contains ("(SolvaneApplication) -> " + juce::String (c.logLine))) << c.serial << added;
        else
            EXPECT_FALSE (added.contains ("detected with serial number")) << c.serial;

        // The link's own detection may have written its state meanwhile: connected again, in the
        // same message-thread step as the call.
        main.clearViews();
        link.setConnectedStatus (ConnectionStatus::connected, false);
        // The second argument is the start-up time in milliseconds. Passing the present time makes
        // the age about zero, well inside the five seconds, and the expected view depends on the
        // serial number alone.
        app->handleDetectedDevice (c.serial, juce::Time::getMillisecondCounter());
        test::pumpMessages (50);
        EXPECT_EQ (topViewName (main), juce::String (c.topView)) << c.serial;
    }

    // Six seconds after start-up the device is logged and the views stay as they are.
    main.clearViews();
    link.setConnectedStatus (ConnectionStatus::connected, false);
    const auto before = logText().length();
    // An age of 6000 ms lies beyond the five-second limit: the log line is still written, but the
    // stack cleared above has to stay empty.
    app->handleDetectedDevice ("K2TEST0003", juce::Time::getMillisecondCounter() - 6000);
    test::pumpMessages (50);
    EXPECT_TRUE (logText().substring (before).contains ("Kiru 2 detected with serial number K2TEST0003"));
    EXPECT_EQ (main.getNumViews(), 0);

    // The first-generation dialog names its own app.
    main.clearViews();
    link.setConnectedStatus (ConnectionStatus::connected, false);
    link.setHardwareSerialNumber ("K1TEST009");
    test::pumpMessages (50);
    const auto dialog = topMessageDialog (main);
    // A "custom" dialog carries its own heading in CustomHeaderProperty, which is why both
    // properties are checked.
    EXPECT_EQ (dialog.getProperty (MessageDialogProperties::Ids::DialogTypeProperty).toString(), "custom");
    EXPECT_EQ (dialog.getProperty (MessageDialogProperties::Ids::CustomHeaderProperty).toString(), "Kiru (1) Connected");
    // The text ends with the address from getDownloadsPageUrl and one space, and the comparison
    // covers both.
    EXPECT_EQ (dialog.getProperty (MessageDialogProperties::Ids::MessageProperty).toString(),
               "For Kiru (1), download the Kiru (1) app at\n" + SolvaneApplication::getDownloadsPageUrl() + " ");
}

//==================================================================================================
// Start-up

TEST (CommandLine, UsbMidiIsOneExactArgument)
{
    // The word has to equal a whole argument, in lower case. Quotes only group: "usbmidi" in
    // quotes is still the word, while "usbmidi extra" in quotes is one longer argument and does
    // not count.
    const struct { const char* commandLine; bool allowed; } cases[] {
        { "usbmidi",                       true },
        { "--verbose usbmidi simulator",   true },
        { "  \"usbmidi\"  ",               true },      // quotes go, the word stays
        { "\"usbmidi extra\"",             false },     // a quoted argument stays whole
        { "USBMIDI",                       false },
        { "--usbmidi",                     false },
        { "usbmidi2",                      false },
        { "",                              false },
    };

    for (const auto& c : cases)
    {
        // Each case gets a new application, so that a flag set by one command line cannot carry
        // over to the next. It is not initialised, since parsing needs no start-up.
        TestApplication app;
        app.parseCommandLine (c.commandLine);
        EXPECT_EQ (app.getAllowUsbMidi4All(), c.allowed) << c.commandLine;
    }

    // Three arguments come out: blanks inside quotes do not split, the quotes themselves are
    // dropped, and the double blank before d adds no empty argument.
    EXPECT_EQ (SolvaneApplication::splitArguments ("a \"b c\"  d"), juce::StringArray ({ "a", "b c", "d" }));
}

TEST_F (ApplicationStartTest, AnUnreadableSettingsFileIsSaidOnceAtStartAndStaysOverTheHomeView)
{
    const auto settings = Pathfinder::getAppPropertiesFile();
    // The number at the end starts at 1 and is the first one tried, so in an emptied folder the
    // file set aside has exactly this name.
    const auto aside = settings.getSiblingFile ("app.properties.corrupt-1");
    const juce::String reset ("Your settings could not be read, so Kiru 2 starts with its default settings.");

    // arrange runs after the settings folder has been emptied and before the application starts.
    // An empty message means that no reset dialog is expected.
    struct Case { const char* name; std::function<void()> arrange; juce::String message; };
    const Case cases[] = {
        { "no settings file",   [] {}, {} },
        { "a readable file",    [&] { ASSERT_TRUE (settings.replaceWithText ("<PersistentRoot volume=\"3\"/>")); }, {} },
        { "an unreadable file", [&] { ASSERT_TRUE (settings.replaceWithText ("<PersistentRoot><cut")); },
          reset + " The unreadable file is kept as " + aside.getFullPathName() + "." },
        { "an unreadable file that cannot be moved aside", [&]
          {
              ASSERT_TRUE (settings.replaceWithText ("<PersistentRoot><cut"));
              // Takes the names from corrupt-1 to corrupt-999, which leaves the application no
              // free name to move the file to. The case relies on the search for a name ending
              // there; with a larger limit the file would be moved and the message would be the
              // other one.
              for (int n = 1; n < 1000; ++n)
                  ASSERT_TRUE (settings.getSiblingFile ("app.properties.corrupt-" + juce::String (n)).create().wasOk());
          },
          reset + " The unreadable file cannot be moved aside, so changes to the settings will not be saved." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // One application at a time: the one before goes first.
        if (&c != cases)
        {
            app->shutdown();
            // Destroyed before the next one is built. Assigning the new pointer directly would
            // construct the second application while the first still exists.
            app.reset();
            app = std::make_unique<TestApplication>();
        }

        // Done after the old application has shut down, so that nothing it wrote at its end, and
        // none of the files set aside in an earlier round, is left for the next start.
        settings.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        c.arrange();
        start();
        auto& main = app->getMainComponent();
        main.registerView (ViewNames::slider, ViewController::factoryFor<ProgressDialog>());

        // Counts reset dialogs at every level of the stack, since one hidden under another view
        // would be a fault too. Views without a message dialog give a void header, which equals no
        // text and adds 0.
        const auto resetDialogs = [&main]
        {
            int found = 0;
            for (int i = 0; i < main.getNumViews(); ++i)
                found += main.getView (i)->getViewProperties().getTree().getChildWithName (MessageDialogProperties::Ids::treeType)
                             .getProperty (MessageDialogProperties::Ids::CustomHeaderProperty) == SolvaneApplication::settingsResetHeader ? 1 : 0;
            return found;
        };

        if (c.message.isEmpty())
        {
            EXPECT_EQ (resetDialogs(), 0);
            continue;
        }

        // Checks both the top view and the total count, so a second copy of the dialog further
        // down also fails. It runs before and after the device is found.
        const auto expectTheDialogOnTop = [&]
        {
            const auto dialog = topMessageDialog (main);
            EXPECT_EQ (dialog.getProperty (MessageDialogProperties::Ids::CustomHeaderProperty).toString(), "Settings Reset");
            EXPECT_EQ (dialog.getProperty (MessageDialogProperties::Ids::MessageProperty).toString(), c.message);
            EXPECT_EQ (resetDialogs(), 1);
        };
        expectTheDialogOnTop();

        // A device found at start brings up the home view under it, not in its place.
        CommProperties link;
        link.attachExisting (commTree());
        link.setConnectedStatus (ConnectionStatus::connected, false);
        link.setHardwareSerialNumber ("K2TEST0001");
        test::pumpMessages (50);
        // Called directly with the present time as start-up time, so the navigation to the home
        // view happens however long the start took.
        app->handleDetectedDevice ("K2TEST0001", juce::Time::getMillisecondCounter());
        test::pumpMessages (100);
        expectTheDialogOnTop();
        // View 0 is the bottom of the stack: the home view went in there, below the dialog that
        // the user has yet to read.
        EXPECT_EQ (main.getView (0)->getViewProperties().getViewName(), ViewNames::slider);

        // Closed, it does not come back with the next home view.
        main.goBack (false);
        // Closing takes time on the message loop, so the test waits until no reset dialog is left
        // before it clears the stack.
        EXPECT_TRUE (test::pumpMessagesUntil ("the reset dialogs to close", [&] { return resetDialogs() == 0; }));
        main.clearViews();
        link.setConnectedStatus (ConnectionStatus::connected, false);
        // The same device is found again with the settings still reset in this run; this time the
        // home view has to come up alone.
        app->handleDetectedDevice ("K2TEST0001", juce::Time::getMillisecondCounter());
        test::pumpMessages (100);
        EXPECT_EQ (topViewName (main), ViewNames::slider);
        EXPECT_EQ (resetDialogs(), 0);
    }
}

TEST_F (ApplicationStartTest, TemporariesLeftByAKilledRunAreRemovedAtStart)
{
    // Saves and name reads cut short by an earlier run (of process 1, not a copy of this program),
    // and a save begun since this process started, which is not stale.
    const auto earlier = juce::Time::getCurrentTime() - juce::RelativeTime::days (2);
    const auto common = Pathfinder::getMakerFolder (Pathfinder::publicDocuments, "Common");
    // The three files lie in different places: the application's documents, a subfolder two levels
    // down in the public Common folder, and the temporary content folder. The clean-up has to
    // reach all of them.
    const juce::File stale[] = {
        Pathfinder::getAppDocumentsFolder().getChildFile (".app.properties.saving-1-1-0"),
        common.getChildFile ("Presets/Drum/.Deep_0123456789abcdef0123456789abcdef.veltpreset.saving-1-2-0"),
        Pathfinder::getTempContentFile (".0123456789abcdef0123456789abcdef.veltsong.name"),
    };
    // The name has the same form as the stale saves, so it cannot be what spares this file. Its
    // modification time, later than the start of this process, has to decide.
    const auto fresh = Pathfinder::getMakerFolder (Pathfinder::documents, "Common").getChildFile ("Songs/.New.veltsong.saving-1-3-0");

    for (const auto& file : stale)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("<cut"));
        // Set after the text is written, because writing sets the modification time to now and
        // would make the file look fresh.
        ASSERT_TRUE (file.setLastModificationTime (earlier));
    }
    ASSERT_TRUE (fresh.getParentDirectory().createDirectory());
    ASSERT_TRUE (fresh.replaceWithText ("<cut"));

    start();

    for (const auto& file : stale)
    {
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
        // The log names the full path, so each removal can be told apart from the others.
        EXPECT_TRUE (logText().contains ("(StaleTemporaries) -> Removed \"" + file.getFullPathName() + "\", a temporary file left by an earlier run"));
    }
    EXPECT_TRUE (fresh.existsAsFile());
}

TEST_F (ApplicationStartTest, UsbMidiReachesTheLinkTreeAndTheLog)
{
    // The word stands behind another argument, and its effect is followed through three places:
    // the application's own flag, the link tree and the log.
    start ("--verbose usbmidi");

    EXPECT_TRUE (app->getAllowUsbMidi4All());
    EXPECT_TRUE (commTree().getProperty (CommProperties::Ids::allowUsbMidi4All));
    EXPECT_TRUE (logText().contains ("(SolvaneApplication) -> Enabling usb midi on this platform because we got the argument: "));
}

TEST_F (ApplicationStartTest, StartUpMakesTheOneTypeAndOpensItsFirstView)
{
    start();

    // Started without arguments, the property has to read as false; a missing property would read
    // as false as well.
    EXPECT_FALSE (commTree().getProperty (CommProperties::Ids::allowUsbMidi4All));
    EXPECT_EQ (app->getDeviceTypes().getActiveDeviceTypeId(), DeviceTypeRegistry::pelundTypeId);
    const auto typeList = app->getRuntimeTree().getChildWithName ("DeviceTypeList");
    ASSERT_EQ (typeList.getNumChildren(), 1);
    EXPECT_EQ (typeList.getChild (0).getProperty ("Name").toString(), "PelundType");

    auto& main = app->getMainComponent();
    // Tree equality means the same node, so these two lines show that the main component works on
    // the application's own trees and not on copies.
    EXPECT_EQ (main.getApplicationTree(), app->getPersistentTree().getChildWithName ("PelundType"));
    EXPECT_EQ (main.getDeviceTree(), app->getRuntimeTree().getChildWithName ("PelundType"));
    EXPECT_TRUE (main.isRegistered (ViewNames::messageDialog));

    // A new settings file has the welcome screen active: its first step opens.
    ASSERT_EQ (main.getNumViews(), 1);
    EXPECT_EQ (topViewName (main), ViewNames::powerOn);
    // A view has to be registered before it is navigated to; this log line would show that
    // start-up asked for one too early.
    EXPECT_FALSE (logText().contains ("no view is registered as"));

    ASSERT_NE (app->getMainWindow(), nullptr);
    EXPECT_TRUE (app->getMainWindow()->isVisible());
    EXPECT_EQ (app->getMainWindow()->getName(), "Kiru 2");

    // The back button goes back through the controller and always answers true.
    EXPECT_TRUE (app->backButtonPressed());
}

TEST_F (ApplicationStartTest, AHomeViewAlreadyAtTheBottomStays)
{
    start();
    auto& main = app->getMainComponent();
    main.registerView (ViewNames::slider, ViewController::factoryFor<ProgressDialog>());
    // Replaces the view opened at start-up, so that the slider page is the only view and therefore
    // the bottom one.
    main.navigateHome (ViewNames::slider);
    test::pumpMessages (50);
    ASSERT_EQ (main.getNumViews(), 1);

    UiInstance* ui = app->getDeviceTypes().getActiveInstances().front()->uiInstance.get();
    // Binds the running instance a second time. The settings still have the welcome screen active,
    // the state in which start-up opened the power-on view, but a home view already at the bottom
    // must not be replaced by it.
    app->bindUiInstance (ui);
    test::pumpMessages (50);

    EXPECT_EQ (main.getNumViews(), 1);
    EXPECT_EQ (topViewName (main), ViewNames::slider);
}

TEST_F (ApplicationStartTest, AudioRestoreErrorIsLoggedAndStartUpGoesOn)
{
    // A set-up naming a device that no machine has.
    const juce::String setUp { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DEVICESETUP deviceType=\"ALSA\""
                               " audioOutputDeviceName=\"No Such Card 42\" audioInputDeviceName=\"No Such Card 42\"/>\n" };
    // Written before start(), because the audio set-up is restored during initialise.
    Pathfinder::getAudioPropertiesFile().replaceWithText (setUp);

    // What JUCE's own manager says of that set-up on this machine (a machine without a card may
    // say nothing at all).
    juce::String expectedError;
    {
        // A manager of its own gives the text to expect, since the wording of the failure depends
        // on the machine. The inner block destroys it before the application opens its audio.
        juce::AudioDeviceManager reference;
        const auto xml = juce::parseXML (setUp);
        // Asks for two inputs and two outputs; the last argument lets JUCE fall back to a default
        // device when the named one cannot be opened.
        expectedError = reference.initialise (2, 2, xml.get(), true);
    }

    start();
    const auto log = logText();

    // Both outcomes are checked: a failure has to be logged with JUCE's own text, and without one
    // the log must not speak of a failure.
    if (expectedError.isNotEmpty())
        EXPECT_TRUE (log.contains ("(SolvaneApplication) -> ERROR --- Failed to restore audio: " + expectedError)) << log;
    else
        EXPECT_FALSE (log.contains ("Failed to restore audio")) << log;

    EXPECT_EQ (app->getDeviceTypes().getActiveDeviceTypeId(), DeviceTypeRegistry::pelundTypeId);
    EXPECT_NE (app->getMainWindow(), nullptr);
    // The restored set-up is what the file still holds (the manager's change message may write
    // it back in its own layout).
    const auto kept = juce::parseXML (Pathfinder::getAudioPropertiesFile());
    ASSERT_NE (kept, nullptr);
    EXPECT_TRUE (kept->hasTagName ("DEVICESETUP"));
    // The name survives although no such device could be opened, so the choice still holds when
    // that device is back on a later start.
    EXPECT_EQ (kept->getStringAttribute ("audioOutputDeviceName"), "No Such Card 42");
}

TEST_F (ApplicationStartTest, TheNullDeviceTakesItsInputsAndRateFromTheInputFile)
{
    // A second of a stereo 44.1 kHz 16-bit file: the device opens at its rate with its two inputs.
    const auto input = Pathfinder::getAudioPropertiesFile().getSiblingFile ("null-input.wav");
    {
        // 44100 samples at 44100 per second make one second. The 440 Hz sine below runs at half of
        // full scale in both channels.
        juce::AudioBuffer<float> tone (2, 44100);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 44100.0f));

        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the file's header when it is destroyed at the
        // end of this block, so the file is whole before start() opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    ::setenv ("SOLVANE_AUDIO_DEVICE", "null", 1);
    ::setenv ("SOLVANE_NULL_AUDIO_INPUT", input.getFullPathName().toRawUTF8(), 1);
    // The two variables are set only around this call, which is when they are read; they are
    // removed at once so that later tests start with the usual device choice.
    start();
    ::unsetenv ("SOLVANE_AUDIO_DEVICE");
    ::unsetenv ("SOLVANE_NULL_AUDIO_INPUT");

    // SharedResourcePointer gives one object per type in the process for as long as someone holds
    // it, so this is the manager the running application uses.
    juce::SharedResourcePointer<juce::AudioDeviceManager> manager;
    auto* device = manager->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << logText();
    EXPECT_EQ (manager->getCurrentAudioDeviceType(), "Null");
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device->getCurrentBitDepth(), 16);
    // The active channels come as a bit set with one bit for each channel; two bits stand for the
    // two channels of the file.
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_FALSE (logText().contains ("Failed to"));
}

//==================================================================================================
// The UI instances

struct UiInstanceTest : ::testing::Test
{
    juce::ValueTree persistentRoot { "PersistentRoot" }, runtimeRoot { "RuntimeRoot" };
    // Members are destroyed in reverse order, so ui, which keeps a pointer to main, goes first,
    // then main, and the trees last.
    MainComponent main;
    PelundUiInstance ui { DeviceTypeRegistry::pelundTypeId };

    void SetUp() override
    {
        // The instance works on the child of each root that bears its type's name, so both
        // children are in place before initialise.
        persistentRoot.appendChild (juce::ValueTree ("PelundType"), nullptr);
        runtimeRoot.appendChild (juce::ValueTree ("PelundType"), nullptr);
        ui.initialise (persistentRoot, runtimeRoot);
        // The order matters: the instance has its trees only after initialise, and the main
        // component gets them before the views are registered with it.
        main.attachTrees (ui.getPersistentTree(), ui.getRuntimeTree());
        ui.registerViews (main);
    }

    // Runs also when an assertion ended the test early, so a start view set by one test cannot
    // reach the next.
    void TearDown() override
    {
        ::unsetenv ("SOLVANE_START_VIEW");
    }
};

TEST_F (UiInstanceTest, TheGenericDialogsOpenByName)
{
    EXPECT_EQ (ui.getViewController(), &main);

    for (const auto* name : { ViewNames::messageDialog, ViewNames::okCancelDialog, ViewNames::progressDialog })
    {
        main.clearViews();
        ASSERT_TRUE (main.isRegistered (name)) << name;
        // A request to open a view is itself a property tree, whose view name selects the
        // registered factory.
        main.navigateTo (SolvaneViewProperties (name, true).getTree());
        test::pumpMessages (30);
        EXPECT_EQ (main.getNumViews(), 1) << name;
        EXPECT_EQ (topViewName (main), name);
    }
}

TEST_F (UiInstanceTest, AnUnregisteredNameLogsAndShowsNothing)
{
    test::ScopedLogCapture log;
    main.clearViews();

    // Both ways of opening a view are tried with a name nobody registered: each has to write its
    // own line once and leave the stack empty.
    main.navigateTo (SolvaneViewProperties ("class MetadataViewer", true).getTree());
    main.navigateHome ("NoSuchView");
    test::pumpMessages (30);

    EXPECT_EQ (main.getNumViews(), 0);
    EXPECT_EQ (log.count ("no view is registered as \"NoSuchView\""), 1);
    EXPECT_EQ (log.count ("no view is registered as \"class MetadataViewer\""), 1);
}

TEST_F (UiInstanceTest, TheInitialViewAndTheStartViewSetting)
{
    KiruAppProperties settings;
    // Binds to the settings inside the instance's own persistent tree, so what is written here is
    // what getInitialViewName reads.
    settings.attachOrCreate (ui.getPersistentTree());

    settings.setWelcomeScreenActive (true);
    EXPECT_EQ (ui.getInitialViewName(), "PowerOnView");
    settings.setWelcomeScreenActive (false);
    EXPECT_EQ (ui.getInitialViewName(), "Slider");

    ::setenv ("SOLVANE_START_VIEW", ViewNames::progressDialog, 1);
    // The environment variable goes before the settings: with the welcome screen off the answer
    // would otherwise be "Slider".
    EXPECT_EQ (ui.getInitialViewName(), ViewNames::progressDialog);

    test::ScopedLogCapture log;
    ::setenv ("SOLVANE_START_VIEW", "Nowhere", 1);
    // An unknown name gives an empty answer and a log line, and does not fall back to the view the
    // settings would choose.
    EXPECT_EQ (ui.getInitialViewName(), juce::String());
    EXPECT_EQ (log.count ("SOLVANE_START_VIEW names no registered view: \"Nowhere\""), 1);
}

// "Share Song" as the start view is the perform page's request: the perform page first, then the
// share dialog over it alone, once the device is connected and the library holds the device's
// current song, handed in as that library song with "goBackTwice".
TEST_F (UiInstanceTest, TheShareStartViewWaitsForTheDevicesSongInTheLibrary)
{
    ::setenv ("SOLVANE_START_VIEW", ViewNames::shareSong, 1);
    main.clearViews();
    // Asking for the share dialog gives the perform page as first view; this call also starts the
    // repeated look for the song, so it has to come before the steps below.
    EXPECT_EQ (ui.getInitialViewName(), ViewNames::play);
    main.navigateHome (ViewNames::play);
    test::pumpMessages (30);

    auto runtime = ui.getRuntimeTree();
    // The device's current song as the runtime tree holds it. Appending its tree shares the node,
    // so no copy has to be kept in step.
    SongEntry current;
    current.setName ("Four Loops");
    runtime.appendChild (current.getTree(), nullptr);
    SongLibrary library;
    library.attachOrCreate (runtime);
    SongEntry stored;
    stored.setName ("Four Loops");
    // The library song gets a new uuid that the current song does not have, so the two can be
    // matched only by their name. The uuid later shows which of them reached the dialog.
    stored.setUuid (juce::Uuid());
    CommProperties comm;
    comm.attachOrCreate (runtime);

    struct Step { const char* name; std::function<void()> change; bool opens; };
    // The steps build on each other, and each adds one condition to those already met: connection,
    // some song, the right song, and finally a page with nothing over it. Only the last one opens
    // the dialog, so every missing condition is shown to hold it back.
    const Step steps[] {
        { "not connected, no library song", [] {}, false },
        { "connected, no library song", [&] { comm.setConnectedStatus (ConnectionStatus::connected, true); }, false },
        { "another name in the library", [&] { SongEntry other; other.setName ("Other"); library.addSong (other.getTree()); }, false },
        { "the song in the library, a dialog over the page",
          [&] { library.addSong (stored.getTree()); main.navigateTo (SolvaneViewProperties (ViewNames::messageDialog, true).getTree()); },
          false },
        { "the page alone", [&] { main.goBack (false); }, true },
    };
    // The instance looks every 250 ms from getInitialViewName on.
    for (const auto& step : steps)
    {
        step.change();
        if (step.opens)
            EXPECT_TRUE (test::pumpMessagesUntil ("the instance's 250 ms look for the song", [&] { return topViewName (main) == ViewNames::shareSong; })) << step.name;
        else
            test::pumpMessages (700);
        // The 700 ms of a step that must not open cover at least two looks at 250 ms each, so a
        // look that wrongly succeeded would have shown its dialog by now.
        EXPECT_EQ (topViewName (main) == ViewNames::shareSong, step.opens) << step.name;
    }
    ASSERT_EQ (topViewName (main), ViewNames::shareSong);
    auto& share = *main.getView (main.getNumViews() - 1);
    EXPECT_EQ (share.getViewProperties().getNavigateOut(), (int) SolvaneViewProperties::goBackTwice);
    // The song handed in, by its uuid: the tree the request pointed to lived only until the dialog
    // took its copy, so the pointer is not read again here.
    EXPECT_EQ (share.getViewProperties().getUuid(), stored.getUuid());

    // Once: left, it is not opened again.
    main.goBack (false);
    test::pumpMessages (700);
    // Only the perform page is left. All conditions are still met, so a look that went on would
    // have opened the dialog again during the 700 ms.
    EXPECT_EQ (main.getNumViews(), 1);
}

TEST_F (UiInstanceTest, TheFactoryKnowsBothTypes)
{
    EXPECT_NE (dynamic_cast<PelundUiInstance*> (SolvaneApplication::makeUiInstance ("PelundType").get()), nullptr);
    auto first = SolvaneApplication::makeUiInstance ("KiruType");
    EXPECT_NE (dynamic_cast<KiruUiInstance*> (first.get()), nullptr);
    // The second cast makes sure that the two kinds stay apart: a KiruUiInstance must not pass for
    // a PelundUiInstance.
    EXPECT_EQ (dynamic_cast<PelundUiInstance*> (first.get()), nullptr);
    // An unknown type name gives a null pointer, so a caller has to check the result before using
    // it.
    EXPECT_EQ (SolvaneApplication::makeUiInstance ("OtherType"), nullptr);
}

//==================================================================================================
// Audio device settings

TEST (PersistentAudioSettings, ASavedStateComesBackAndAForeignRootGivesTheDefault)
{
    test::ScopedTestFolder folder;
    const auto file = folder / "audio.properties";
    const auto copy = folder / "copy.properties";

    {
        // A first start: the default device, and no state to write.
        juce::AudioDeviceManager manager;
        PersistentAudioSettings::restore (manager, file);
        // JUCE gives a state only after a set-up was chosen or restored; the default device alone
        // counts as neither. save then has nothing to write, returns false and leaves no file
        // behind.
        EXPECT_EQ (manager.createStateXml(), nullptr);
        EXPECT_FALSE (PersistentAudioSettings::save (manager, file));
        EXPECT_FALSE (file.exists());
    }

    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Card A\" audioInputDeviceName=\"Card A\" audioDeviceRate=\"48000.0\"/>\n");
    {
        juce::AudioDeviceManager manager;
        PersistentAudioSettings::restore (manager, file);
        // The manager keeps the set-up it was given even though "Card A" need not exist here, so
        // there is a state to save.
        ASSERT_NE (manager.createStateXml(), nullptr);
        // Saved under another name, so that the checks below read what was written and not the
        // file the test made itself.
        ASSERT_TRUE (PersistentAudioSettings::save (manager, copy));
    }

    const auto written = juce::parseXML (copy);
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (written->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (written->getStringAttribute ("audioOutputDeviceName"), "Card A");
    EXPECT_EQ (written->getStringAttribute ("audioDeviceRate"), "48000.0");
    // A second parser that is not JUCE's confirms that the saved file is well-formed XML.
    const auto lint = test::runProcess ({ "/usr/bin/xmllint", "--noout", copy.getFullPathName() });
    EXPECT_EQ (lint.exitCode, 0) << lint.output;

    // Another root is not a set-up: the manager keeps no saved state, as on a first start.
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PersistentRoot audioOutputDeviceName=\"Card A\"/>\n");
    // A new manager is needed, because the one above still holds the set-up it restored.
    juce::AudioDeviceManager manager;
    PersistentAudioSettings::restore (manager, file);
    EXPECT_EQ (manager.createStateXml(), nullptr);
}

//==================================================================================================
// The update client

TEST (AppUpdater, FlagsAsSetUpAndNoCheckBeforeInit)
{
    test::ScopedLogCapture log;
    AppUpdater::Settings settings;
    // The counter belongs to the class and keeps its value between tests, so only the difference
    // is compared.
    const auto checksBefore = AppUpdater::getChecksRequested();

    // New settings are not enabled, and in that state the check, the feed address and init all
    // have no effect, as the next checks show.
    AppUpdater::checkWithUi (settings);
    AppUpdater::setFeedUrl (settings, "https://updates.example/feed.xml");
    AppUpdater::init (settings);
    EXPECT_FALSE (settings.enabled);
    EXPECT_FALSE (settings.initialised);
    EXPECT_EQ (settings.feedUrl, "");

    // configure only enables the client. It takes init as well before a check counts, so the order
    // is configure, init, checkWithUi.
    AppUpdater::configure (settings, "");
    EXPECT_TRUE (settings.enabled);
    EXPECT_FALSE (settings.automaticCheck);
    AppUpdater::checkWithUi (settings);     // not initialised yet
    AppUpdater::setFeedUrl (settings, "");
    AppUpdater::init (settings);
    EXPECT_TRUE (settings.initialised);
    EXPECT_EQ (AppUpdater::getChecksRequested(), checksBefore);

    // No update library here: the check logs its line and fetches nothing.
    AppUpdater::checkWithUi (settings);
    EXPECT_EQ (AppUpdater::getChecksRequested(), checksBefore + 1);
    // Exactly one line, so the two calls made before init did not log it either.
    EXPECT_EQ (log.count ("(AppUpdater) -> No application update client on this platform"), 1);

    // A different feed after init: no silent check without automatic checks.
    AppUpdater::setFeedUrl (settings, "https://updates.example/other.xml");
    EXPECT_EQ (settings.feedUrl, "https://updates.example/other.xml");
    EXPECT_EQ (AppUpdater::getChecksRequested(), checksBefore + 1);
}

TEST (AppUpdater, CallbacksForwardOnlyWhenSet)
{
    // The callbacks take no settings, so they read this shared object; getUpdaterSettings has to
    // return the same one each time.
    auto& settings = getUpdaterSettings();
    EXPECT_EQ (&settings, &getUpdaterSettings());
    // Without a canShutdown function the answer is 1, so an application that sets none does not
    // hold back its own shutdown.
    EXPECT_EQ (AppUpdater::canShutdownCallback(), 1);
    AppUpdater::shutdownRequestCallback();
    AppUpdater::didFindUpdateCallback();

    juce::StringArray events;
    // Text and level are joined with a slash, so one comparison covers both: "Automatic update
    // failed" at level 1 becomes "Automatic update failed/1".
    settings.onUpdateEvent = [&] (const std::string& text, AppUpdater::LogLevel level) { events.add (juce::String (text) + "/" + juce::String ((int) level)); };
    settings.canShutdown = [] { return false; };
    AppUpdater::didFindUpdateCallback();
    AppUpdater::errorCallback();
    // The update found before the handler was set is not in the list: events are passed on at once
    // or dropped, and not kept for later.
    EXPECT_EQ (events, juce::StringArray ({ "A new update has been found/0", "Automatic update failed/1" }));
    EXPECT_EQ (AppUpdater::canShutdownCallback(), 0);
    // The handler holds a reference to the local events list. Left in the shared settings, it
    // would point to a dead object after this test.
    settings = {};
}

//==================================================================================================
// The analytics recorder

namespace
{
    struct CapturingDestination : juce::AnalyticsDestination
    {
        // A reference to the test's own list, because the analytics object owns the destination
        // and deletes it; the recorded events have to outlive both.
        std::vector<AnalyticsEvent>& events;
        explicit CapturingDestination (std::vector<AnalyticsEvent>& e) : events (e) {}
        void logEvent (const AnalyticsEvent& event) override  { events.push_back (event); }
    };
}

TEST (KiruAnalytics, UnsentEventsAreWrittenAndRestored)
{
    test::ScopedTestFolder folder;
    const auto file = folder / "events.xml";

    std::vector<juce::AnalyticsDestination::AnalyticsEvent> logged;
    auto& analytics = *juce::Analytics::getInstance();
    analytics.setUserId ("user-7");
    // addDestination takes over the new object, so the test does not delete it.
    analytics.addDestination (new CapturingDestination (logged));
    // The start comes first, since the end event reports the time that has passed in the session.
    KiruAnalytics::logSessionStart (analytics);
    KiruAnalytics::logSessionEnd (analytics);
    // Ends the singleton together with its destination, so later tests get one without this user
    // id. The events stay in logged.
    juce::Analytics::deleteInstance();
    ASSERT_EQ (logged.size(), 2u);
    EXPECT_EQ (logged[0].name, "sessionStart");
    EXPECT_EQ (logged[0].eventType, KiruAnalytics::sessionStart);
    EXPECT_EQ (logged[0].parameters["group"], "public");
    EXPECT_EQ (logged[1].eventType, KiruAnalytics::sessionEnd);
    EXPECT_TRUE (logged[1].parameters.containsKey ("sessionDurtaion"));
    // Zero is allowed: both events can fall within the same tick of the clock.
    EXPECT_GE (logged[1].parameters["sessionDurtaion"].getDoubleValue(), 0.0);

    // The recorder's own thread reads and writes the file at its start and end; the file's
    // layout is tested on its own.
    KiruAnalytics::saveEvents (file, std::deque<juce::AnalyticsDestination::AnalyticsEvent> (logged.begin(), logged.end()));

    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->hasTagName ("events"));
    ASSERT_EQ (root->getNumChildElements(), 2);
    const auto* end = root->getChildElement (1);
    EXPECT_TRUE (end->hasTagName ("google_analytics_event"));
    EXPECT_EQ (end->getStringAttribute ("name"), "sessionEnd");
    // The event type is stored as the number in text form, here 2 for sessionEnd.
    EXPECT_EQ (end->getStringAttribute ("type"), "2");
    EXPECT_EQ (end->getStringAttribute ("user_id"), "user-7");
    ASSERT_NE (end->getChildByName ("parameters"), nullptr);
    EXPECT_TRUE (end->getChildByName ("parameters")->hasAttribute ("sessionDurtaion"));
    EXPECT_NE (end->getChildByName ("user_properties"), nullptr);

    std::deque<juce::AnalyticsDestination::AnalyticsEvent> restored;
    KiruAnalytics::restoreEvents (file, restored);
    ASSERT_EQ (restored.size(), 2u);
    EXPECT_EQ (restored[1].name, "sessionEnd");
    // The time has to come back exactly after its way through text, or restored events would be
    // placed at the wrong moment.
    EXPECT_EQ (restored[1].timestamp, logged[1].timestamp);
    EXPECT_EQ (restored[1].userID, "user-7");
    EXPECT_EQ (restored[1].parameters["group"], "public");

    // A file of another root is started afresh.
    file.replaceWithText ("<other/>");
    KiruAnalytics::saveEvents (file, std::deque<juce::AnalyticsDestination::AnalyticsEvent> (logged.begin(), logged.begin() + 1));
    std::deque<juce::AnalyticsDestination::AnalyticsEvent> again;
    KiruAnalytics::restoreEvents (file, again);
    // Only the one event saved last comes back: the foreign root was replaced, and neither its
    // content nor the two events written earlier are in the file.
    EXPECT_EQ (again.size(), 1u);
}
