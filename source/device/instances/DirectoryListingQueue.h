#pragma once

#include "library/DirectoryCounters.h"

#include <deque>
#include <functional>
#include <vector>

/**
    The device folders still to be listed in one directory sync, the listings asked for and not yet
    answered, and the write counters waiting to be stored once everything is listed.

        counter changed     setPending (kind, serial, counter); its folder listed now (listNow) or
                            queued (enqueue)
        listing received    the folder's request is answered; the next queued folder is asked for
        all answered        queue empty and nothing outstanding: every pending counter is stored
                            in DirectoryCounters (logged) and cleared

    A counter is stored only when every listing of the sync has been answered: a listing lost to a
    link drop would otherwise leave a counter that says "up to date" for a folder never listed,
    hiding its items until a forced scan. reset forgets the queue, the outstanding listings and the
    pending counters; the device instance calls it on a new serial number and on disconnect, so a
    reply that still arrives for an earlier request is recognised as stale and stores nothing.

    Message thread only (the link posts its listings and counters there), so nothing here locks.
*/
class DirectoryListingQueue
{
public:
    enum class Kind { songs, presets, samplePools };

    /** `requestListing` asks the device for one folder (KiruDeviceProperties::requestListDirectory). */
    DirectoryListingQueue (DirectoryCounters& countersToStoreIn, std::function<void (const juce::String&)> requestListing);

    void reset();

    /** Asks for the folder's listing now; it is outstanding until listingReceived. */
    void listNow (const juce::String& folder);
    /** Appends the folder, asked for when a listing reply comes. */
    void enqueue (const juce::String& folder);

    void setPending (Kind kind, const juce::String& serial, int counter);
    /** -1 when none is pending. */
    int getPendingCounter (Kind kind) const     { return pending[index (kind)].counter; }

    /** The reply for the folder arrived (after its entries were entered). Returns false, and does
        nothing else, for a folder that no request of this sync is waiting for. */
    bool listingReceived (const juce::String& folder);

    /** The folder's listing failed (the link reported it): the sync goes on with the next queued
        folder as after a reply, but the pending counter of the folder's kind is not stored, so
        the stored one stays behind the device's and the next counter reply (or a forced scan)
        lists the folders again. False, and nothing done, for a folder no request waits for. */
    bool listingFailed (const juce::String& folder);

    /** The kind of a device folder: "/Songs..." songs, "/SamplePools..." sample pools, anything
        else presets. */
    static Kind kindOf (const juce::String& folder);

    bool isQueueEmpty() const noexcept          { return queue.empty(); }
    int getOutstandingCount() const noexcept    { return (int) outstanding.size(); }
    std::vector<juce::String> getQueuedFolders() const   { return { queue.begin(), queue.end() }; }

private:
    struct Pending
    {
        juce::String serial;
        int counter = -1;
    };

    static constexpr size_t index (Kind kind) noexcept   { return static_cast<size_t> (kind); }
    void storePendingCounters();
    /** Takes one request for the folder off the outstanding list and goes on with the sync. */
    bool answered (const juce::String& folder);

    DirectoryCounters& counters;
    const std::function<void (const juce::String&)> requestListing;

    std::deque<juce::String> queue;
    std::vector<juce::String> outstanding;      // one entry per request, a folder may repeat
    Pending pending[3];
    bool failed[3] {};                          // a listing of the kind failed in this sync
};
