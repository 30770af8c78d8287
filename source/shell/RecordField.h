#pragma once

#include "shell/ByteOrder.h"

#include <cstddef>
#include <cstdint>

/**
    Where one field of a little-endian device record lies and how its bytes read: the first byte,
    the bytes per element, whether they hold a two's-complement number, and for a field of several
    elements their number and the distance from one element to the next. A field of four bytes
    one after another is s8 (3) with count 4; four bytes every other byte is u8 (19).every (2).

    Elements read as int32_t (sign-extended when the field is signed) and write their low bytes,
    so any value of the element's width comes back unchanged. Plain C++, no JUCE.
*/
struct RecordField
{
    std::size_t offset = 0;     // first byte of the first element
    std::size_t width = 1;      // bytes per element, 1 to 4
    bool isSigned = false;
    std::size_t count = 1;      // elements
    std::size_t stride = 1;     // bytes from one element's start to the next's

    constexpr std::size_t offsetOf (std::size_t element) const noexcept  { return offset + element * stride; }

    /** One past the last byte of the last element. */
    constexpr std::size_t end() const noexcept      { return count == 0 ? offset : offsetOf (count - 1) + width; }

    /** True when the byte belongs to one of the elements (not to a gap between them). */
    constexpr bool covers (std::size_t byte) const noexcept
    {
        if (byte < offset || count == 0 || stride == 0)
            return false;

        const auto distance = byte - offset;
        return distance / stride < count && distance % stride < width;
    }

    /** Elements that do not overlap each other, each 1 to 4 bytes wide. */
    constexpr bool isWellFormed() const noexcept
    {
        return width >= 1 && width <= 4 && count >= 1 && stride >= width;
    }

    constexpr std::int32_t read (const std::uint8_t* record, std::size_t element) const noexcept
    {
        const auto bits = ByteOrder::readLittleEndian (record + offsetOf (element), width);

        if (isSigned && width < 4)
        {
            const auto signBit = std::uint32_t { 1 } << (8 * width - 1);
            return static_cast<std::int32_t> (bits ^ signBit) - static_cast<std::int32_t> (signBit);
        }

        return static_cast<std::int32_t> (bits);
    }

    constexpr void write (std::uint8_t* record, std::size_t element, std::int32_t value) const noexcept
    {
        ByteOrder::writeLittleEndian (record + offsetOf (element), width, static_cast<std::uint32_t> (value));
    }

    /** The same field with count elements. */
    constexpr RecordField times (std::size_t newCount) const noexcept
    {
        auto field = *this;
        field.count = newCount;
        return field;
    }

    /** The same field with its elements this many bytes apart. */
    constexpr RecordField every (std::size_t newStride) const noexcept
    {
        auto field = *this;
        field.stride = newStride;
        return field;
    }

    static constexpr RecordField u8 (std::size_t offset) noexcept    { return { offset, 1, false, 1, 1 }; }
    static constexpr RecordField s8 (std::size_t offset) noexcept    { return { offset, 1, true, 1, 1 }; }
    static constexpr RecordField u16 (std::size_t offset) noexcept   { return { offset, 2, false, 1, 2 }; }
    static constexpr RecordField s16 (std::size_t offset) noexcept   { return { offset, 2, true, 1, 2 }; }
    static constexpr RecordField u32 (std::size_t offset) noexcept   { return { offset, 4, false, 1, 4 }; }
    static constexpr RecordField s32 (std::size_t offset) noexcept   { return { offset, 4, true, 1, 4 }; }

    /** A byte read into a bool: any byte but 0 reads as true, and true writes as 1. */
    static constexpr RecordField flag (std::size_t offset) noexcept  { return u8 (offset); }
};
