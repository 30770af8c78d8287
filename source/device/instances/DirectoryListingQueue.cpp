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
    queue.clear();
    outstanding.clear();

    for (auto& p : pending)
        p = {};

    for (auto& f : failed)
        f = false;
}

DirectoryListingQueue::Kind DirectoryListingQueue::kindOf (const juce::String& folder)
{
    if (folder == "/Songs" || folder.startsWith ("/Songs/"))
        return Kind::songs;

    if (folder == "/SamplePools" || folder.startsWith ("/SamplePools/"))
        return Kind::samplePools;

    return Kind::presets;
}

void DirectoryListingQueue::listNow (const juce::String& folder)
{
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
    pending[index (kind)] = { serial, counter };
}

bool DirectoryListingQueue::listingReceived (const juce::String& folder)
{
    return answered (folder);
}

bool DirectoryListingQueue::listingFailed (const juce::String& folder)
{
    if (std::find (outstanding.begin(), outstanding.end(), folder) == outstanding.end())
        return false;

    VeltLogger::log ("PelundDeviceInstance", "The listing of " + folder + " failed: its counter is not stored, so it is listed again");
    failed[index (kindOf (folder))] = true;
    return answered (folder);
}

bool DirectoryListingQueue::answered (const juce::String& folder)
{
    const auto found = std::find (outstanding.begin(), outstanding.end(), folder);

    if (found == outstanding.end())
        return false;

    outstanding.erase (found);

    if (! queue.empty())
    {
        const auto next = queue.front();
        queue.pop_front();
        listNow (next);
    }
    else if (outstanding.empty())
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
