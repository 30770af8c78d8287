#pragma once

#include "library/DirectoryCounters.h"
#include "shell/Ticker.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

/**
    The device folders still to be listed in one directory sync, the listings asked for and not yet
    answered, and the write counters waiting to be stored once everything is listed.

        counter changed     setPending (kind, serial, counter); its folder listed now (listNow) or
                            queued (enqueue)
        listing received    the folder's request is answered; the next queued folder is asked for
        all answered        queue empty and nothing outstanding: every pending counter is stored
                            in DirectoryCounters (logged) and cleared

        listing failed      the folder is asked for again after a pause that doubles with each
                            failure (0.5 s, 1 s, 2 s ... at most 8 s), up to maxAttempts in all;
                            the sync goes on with the next queued folder meanwhile

    A counter is stored only when every listing of the sync has been answered, and a kind's only
    when no listing of it failed for good: a listing lost to a link drop or given up would
    otherwise leave a counter that says "up to date" for a folder never listed, hiding its items
    until a forced scan. reset forgets the queue, the outstanding listings, the waiting retries and
    the pending counters; the device instance calls it on a new serial number and on disconnect,
    so nothing is asked again for a device that has gone, and a reply that still arrives for an
    earlier request is recognised as stale and stores nothing.

    Message thread only (the link posts its listings and counters there, the retry ticker runs
    there), so nothing here locks.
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

    /** The folder's listing failed (the link reported it: a bulk error, a wrong sequence number,
        a time-out): it is asked for again after its pause, and the sync goes on with the next
        queued folder meanwhile. After maxAttempts failures in a row it is given up: the pending
        counter of its kind is not stored, so the stored one stays behind the device's and the
        next counter reply (or a forced scan) lists the folders again. False, and nothing done,
        for a folder no request waits for. */
    bool listingFailed (const juce::String& folder);

    /** Listings of one folder asked for in a row before a failure gives it up. */
    static constexpr int maxAttempts = 8;
    static constexpr int firstPauseMs = 500;
    static constexpr int longestPauseMs = 8000;
    /** The retries' clock: their pauses are counted in ticks of this length. */
    static constexpr int retryTickMs = 250;

    /** The pause before the listing that follows the n-th failure in a row (n from 1). */
    static int pauseAfterFailure (int failures);

    /** Folders waiting for their pause to end before they are asked for again. */
    int getWaitingRetryCount() const noexcept   { return (int) waiting.size(); }
    /** Makes the retries' ticks a test's (tick() runs one of retryTickMs). */
    ManualTickSource& useManualRetryTicks()     { return retryTicker.useManualSource(); }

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

    struct Retry
    {
        juce::String folder;
        int ticksLeft = 0;
    };

    static constexpr size_t index (Kind kind) noexcept   { return static_cast<size_t> (kind); }
    void storePendingCounters();
    /** Takes one request for the folder off the outstanding list and goes on with the sync. */
    bool answered (const juce::String& folder);
    /** Counts the waiting retries down by one tick and asks for those whose pause is over. */
    void tickRetries();

    DirectoryCounters& counters;
    const std::function<void (const juce::String&)> requestListing;

    std::deque<juce::String> queue;
    std::vector<juce::String> outstanding;      // one entry per request, a folder may repeat
    Pending pending[3];
    bool failed[3] {};                          // a listing of the kind was given up in this sync
    std::vector<Retry> waiting;
    std::map<juce::String, int> failuresInARow;   // by folder, since its last good listing
    Ticker retryTicker { [this] { tickRetries(); } };
};
