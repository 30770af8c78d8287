/*
 * Parses an id into slot and byte index, then stores the value; every check comes before the first
 * write, so a rejected call changes nothing.
 */
#include "engine/dsp/PatchParameterWriteBack.h"

#include <cmath>

std::string parameterIdFor (int slot, int byteIndex)
{
    return std::to_string (slot) + "." + std::to_string (byteIndex);
}

bool writeParameterToPatch (EnginePatchSlots& slots, std::string_view id, float value)
{
    if (id.size() < 3 || id.size() > 5 || id[1] != '.')
        return false;

    const int slot = id[0] - '0';
    if (slot < 0 || slot >= EnginePatchSlots::numSlots)
        return false;

    const auto digits = id.substr (2);
    // Refusing leading zeros gives each byte a single id: "0.7" passes, "0.07" does not.
    if (digits.size() > 1 && digits[0] == '0')
        return false;

    int index = 0;
    for (const char c : digits)
    {
        if (c < '0' || c > '9')
            return false;
        index = index * 10 + (c - '0');
    }

    if (index >= EnginePatchSlots::sizes[slot] || slots.bytes[slot] == nullptr)
        return false;

    if (! std::isfinite (value))
        return false;

    // Truncation comes before the range check, so -128.9 passes as -128 and is stored as 128.
    const double truncated = std::trunc (double (value));
    if (truncated < -128.0 || truncated > 255.0)
        return false;

    std::atomic_ref<uint8_t> (slots.bytes[slot][index]).store (static_cast<uint8_t> (static_cast<int> (truncated) & 0xFF),
                                                             std::memory_order_relaxed);

    // Set after the byte is stored, so a reader that acquires the bit also sees the new byte.
    if (slots.dirtyFlags != nullptr)
        slots.dirtyFlags->fetch_or (static_cast<uint16_t> (1u << slot), std::memory_order_acq_rel);

    return true;
}
