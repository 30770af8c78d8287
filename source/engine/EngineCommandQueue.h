#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

/**
    The commands other threads hand to the audio thread: two halves, posters fill the one the
    counter's parity picks, the audio thread advances the counter and runs the other half.

    Posters take a short spin lock around reading the parity and appending, and the audio thread
    takes it only with a try-lock around the advance; so a poster that read the old parity has
    finished appending before that half is drained, and the audio thread never waits (when the lock
    is busy it drains nothing this block and tries again next block). A drained half keeps its
    functions: the next poster that fills it destroys them, so their captures are freed on a
    posting thread, never on the audio thread. Whatever is still held when the queue is destroyed
    is destroyed with it without running.
*/
class EngineCommandQueue
{
public:
    using Command = std::function<void()>;

    EngineCommandQueue();

    /** Any thread but the audio thread. Empty functions are ignored. */
    void post (Command command);

    /** Audio thread: advances the counter and runs the half posters filled, in posting order.
        Returns the number run (0 also when the posters' lock was busy). */
    int drain();

private:
    struct Half
    {
        std::vector<Command> commands;
        std::atomic<bool> drained { false };    // ran already: the next poster clears it first
    };

    Half halves[2];
    std::atomic<uint8_t> counter { 0 };
    juce::SpinLock posterLock;

    JUCE_DECLARE_NON_COPYABLE (EngineCommandQueue)
};
