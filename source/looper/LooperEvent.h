#pragma once

#include <cstdint>

/**
    The loop event memory: a packed run of events from offset 0, little-endian fields.

        byte 0      kind in the low nibble, MIDI channel (0-15) in the high nibble
        bytes 1-2   delta: ticks since the previous event (the first: since the loop start)

    | kind | event            | size | bytes 3 and on                                          |
    |------|------------------|------|---------------------------------------------------------|
    | 0    | note             | 8    | [3] note, [4] on velocity, [5] off velocity, [6-7] ticks |
    | 4    | channel pressure | 4    | [3] value                                               |
    | 5    | pitch bend       | 6    | [3] reserved (0), [4-5] 14-bit value, centre 8192       |
    | 6    | controller A     | 4    | [3] value                                               |
    | 7    | controller B     | 4    | [3] value                                               |
    | 8    | controller C     | 4    | [3] value                                               |
    | 15   | time only        | 3    | none: only its delta counts                             |

    Any other kind has no size: every scan stops at it, as it stops at an event that would run
    past the bytes in use.
*/
namespace looper
{
    enum EventKind : uint8_t
    {
        kindNote        = 0,
        kindPressure    = 4,
        kindPitchBend   = 5,
        kindControllerA = 6,
        kindControllerB = 7,
        kindControllerC = 8,
        kindTimeOnly    = 15
    };

    /** Bytes of an event of the kind; 0 for a kind without a known size. */
    constexpr uint32_t eventSize (uint8_t kind) noexcept
    {
        switch (kind)
        {
            case kindNote:        return 8;
            case kindPressure:    return 4;
            case kindPitchBend:   return 6;
            case kindControllerA:
            case kindControllerB:
            case kindControllerC: return 4;
            case kindTimeOnly:    return 3;
            default:              return 0;
        }
    }

    constexpr bool isControllerKind (uint8_t kind) noexcept   { return kind >= kindPressure && kind <= kindControllerC; }

    /** Reads the fields of the event at an offset; valid() tells whether it is whole and known. */
    struct EventView
    {
        const uint8_t* memory;
        uint32_t offset;
        uint32_t end;       // bytes in use

        const uint8_t* at() const noexcept          { return memory + offset; }
        uint8_t kind() const noexcept               { return at()[0] & 0x0F; }
        uint8_t channel() const noexcept            { return static_cast<uint8_t> (at()[0] >> 4); }
        uint32_t size() const noexcept              { return eventSize (kind()); }
        uint16_t delta() const noexcept             { return static_cast<uint16_t> (at()[1] | (at()[2] << 8)); }

        bool valid() const noexcept
        {
            if (offset >= end || end - offset < 3)
                return false;
            const auto bytes = size();
            return bytes != 0 && bytes <= end - offset;
        }

        // Note fields.
        uint8_t note() const noexcept               { return at()[3]; }
        uint8_t onVelocity() const noexcept         { return at()[4]; }
        uint8_t offVelocity() const noexcept        { return at()[5]; }
        uint16_t duration() const noexcept          { return static_cast<uint16_t> (at()[6] | (at()[7] << 8)); }

        /** The controller value: 8 bits, or the 14-bit bend value in 16 bits. */
        uint16_t value() const noexcept
        {
            if (kind() == kindPitchBend)
                return static_cast<uint16_t> (at()[4] | (at()[5] << 8));
            return at()[3];
        }

        EventView next() const noexcept             { return { memory, offset + size(), end }; }
    };

    /** Writes the fields of events into memory the caller has checked for room. */
    namespace EventWriter
    {
        inline void header (uint8_t* at, uint8_t kind, uint8_t channel, uint16_t delta) noexcept
        {
            at[0] = static_cast<uint8_t> ((channel << 4) | (kind & 0x0F));
            at[1] = static_cast<uint8_t> (delta & 0xFF);
            at[2] = static_cast<uint8_t> (delta >> 8);
        }

        inline void u16 (uint8_t* at, uint16_t value) noexcept
        {
            at[0] = static_cast<uint8_t> (value & 0xFF);
            at[1] = static_cast<uint8_t> (value >> 8);
        }
    }
}
