/*
 * Turns an engine's state callbacks into a list that a test can wait on, count or print. The
 * callback appends under the mutex and wakes the waiters; the readers take the same mutex, so
 * states may arrive on another thread than the test's.
 */
#pragma once

#include "comm/protocol/DeviceDetectionState.h"
#include "support/Patience.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

/** Keeps every detection state an engine enters, in order, and lets a test wait for one. */
class DetectionRecorder
{
public:
    std::function<void (DeviceDetectionState)> callback()
    {
        /* The function holds a bare `this`, so the recorder must outlive whatever keeps it. */
        return [this] (DeviceDetectionState state)
        {
            std::lock_guard<std::mutex> l (mutex);
            states.push_back (state);
            changed.notify_all();
        };
    }

    std::vector<DeviceDetectionState> getStates() const
    {
        std::lock_guard<std::mutex> l (mutex);
        return states;
    }

    size_t count (DeviceDetectionState state) const
    {
        std::lock_guard<std::mutex> l (mutex);
        return (size_t) std::count (states.begin(), states.end(), state);
    }

    /** Waits until `state` has been entered `occurrences` times in all. */
    bool waitFor (DeviceDetectionState state, size_t occurrences = 1)
    {
        std::unique_lock<std::mutex> l (mutex);
        /* States recorded before the call count too: after two entries, waitFor (state, 2) returns
           at once, and the next entry needs 3. False means the patience ran out. */
        return changed.wait_for (l, std::chrono::milliseconds (test::patienceMs),
                                 [&] { return (size_t) std::count (states.begin(), states.end(), state) >= occurrences; });
    }

    std::string describe() const
    {
        std::string text;
        for (auto s : getStates())
            text += deviceDetectionStateName (s).fromFirstOccurrenceOf ("::", false, false).toStdString() + " ";
        return text;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<DeviceDetectionState> states;
};
