#pragma once

#include "shell/ManualTickSource.h"
#include "shell/TickSource.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/**
    One frame tick shared by the animators of a frame rate. Animators on timers of their own run
    out of step even at the same rate, and the window then paints once for each of them; on one
    clock their frames happen in the same message-thread callback, so what they move is painted
    in one pass.

    Members join with their frame function while they have work and leave when they have none; the
    tick source runs while anyone is joined. A tick frames the members in the order they joined. A
    member that joins during a tick gets its first frame on the next one; one that leaves during a
    tick gets no frame after it left. Frames run without the clock's lock, so they may join and
    leave members, start and stop animators and destroy other members (a transition that deletes
    a page with animations of its own). A frame must not destroy its own member.

    getShared gives the process-wide clock of a rate, on the shell's timer tick source (the message
    thread); it lives while someone holds it. join, leave and isJoined may come from any thread.
*/
class FrameClock : public std::enable_shared_from_this<FrameClock>
{
public:
    FrameClock (int framesPerSecond, std::unique_ptr<TickSource> tickSource);
    ~FrameClock();

    /** The process-wide clock of this rate, made when nobody holds one. */
    static std::shared_ptr<FrameClock> getShared (int framesPerSecond);

    int getFramesPerSecond() const noexcept     { return framesPerSecond; }
    /** 1000 / framesPerSecond (integer division). */
    int getPeriodMs() const noexcept;

    /** Adds the member with its frame function; a member already joined keeps its place and frame. */
    void join (const void* member, std::function<void()> frame);
    void leave (const void* member);
    bool isJoined (const void* member) const;
    int getNumMembers() const;

    /** Replaces the tick source by a manual one and returns it (tests): frames then come only from
        its ticks, or from tick(). */
    ManualTickSource& useManualTicks();

    /** One frame for every member that joined before this tick. A tick asked for from a frame does
        nothing. */
    void tick();

private:
    struct Member
    {
        const void* key = nullptr;
        std::shared_ptr<const std::function<void()>> frame;   // null once left
        juce::int64 joinedAfterTick = 0;
    };

    Member* find (const void* member);
    const Member* find (const void* member) const;
    void startTicksIfNeeded();

    const int framesPerSecond;
    juce::CriticalSection lock;
    std::unique_ptr<TickSource> ticks;
    std::vector<Member> members;
    juce::int64 tickNumber = 0;
    bool ticking = false;

    JUCE_DECLARE_NON_COPYABLE (FrameClock)
};
