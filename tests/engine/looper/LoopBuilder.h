#pragma once

#include "engine/looper/Looper.h"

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
    struct LoopBuilder
    {
        std::vector<uint8_t> bytes;
        uint32_t lastTime = 0;

        LoopBuilder& header (uint8_t kind, uint8_t channel, uint32_t time)
        {
            const auto delta = time - lastTime;
            lastTime = time;
            bytes.push_back (static_cast<uint8_t> ((channel << 4) | kind));
            bytes.push_back (static_cast<uint8_t> (delta & 0xFF));
            bytes.push_back (static_cast<uint8_t> ((delta >> 8) & 0xFF));
            return *this;
        }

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

        LoopBuilder& bend (uint32_t time, uint8_t channel, uint16_t value)
        {
            header (5, channel, time);
            bytes.insert (bytes.end(), { 0, static_cast<uint8_t> (value & 0xFF), static_cast<uint8_t> (value >> 8) });
            return *this;
        }

        LoopBuilder& timeOnly (uint32_t time)          { return header (15, 0, time); }

        uint32_t size() const                          { return static_cast<uint32_t> (bytes.size()); }
    };

    struct Message
    {
        uint32_t tick;
        uint8_t status, data1, data2;

        bool operator== (const Message&) const = default;
    };

    inline std::ostream& operator<< (std::ostream& os, const Message& m)
    {
        return os << "{" << m.tick << ": " << std::hex << int (m.status) << " " << std::dec << int (m.data1) << " "
                  << int (m.data2) << "}";
    }

    /** Fresh looper with one loop loaded into `loopId` (writeIndex = the bytes given). */
    inline void loadLoop (uint32_t loopId, const std::vector<uint8_t>& bytes, uint16_t nBars, bool init = true)
    {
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
        std::vector<uint8_t> out (outBytes + 16, 0xEE);
        uint8_t wrapped = 0;
        for (uint64_t t = first; t <= last; ++t)
        {
            const auto count = looper::looperProcessTick (static_cast<uint32_t> (t), loopId, out.data(), outBytes, wrapped);
            for (uint32_t i = 0; i < count; ++i)
                messages.push_back ({ static_cast<uint32_t> (t), out[i * 3], out[i * 3 + 1], out[i * 3 + 2] });
            for (size_t i = outBytes; i < out.size(); ++i)
                if (out[i] != 0xEE)
                    ADD_FAILURE() << "looper wrote past its room at tick " << t;
        }
        return messages;
    }

    inline std::vector<Message> only (const std::vector<Message>& messages, uint8_t statusClass)
    {
        std::vector<Message> kept;
        for (const auto& m : messages)
            if ((m.status & 0xF0) == statusClass)
                kept.push_back (m);
        return kept;
    }
}
