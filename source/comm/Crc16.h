#pragma once

#include "comm/Crc.h"

namespace juce { class File; }

namespace Crc16Table
{
    /** The remainder of one byte, shifted out bit by bit. */
    constexpr std::uint16_t remainderOf (std::uint8_t byte)
    {
        std::uint16_t remainder = byte;

        for (int bit = 0; bit < 8; ++bit)
            remainder = (remainder & 1) != 0 ? static_cast<std::uint16_t> ((remainder >> 1) ^ 0xA001)
                                             : static_cast<std::uint16_t> (remainder >> 1);
        return remainder;
    }

    struct Remainders
    {
        constexpr Remainders()
        {
            for (int i = 0; i < 256; ++i)
                values[i] = remainderOf (static_cast<std::uint8_t> (i));
        }

        std::uint16_t values[256] {};
    };

    inline constexpr Remainders remainders {};
}

/**
    CRC-16/ARC: reflected polynomial 0xA001 (0x8005 bit-reversed), initial value 0, no final
    exclusive-or; "123456789" gives 0xBB3D. Used for packet frames, transfer blocks and whole files.
    A byte at a time through a table of the 256 remainders: a library scan checksums every file it
    reads, megabytes of them, where eight shifts a byte cost more than the parse.
*/
class Crc16 final : public Crc<std::uint16_t>
{
public:
    std::uint16_t update (std::uint8_t byte) override
    {
        value = step (value, byte);
        return value;
    }

    /** Folds `length` bytes; a length of 0 or less leaves the value as it is. */
    std::uint16_t calculate (const void* data, long long length)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        auto running = value;

        for (long long i = 0; i < length; ++i)
            running = step (running, bytes[i]);

        value = running;
        return value;
    }

    /** Folds the whole content of a file. An empty path or a folder leaves the value as it is, and
        a file that cannot be read contributes no bytes. */
    std::uint16_t calculateForFile (const juce::File& file);

private:
    static std::uint16_t step (std::uint16_t running, std::uint8_t byte) noexcept
    {
        return static_cast<std::uint16_t> ((running >> 8) ^ Crc16Table::remainders.values[(running ^ byte) & 0xff]);
    }
};
