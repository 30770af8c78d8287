#pragma once

#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SampleSet.h"

#include <memory>
#include <vector>

namespace test
{
    /** One part's sample set, built by hand: each sample's data sits in a buffer of exactly its
        length (so AddressSanitizer sees a read past it), and the set is attached to a lookup. */
    struct SampleFixture
    {
        stSampleSet set;
        std::vector<stSampleInfo> infos = std::vector<stSampleInfo> (96);
        std::vector<std::unique_ptr<int16_t[]>> data = std::vector<std::unique_ptr<int16_t[]>> (96);
        const int16_t* pointers[96] = {};
        SampleLookup lookup;

        explicit SampleFixture (int part = 0)
        {
            set.firstSlot = part * 96;
            set.numRanges = 1;
            set.numLayers[0] = 1;
            for (int i = 0; i < 96; ++i)
                set.samples[i] = &infos[size_t (i)];
            sampleLookupAttach (lookup, part, &set, pointers);
        }

        /** Slot s holds these samples; the record's length is the buffer's unless given. */
        void setSample (int slot, const std::vector<int16_t>& samples, float pitch, int loopStart = 0, int loopEnd = 0)
        {
            data[size_t (slot)].reset (new int16_t[samples.size()]);
            std::copy (samples.begin(), samples.end(), data[size_t (slot)].get());
            pointers[slot] = data[size_t (slot)].get();
            infos[size_t (slot)] = { int32_t (samples.size()), loopStart, loopEnd, pitch };
        }

        /** A ramp of n samples, value i for sample i (mod 30,000), easy to follow through a render. */
        static std::vector<int16_t> ramp (int n)
        {
            std::vector<int16_t> v (static_cast<size_t> (n));
            for (int i = 0; i < n; ++i)
                v[size_t (i)] = static_cast<int16_t> (i % 30000);
            return v;
        }
    };
}
