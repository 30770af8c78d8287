#pragma once

#include <cstdint>
#include <span>

/**
    One row of an engine parameter table: row i describes byte i of its record or block. The id is
    the property name under which presets and songs store the byte; reserved bytes (a display name
    beginning with "-") carry no parameter, have the range 0 to 1 and must be 0 in a valid block.
    A negative minimum means the byte holds a signed (two's-complement) value.
*/
struct EngineParameterInfo
{
    const char* name;       // display name; "-reserved" for a byte without a parameter
    const char* id;         // tree property name; empty for reserved rows
    int32_t minimum;
    int32_t maximum;
    float scale;            // 1.0 in every row

    constexpr bool isReserved() const noexcept     { return name[0] == '-'; }
    constexpr bool isSigned() const noexcept       { return minimum < 0; }

    /** The byte as this row's number: signed 8-bit when the minimum is below 0, else unsigned. */
    constexpr int valueOf (uint8_t byte) const noexcept
    {
        return isSigned() ? static_cast<int> (static_cast<int8_t> (byte)) : static_cast<int> (byte);
    }

    /** A reserved byte must be 0; any other must read within minimum to maximum. */
    constexpr bool accepts (uint8_t byte) const noexcept
    {
        if (isReserved())
            return byte == 0;

        const int value = valueOf (byte);
        return value >= minimum && value <= maximum;
    }
};

using EngineParameterTable = std::span<const EngineParameterInfo>;
