#pragma once

#include "firmware/VolumeTable.h"

#include <algorithm>
#include <functional>
#include <mutex>

/** A volume table a test sets, and may change from the hook each listing calls first (the code
    under test reads it while it waits for a drive to come or go). */
class FakeVolumeTable : public VolumeTable
{
public:
    std::vector<Volume> listVolumes() const override
    {
        std::function<void (int)> hook;
        int call;

        {
            const std::lock_guard<std::mutex> guard (lock);
            hook = onList;
            call = listings++;
        }

        if (hook)
            hook (call);

        const std::lock_guard<std::mutex> guard (lock);
        return volumes;
    }

    void set (std::vector<Volume> newVolumes)
    {
        const std::lock_guard<std::mutex> guard (lock);
        volumes = std::move (newVolumes);
    }

    void add (const juce::File& root, const juce::String& label)
    {
        const std::lock_guard<std::mutex> guard (lock);
        volumes.push_back ({ root, label });
    }

    void remove (const juce::String& label)
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::erase_if (volumes, [&] (const Volume& v) { return v.label == label; });
    }

    /** Whether a volume has exactly that label, without calling the hook. */
    bool contains (const juce::String& label) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::any_of (volumes.begin(), volumes.end(), [&] (const Volume& v) { return v.label == label; });
    }

    /** Called with the number of listings before this one. */
    void setOnList (std::function<void (int)> hook)
    {
        const std::lock_guard<std::mutex> guard (lock);
        onList = std::move (hook);
    }

    int getListings() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return listings;
    }

private:
    mutable std::mutex lock;
    std::vector<Volume> volumes;
    std::function<void (int)> onList;
    mutable int listings = 0;
};
