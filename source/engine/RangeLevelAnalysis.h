#pragma once

#include "engine/dsp/SampleSet.h"

#include <cstdint>

/**
    Levels of a sample set's layers and the gains that match them: each layer of a range is raised
    to the loudest of them by its smoothed level, and the range is then scaled so that its loudest
    matched sample just reaches full scale. Samples are the part's 16-bit slots read as floats.
*/
struct RangeLevelAnalysis
{
    static constexpr int maxRanges = stSampleSet::maxRanges;
    static constexpr int maxLayers = stSampleSet::maxLayers;

    int16_t useCount[stSampleSet::numSlots] = {};
    float samplePeak[maxRanges][maxLayers] = {};
    float envelopePeak[maxRanges][maxLayers] = {};
    float layerGain[maxRanges][maxLayers] = {};
    float rangePeak[maxRanges] = {};
    float rangeGain[maxRanges] = {};
    float maxSamplePeak = 0;
};

/** data[slot] / lengths[slot]: the slot's 16-bit samples and frame count (null or 0: none). */
RangeLevelAnalysis measureSampleSet (const stSampleSet& set, const int16_t* const* data, const int32_t* lengths);

/** Gains of one range; false when a layer's sample is shared (its use count is not 1). */
bool matchRange (RangeLevelAnalysis& analysis, const stSampleSet& set, int range);

/** Every range in order, false at the first that fails; unless perRange, all ranges then share
    the smallest range gain. */
bool matchAllRanges (RangeLevelAnalysis& analysis, const stSampleSet& set, bool perRange);
