/*
 * Maps a note and a velocity to a sample slot by scanning ascending upper bounds, first for the
 * note range and then for the layer in it. Both public functions turn an empty slot into -1.
 */
#include "engine/dsp/SampleSet.h"

#include <algorithm>

namespace
{
    int selectSlot (const stSampleSet& set, int note, int velocity)
    {
        const int n = set.numRanges;
        if (n == 0)
            return -1;

        // The last range has no threshold and takes every note above the others. With three ranges
        // and thresholds 40 and 60, note 60 picks range 1 and note 61 range 2.
        int r = std::min (n, int (stSampleSet::maxRanges)) - 1;
        for (int i = 0; i < r; ++i)
            if (set.noteThreshold[i] >= note)
            {
                r = i;
                break;
            }

        const int layers = std::min (int (set.numLayers[r]), stSampleSet::maxLayers);
        if (layers == 0)
            return -1;

        int l = layers - 1;
        for (int j = 0; j < layers - 1; ++j)
            if (set.velocityThreshold[r][j] >= velocity)
            {
                l = j;
                break;
            }

        const int slot = set.sampleIndex[r][l];
        return slot < stSampleSet::numSlots ? slot : -1;
    }

    bool hasData (const stSampleSet& set, int slot)
    {
        return slot >= 0 && set.samples[slot] != nullptr && set.samples[slot]->length > 0;
    }
}

int sampleSetSelect (const stSampleSet& set, int note, int velocity)
{
    const int slot = selectSlot (set, note, velocity);
    return hasData (set, slot) ? slot : -1;
}

int sampleSetSelectTransposed (const stSampleSet& set, int note, int velocity, int transpose)
{
    int slot = selectSlot (set, note, velocity);

    if (slot >= 0 && transpose != 0 && set.samples[slot] != nullptr && set.samples[slot]->pitch > 0)
        slot = selectSlot (set, std::clamp (note + transpose, 0, 127), velocity);

    // An empty slot after transposing gives -1; the first pick is not used instead.
    return hasData (set, slot) ? slot : -1;
}
