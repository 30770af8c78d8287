/*
 * Builds the list that ties each parameter table to its byte offset in the kit record, pairing an
 * instrument's sound block with its mix block. The list is made on the first call, and later calls
 * return the same vector.
 */
#include "engine/dsp/KitRecordLayout.h"

namespace KitRecordLayout
{
    const std::vector<Block>& blocks()
    {
        static const std::vector<Block> all = []
        {
            using namespace EngineParameters;
            std::vector<Block> list;

            for (int d = 0; d < numSynthDrums; ++d)
            {
                list.push_back ({ "DrumPatch", d, false, drumPatch, drumSound (d) });
                // The qualifiers matter: plain drumMix would find this namespace's offset
                // function, not the parameter table. Drum 1's pair sits at offsets 20 and 108, so
                // offsets do not ascend through the list.
                list.push_back ({ "DrumPatch", d, true, EngineParameters::drumMix, KitRecordLayout::drumMix (d) });
            }

            for (int c = 0; c < numCymbals; ++c)
            {
                list.push_back ({ "CymbalPatch", c, false, cymbalPatch, cymbalSound (c) });
                list.push_back ({ "CymbalPatch", c, true, instrumentMix, cymbalMix (c) });
            }

            list.push_back ({ "ShakerPatch", 0, false, shakerPatch, shakerSound });
            list.push_back ({ "ShakerPatch", 0, true, instrumentMix, shakerMix });

            for (int k = 0; k < numSampleDrums; ++k)
            {
                list.push_back ({ "SampleDrumPatch", k, false, sampleDrumPatch, sampleDrumSound (k) });
                list.push_back ({ "SampleDrumPatch", k, true, EngineParameters::drumMix, sampleDrumMix (k) });
            }

            return list;
        }();

        return all;
    }
}
