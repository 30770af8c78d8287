#pragma once

#include <cstdint>
#include <vector>

/** CRC-16/ARC from its definition (reflected polynomial 0xA001, start 0, no final inversion): the
    tests' own, to check the device's and the program's against. */
inline std::uint16_t crc16Arc (const std::vector<std::uint8_t>& bytes)
{
    std::uint16_t crc = 0;

    for (auto b : bytes)
    {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) != 0 ? (std::uint16_t) ((crc >> 1) ^ 0xA001) : (std::uint16_t) (crc >> 1);
    }

    return crc;
}
