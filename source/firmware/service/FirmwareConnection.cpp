/*
 * Fetches one address at a time: open holds the first address and each redirect target to
 * isAllowedAddress, connects, and hands back the first answer that is not a redirect.
 * currentStream only borrows the stream that open, and later its caller, owns. It is set and
 * cleared under streamLock, so release has to run before that stream is destroyed.
 */
#include "firmware/service/FirmwareConnection.h"

#include "shell/VeltLogger.h"

namespace
{
    bool isLoopbackHost (const juce::String& host)
    {
        return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
    }

    juce::String hostOf (const juce::URL& url)
    {
        auto rest = url.toString (false).fromFirstOccurrenceOf ("://", false, false);
        rest = rest.upToFirstOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("@", false, false);

        // An IPv6 host is cut at its bracket, since its own colons would be taken for the port's:
        // "[::1]:80" gives "[::1]".
        if (rest.startsWithChar ('['))
            return rest.upToFirstOccurrenceOf ("]", true, false);

        return rest.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    }
}

bool FirmwareConnection::isAllowedAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    return scheme == "https" || (scheme == "http" && isLoopbackHost (hostOf (url)));
}

FirmwareConnection::Response FirmwareConnection::open (const juce::URL& first, int timeoutMs, const StopCheck& shouldStop)
{
    Response response;
    auto url = first;

    for (int hop = 0;; ++hop)
    {
        if (! isAllowedAddress (url))
        {
            response.refusal = (hop == 0 ? "Refused address " : "Refused redirect to ") + url.toString (true)
                             + " (only https, or http to this computer, is used)";
            VeltLogger::log (FirmwareUpdateLog::debugLogSource, response.refusal);
            return response;
        }

        auto stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withConnectionTimeout (timeoutMs);
        stream->withNumRedirectsToFollow (0);

        {
            // The stop is checked under the same lock that publishes the stream: a stop flagged
            // before cancel is called is either seen here or finds the stream to cancel.
            const juce::ScopedLock sl (streamLock);

            if (shouldStop())
                return response;

            currentStream = stream.get();
        }

        const auto connected = stream->connect (nullptr);
        response.statusCode = stream->getStatusCode();

        if (! connected || shouldStop())
        {
            release();
            return response;
        }

        if (! isRedirect (response.statusCode))
        {
            // The move leaves the stream at the same address, so currentStream stays valid and
            // cancel can end the caller's reads.
            response.stream = std::move (stream);
            return response;
        }

        const auto location = stream->getResponseHeaders()["Location"].trim();
        release();

        // hop counts from 0, so five redirects are followed and a sixth gives a null stream with
        // its 3xx status.
        if (location.isEmpty() || hop >= maximumRedirects)
            return response;

        url = resolveLocation (url, location);
        log.addLine ("Redirected to " + url.toString (true));
    }
}

void FirmwareConnection::release()
{
    const juce::ScopedLock sl (streamLock);
    currentStream = nullptr;
}

void FirmwareConnection::cancel()
{
    const juce::ScopedLock sl (streamLock);

    if (currentStream != nullptr)
        currentStream->cancel();
}

bool FirmwareConnection::isRedirect (int statusCode)
{
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

juce::URL FirmwareConnection::resolveLocation (const juce::URL& base, const juce::String& location)
{
    if (location.contains ("://"))
        return juce::URL (location);

    const auto scheme = base.getScheme();

    if (location.startsWith ("//"))
        return juce::URL (scheme + ":" + location);

    const auto text = base.toString (false);
    const auto origin = text.upToFirstOccurrenceOf ("://", true, false)
                      + text.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);

    if (location.startsWithChar ('/'))
        return juce::URL (origin + location);

    const auto path = text.fromFirstOccurrenceOf (origin, false, false);
    return juce::URL (origin + path.upToLastOccurrenceOf ("/", true, false) + (path.containsChar ('/') ? "" : "/") + location);
}
