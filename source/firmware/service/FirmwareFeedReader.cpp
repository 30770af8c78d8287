/*
 * Keeps the last good list of updates and answers questions about it. read copies the address,
 * fetches and parses without holding a lock, then swaps the new list in under itemsLock. The
 * queries hand out copies, so their results stay valid when a later read replaces the items.
 */
#include "firmware/service/FirmwareFeedReader.h"

#include "shell/VeltLogger.h"

#include <algorithm>

FirmwareFeedReader::FirmwareFeedReader (FirmwareConnection& feedConnection, FirmwareUpdateLog& updateLog, int maximumLength)
    : connection (feedConnection), log (updateLog), maximumFeedLength (maximumLength)
{
}

void FirmwareFeedReader::setAddress (const juce::String& newAddress)
{
    const juce::ScopedLock sl (addressLock);
    address = juce::URL (newAddress);
}

juce::String FirmwareFeedReader::getAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return address.toString (true);
}

bool FirmwareFeedReader::read (int timeoutMs, const FirmwareConnection::StopCheck& shouldStop)
{
    juce::URL url;
    {
        const juce::ScopedLock sl (addressLock);
        // A copy, so that setAddress never waits for the network; an address set during a read
        // counts from the next one.
        url = address;
    }

    log.addLine ("Checking for update at " + url.toString (true));

    // An empty address gives a default Response, whose null stream takes the same path as a failed
    // connection.
    auto response = url.isEmpty() ? FirmwareConnection::Response() : connection.open (url, timeoutMs, shouldStop);

    if (response.stream == nullptr || response.statusCode != 200)
    {
        connection.release();
        // No failure status: the start-up check must not greet an offline user with a prompt.
        log.addLine ("Firmware Update ERROR:");

        if (response.refusal.isNotEmpty())
            log.addLine (response.refusal);

        log.addLine ("Unable to download FW Update appcast file");
        return false;
    }

    log.addLine ("Reading update info from server...");

    juce::MemoryOutputStream text;
    // The one byte above the limit tells a feed that just fits from one that is too long: with a
    // limit of 1000, a count of 1001 means refused.
    const auto bytesRead = text.writeFromInputStream (*response.stream, maximumFeedLength + 1);
    // An error or a stop can end the read early and look like the end of the feed, so both are
    // asked for before the text is parsed.
    const auto complete = bytesRead <= maximumFeedLength && ! response.stream->isError() && ! shouldStop();
    connection.release();
    response.stream.reset();

    if (! complete)
        return false;

    juce::OwnedArray<Item> fresh;

    if (const auto parsed = FirmwareFeed::read (text.toString(), fresh); parsed.failed())
    {
        VeltLogger::log (FirmwareUpdateLog::debugLogSource, "Refused the firmware feed: " + parsed.getErrorMessage());
        return false;
    }

    // Counted before the swap, after which fresh holds the earlier list; that one is deleted on
    // return, outside the lock.
    const auto count = fresh.size();

    {
        const juce::ScopedLock sl (itemsLock);
        items.swapWith (fresh);
    }

    // Set after the swap, so whoever sees wasRead true finds the list already stored.
    everRead = true;

    log.addLine ("There are " + juce::String (count) + " updates available.");
    return true;
}

juce::String FirmwareFeedReader::getLatestVersion() const
{
    const juce::ScopedLock sl (itemsLock);
    return items.isEmpty() ? juce::String() : items.getUnchecked (0)->version;
}

juce::Array<FirmwareFeedReader::Item> FirmwareFeedReader::getItems() const
{
    const juce::ScopedLock sl (itemsLock);
    juce::Array<Item> copy;

    for (const auto* item : items)
        copy.add (*item);

    return copy;
}

std::optional<FirmwareFeedReader::Item> FirmwareFeedReader::find (const juce::String& version) const
{
    const juce::ScopedLock sl (itemsLock);

    // Versions are matched as text: "1.2" doesn't find "1.2.0".
    for (const auto* item : items)
        if (item->version == version)
            return *item;

    return std::nullopt;
}

bool FirmwareFeedReader::isNewerThanInstalled (const juce::String& installed) const
{
    const auto latest = getLatestVersion();

    if (latest == installed)
        return false;

    const auto installedParts = FirmwareFeed::versionComponents (installed);
    const auto latestParts = FirmwareFeed::versionComponents (latest);

    // True for no components as well, so an empty installed version also gets no offer.
    if (std::all_of (installedParts.begin(), installedParts.end(), [] (juce::int64 part) { return part == 0; }))
        return false;

    // This also covers an empty list, whose latest version has no components.
    if (installedParts.size() != latestParts.size())
        return false;

    // The first component that differs decides, as a number: 1.10.0 is newer than 1.9.0. Versions
    // that differ only in text, such as 1.02 and 1.2, fall through to false.
    for (size_t i = 0; i < latestParts.size(); ++i)
        if (latestParts[i] != installedParts[i])
            return latestParts[i] > installedParts[i];

    return false;
}
