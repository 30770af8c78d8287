/*
 * Calls the frame functions of its members, in list order, from a single tick source. The lock
 * covers the member list, but tick lets go of it around each frame function. During a tick the
 * list can only grow: leave blanks a slot, and the tick erases blank slots at its end. Joining
 * starts the source, and it stops when the list becomes empty.
 */
#include "ui/framework/animation/FrameClock.h"

#include "shell/TimerTickSource.h"

#include <algorithm>
#include <map>
#include <mutex>

// At least 1, because getPeriodMs divides by it.
FrameClock::FrameClock (int rate, std::unique_ptr<TickSource> tickSource)
    : framesPerSecond (juce::jmax (rate, 1)), ticks (std::move (tickSource))
{
    jassert (ticks != nullptr);
}

FrameClock::~FrameClock()
{
    const juce::ScopedLock sl (lock);
    ticks->stop();
    members.clear();
}

std::shared_ptr<FrameClock> FrameClock::getShared (int rate)
{
    static std::mutex registryLock;
    // Weak pointers, so the registry does not keep a clock alive. Once the last holder is gone,
    // lock() gives null and the next request for that rate fills the slot again.
    static std::map<int, std::weak_ptr<FrameClock>> clocks;

    const std::lock_guard<std::mutex> guard (registryLock);
    auto& slot = clocks[rate];

    if (auto existing = slot.lock())
        return existing;

    auto clock = std::make_shared<FrameClock> (rate, std::make_unique<TimerTickSource>());
    slot = clock;
    return clock;
}

int FrameClock::getPeriodMs() const noexcept
{
    // At 30 frames a second this gives 33 ms, the fraction being dropped.
    return 1000 / framesPerSecond;
}

FrameClock::Member* FrameClock::find (const void* member)
{
    const auto found = std::find_if (members.begin(), members.end(), [member] (const Member& m) { return m.key == member; });
    // Points into the vector, so it is good only while the lock is held and until the next
    // insertion or removal.
    return found != members.end() ? &*found : nullptr;
}

const FrameClock::Member* FrameClock::find (const void* member) const
{
    return const_cast<FrameClock*> (this)->find (member);
}

void FrameClock::join (const void* member, std::function<void()> frame)
{
    const juce::ScopedLock sl (lock);
    auto* existing = find (member);

    // The function passed in is dropped here; a joined member has to leave before it can change
    // its frame.
    if (existing != nullptr && existing->frame != nullptr)
        return;

    // A member that left during this tick and comes back keeps its slot, framed from the next tick.
    auto shared = std::make_shared<const std::function<void()>> (std::move (frame));

    if (existing != nullptr)
        *existing = { member, std::move (shared), tickNumber };
    else
        members.push_back ({ member, std::move (shared), tickNumber });

    startTicksIfNeeded();
}

void FrameClock::leave (const void* member)
{
    const juce::ScopedLock sl (lock);

    if (ticking)
    {
        // The running tick walks the list by index: mark the slot, the tick removes it.
        if (auto* existing = find (member))
            existing->frame = nullptr;

        return;
    }

    // With no tick walking the list, the slot can go at once.
    members.erase (std::remove_if (members.begin(), members.end(), [member] (const Member& m) { return m.key == member; }),
                   members.end());

    if (members.empty())
        ticks->stop();
}

bool FrameClock::isJoined (const void* member) const
{
    const juce::ScopedLock sl (lock);
    const auto* existing = find (member);
    return existing != nullptr && existing->frame != nullptr;
}

int FrameClock::getNumMembers() const
{
    const juce::ScopedLock sl (lock);
    // Slots blanked during the current tick are left out, though they are still in the list.
    return (int) std::count_if (members.begin(), members.end(), [] (const Member& m) { return m.frame != nullptr; });
}

ManualTickSource& FrameClock::useManualTicks()
{
    auto manual = std::make_unique<ManualTickSource>();
    auto& result = *manual;

    const juce::ScopedLock sl (lock);
    // The old source stops before it is destroyed, and members already joined carry on with the
    // new one.
    ticks->stop();
    ticks = std::move (manual);
    startTicksIfNeeded();
    return result;
}

void FrameClock::tick()
{
    // A frame may release the last other holder of a shared clock: keep it alive to the end.
    const auto keepAlive = weak_from_this().lock();
    juce::int64 thisTick = 0;

    {
        const juce::ScopedLock sl (lock);

        // Reached when a frame asks for a tick of its own, or another thread ticks during this
        // one.
        if (ticking)
            return;

        ticking = true;
        thisTick = ++tickNumber;
    }

    for (size_t i = 0;; ++i)
    {
        // A copy of the pointer keeps the function alive while it runs, even if it leaves the
        // clock and its slot is blanked.
        std::shared_ptr<const std::function<void()>> frame;

        {
            const juce::ScopedLock sl (lock);

            // The size is read again each round, since a frame may have added members.
            if (i >= members.size())
                break;

            // A member joining during tick 5 is stamped 5, and 5 < 5 fails, so its first frame
            // comes in tick 6.
            if (members[i].joinedAfterTick < thisTick)
                frame = members[i].frame;
        }

        // Outside the lock: a frame takes its animator's lock, which other threads hold while they
        // join; holding both here in the other order could deadlock.
        if (frame != nullptr && *frame)
            (*frame)();
    }

    const juce::ScopedLock sl (lock);
    // Cleared under the same lock as the clean-up, so no other thread can find blank slots with
    // ticking already false.
    ticking = false;
    members.erase (std::remove_if (members.begin(), members.end(), [] (const Member& m) { return m.frame == nullptr; }),
                   members.end());

    // leave returns early during a tick without stopping the source, so that falls to this line.
    if (members.empty())
        ticks->stop();
}

void FrameClock::startTicksIfNeeded()
{
    if (! members.empty() && ! ticks->isRunning())
        ticks->start (getPeriodMs(), [this] { tick(); });
}
