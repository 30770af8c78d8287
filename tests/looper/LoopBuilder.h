/*
 * Shared tools for the looper tests, which compose event memory, put it in a slot, step the slot
 * and turn the output bytes into values that can be compared. The usual path is LoopBuilder to
 * loadLoop, then looperStartLoop called by the test, then run, or drive when there is live input.
 * The looper is reached through free functions and shared state, so loadLoop initialises it first
 * unless told not to. Going the other way, storedEvents decodes a slot's memory for checks on its
 * contents.
 */
#pragma once

#include "looper/Looper.h"
#include "looper/LooperRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

/**
    Loop event memory written byte by byte from the layout (kind in the low nibble, channel in the
    high nibble, 16-bit little-endian delta, then the fields), without the looper's own writers,
    and a small driver that steps a loop and keeps what it emits with its tick.
*/
namespace looptest
{
    /* Callers give absolute times and header() stores the distance from the event before, so
       events have to be added in time order. Events at 5 and then 10 are stored with deltas 5 and
       5. */
    struct LoopBuilder
    {
        std::vector<uint8_t> bytes;
        /* Absolute time of the last event. Code that appends an event with a delta to `bytes` by
           hand has to advance this too, or later events land late by that delta. */
        uint32_t lastTime = 0;

        LoopBuilder& header (uint8_t kind, uint8_t channel, uint32_t time)
        {
            /* Only the low 16 bits are stored: a delta of 1920 (0x0780) becomes 0x80, 0x07. A gap
               above 65535 ticks has to be bridged with timeOnly(). */
            const auto delta = time - lastTime;
            lastTime = time;
            bytes.push_back (static_cast<uint8_t> ((channel << 4) | kind));
            bytes.push_back (static_cast<uint8_t> (delta & 0xFF));
            bytes.push_back (static_cast<uint8_t> ((delta >> 8) & 0xFF));
            return *this;
        }

        /* Takes 8 bytes. The note's end is stored as a duration inside the same event, so there is
           no separate note-off event to add. */
        LoopBuilder& note (uint32_t time, uint8_t channel, uint8_t number, uint8_t on, uint8_t off, uint16_t duration)
        {
            header (0, channel, time);
            bytes.insert (bytes.end(), { number, on, off, static_cast<uint8_t> (duration & 0xFF),
                                         static_cast<uint8_t> (duration >> 8) });
            return *this;
        }

        /** Kinds 4 (pressure), 6, 7, 8 (controllers A, B, C). */
        LoopBuilder& control (uint8_t kind, uint32_t time, uint8_t channel, uint8_t value)
        {
            header (kind, channel, time);
            bytes.push_back (value);
            return *this;
        }

        /* Takes 6 bytes. The zero after the header puts the value at offsets 4 and 5, where
           storedEvents reads it. */
        LoopBuilder& bend (uint32_t time, uint8_t channel, uint16_t value)
        {
            header (5, channel, time);
            bytes.insert (bytes.end(), { 0, static_cast<uint8_t> (value & 0xFF), static_cast<uint8_t> (value >> 8) });
            return *this;
        }

        /* A bare 3-byte header that sounds nothing but moves the time on for the events after it. */
        LoopBuilder& timeOnly (uint32_t time)          { return header (15, 0, time); }

        uint32_t size() const                          { return static_cast<uint32_t> (bytes.size()); }
    };

    struct Message
    {
        uint32_t tick;
        uint8_t status, data1, data2;

        bool operator== (const Message&) const = default;
    };

    /* The status is printed in hex so that message class and channel can be read apart: 95 is a
       note on for channel 5. */
    inline std::ostream& operator<< (std::ostream& os, const Message& m)
    {
        return os << "{" << m.tick << ": " << std::hex << int (m.status) << " " << std::dec << int (m.data1) << " "
                  << int (m.data2) << "}";
    }

    /** Fresh looper with one loop loaded into `loopId` (writeIndex = the bytes given). */
    inline void loadLoop (uint32_t loopId, const std::vector<uint8_t>& bytes, uint16_t nBars, bool init = true)
    {
        /* With `init` false the slots set up earlier are kept. Both looper calls below are refused
           while the loop plays, and their results are not checked here, so the loop has to be
           stopped by then. */
        if (init)
            looper::looperInit();
        looper::LoopInfo info;
        info.writeIndex = static_cast<uint32_t> (bytes.size());
        info.nBars = nBars;
        looper::looperSetLoopInfo (loopId, info);
        looper::looperLoadEvents (loopId, info.writeIndex, bytes.data());
    }

    /** Steps ticks first..last (inclusive) and returns every message with its tick. */
    inline std::vector<Message> run (uint32_t loopId, uint32_t first, uint32_t last, uint32_t outBytes = 4096)
    {
        std::vector<Message> messages;
        /* The looper is told of `outBytes` only. The 16 bytes behind them hold a marker that is
           checked after each tick, so a write past the room shows up with its tick. */
        std::vector<uint8_t> out (outBytes + 16, 0xEE);
        uint8_t wrapped = 0;
        /* The counter is 64 bits wide so that the loop also ends when `last` is the largest 32-bit
           tick. */
        for (uint64_t t = first; t <= last; ++t)
        {
            /* The result counts messages of three bytes each, so a room of 30 bytes yields at most
               10 per tick. */
            const auto count = looper::looperProcessTick (static_cast<uint32_t> (t), loopId, out.data(), outBytes, wrapped);
            for (uint32_t i = 0; i < count; ++i)
                messages.push_back ({ static_cast<uint32_t> (t), out[i * 3], out[i * 3 + 1], out[i * 3 + 2] });
            for (size_t i = outBytes; i < out.size(); ++i)
                if (out[i] != 0xEE)
                    ADD_FAILURE() << "looper wrote past its room at tick " << t;
        }
        return messages;
    }

    /** A MIDI message queued as input just before its tick. */
    struct Input { uint32_t tick; uint8_t status, data1, data2; };

    /** Steps ticks first..last, queuing each input before its tick, and returns what is heard. */
    inline std::vector<Message> drive (uint32_t loopId, const std::vector<Input>& inputs, uint32_t first, uint32_t last)
    {
        std::vector<Message> messages;
        uint8_t out[4096];
        uint8_t wrapped = 0;
        size_t next = 0;
        /* Inputs must be sorted by tick. Those before `first` are skipped here, because one left
           at the front would never equal the current tick and would block the rest. */
        while (next < inputs.size() && inputs[next].tick < first)
            ++next;
        for (uint64_t t = first; t <= last; ++t)
        {
            /* Inputs sharing a tick are queued in list order, ahead of the step that consumes
               them. */
            for (; next < inputs.size() && inputs[next].tick == t; ++next)
            {
                const uint8_t message[3] { inputs[next].status, inputs[next].data1, inputs[next].data2 };
                EXPECT_TRUE (looper::looperQueueInput (loopId, message));
            }
            const auto count = looper::looperProcessTick (static_cast<uint32_t> (t), loopId, out, sizeof (out), wrapped);
            for (uint32_t i = 0; i < count; ++i)
                messages.push_back ({ static_cast<uint32_t> (t), out[i * 3], out[i * 3 + 1], out[i * 3 + 2] });
        }
        return messages;
    }

    /* `value` is the note number, the 16-bit bend or the controller value, depending on the kind.
       Velocities are not kept, and `duration` is 0 for anything but a note. */
    struct Stored
    {
        uint32_t time;
        uint8_t kind, channel;
        uint32_t value;
        uint16_t duration;

        bool operator== (const Stored&) const = default;
    };

    inline std::ostream& operator<< (std::ostream& os, const Stored& e)
    {
        return os << "{" << e.time << ": kind " << int (e.kind) << " ch " << int (e.channel) << " value " << e.value
                  << " duration " << e.duration << "}";
    }

    /** A slot's memory in use read back byte by byte, with each event's time. */
    inline std::vector<Stored> storedEvents (const looper::LoopSlot& slot)
    {
        std::vector<Stored> events;
        uint32_t time = 0;
        /* The bound covers the header alone, so the memory in use has to end with a whole event. */
        for (uint32_t at = 0; at + 3 <= slot.writeIndex;)
        {
            const auto* e = slot.memory + at;
            const uint8_t kind = e[0] & 0x0F;
            time += static_cast<uint32_t> (e[1] | (e[2] << 8));
            /* Note 8, bend 6, time-only 3 bytes; any other kind counts as 4, so the memory should
               hold known kinds only. */
            const uint32_t size = kind == 0 ? 8 : kind == 5 ? 6 : kind == 15 ? 3 : 4;
            const uint32_t value = kind == 0 ? e[3] : kind == 5 ? static_cast<uint32_t> (e[4] | (e[5] << 8)) : kind == 15 ? 0 : e[3];
            const uint16_t duration = kind == 0 ? static_cast<uint16_t> (e[6] | (e[7] << 8)) : 0;
            events.push_back ({ time, kind, static_cast<uint8_t> (e[0] >> 4), value, duration });
            at += size;
        }
        return events;
    }

    /* Compares the high nibble, so 0x90 keeps note ons of every channel. The low nibble of
       `statusClass` must be 0 for anything to match. */
    inline std::vector<Message> only (const std::vector<Message>& messages, uint8_t statusClass)
    {
        std::vector<Message> kept;
        for (const auto& m : messages)
            if ((m.status & 0xF0) == statusClass)
                kept.push_back (m);
        return kept;
    }
}
