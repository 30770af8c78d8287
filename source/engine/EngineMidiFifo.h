#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/**
    MIDI bytes on their way from input threads to the audio thread, in a fixed ring of bytes: each
    message is stored whole as its part, its length and its bytes. Producers share a spin lock
    among themselves; the single consumer (the audio thread) takes no lock and allocates nothing.
    A message that does not fit is dropped whole and counted.
*/
class EngineMidiFifo
{
public:
    static constexpr int capacity = 16384;     // bytes of the ring, headers included
    static constexpr int headerSize = 3;       // part, length low, length high
    static constexpr int maxMessageLength = 4096;

    EngineMidiFifo();

    /** Any thread. False (and counted) when the message is longer than maxMessageLength or the
        ring has no room for it; an empty message is accepted and dropped. */
    bool push (int part, const uint8_t* bytes, int length);

    /** Audio thread: takes the oldest message; false when none is stored. The bytes stay valid
        until the next pop. */
    bool pop (int& part, const uint8_t*& bytes, int& length);

    /** Messages dropped since construction (any thread). */
    uint32_t getNumDropped() const noexcept     { return dropped.load (std::memory_order_relaxed); }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<uint8_t, capacity> ring {};
    std::array<uint8_t, maxMessageLength> scratch {};   // a message that wraps, made contiguous
    juce::SpinLock producerLock;
    std::atomic<uint32_t> dropped { 0 };

    void read (uint8_t* bytes, int length);

    JUCE_DECLARE_NON_COPYABLE (EngineMidiFifo)
};
