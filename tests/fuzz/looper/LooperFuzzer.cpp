// Feeds arbitrary loop memory, settings and MIDI input to the looper and checks what must hold
// for any input: every scan ends, nothing is written past the caller's room, counts stay within
// it, the memory in use never grows past the slot, and overdubbing keeps exactly one slot of
// each loop id while it swaps them.

#include "looper/Looper.h"
#include "looper/LooperOverdub.h"
#include "looper/LooperPlayback.h"
#include "looper/LooperRecord.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    constexpr size_t settingsBytes = 10;
    constexpr uint32_t guardBytes = 16;

    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    void checkSlots()
    {
        uint32_t seen[looper::numLoopIds] {};
        for (const auto& slot : looper::state().slots)
        {
            check (slot.writeIndex <= looper::eventMemoryBytes);
            check (slot.loopId < looper::numLoopIds);
            ++seen[slot.loopId];
        }
        for (auto count : seen)
            check (count == 1);
    }

    /** Overdubs the loop for a few passes with the input as live MIDI, one message every few
        ticks, messages heard checked as whole MIDI messages. */
    void overdub (uint32_t loopId, const uint8_t* input, size_t inputSize, uint32_t room)
    {
        if (! looper::looperStartOverdub (loopId))
            return;

        const uint32_t length = looper::looperGetLoopLength (loopId);
        const uint32_t lastTick = 3 * length + 10;
        uint8_t out[4096 + guardBytes];
        uint8_t wrapped = 0;
        size_t at = 0;
        uint32_t nextInput = 0;
        for (uint32_t t = 0; t <= lastTick; ++t)
        {
            while (at + 3 <= inputSize && t == nextInput)
            {
                looper::looperQueueInput (loopId, input + at);
                nextInput += input[at] % 8;     // several at one tick now and then
                at += 3;
            }
            std::memset (out + room, 0xA5, guardBytes);
            const auto messages = looper::looperProcessTick (t, loopId, out, room, wrapped);
            check (messages <= room / 3);
            for (uint32_t i = 0; i < guardBytes; ++i)
                check (out[room + i] == 0xA5);
            for (uint32_t i = 0; i < messages; ++i)
                check ((out[i * 3] & 0x80) != 0 && (out[i * 3 + 1] & 0x80) == 0 && (out[i * 3 + 2] & 0x80) == 0);
            checkSlots();
        }
        looper::looperStopOverdub (loopId);
        checkSlots();
    }

    void stepTicks (uint32_t loopId, uint32_t first, uint32_t count, uint32_t room)
    {
        uint8_t out[4096 + guardBytes];
        uint8_t wrapped = 0;
        for (uint32_t t = first; t < first + count; ++t)
        {
            std::memset (out + room, 0xA5, guardBytes);
            const auto messages = looper::looperProcessTick (t, loopId, out, room, wrapped);
            check (messages <= room / 3);
            for (uint32_t i = 0; i < guardBytes; ++i)
                check (out[room + i] == 0xA5);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < settingsBytes)
        return 0;

    const uint32_t loopId = data[0] % 6;                // 5 is no slot at all
    const uint16_t nBars = data[1] % 4;
    const uint32_t quantMode = data[2] % 4;
    const uint32_t thickenerMode = data[3] % 3;
    const uint32_t room = (data[4] % 2 == 0) ? 4096 : data[4] % 64;
    const uint32_t ticks = 1 + (static_cast<uint32_t> (data[5] | (data[6] << 8)) % 12000);
    const bool recordFirst = (data[7] & 3) == 1;
    const bool overdubFirst = (data[7] & 3) == 2;
    const uint32_t seekTarget = static_cast<uint32_t> (data[8] | (data[9] << 8));
    const uint8_t* rest = data + settingsBytes;
    const size_t restSize = size - settingsBytes;

    looper::looperInit();
    auto* slot = looper::findSlot (loopId);

    if (recordFirst)
    {
        // The rest as MIDI input, one message a tick, into an empty loop.
        looper::LoopInfo info;
        info.nBars = nBars;
        looper::looperSetLoopInfo (loopId, info);
        looper::looperThinnerInit (1000.0f, 25000.0f, data[3] % 3);
        looper::looperSetRecording (loopId, true);
        uint8_t out[64 * 3];
        uint8_t wrapped = 0;
        uint32_t tick = 0;
        for (size_t at = 0; at + 3 <= restSize; at += 3)
        {
            tick += 1 + rest[at] % 32;
            looper::looperQueueInput (loopId, rest + at);
            looper::looperProcessTick (tick, loopId, out, sizeof (out), wrapped);
            if (slot != nullptr)
                check (slot->writeIndex <= looper::eventMemoryBytes);
        }
        looper::looperSetRecording (loopId, false);
    }
    else if (overdubFirst)
    {
        // The first part of the rest as loop memory, the others as live input.
        const size_t loopBytes = restSize < 4096 ? restSize / 2 : 4096;
        looper::LoopInfo info;
        info.writeIndex = static_cast<uint32_t> (loopBytes);
        info.nBars = static_cast<uint16_t> (1 + nBars % 2);
        looper::looperSetLoopInfo (loopId, info);
        looper::looperLoadEvents (loopId, info.writeIndex, rest);
        looper::looperThinnerInit (1000.0f, 25000.0f, data[3] % 3);
        if (slot != nullptr)
            slot->config.quantMode = quantMode;
        overdub (loopId, rest + loopBytes, restSize - loopBytes, room);
        slot = looper::findSlot (loopId);
        looper::looperStopLoop (loopId);
        stepTicks (loopId, 1 << 20, 4, room);
    }
    else
    {
        looper::LoopInfo info;
        info.writeIndex = static_cast<uint32_t> (restSize);
        info.nBars = nBars;
        const bool accepted = looper::looperSetLoopInfo (loopId, info);
        check (! accepted || restSize <= looper::eventMemoryBytes);
        looper::looperLoadEvents (loopId, static_cast<uint32_t> (restSize), rest);
    }

    if (slot != nullptr)
    {
        slot->config.quantMode = quantMode;
        slot->thickenerMode = thickenerMode;
    }

    looper::looperStartLoop (loopId);
    stepTicks (loopId, 0, ticks, room);

    if (slot != nullptr && slot->playing != 0)
    {
        looper::looperSeek (*slot, seekTarget);
        stepTicks (loopId, ticks, 200, room);
    }

    looper::looperStopLoop (loopId);
    stepTicks (loopId, ticks + 200, 8, room);
    return 0;
}
