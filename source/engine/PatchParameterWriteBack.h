#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

/**
    The five patch slots an engine's owner keeps (0..2 the melodic SynthPatches, 3 the kit record,
    4 the MixPatch) and the dirty bits through which the audio thread learns that a slot changed.
*/
struct EnginePatchSlots
{
    static constexpr int numSlots = 5;
    static constexpr int sizes[numSlots] = { 128, 128, 128, 903, 52 };

    uint8_t* bytes[numSlots] = {};
    std::atomic<uint32_t>* dirtyFlags = nullptr;
};

/**
    Writes a parameter's value back into its byte: the id is the one parameterIdFor makes (slot
    digit, full stop, byte index), the value is truncated toward zero and stored as its low
    8 bits, and the slot's dirty bit is set with an atomic OR. Ids that parameterIdFor cannot make
    (other slots, indices past the slot, stray characters), values that are not finite or lie
    outside -128..255, and missing slot memory are ignored: false, nothing written.
*/
bool writeParameterToPatch (EnginePatchSlots& slots, juce::StringRef parameterId, float value);
