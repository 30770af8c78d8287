/*
 * Turns global sample indices into addresses in two steps: players queue pointers to their own
 * references during a block, then one resolve pass writes each reference's data and empties the
 * queue. The queue does not own the references, so each must stay at its address until it is
 * resolved or cleared.
 */
#include "engine/dsp/SampleLookup.h"

#include <cstring>

void sampleLookupAttach (SampleLookup& lookup, int slot, const stSampleSet* set, const int16_t* const* samples)
{
    if (slot < 0 || slot >= SampleLookup::numSlots)
        return;

    auto& s = lookup.slots[slot];

    if (set != nullptr && samples != nullptr)
    {
        s.set = set;
        s.samples = samples;
    }
    else
    {
        s.set = nullptr;
    }
}

void sampleLookupRequest (SampleLookup& lookup, SampleReference* reference)
{
    if (reference != nullptr && lookup.numRequests < SampleLookup::maxRequests)
        lookup.requests[lookup.numRequests++] = reference;
}

namespace
{
    int32_t firstIndexOf (const stSampleSet* set)
    {
        // The set record's first field is its first global index; the record itself belongs to
        // the sample-set model, so read just that word.
        int32_t first = 0;
        std::memcpy (&first, set, sizeof first);
        return first;
    }
}

void sampleLookupResolve (SampleLookup& lookup)
{
    for (int r = 0; r < lookup.numRequests; ++r)
    {
        SampleReference& ref = *lookup.requests[r];
        ref.data = nullptr;

        for (const auto& slot : lookup.slots)
        {
            if (slot.set == nullptr)
                continue;

            // Unsigned subtraction lets one compare check both ends of the range. With a first
            // index of 96, sample 100 gives 4 and matches, while sample 95 wraps to 4294967295 and
            // fails.
            const uint32_t local = static_cast<uint32_t> (ref.sampleIndex) - static_cast<uint32_t> (firstIndexOf (slot.set));

            if (local < 96u)
            {
                const int16_t* base = slot.samples[local];
                // An empty slot still ends the search, with null data and no offset added to it.
                ref.data = base != nullptr ? base + ref.startOffset : nullptr;
                break;
            }
        }
    }

    lookup.numRequests = 0;
}

void sampleLookupClear (SampleLookup& lookup)
{
    lookup.numRequests = 0;

    for (auto& slot : lookup.slots)
        slot = {};
}
