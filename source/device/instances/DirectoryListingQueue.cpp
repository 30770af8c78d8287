/*
 * Runs one sync as a chain in which each answer, good or bad, pulls the next folder from the
 * queue. A folder moves from the queue to the outstanding list, and after a failure to the waiting
 * list, from which the ticker makes it outstanding again. Only when all three are empty do the
 * pending counters go to the store. Since the queue moves on answers alone, a sync has to be
 * started with at least one direct request.
 */
#include "device/instances/DirectoryListingQueue.h"

#include "shell/VeltLogger.h"

#include <algorithm>
#include <utility>

DirectoryListingQueue::DirectoryListingQueue (DirectoryCounters& countersToStoreIn,
                                              std::function<void (const juce::String&)> requestListingToUse)
    : counters (countersToStoreIn), requestListing (std::move (requestListingToUse))
{
}

void DirectoryListingQueue::reset()
{
    retryTicker.stop();
    waiting.clear();
    // Forgetting the counts gives a folder its full number of attempts in the next sync.
    failuresInARow.clear();
    queue.clear();
    outstanding.clear();

    for (auto& p : pending)
        p = {};

    for (auto& f : failed)
        f = false;
}

DirectoryListingQueue::Kind DirectoryListingQueue::kindOf (const juce::String& folder)
{
    // The prefix is tested with its closing slash, so a folder such as "/SongsOld" does not count
    // as songs and falls through to presets.
    if (folder == "/Songs" || folder.startsWith ("/Songs/"))
        return Kind::songs;

    if (folder == "/SamplePools" || folder.startsWith ("/SamplePools/"))
        return Kind::samplePools;

    return Kind::presets;
}

void DirectoryListingQueue::listNow (const juce::String& folder)
{
    // A request made meanwhile (a new counter, a forced scan) takes the place of a waiting retry.
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [&] (const Retry& r) { return r.folder == folder; }),
                   waiting.end());

    // Noted before the request goes out, so that an answer arriving during the call is still
    // recognised.
    outstanding.push_back (folder);

    if (requestListing)
        requestListing (folder);
}

void DirectoryListingQueue::enqueue (const juce::String& folder)
{
    queue.push_back (folder);
}

void DirectoryListingQueue::setPending (Kind kind, const juce::String& serial, int counter)
{
    // A later counter of the same kind replaces the earlier one, so only the newest is stored.
    pending[index (kind)] = { serial, counter };
}

bool DirectoryListingQueue::listingReceived (const juce::String& folder)
{
    if (! answered (folder))
        return false;

    failuresInARow.erase (folder);
    return true;
}

int DirectoryListingQueue::pauseAfterFailure (int failures)
{
    // Doubles once for each failure after the first: 1 gives 500, 3 gives 2000, 5 gives 8000. The
    // loop stops at the longest pause, so a large count cannot overflow.
    auto pause = firstPauseMs;

    for (int i = 1; i < failures && pause < longestPauseMs; ++i)
        pause *= 2;

    return juce::jmin (pause, longestPauseMs);
}

bool DirectoryListingQueue::listingFailed (const juce::String& folder)
{
    // Checked before counting, so a stale failure does not use up an attempt.
    if (std::find (outstanding.begin(), outstanding.end(), folder) == outstanding.end())
        return false;

    const auto failures = ++failuresInARow[folder];

    if (failures >= maxAttempts)
    {
        VeltLogger::log ("PelundDeviceInstance", "The listing of " + folder + " failed " + juce::String (failures)
                                                     + " times in a row: its counter is not stored, so it is listed again at the next counter reply or forced scan");
        failuresInARow.erase (folder);
        // Set before answered runs, because that call may end the sync and read this flag at once.
        failed[index (kindOf (folder))] = true;
        return answered (folder);
    }

    // The pause is turned into ticks rounded up: 500 ms gives (500 + 249) / 250 = 2 ticks, and
    // 8000 ms gives 32.
    const auto pauseMs = pauseAfterFailure (failures);
    VeltLogger::log ("PelundDeviceInstance", "The listing of " + folder + " failed (attempt " + juce::String (failures) + " of "
                                                 + juce::String (maxAttempts) + "): it is asked for again in "
                                                 + juce::String (pauseMs / 1000.0, 1) + " s");

    // Waiting, the folder still holds the counters back; the sync goes on with the next one.
    waiting.push_back ({ folder, (pauseMs + retryTickMs - 1) / retryTickMs });

    // A ticker already running keeps its rhythm, so a folder added between two ticks may wait up
    // to one tick less.
    if (! retryTicker.isRunning())
        retryTicker.start (retryTickMs);

    // Must come after the folder has joined the waiting list; otherwise answered could find
    // everything empty and store the counters too early.
    return answered (folder);
}

void DirectoryListingQueue::tickRetries()
{
    // Due folders are collected first, because listNow itself erases from the waiting list and
    // would upset the loop over it.
    std::vector<juce::String> due;

    for (auto it = waiting.begin(); it != waiting.end();)
    {
        if (--it->ticksLeft <= 0)
        {
            due.push_back (it->folder);
            it = waiting.erase (it);
        }
        else
        {
            ++it;
        }
    }

    // Stopped before the requests go out, so a failure during one of them can start it again.
    if (waiting.empty())
        retryTicker.stop();

    for (const auto& folder : due)
        listNow (folder);
}

bool DirectoryListingQueue::answered (const juce::String& folder)
{
    const auto found = std::find (outstanding.begin(), outstanding.end(), folder);

    if (found == outstanding.end())
        return false;

    // Removes one entry only: a folder asked for twice needs two answers before the sync can end.
    outstanding.erase (found);

    if (! queue.empty())
    {
        // A copy, since the front element is gone after the pop.
        const auto next = queue.front();
        queue.pop_front();
        listNow (next);
    }
    else if (outstanding.empty() && waiting.empty())
    {
        storePendingCounters();
    }

    return true;
}

void DirectoryListingQueue::storePendingCounters()
{
    struct Row { Kind kind; const char* what; const juce::Identifier& counterName; };
    const Row rows[] = {
        { Kind::songs,       "song",        DirectoryCounters::Ids::songDir },
        { Kind::presets,     "preset",      DirectoryCounters::Ids::presetDir },
        { Kind::samplePools, "sample pool", DirectoryCounters::Ids::samplePoolDir },
    };

    for (const auto& row : rows)
    {
        auto& p = pending[index (row.kind)];

        // Reads and clears the flag in one step, so a failure counts against this sync only. With
        // songs pending at 12 and presets at 7, a failed song listing drops the 12 while the 7 is
        // still stored.
        if (std::exchange (failed[index (row.kind)], false))
        {
            VeltLogger::log ("PelundDeviceInstance", "Not storing the " + juce::String (row.what)
                                                         + " directory counter: a listing of it failed");
            p = {};
            continue;
        }

        if (p.counter == -1)
            continue;

        VeltLogger::log ("PelundDeviceInstance", "Storing " + juce::String (row.what) + " directory counter: "
                                                     + juce::String (p.counter) + " for device " + p.serial);
        counters.setCounter (p.serial, row.counterName, p.counter);
        p = {};
    }
}
