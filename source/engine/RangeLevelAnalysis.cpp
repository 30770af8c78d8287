/*
 * Measures the peak and the smoothed level of each layer's sample, then derives gains from them.
 * measureSampleSet must run first, since matchRange reads its use counts and peaks and writes its
 * gains into the same structure. matchAllRanges runs matchRange over the ranges and can then level
 * their gains to one value.
 */
#include "engine/RangeLevelAnalysis.h"

#include <algorithm>
#include <cmath>

namespace
{
    int rangeCount (const stSampleSet& set) { return std::min ((int) set.numRanges, stSampleSet::maxRanges); }
    int layerCount (const stSampleSet& set, int r) { return std::min ((int) set.numLayers[r], stSampleSet::maxLayers); }
}

RangeLevelAnalysis measureSampleSet (const stSampleSet& set, const int16_t* const* data, const int32_t* lengths)
{
    RangeLevelAnalysis a;
    for (int r = 0; r < rangeCount (set); ++r)
    {
        float rangePeak = 0;
        for (int l = 0; l < layerCount (set, r); ++l)
        {
            a.layerGain[r][l] = 1.0f;
            const int s = set.sampleIndex[r][l];
            if (s >= stSampleSet::numSlots)
                continue;
            // Counted before the check for audio, so an empty slot shared by two layers still
            // makes matchRange refuse.
            ++a.useCount[s];
            if (data[s] == nullptr || lengths[s] <= 0)
                continue;
            float peak = 0, e = 0, envPeak = 0;
            for (int32_t i = 0; i < lengths[s]; ++i)
            {
                const float x = std::abs ((float) data[s][i] / 32768.0f);
                peak = std::max (peak, x);
                e += (x - e) * 0.0034961936f;
                envPeak = std::max (envPeak, e);
            }
            a.samplePeak[r][l] = peak;
            a.envelopePeak[r][l] = envPeak;
            a.maxSamplePeak = std::max (a.maxSamplePeak, peak);
            rangePeak = std::max (rangePeak, envPeak);
        }
        a.rangePeak[r] = rangePeak;
        a.rangeGain[r] = 1.0f;
    }
    return a;
}

bool matchRange (RangeLevelAnalysis& a, const stSampleSet& set, int r)
{
    if (r < 0 || r >= rangeCount (set))
        return false;
    float best = 32768.0f;
    for (int l = 0; l < layerCount (set, r); ++l)
    {
        const int s = set.sampleIndex[r][l];
        if (s >= stSampleSet::numSlots || a.useCount[s] != 1)
            return false;
        // With a range peak of 0.5 and a layer envelope of 0.25 the gain is about 2; a sample peak
        // of 0.4 then reaches 0.8 and allows a range gain of about 1.25. The 0.0001 keeps both
        // divisions finite for silent layers.
        a.layerGain[r][l] = a.rangePeak[r] / (a.envelopePeak[r][l] + 0.0001f);
        best = std::min (best, 1.0f / (a.layerGain[r][l] * a.samplePeak[r][l] + 0.0001f));
    }
    a.rangeGain[r] = best;
    return true;
}

bool matchAllRanges (RangeLevelAnalysis& a, const stSampleSet& set, bool perRange)
{
    // A failure returns at once, and gains already written for earlier ranges stay in the
    // analysis.
    for (int r = 0; r < rangeCount (set); ++r)
        if (! matchRange (a, set, r))
            return false;
    if (! perRange && rangeCount (set) > 0)
    {
        const float smallest = *std::min_element (a.rangeGain, a.rangeGain + rangeCount (set));
        std::fill (a.rangeGain, a.rangeGain + rangeCount (set), smallest);
    }
    return true;
}
