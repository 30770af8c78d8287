#pragma once

#include "shell/PersistentRootProperties.h"
#include "shell/QuitSignalHandler.h"
#include "shell/RuntimeRootProperties.h"
#include "shell/ValueTreeFile.h"
#include "app/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/**
    The application base: root trees, settings file, log file, crash handler and the quit protocol.
    The concrete application derives from it and supplies startUp.

    Quit protocol: a quit request (window close, the system, SIGINT or SIGTERM) sets the runtime
    root's preferredQuitState to 1 and pulses systemRequestedQuit; a listener that must not be
    interrupted answers, on the same thread, by setting preferredQuitState to 0, and releases the
    quit later by setting the runtime root's quitState to 1. A 125 ms timer quits on the first tick
    that finds the state 1. Each step of a quit is logged.

    SIGINT and SIGTERM are watched from construction on: the derived application's members make
    the splash window, and a signal arriving between that and initialise would otherwise end the
    process at once. A signal before initialise has finished is kept and acted on at its end.

    An XEventQueueWatch runs from initialise to shutdown, so that no X event (a close request
    among them) is left behind in Xlib's queue.
*/
class VeltranoApplication : public juce::JUCEApplication,
                            private juce::Timer
{
public:
    explicit VeltranoApplication (const juce::String& applicationIdText);
    ~VeltranoApplication() override;

    /** The product name and version that the build gives (the top CMakeLists.txt). */
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override              { return true; }

    /** Folders, log file, crash handler, root trees, settings file, commands, menu model, then
        startUp with the command line. */
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;
    void memoryWarningReceived() override {}
    bool backButtonPressed() override                       { return false; }

    /** The concrete application's start-up, run last by initialise. */
    virtual void startUp (const juce::String& commandLine) = 0;

    virtual juce::StringArray getMenuBarNames()             { return {}; }
    virtual void getMenuForIndex (juce::PopupMenu&, int)    {}

    // The application offers no commands.
    void getAllCommands (juce::Array<juce::CommandID>&) override {}
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
    bool perform (const InvocationInfo&) override           { return false; }

    /** The empty menu bar: it answers with the application's (empty) menus. */
    class MainMenuModel : public juce::MenuBarModel
    {
    public:
        MainMenuModel();

        juce::StringArray getMenuBarNames() override;
        juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
        void menuItemSelected (int, int) override {}
    };

    juce::ApplicationCommandManager* getCommandManager() const noexcept  { return commandManager.get(); }

protected:
    /** Ends the message loop. Tests replace it to watch the quit protocol. */
    virtual void quitApplication()                          { juce::JUCEApplication::quit(); }

    /** Makes "Common" in the maker's public folder with its "Songs" and "Presets"; a folder that
        cannot be made raises an alert whose dismissal quits. */
    void createDataFolders();
    /** The application's documents folder, then the log file: the first that cannot be written
        gets a line on stderr and the start-up alert. */
    void checkWritableFiles();
    void createFileLogger();

    /** The start-up error alert for a path that cannot be made or written; dismissing it quits.
        Tests replace it to see it without a modal window. */
    virtual void showStartupError (const juce::File& path, const juce::String& reason, bool isFolder);

    /** Writes the buffered log lines and a backtrace before the process ends. */
    static void onCrash (void*);

    PersistentRootProperties persistentRoot;
    RuntimeRootProperties runtimeRoot;
    const juce::String applicationId;
    ValueTreeFile settingsFile;
    std::unique_ptr<juce::FileLogger> fileLogger;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::atomic<int> quitState { RuntimeRootProperties::holdQuit };
    std::unique_ptr<MainMenuModel> menuModel;
    std::unique_ptr<QuitSignalHandler> quitSignals;
    bool initialised = false;
    bool quitSignalledEarly = false;
    std::unique_ptr<XEventQueueWatch> xEventWatch;

private:
    void timerCallback() override;
};
