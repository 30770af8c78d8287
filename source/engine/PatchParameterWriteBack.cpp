/*
 * Checks a parameter id and value step by step, and touches the patch only once every check has
 * passed.
 */
#include "engine/PatchParameterWriteBack.h"

#include <cmath>

bool writeParameterToPatch (EnginePatchSlots& slots, juce::StringRef parameterId, float value)
{
    const juce::String id (parameterId);

    if (id.length() < 3 || id.length() > 5 || id[1] != '.')
        return false;

    const int slot = id[0] - '0';
    if (slot < 0 || slot >= EnginePatchSlots::numSlots)
        return false;

    const auto digits = id.substring (2);
    // Refusing leading zeros leaves one spelling per byte: "3.7" passes, "3.07" does not.
    if (! digits.containsOnly ("0123456789") || (digits.length() > 1 && digits[0] == '0'))
        return false;

    const int index = digits.getIntValue();
    if (index >= EnginePatchSlots::sizes[slot] || slots.bytes[slot] == nullptr)
        return false;

    if (! std::isfinite (value))
        return false;

    // Truncating before the range test lets 255.9 store 255; -1 is stored as 0xFF.
    const double truncated = std::trunc (double (value));
    if (truncated < -128.0 || truncated > 255.0)
        return false;

    slots.bytes[slot][index] = static_cast<uint8_t> (static_cast<int> (truncated) & 0xFF);

    // Set after the byte is written, so a reader that sees the bit also finds the new value.
    if (slots.dirtyFlags != nullptr)
        slots.dirtyFlags->fetch_or (1u << slot);

    return true;
}
