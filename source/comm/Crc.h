#pragma once

#include <cstdint>

/** The running value of a checksum and its byte-wise update. The value starts at 0 and is never
    reset: one object accumulates across calls, so make a fresh object for each checksum. */
template <typename ValueType>
class Crc
{
public:
    virtual ~Crc() = default;

    /** Folds one byte into the value and returns the new value. */
    virtual ValueType update (std::uint8_t byte) = 0;

    ValueType getValue() const noexcept     { return value; }

protected:
    ValueType value {};
};
