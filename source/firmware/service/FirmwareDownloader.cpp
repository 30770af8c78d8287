/*
 * Turns a feed item into checked bytes: the length is tested, the stream read into a block of just
 * that size, and the digest compared before the block is handed over. Each early return leaves
 * data null, so a non-null block is complete and matches its item.
 */
#include "firmware/service/FirmwareDownloader.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

FirmwareDownloader::FirmwareDownloader (FirmwareConnection& downloadConnection, juce::int64 maximumBytes)
    : connection (downloadConnection), maximumLength (maximumBytes)
{
}

FirmwareDownloader::Download FirmwareDownloader::download (const FirmwareFeed::Item& item, int timeoutMs,
                                                           const FirmwareConnection::StopCheck& shouldStop)
{
    Download result;
    const auto failed = "Unable to download requested update - " + item.version;

    // The length comes from the feed: refused before a byte is allocated for it.
    if (item.length < 0 || item.length > maximumLength)
    {
        result.errors.add (failed);
        return result;
    }

    if (shouldStop())
        return result;

    auto response = connection.open (item.url, timeoutMs, shouldStop);

    if (response.stream == nullptr || response.statusCode != 200)
    {
        connection.release();

        if (response.refusal.isNotEmpty())
            result.errors.add (response.refusal);

        result.errors.add (failed);
        return result;
    }

    auto data = std::make_unique<juce::MemoryBlock> (static_cast<size_t> (item.length));
    juce::int64 total = 0;

    // Asks for at most 64 KiB at a time, so that a stop is noticed between reads: 150000 bytes
    // take 65536, 65536 and 18928 when each read is filled.
    while (total < item.length && ! shouldStop())
    {
        const auto chunk = static_cast<int> (std::min<juce::int64> (item.length - total, 1 << 16));
        const auto got = response.stream->read (static_cast<char*> (data->getData()) + total, chunk);

        if (got <= 0)
            break;

        total += got;
    }

    connection.release();
    response.stream.reset();

    if (total < item.length)
    {
        result.errors.add (failed);
        return result;
    }

    // An exact text comparison: toHexString writes lower-case digits, and an item without a digest
    // can't match.
    if (juce::SHA256 (*data).toHexString() != item.sha256)
    {
        result.errors.add ("Downloaded invalid update - " + item.version);
        return result;
    }

    result.data = std::move (data);
    return result;
}
