#pragma once

#include <cstdint>

struct stSampleSet;

/** One chunk of sample data a sample player is about to play, found by its global sample index
    (part x 96 + slot) when the lookup resolves. */
struct SampleReference
{
    int32_t sampleIndex = 0;
    int32_t startOffset = 0;             // in samples
    const int16_t* data = nullptr;       // null when unresolved
};

/**
    Where sample players find their data: up to four sample sets (one per part) and a list of
    references waiting to be resolved, which the owner empties before every render.
*/
struct SampleLookup
{
    static constexpr int maxRequests = 36;
    static constexpr int numSlots = 4;

    SampleReference* requests[maxRequests] = {};
    uint8_t numRequests = 0;

    struct Slot
    {
        const stSampleSet* set = nullptr;        // first field: signed 32-bit global index of its first sample
        const int16_t* const* samples = nullptr; // 96 pointers to 16-bit sample data
    };
    Slot slots[numSlots];
};

/** Slot 0..3 takes the set and its sample pointers when both are given, else is emptied; other
    slots are ignored. */
void sampleLookupAttach (SampleLookup& lookup, int slot, const stSampleSet* set, const int16_t* const* samples);

/** Queues a reference; a request beyond the 36th in one block is dropped (the reference keeps
    its previous pointer). */
void sampleLookupRequest (SampleLookup& lookup, SampleReference* reference);

/** Resolves every waiting reference through the first slot that covers its index, null when
    none does, and empties the list. */
void sampleLookupResolve (SampleLookup& lookup);

/** Empties the list and all four slots. */
void sampleLookupClear (SampleLookup& lookup);
