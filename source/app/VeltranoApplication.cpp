/*
 * Carries the application through its life: the constructor starts watching for quit signals,
 * initialise sets everything up in a fixed order, and shutdown and the destructor take it down.
 * Quit requests meet in systemRequestedQuit, which puts the question to the listeners of the
 * runtime root and leaves the act itself to a timer. The shared value is quitState:
 * systemRequestedQuit and the runtime root's callback write it, and timerCallback reads it. The
 * menu model keeps no menus of its own and asks the running application for them.
 */
#include "app/VeltranoApplication.h"

#include "shell/Pathfinder.h"
#include "shell/StaleTemporaries.h"
#include "shell/VeltLogger.h"

namespace
{
    // A held quit that is released just after one tick waits for the next, so this is also roughly
    // the longest delay between release and exit.
    constexpr int quitCheckIntervalMs = 125;
    constexpr int crashFlushTimeoutMs = 250;
}

VeltranoApplication::VeltranoApplication (const juce::String& applicationIdText)
    : applicationId (applicationIdText)
{
    // Until initialise has finished, the root trees and the listeners that may hold a quit back
    // need not exist, so the signal is only remembered.
    quitSignals = std::make_unique<QuitSignalHandler> ([this]
    {
        VeltLogger::log ("SolvaneApplication", "Quit signal received");

        if (initialised)
            systemRequestedQuit();
        else
            quitSignalledEarly = true;
    });
}

VeltranoApplication::~VeltranoApplication()
{
    xEventWatch.reset();
    // The callback captures this, so the handler goes while the members that the callback uses
    // still exist.
    quitSignals.reset();
    // Goes before the command manager: a MenuBarModel takes itself off the manager it watches when
    // it is destroyed, so that manager must still be alive.
    menuModel.reset();
    commandManager.reset();

    // A JUCE logger must not be destroyed while it is the current one. After shutdown it is
    // already detached; this covers a destruction without shutdown, and the comparison leaves
    // another logger in place.
    if (juce::Logger::getCurrentLogger() == fileLogger.get())
        VeltLogger::setCurrentLogger (nullptr);

    fileLogger.reset();
}

const juce::String VeltranoApplication::getApplicationName()      { return SOLVANE_PRODUCT_NAME; }
const juce::String VeltranoApplication::getApplicationVersion()   { return SOLVANE_VERSION; }

//==================================================================================================
void VeltranoApplication::initialise (const juce::String& commandLine)
{
    // These two steps run before the file logger is installed. Their alerts do not block, so
    // initialise carries on to the end even after a failure, and the quit comes when an alert is
    // dismissed.
    createDataFolders();
    checkWritableFiles();
    createFileLogger();
    juce::SystemStats::setApplicationCrashHandler (&VeltranoApplication::onCrash);
    // Before anything is saved: what a killed run was saving, and the names it was reading.
    StaleTemporaries::removeAtStart();

    runtimeRoot.attachOrCreate ({});
    runtimeRoot.setAppVersion (getApplicationVersion());
    // Set before listening starts, so that no change finds the callback empty. It copies a later
    // release into quitState, where the timer sees it without a second request.
    runtimeRoot.onQuitStateChanged = [this] (RuntimeRootProperties::QuitState state) { quitState = state; };
    runtimeRoot.setListening (true);

    persistentRoot.attachOrCreate ({});
    settingsFile.bind (persistentRoot.getTree(), Pathfinder::getAppPropertiesFile());

    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    commandManager->registerAllCommandsForTarget (this);
    // The constructor asks the running application for its command manager, so the manager must
    // have been made by now or the model would watch none.
    menuModel = std::make_unique<MainMenuModel>();

    xEventWatch = std::make_unique<XEventQueueWatch>();

    if (commandLine.isNotEmpty())
        juce::Logger::writeToLog ("Application received command line parameters: " + commandLine);

    startUp (commandLine);
    // Set only once startUp has returned: a signal during startUp still takes the deferred path
    // and is picked up by the test that follows.
    initialised = true;

    if (quitSignalledEarly)
        systemRequestedQuit();
}

void VeltranoApplication::shutdown()
{
    VeltLogger::log ("SolvaneApplication", "Shutting down");
    xEventWatch.reset();

    // Whatever is still buffered belongs in the file, before the file is let go.
    VeltLogger::flushNow();
    // Only detaches the file logger; the object lives on until the destructor.
    VeltLogger::setCurrentLogger (nullptr);
}

void VeltranoApplication::createDataFolders()
{
    const auto common = Pathfinder::getMakerFolder (Pathfinder::publicDocuments, "Common");

    // Each folder is tried whatever happened to the one before, so two failures raise two alerts.
    for (const auto* name : { "Songs", "Presets" })
    {
        const auto folder = common.getChildFile (name);

        if (const auto result = Pathfinder::ensureStartupFolder (folder); result.failed())
        {
            VeltLogger::log ("SolvaneApplication", "Cannot create " + folder.getFullPathName() + ": " + result.getErrorMessage());
            showStartupError (folder, result.getErrorMessage(), true);
        }
    }
}

void VeltranoApplication::checkWritableFiles()
{
    // The log is checked only in a folder that can be written: else the folder's line says it all.
    // The settings are written through a new file beside them, so the folder's check covers them;
    // whatever sits in their place is moved aside by the settings file itself.
    const auto folder = Pathfinder::getAppDocumentsFolder();
    const auto log = Pathfinder::getDebugLogFile();
    auto result = Pathfinder::checkFolderWritable (folder);
    // Taken before result can be overwritten by the log's check: it tells which path the one
    // remaining error belongs to and how the alert is worded.
    const bool folderFailed = result.failed();

    if (! folderFailed)
        result = Pathfinder::checkWritable (log);

    if (result.wasOk())
        return;

    const auto& path = folderFailed ? folder : log;
    Pathfinder::reportUnwritable (path, result.getErrorMessage());
    showStartupError (path, result.getErrorMessage(), folderFailed);
}

void VeltranoApplication::showStartupError (const juce::File& path, const juce::String& reason, bool isFolder)
{
    // Dismissal goes straight to quitApplication, past systemRequestedQuit, so no listener can
    // hold this quit back.
    juce::AlertWindow::showMessageBoxAsync (
        juce::MessageBoxIconType::WarningIcon,
        "Application Startup Error",
        (isFolder ? "Unable to create " + getApplicationName() + " directory, '"
                  : "Unable to write " + getApplicationName() + " file, '")
            + path.getFullPathName() + "'" + juce::newLine + "Error: " + reason,
        {},
        nullptr,
        juce::ModalCallbackFunction::create ([this] (int) { quitApplication(); }));
}

void VeltranoApplication::createFileLogger()
{
    fileLogger = std::make_unique<juce::FileLogger> (Pathfinder::getDebugLogFile(),
                                                      makeLogHeader (getApplicationName(), getApplicationVersion()));
    VeltLogger::setCurrentLogger (fileLogger.get());
}

void VeltranoApplication::onCrash (void*)
{
    // The crashed thread may hold the logger's lock: the backtrace is written either way.
    VeltLogger::tryFlushNow (crashFlushTimeoutMs);
    juce::Logger::writeToLog (juce::SystemStats::getStackBacktrace());
}

//==================================================================================================
void VeltranoApplication::systemRequestedQuit()
{
    VeltLogger::log ("SolvaneApplication", "Quit requested");
    // The order makes the hold work. The state is first set to quitNow, which also clears an
    // answer left by an earlier request; then the pulse gives a listener its chance to change it,
    // and only then is the answer read. Reading before the pulse would miss the hold.
    runtimeRoot.setPreferredQuitState (RuntimeRootProperties::quitNow);
    runtimeRoot.toggleSystemRequestedQuit();   // a listener may hold the quit back here
    quitState = runtimeRoot.getPreferredQuitState();

    if (quitState != RuntimeRootProperties::quitNow)
        VeltLogger::log ("SolvaneApplication", "Quit held until the work in progress releases it");

    // Started for a held quit too, since the ticks are what notice the release. Even a quit nobody
    // holds happens on a tick and not inside this call.
    startTimer (quitCheckIntervalMs);
}

void VeltranoApplication::timerCallback()
{
    if (quitState != RuntimeRootProperties::quitNow)
        return;

    VeltLogger::log ("SolvaneApplication", "Quitting");
    quitApplication();
}

void VeltranoApplication::suspended()   { runtimeRoot.toggleAppSuspended(); }
void VeltranoApplication::resumed()     { runtimeRoot.toggleAppResumed(); }

//==================================================================================================
namespace
{
    VeltranoApplication* runningApplication()
    {
        // Gives null when there is no application object or it is of another class, so each caller
        // tests the result.
        return dynamic_cast<VeltranoApplication*> (juce::JUCEApplication::getInstance());
    }
}

VeltranoApplication::MainMenuModel::MainMenuModel()
{
    if (auto* application = runningApplication(); application != nullptr && application->getCommandManager() != nullptr)
        setApplicationCommandManagerToWatch (application->getCommandManager());
}

juce::StringArray VeltranoApplication::MainMenuModel::getMenuBarNames()
{
    if (auto* application = runningApplication())
        return application->getMenuBarNames();

    return {};
}

juce::PopupMenu VeltranoApplication::MainMenuModel::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    // The application fills the menu in place; the base class adds nothing, so the menu then stays
    // empty.
    if (auto* application = runningApplication())
        application->getMenuForIndex (menu, topLevelMenuIndex);

    return menu;
}
