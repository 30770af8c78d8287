#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/**
    The one place where the program puts multi-byte numbers into bytes and takes them out again.
    The device stores its records little-endian; its frames and the fields of a request or reply
    (lengths, checksums, parameter ids, error codes, offsets) go big-endian.

    Plain C++ with no JUCE: the link's standard-library-only sources (frame parser, packet builder)
    use it too, and the fuzz build compiles those without JUCE.

    Widths are 1 to 4 bytes. The readers take the bytes as unsigned; a signed field converts the
    result itself (see RecordField). The writers keep the low bytes of the value, so a negative
    number writes its two's complement.
*/
namespace ByteOrder
{
    constexpr std::uint32_t readLittleEndian (const std::uint8_t* bytes, std::size_t width) noexcept
    {
        std::uint32_t value = 0;

        for (std::size_t i = width; i > 0; --i)
            value = (value << 8) | bytes[i - 1];

        return value;
    }

    constexpr std::uint32_t readBigEndian (const std::uint8_t* bytes, std::size_t width) noexcept
    {
        std::uint32_t value = 0;

        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | bytes[i];

        return value;
    }

    constexpr void writeLittleEndian (std::uint8_t* out, std::size_t width, std::uint32_t value) noexcept
    {
        for (std::size_t i = 0; i < width; ++i, value >>= 8)
            out[i] = static_cast<std::uint8_t> (value & 0xff);
    }

    constexpr void writeBigEndian (std::uint8_t* out, std::size_t width, std::uint32_t value) noexcept
    {
        for (std::size_t i = width; i > 0; --i, value >>= 8)
            out[i - 1] = static_cast<std::uint8_t> (value & 0xff);
    }

    constexpr std::uint16_t readBigEndian16 (const std::uint8_t* bytes) noexcept
    {
        return static_cast<std::uint16_t> (readBigEndian (bytes, 2));
    }

    constexpr std::uint32_t readLittleEndian32 (const std::uint8_t* bytes) noexcept
    {
        return readLittleEndian (bytes, 4);
    }

    /** The two bytes of a big-endian word, high first: a length, checksum, id or error code. */
    constexpr std::array<std::uint8_t, 2> bigEndian16 (std::uint16_t value) noexcept
    {
        std::array<std::uint8_t, 2> bytes {};
        writeBigEndian (bytes.data(), 2, value);
        return bytes;
    }

    inline void appendBigEndian16 (std::vector<std::uint8_t>& bytes, std::uint16_t value)
    {
        const auto word = bigEndian16 (value);
        bytes.insert (bytes.end(), word.begin(), word.end());
    }

    inline void appendLittleEndian32 (std::vector<std::uint8_t>& bytes, std::uint32_t value)
    {
        std::array<std::uint8_t, 4> word {};
        writeLittleEndian (word.data(), 4, value);
        bytes.insert (bytes.end(), word.begin(), word.end());
    }

    /** Appends [group][id high][id low]: the header of every request payload and GET reply. */
    inline void appendParameterHeader (std::vector<std::uint8_t>& bytes, std::uint8_t group, std::uint16_t id)
    {
        bytes.push_back (group);
        appendBigEndian16 (bytes, id);
    }

    /** [group][id high][id low] on its own, for a payload to continue. */
    inline std::vector<std::uint8_t> parameterHeader (std::uint8_t group, std::uint16_t id)
    {
        std::vector<std::uint8_t> bytes;
        appendParameterHeader (bytes, group, id);
        return bytes;
    }
}
