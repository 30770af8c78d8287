/*
 * Keeps the updater's state flags and counts the requests for a check, each of which ends in a log
 * line. Both configure and init must have run before checkWithUi does anything, since it needs
 * enabled and initialised. The callbacks at the end take no settings argument and reach the shared
 * record through getUpdaterSettings.
 */
#include "shell/AppUpdater.h"

#include "shell/VeltLogger.h"

#include <atomic>

namespace
{
    std::atomic<int> checksRequested { 0 };
}

AppUpdater::Settings& getUpdaterSettings()
{
    // A function-local static is built once even when several threads make the first call; that
    // covers its construction, not later changes to its fields.
    static AppUpdater::Settings settings;
    return settings;
}

void AppUpdater::configure (Settings& settings, const std::string&)
{
    // No update library here to hand the language, the key or the callbacks to, and no stored
    // preference for automatic checks.
    settings.automaticCheck = false;
    settings.enabled = true;
}

void AppUpdater::setFeedUrl (Settings& settings, const std::string& url)
{
    if (! settings.enabled)
        return;

    // The comparison needs the old address, so it comes before feedUrl is overwritten.
    if (url != settings.feedUrl && settings.initialised && settings.automaticCheck)
        checkWithoutUi();

    settings.feedUrl = url;
}

void AppUpdater::init (Settings& settings)
{
    if (settings.enabled)
        settings.initialised = true;
}

void AppUpdater::checkWithUi (Settings& settings)
{
    if (! settings.enabled || ! settings.initialised)
        return;

    ++checksRequested;
    VeltLogger::log ("AppUpdater", "No application update client on this platform: nothing is checked");
}

void AppUpdater::checkWithoutUi()
{
    ++checksRequested;
    VeltLogger::log ("AppUpdater", "No application update client on this platform: no silent check");
}

int AppUpdater::getChecksRequested()
{
    return checksRequested.load();
}

int AppUpdater::canShutdownCallback()
{
    const auto& settings = getUpdaterSettings();
    // With no canShutdown set the answer is 1, so an unset callback does not hold up a shutdown.
    return settings.canShutdown ? (settings.canShutdown() ? 1 : 0) : 1;
}

void AppUpdater::shutdownRequestCallback()
{
    if (const auto& settings = getUpdaterSettings(); settings.shutdownRequest)
        settings.shutdownRequest();
}

void AppUpdater::didFindUpdateCallback()
{
    if (const auto& settings = getUpdaterSettings(); settings.onUpdateEvent)
        settings.onUpdateEvent ("A new update has been found", info);
}

void AppUpdater::errorCallback()
{
    if (const auto& settings = getUpdaterSettings(); settings.onUpdateEvent)
        settings.onUpdateEvent ("Automatic update failed", error);
}
