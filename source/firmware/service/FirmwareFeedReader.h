#pragma once

#include "firmware/service/FirmwareConnection.h"
#include "firmware/service/FirmwareFeed.h"
#include "firmware/service/FirmwareUpdateLog.h"

#include <atomic>
#include <optional>

/**
    The feed as the update service knows it: the feed's address, and the updates it listed when it
    was last read whole.

    read fetches the address through the connection and parses it (FirmwareFeed::read), writing its
    progress and its failures into the update log; the items are read aside and swapped in, so a
    reader never sees a half-sorted list. A read that fails for any reason (an empty or refused
    address, no connection, a status other than 200, a feed too long or not XML) leaves the
    earlier list in place and sets no status: the start-up check must not greet an offline user
    with a prompt.

    read runs on the service thread; everything else on any thread (a lock for the address and one
    for the list, never held together).
*/
class FirmwareFeedReader
{
public:
    using Item = FirmwareFeed::Item;

    FirmwareFeedReader (FirmwareConnection& connection, FirmwareUpdateLog& log, int maximumFeedLength);

    void setAddress (const juce::String& address);
    juce::String getAddress() const;

    /** Reads the feed at the address; true when it was read whole and parsed. `timeoutMs` is the
        connection's (FirmwareConnection::open). */
    bool read (int timeoutMs, const FirmwareConnection::StopCheck& shouldStop);

    /** The newest listed version, or empty. */
    juce::String getLatestVersion() const;
    /** Whether the feed was ever read whole and parsed (a later failed read leaves it so). */
    bool wasRead() const noexcept                   { return everRead.load(); }
    juce::Array<Item> getItems() const;
    /** The item that offers `version`, if the list has one. */
    std::optional<Item> find (const juce::String& version) const;

    /** Whether the newest listed version is newer than `installedVersion`, component by
        component: false for an empty list, an installed version of zeros, or versions with
        different numbers of components. */
    bool isNewerThanInstalled (const juce::String& installedVersion) const;

private:
    FirmwareConnection& connection;
    FirmwareUpdateLog& log;
    const int maximumFeedLength;

    mutable juce::CriticalSection addressLock;
    juce::URL address;

    mutable juce::CriticalSection itemsLock;
    juce::OwnedArray<Item> items;
    std::atomic<bool> everRead { false };
};
