/*
 * Takes the application base through start, quit requests, suspend and shutdown, and checks the
 * folders, log, settings and trees that result. TestApplication keeps what startUp() and the error
 * alert are handed, so the tests can compare it afterwards. Tests that look at trees or the log
 * call initialise() first. The quit and suspend tests listen on the runtime tree through a
 * RuntimeRootProperties of their own, as a part of the program would. The crash handler runs in a
 * child process that is expected to die, and the parent then reads the log it wrote.
 */
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"
#include "app/VeltranoApplication.h"

#include "ApplicationFixture.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    /** The application base with a start-up that records what it found, and a quit that is only
        counted (ending the test process's message loop would end the test). */
    class TestApplication : public VeltranoApplication
    {
    public:
        TestApplication() : VeltranoApplication ("TestApp") {}

        // Copies the setting at this moment, which lets a test prove that the settings were loaded
        // before start-up and not just some time later.
        void startUp (const juce::String& commandLine) override
        {
            startUpCommandLine = commandLine;
            settingAtStartUp = persistentRoot.getString ("storedSetting");
        }

        using VeltranoApplication::onCrash;

        // A juce::ValueTree is a handle to shared data, so a property set on the returned tree
        // changes the application's own tree. The settings and quit tests depend on this.
        juce::ValueTree getRuntimeTree() const      { return runtimeRoot.getTree(); }
        juce::ValueTree getPersistentTree() const   { return persistentRoot.getTree(); }

        std::atomic<int> quits { 0 };
        juce::String startUpCommandLine, settingAtStartUp;
        juce::StringArray alerts;   // "path: reason" of each start-up error alert

    protected:
        void quitApplication() override    { ++quits; }

        // Stands in for the dialog, so nothing waits for a click. The path and reason are joined
        // with ": ", which the alert checks split on by prefix and suffix.
        void showStartupError (const juce::File& path, const juce::String& reason, bool) override
        {
            alerts.add (path.getFullPathName() + ": " + reason);
        }
    };

    using ApplicationTest = ApplicationFixture<TestApplication>;
}

TEST_F (ApplicationTest, IdentityAndCommands)
{
    EXPECT_EQ (app->getApplicationName(), "Kiru 2");
    EXPECT_EQ (app->getApplicationVersion(), "1.0.61");
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());

    juce::Array<juce::CommandID> commands;
    app->getAllCommands (commands);
    EXPECT_TRUE (commands.isEmpty());
    EXPECT_FALSE (app->backButtonPressed());
}

TEST_F (ApplicationTest, InitialiseMakesFoldersLogAndTreesThenStartsUp)
{
    app->initialise ("usbmidi --extra");

    EXPECT_TRUE ((root / "Public/Veltrano/Common/Songs").isDirectory());
    EXPECT_TRUE ((root / "Public/Veltrano/Common/Presets").isDirectory());
    EXPECT_EQ (app->startUpCommandLine, "usbmidi --extra");

    const auto runtime = app->getRuntimeTree();
    EXPECT_EQ (runtime.getType().toString(), "RuntimeRoot");
    EXPECT_EQ (runtime["appVersion"].toString(), "1.0.61");
    EXPECT_EQ (app->getPersistentTree().getType().toString(), "PersistentRoot");
    ASSERT_NE (app->getCommandManager(), nullptr);

    const auto lines = juce::StringArray::fromLines (logText());
    // indexOf() on the array compares whole lines, so text before or after the expected words
    // would fail, while the line's position is left open.
    EXPECT_GE (lines.indexOf ("Kiru 2 - v1.0.61 Log File"), 0);
    EXPECT_GE (lines.indexOf (" Logical/Physicals CPUs: " + juce::String (juce::SystemStats::getNumCpus()) + "/"
                              + juce::String (juce::SystemStats::getNumPhysicalCpus())), 0);

    // Lines are found by a part of their text and then compared whole. A prefixed line is
    // therefore still counted and fails on the comparison, instead of being missed.
    int commandLineLines = 0;
    for (const auto& line : lines)
        if (line.contains ("Application received command line parameters"))
        {
            ++commandLineLines;
            EXPECT_EQ (line, "Application received command line parameters: usbmidi --extra") << "written without the log prefix";
        }
    EXPECT_EQ (commandLineLines, 1);
}

TEST_F (ApplicationTest, AWritableStartRaisesNoAlert)
{
    ::testing::internal::CaptureStderr();
    app->initialise ({});
    const auto errors = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE (app->alerts.isEmpty()) << app->alerts.joinIntoString ("\n");
    EXPECT_EQ (juce::String (errors).indexOf ("Cannot write"), -1) << errors;
}

TEST_F (ApplicationTest, AnUnwritableFolderOrLogIsReportedOnStderrAndAlerted)
{
    // blocked is where the obstacle is put, reported the path the message must name, and reason
    // how it must end. The two paths can differ: with a file at "Documents", the message still
    // names "Documents/Veltrano/Kiru", and only the reason points at the ancestor in the way.
    struct Case { const char* name; const char* blocked; bool asFolder; const char* reported; const char* reason; };
    const Case cases[] = {
        { "documents folder is a file", "Documents",                        false, "Documents/Veltrano/Kiru",                  "Documents is a file, not a folder" },
        { "maker folder is a file",     "Documents/Veltrano",               false, "Documents/Veltrano/Kiru",                  "Veltrano is a file, not a folder" },
        { "application folder a file",  "Documents/Veltrano/Kiru",          false, "Documents/Veltrano/Kiru",                  "Kiru is a file, not a folder" },
        { "log is a folder",            "Documents/Veltrano/Kiru/KiruDebugLog.txt", true, "Documents/Veltrano/Kiru/KiruDebugLog.txt", "a folder is in its place" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty folder and a new application, since the obstacle of the
        // case before would otherwise block this one too.
        root.get().deleteRecursively();
        root.get().createDirectory();
        app = std::make_unique<TestApplication>();

        const auto blocked = root / c.blocked;
        // Makes the folders above the obstacle, so that the obstacle is the only thing wrong. For
        // the log case this includes the application folder itself.
        ASSERT_TRUE (blocked.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.asFolder ? blocked.createDirectory().wasOk() : blocked.replaceWithText ("in the way"));

        ::testing::internal::CaptureStderr();
        app->initialise ({});
        const juce::String errors (::testing::internal::GetCapturedStderr());

        const auto path = (root / c.reported).getFullPathName();
        const auto lines = juce::StringArray::fromLines (errors.trim());
        int reported = 0;
        // Other output on stderr is tolerated, but the matching line must appear exactly once,
        // with the full path in quotes and the reason at its end.
        for (const auto& line : lines)
            if (line.startsWith ("Cannot write \"" + path + "\": ") && line.endsWith (c.reason))
                ++reported;
        EXPECT_EQ (reported, 1) << errors;

        ASSERT_EQ (app->alerts.size(), 1);
        EXPECT_TRUE (app->alerts[0].startsWith (path + ": ")) << app->alerts[0];
        EXPECT_TRUE (app->alerts[0].endsWith (c.reason)) << app->alerts[0];
        EXPECT_TRUE (blocked.exists()) << "what is in the way is left alone";

        // The application has to be finished with its files before the next turn deletes the
        // folder.
        app->shutdown();
        app.reset();
    }
}

TEST_F (ApplicationTest, AnEmptyCommandLineIsNotLogged)
{
    app->initialise ({});
    EXPECT_FALSE (logText().contains ("Application received command line parameters"));
}

TEST_F (ApplicationTest, SettingsOfAnEarlierRunAreLoadedBeforeStartUp)
{
    // Written before initialise(), as a previous run would have left it. The value is checked
    // through settingAtStartUp, so loading it after startUp() would fail.
    Pathfinder::getAppPropertiesFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PersistentRoot storedSetting=\"from last time\"/>\r\n");
    app->initialise ({});
    EXPECT_EQ (app->settingAtStartUp, "from last time");
}

TEST_F (ApplicationTest, SettingsChangedJustBeforeQuittingAreWritten)
{
    app->initialise ({});
    app->getPersistentTree().setProperty ("changedLate", "yes", nullptr);
    // The message loop does not run between the change and the shutdown, so a save that waits for
    // a later timer tick would lose the value.
    app->shutdown();
    app.reset();

    const auto saved = juce::parseXML (Pathfinder::getAppPropertiesFile());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("changedLate"), "yes");
}

TEST_F (ApplicationTest, QuitProtocol)
{
    app->initialise ({});

    // A second wrapper on the application's own tree: it hears the request and answers through the
    // shared quit state, without a direct call to the application.
    RuntimeRootProperties part;
    part.attachExisting (app->getRuntimeTree());
    part.setListening (true);
    bool holdBack = false;
    int requestsHeard = 0;
    // Called within systemRequestedQuit() itself, as the counts are checked right after that call
    // with no messages pumped. An objection is thus in the tree before the first tick looks for
    // one.
    part.onSystemRequestedQuit = [&]
    {
        ++requestsHeard;
        if (holdBack)
            part.setPreferredQuitState (RuntimeRootProperties::holdQuit);
    };

    {
        SCOPED_TRACE ("nobody holds the quit back");
        app->systemRequestedQuit();
        EXPECT_EQ (requestsHeard, 1);
        EXPECT_EQ (app->quits, 0) << "the quit happens on a timer tick, not at once";
        EXPECT_TRUE (test::pumpMessagesUntil ("the quit check's 125 ms tick", [&] { return app->quits > 0; }));
    }

    {
        SCOPED_TRACE ("a part holds it back, then lets it go");
        // Both the count and the quit state are cleared, so that nothing left from the first round
        // can decide the second.
        app->quits = 0;
        part.resetQuitState();
        holdBack = true;
        app->systemRequestedQuit();
        EXPECT_EQ (requestsHeard, 2);

        test::pumpMessages (600);   // several ticks of the 125 ms check
        EXPECT_EQ (app->quits, 0);

        // No second request is made here. The check started by the held request must still be
        // running and notice the changed state by itself.
        part.setInt (RuntimeRootProperties::quitNow, RuntimeRootProperties::Ids::quitState, false);
        EXPECT_TRUE (test::pumpMessagesUntil ("the quit check's 125 ms tick", [&] { return app->quits > 0; }));
    }
}

TEST_F (ApplicationTest, SuspendAndResumePulseTheRuntimeTree)
{
    app->initialise ({});

    RuntimeRootProperties listener;
    listener.attachExisting (app->getRuntimeTree());
    listener.setListening (true);
    juce::StringArray heard;
    listener.onAppSuspended = [&] { heard.add ("suspended"); };
    listener.onAppResumed = [&] { heard.add ("resumed"); };

    // Nothing is pumped, so the callbacks must come within the calls. The second suspended() shows
    // that a pulse leaves no value set: a ValueTree reports only changes, so a value left standing
    // would make the repeat silent.
    app->suspended();
    app->resumed();
    app->suspended();
    EXPECT_EQ (heard.joinIntoString (","), "suspended,resumed,suspended");
}

TEST_F (ApplicationTest, MenuModelIsEmpty)
{
    app->initialise ({});
    VeltranoApplication::MainMenuModel model;
    EXPECT_TRUE (model.getMenuBarNames().isEmpty());
    // Asks for an index although there are no menus; the result must be an empty menu.
    EXPECT_EQ (model.getMenuForIndex (0, {}).getNumItems(), 0);
}

TEST (CrashHandler, WritesBufferedLinesAndABacktraceToTheLog)
{
    // In this style the child starts the test program anew and runs this test from its top up to
    // the EXPECT_EXIT.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child process of the death test shares this process's folder.
    const auto logFile = test::processRootFolder().getChildFile ("crash/KiruDebugLog.txt");
    // Removes the log of an earlier run, which could otherwise satisfy the checks below. The child
    // repeats this before it writes, so its own lines survive for the parent.
    logFile.getParentDirectory().deleteRecursively();

    // The signal raised is SIGSEGV but the expected one is SIGKILL: JUCE's crash handling calls
    // the installed handler and then kills the process. Death by SIGSEGV would mean that the
    // handler was never installed.
    EXPECT_EXIT (
        {
            juce::FileLogger fileLogger (logFile, "header");
            VeltLogger::setCurrentLogger (&fileLogger);
            juce::SystemStats::setApplicationCrashHandler (&TestApplication::onCrash);
            VeltLogger::log ("Test", "the last words");
            std::raise (SIGSEGV);
        },
        ::testing::KilledBySignal (SIGKILL), "");

    const auto text = logFile.loadFileAsString();
    EXPECT_TRUE (text.contains ("(Test) -> the last words"));
    // Only text after the logged words is searched, so an address in the header or an earlier line
    // does not count. If the words are missing, the searched text is empty and this fails too.
    EXPECT_TRUE (text.fromFirstOccurrenceOf ("the last words", false, false).contains ("0x")) << "a backtrace follows: " << text;
}
