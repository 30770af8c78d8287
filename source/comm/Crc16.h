#pragma once

#include "comm/Crc.h"

namespace juce { class File; }

/**
    CRC-16/ARC: reflected polynomial 0xA001 (0x8005 bit-reversed), initial value 0, no final
    exclusive-or; "123456789" gives 0xBB3D. Used for packet frames, transfer blocks and whole files.
    Computed bit by bit (frames are short; a table would buy nothing measurable).
*/
class Crc16 : public Crc<std::uint16_t>
{
public:
    std::uint16_t update (std::uint8_t byte) override
    {
        value ^= byte;

        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? static_cast<std::uint16_t> ((value >> 1) ^ 0xA001)
                                     : static_cast<std::uint16_t> (value >> 1);
        return value;
    }

    /** Folds `length` bytes; a length of 0 or less leaves the value as it is. */
    std::uint16_t calculate (const void* data, long long length)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data);

        for (long long i = 0; i < length; ++i)
            update (bytes[i]);

        return value;
    }

    /** Folds the whole content of a file. An empty path or a folder leaves the value as it is, and
        a file that cannot be read contributes no bytes. */
    std::uint16_t calculateForFile (const juce::File& file);
};
