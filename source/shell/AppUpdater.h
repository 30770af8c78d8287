#pragma once

#include <functional>
#include <string>

/**
    The application's own update client: one settings record, made on first use and living to the
    end of the process, and the few operations that set it up in a fixed order (configure, setFeedUrl,
    init) or ask for a check with the client's own dialog (checkWithUi).

    configure sets enabled and init sets initialised whatever the feed; every other operation does
    nothing while enabled is false. This platform has no update library: the silent check and the
    check with a dialog each log one line and fetch nothing, and automaticCheck stays false.

    The record's callbacks are called only when set, from the four plain callbacks below (an update
    library would call those on its own threads; they only read the record).
*/
class AppUpdater
{
public:
    enum LogLevel { info = 0, error = 1 };

    struct Settings
    {
        bool enabled = false;
        bool initialised = false;
        bool automaticCheck = false;
        std::string feedUrl;
        std::function<bool()> canShutdown;
        std::function<void()> shutdownRequest;
        std::function<void (const std::string&, LogLevel)> onUpdateEvent;
    };

    /** Language, signing key and callbacks to the update library; reads its automatic-check
        preference; enabled := true. */
    static void configure (Settings& settings, const std::string& publicKeyPem);
    /** When enabled: the feed address; a different address after init with automatic checks on
        starts a silent check. */
    static void setFeedUrl (Settings& settings, const std::string& url);
    /** When enabled: starts the update library; initialised := true. */
    static void init (Settings& settings);
    /** When enabled and initialised: the check with the update library's own dialog. */
    static void checkWithUi (Settings& settings);

    static int canShutdownCallback();
    static void shutdownRequestCallback();
    static void didFindUpdateCallback();
    static void errorCallback();

    /** How many checks were asked of the backend (this platform's does nothing with them). */
    static int getChecksRequested();

private:
    static void checkWithoutUi();
};

/** The process-wide record, made on first use by any thread. */
AppUpdater::Settings& getUpdaterSettings();
