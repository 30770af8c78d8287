#pragma once

#include "firmware/service/FirmwareUpdateLog.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/**
    The update service's road to the web: one GET stream at a time, for the feed and for the
    downloads, that a stop from another thread can cancel.

    Only https addresses, or http to this computer (127.0.0.1, localhost, ::1), are asked. Redirects
    are followed here, not by the URL library, so that each address is held to that rule before
    anything is asked of it: up to maximumRedirects, each one a line in the update log.

    open and release are called on the service thread; cancel on any thread. A lock guards the
    stream being read, so that cancel never meets one being destroyed: whoever holds an opened
    stream calls release before letting it go.
*/
class FirmwareConnection
{
public:
    static constexpr int maximumRedirects = 5;

    /** Whether a stop has been asked for (the service thread's exit flag). */
    using StopCheck = std::function<bool()>;

    explicit FirmwareConnection (FirmwareUpdateLog& updateLog) : log (updateLog) {}

    /** What open got. A null stream: the address was refused, the connection failed, a redirect
        led nowhere, or a stop came. */
    struct Response
    {
        std::unique_ptr<juce::WebInputStream> stream;
        int statusCode = 0;
        juce::String refusal;       // the refused address's line (also in the debug log), or empty
    };

    /** Opens a GET stream on `url`, kept where cancel finds it until release. `timeoutMs` is also
        curl's low-speed limit: a stalled server ends a read. */
    Response open (const juce::URL& url, int timeoutMs, const StopCheck& shouldStop);

    /** Forgets the stream that open kept (before it is destroyed). */
    void release();

    /** Cancels the stream being read, if any. Any thread. */
    void cancel();

    static bool isAllowedAddress (const juce::URL& url);

private:
    static bool isRedirect (int statusCode);
    static juce::URL resolveLocation (const juce::URL& base, const juce::String& location);

    FirmwareUpdateLog& log;
    juce::CriticalSection streamLock;
    juce::WebInputStream* currentStream = nullptr;
};
