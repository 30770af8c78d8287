#pragma once

#include "firmware/service/FirmwareConnection.h"
#include "firmware/service/FirmwareFeed.h"

#include <memory>

/**
    Downloads the archive a feed item offers and holds it to the item: its length (refused before
    a byte is allocated when it is negative or above the limit) and its SHA-256.

    Service thread; the stream goes through the connection, so that the service's cancel ends a
    read under way.
*/
class FirmwareDownloader
{
public:
    FirmwareDownloader (FirmwareConnection& connection, juce::int64 maximumLength);

    /** The archive, or none with the errors the service reports, in order: the refused address's
        line, if any, then "Unable to download requested update - <version>" or "Downloaded
        invalid update - <version>" (a digest that differs). A stop before the stream opens gives
        neither data nor errors; one during the read gives a short download. */
    struct Download
    {
        std::unique_ptr<juce::MemoryBlock> data;
        juce::StringArray errors;
    };

    Download download (const FirmwareFeed::Item& item, int timeoutMs, const FirmwareConnection::StopCheck& shouldStop);

private:
    FirmwareConnection& connection;
    const juce::int64 maximumLength;
};
