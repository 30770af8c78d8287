/*
 * Tries XOpenDisplay on a detached thread and waits a limited time for its answer. The two sides
 * meet in a shared Attempt: the thread writes the result under its lock and signals, and check
 * reads it after the wait to fill in the Outcome.
 */
#include "app/DisplayCheck.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>

namespace
{
    // Shared with the opening thread, which may outlive the wait (and then the check itself).
    struct Attempt
    {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool opened = false;
    };
}

DisplayCheck::Outcome DisplayCheck::check (const char* display, const std::string& product, int waitMs)
{
    Outcome outcome;

    // An empty DISPLAY counts as not set.
    if (display == nullptr || *display == 0)
    {
        outcome.message = product + " needs a display to show its window, and DISPLAY is not set";
        return outcome;
    }

    const std::string name (display);
    auto attempt = std::make_shared<Attempt>();

    // Thread and caller both own the Attempt, and the thread holds its own copy of the name, so a
    // late answer still has somewhere to go.
    std::thread ([attempt, name]
    {
        auto* connection = XOpenDisplay (name.c_str());
        const bool opened = connection != nullptr;

        if (opened)
            XCloseDisplay (connection);

        const std::lock_guard<std::mutex> guard (attempt->lock);
        attempt->opened = opened;
        attempt->done = true;
        attempt->finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> guard (attempt->lock);

    // The predicate covers an answer that came before the wait began, and spurious wake-ups.
    if (! attempt->finished.wait_for (guard, std::chrono::milliseconds (waitMs), [&attempt] { return attempt->done; }))
    {
        outcome.hung = true;
        outcome.message = product + " cannot open the display \"" + name + "\" (DISPLAY): it does not answer within "
                          + std::to_string (waitMs) + " ms";
        return outcome;
    }

    outcome.usable = attempt->opened;

    if (! outcome.usable)
        outcome.message = product + " cannot open the display \"" + name + "\" (DISPLAY): no X server takes a connection there";

    return outcome;
}
