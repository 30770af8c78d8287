/*
 * Turns raw MIDI bytes into a gesture record or nothing. classify rules out messages by status
 * byte, then by length and data bytes, and only then fills the record, so the switch can index the
 * data without further checks.
 */
#include "gestures/MidiGestureEvent.h"

#include <algorithm>

namespace
{
    bool holdsDataBytes (const juce::uint8* data, int size, int needed) noexcept
    {
        // Must come before the loop, which reads up to data[needed - 1].
        if (size < needed)
            return false;

        for (int i = 1; i < needed; ++i)
            if (data[i] > 127)
                return false;

        return true;
    }
}

float MidiGestureEvent::bendValue (int fourteenBits) noexcept
{
    // 8362 gives 1 and 8020 gives -1; values further out are clamped.
    return (float) std::clamp ((fourteenBits - 8191.0) / 171.0, -1.0, 1.0);
}

std::optional<MidiGestureEvent> MidiGestureEvent::classify (const juce::uint8* data, int size) noexcept
{
    if (data == nullptr || size < 1)
        return std::nullopt;

    const int status = data[0];

    if (status < 0x80 || status >= 0xf0)
        return std::nullopt;

    const int kind = status & 0xf0;

    // Polyphonic aftertouch and program change carry no gesture.
    if (kind == 0xa0 || kind == 0xc0 || ! holdsDataBytes (data, size, kind == 0xd0 ? 2 : 3))
        return std::nullopt;

    MidiGestureEvent event;
    // The low four bits count from 0: status 0x95 is channel 6.
    event.channel = (juce::int8) ((status & 0x0f) + 1);
    event.kind = kind == 0x80 || kind == 0x90 ? Kind::note : Kind::control;

    switch (kind)
    {
        case 0x80:  event.control = 144; event.number = data[1]; event.value = 0.0f; break;
        case 0x90:  event.control = 144; event.number = data[1]; event.value = data[2] / 127.0f; break;
        case 0xb0:  event.control = 192; event.number = data[1]; event.value = data[2] / 127.0f; break;
        case 0xd0:  event.control = 208; event.value = data[1] / 127.0f; break;
        // The low seven bits come first: bytes 0 and 64 make 64 * 128 = 8192.
        default:    event.control = 224; event.value = bendValue ((data[2] << 7) | data[1]); break;
    }

    return event;
}
