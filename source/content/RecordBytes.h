#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

/**
    Little-endian access to a device record of fixed size. A record decoded from stored text may
    be shorter than its layout: it is copied into a zero-filled buffer of the full size first, so
    that every field reads (missing bytes count as 0) without reading past what was decoded.
*/
class RecordBytes
{
public:
    RecordBytes (const uint8_t* data, size_t numBytes, size_t recordSize)
        : bytes (recordSize, 0)
    {
        if (data != nullptr && numBytes > 0)
            std::memcpy (bytes.data(), data, numBytes < recordSize ? numBytes : recordSize);
    }

    uint8_t u8 (size_t offset) const        { return bytes[offset]; }
    int8_t s8 (size_t offset) const         { return static_cast<int8_t> (bytes[offset]); }
    bool flag (size_t offset) const         { return bytes[offset] != 0; }

    int16_t s16 (size_t offset) const
    {
        return static_cast<int16_t> (static_cast<uint16_t> (bytes[offset] | (bytes[offset + 1] << 8)));
    }

private:
    std::vector<uint8_t> bytes;
};

/** Writes little-endian fields into a buffer that is already of the record's size. */
namespace RecordWriter
{
    inline void u8 (std::vector<uint8_t>& buffer, size_t offset, int value)
    {
        buffer[offset] = static_cast<uint8_t> (value);
    }

    inline void s16 (std::vector<uint8_t>& buffer, size_t offset, int16_t value)
    {
        const auto bits = static_cast<uint16_t> (value);
        buffer[offset] = static_cast<uint8_t> (bits & 0xff);
        buffer[offset + 1] = static_cast<uint8_t> (bits >> 8);
    }
}
