#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

/**
    The five patch slots an engine's owner keeps (0..2 the melodic SynthPatches, 3 the kit record,
    4 the MixPatch) and the dirty bits through which the audio thread learns that a slot changed.

    The audio thread reads the slots' bytes while others write them: every byte is stored and
    loaded as a std::atomic_ref<uint8_t>, and the dirty bits are the owner's own atomic word.
*/
struct EnginePatchSlots
{
    static constexpr int numSlots = 5;
    static constexpr int sizes[numSlots] = { 128, 128, 128, 903, 52 };

    uint8_t* bytes[numSlots] = {};
    std::atomic<uint16_t>* dirtyFlags = nullptr;      // bit n: slot n changed
};

/** The id of a byte's parameter in a parameter state: the slot digit, a full stop and the byte
    index in decimal ("0.77", "3.813"). Slots 0 to 2 are the SynthPatch of engine parts 0 to 2,
    3 the kit record, 4 the MixPatch. */
std::string parameterIdFor (int slot, int byteIndex);

/**
    Writes a parameter's value back into its byte: the id is the one parameterIdFor makes (slot
    digit, full stop, byte index), the value is truncated toward zero and stored as its low
    8 bits with an atomic store, and the slot's dirty bit is then set with an atomic OR. Ids
    that parameterIdFor cannot make (other slots, indices past the slot, stray characters),
    values that are not finite or lie outside -128..255, and missing slot memory are ignored:
    false, nothing written.
*/
bool writeParameterToPatch (EnginePatchSlots& slots, std::string_view parameterId, float value);
