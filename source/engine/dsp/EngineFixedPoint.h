#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

/**
    The integer helpers every engine kernel shares. Right shifts of signed values are arithmetic
    (C++20). Sums that can pass the 32-bit range are formed in 64 bits and saturated; where a
    kernel wraps on purpose it does so through unsigned arithmetic, so nothing here is undefined.
*/
namespace engine
{
    constexpr int16_t sat16 (int64_t x) noexcept
    {
        return static_cast<int16_t> (x > 32767 ? 32767 : (x < -32768 ? -32768 : x));
    }

    constexpr int32_t sat32 (int64_t x) noexcept
    {
        constexpr int64_t hi = std::numeric_limits<int32_t>::max();
        constexpr int64_t lo = std::numeric_limits<int32_t>::min();
        return static_cast<int32_t> (x > hi ? hi : (x < lo ? lo : x));
    }

    /** sat32 (a + b) formed in 32 bits, so that loops of it vectorise: a wrapped sum whose sign
        differs from both operands' has overflowed, toward the operands' side. */
    constexpr int32_t addSat32 (int32_t a, int32_t b) noexcept
    {
        const auto sum = static_cast<int32_t> (static_cast<uint32_t> (a) + static_cast<uint32_t> (b));
        return ((a ^ sum) & (b ^ sum)) < 0 ? ((a >> 31) ^ std::numeric_limits<int32_t>::max()) : sum;
    }

    /** sat16 (a + b) formed in 16 bits, as addSat32 is in 32: 128-bit lanes, which have no 32-bit
        min and max, take it in a few logic steps where a clamp in 32 bits takes many. */
    constexpr int16_t addSat16 (int16_t a, int16_t b) noexcept
    {
        const auto sum = static_cast<int16_t> (static_cast<uint16_t> (a) + static_cast<uint16_t> (b));
        return static_cast<int16_t> (((a ^ sum) & (b ^ sum)) < 0 ? ((a >> 15) ^ 32767) : sum);
    }

    constexpr int64_t clamp64 (int64_t x, int64_t lo, int64_t hi) noexcept
    {
        return x < lo ? lo : (x > hi ? hi : x);
    }

    /** sat16, sat32 and clamp64 out of line, for sums that saturate only near full scale: a
        kernel tests the sum with a branch and calls these where it is out of range, so that its
        common step keeps to the test, where a clamp in line puts compares and selects on each
        sample's chain. */
    [[gnu::cold, gnu::noinline]] inline int16_t sat16OutOfLine (int64_t x) noexcept   { return sat16 (x); }
    [[gnu::cold, gnu::noinline]] inline int32_t sat32OutOfLine (int64_t x) noexcept   { return sat32 (x); }
    [[gnu::cold, gnu::noinline]] inline int64_t clampOutOfLine (int64_t x, int64_t lo, int64_t hi) noexcept
    {
        return clamp64 (x, lo, hi);
    }

    /** sat16 (x) for an x that rarely leaves 16 bits: the clamp out of line. */
    [[gnu::always_inline]] inline int16_t sat16Rare (int64_t x) noexcept
    {
        if (x != static_cast<int16_t> (x)) [[unlikely]]
            return sat16OutOfLine (x);
        return static_cast<int16_t> (x);
    }

    /** sat32 (x) for an x that rarely leaves 32 bits: the clamp out of line. */
    [[gnu::always_inline]] inline int32_t sat32Rare (int64_t x) noexcept
    {
        if (x != static_cast<int32_t> (x)) [[unlikely]]
            return sat32OutOfLine (x);
        return static_cast<int32_t> (x);
    }

    /** (x + 2^31) >> 32: the rounded high word of a 64-bit product. */
    constexpr int32_t r32 (int64_t x) noexcept
    {
        return static_cast<int32_t> ((x + (int64_t (1) << 31)) >> 32);
    }

    /** r32 (m x s) for a 16-bit m and a 32-bit s given as its halves, the low one less 2^15 as a
        16-bit value: (m hi + ((m lo) >> 16) + 2^15) >> 16, with m lo = m (lo - 2^15) + m 2^15, so
        that each product is of two 16-bit values, which 128-bit lanes form where they have no
        64-bit product. Every sum fits 32 bits. */
    constexpr int32_t r32Halves (int16_t m, int16_t high, int16_t lowLessHalf) noexcept
    {
        const int32_t low = (int32_t (m) * lowLessHalf + int32_t (m) * 32768) >> 16;
        return (int32_t (m) * high + low + 32768) >> 16;
    }

    /** |x| as the kernels take it: one less than the magnitude for negative values, never overflows. */
    constexpr int32_t magnitude (int32_t x) noexcept    { return x ^ (x >> 31); }

    constexpr int32_t wrap32 (int64_t x) noexcept       { return static_cast<int32_t> (static_cast<uint32_t> (x)); }
    constexpr int16_t wrap16 (int64_t x) noexcept       { return static_cast<int16_t> (static_cast<uint16_t> (x)); }

    /** Float to int32, truncating toward zero, saturated; NaN gives 0. */
    constexpr int32_t truncSat32 (double x) noexcept
    {
        if (! (x == x))
            return 0;
        if (x >= 2147483647.0)
            return std::numeric_limits<int32_t>::max();
        if (x <= -2147483648.0)
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t> (x);
    }

    constexpr int blockSize = 32;            // frames per engine block at 48 kHz
    constexpr int effectBlockSize = 16;      // samples per effect block at 24 kHz

    /** A block of samples into a buffer it does not overlap: a copy of known size, which the
        compiler writes out as a few vector moves, where std::copy calls memmove. */
    inline void copyBlock (const int16_t* from, int16_t* to) noexcept
    {
        std::memcpy (to, from, blockSize * sizeof (int16_t));
    }
}
