/*
 * Finds where the sound in a recording starts and ends, on top of small envelope, peak and window
 * kernels. findSoundRegion asks findSegments for the separate sounds and keeps the span of the
 * strong ones. findSegments takes its thresholds from peakAndFloor, then alternates between
 * findOnset and findSegmentEnd, each pass starting at the onset the last one returned. The
 * functions share no state; what must carry over between calls is passed in and returned.
 */
#include "engine/SampleAnalysis.h"

#include <algorithm>
#include <cmath>

float decayCoefficientForRatio (float ratio)
{
    // The polynomial rises to 0.973 at 0.5 and passes 1 a little beyond it, where a smoother using
    // it would overshoot its input; hence the limit.
    const float k = std::min (0.5f, ratio);
    const float k2 = k * k;
    return ((k2 * k2 - k2) * 1.74f + k) * 5.6f;
}

float decayCoefficient (float frequency, float rate)
{
    return decayCoefficientForRatio (frequency / rate);
}

float removeDcWithCoefficient (float* samples, int count, float a, float state)
{
    // The state is the running DC estimate. Passing the returned value into the next call lets a
    // signal be filtered in consecutive blocks without a jump at the joins.
    float s = state;
    for (int i = 0; i < count; ++i)
    {
        const float y = samples[i] - s;
        samples[i] = y;
        s += y * a;
    }
    return s;
}

float removeDc (float* samples, int count, float rate, float state)
{
    return removeDcWithCoefficient (samples, count, decayCoefficient (10.0f, rate), state);
}

float envelopePeak (const float* samples, int count, float a)
{
    float e = 0, best = 0;
    for (int i = 0; i < count; ++i)
    {
        e += (std::abs (samples[i]) - e) * a;
        best = std::max (best, e);
    }
    return best;
}

float peakAbsolute (const float* samples, int count, int& outIndex)
{
    outIndex = -1;
    float best = 0;
    for (int i = 0; i < count; ++i)
    {
        const float r = std::abs (samples[i]);
        // The test on outIndex accepts the first sample even when it is 0, so silence gives index
        // 0 and only an empty array leaves -1. The strict comparison keeps the earliest of equal
        // peaks.
        if (outIndex < 0 || r > best)
        {
            best = r;
            outIndex = i;
        }
    }
    return best;
}

void sineSquaredWindow (float* window, int n)
{
    const float step = 3.14159265358979f / (float) n;
    float angle = 0;
    for (int i = 0; i < n; ++i)
    {
        // The window starts at 0 but does not end there: n = 4 gives 0, 0.5, 1, 0.5, so for an
        // even n copies spaced n / 2 apart add up to 1.
        const float s = std::sin (angle);
        window[i] = s * s;
        angle += step;
    }
}

void multiplyArrays (const float* a, const float* b, int n, float* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

int peakAndFloor (const float* samples, int count, float rate, float& outFloor, float& outPeak)
{
    const float c = decayCoefficient (8.0f, rate);
    const int w = std::min (count, (int) (rate * 0.2f));
    int index = 0;
    // The envelope starts at the peak of the first 0.2 s (9600 frames at 48 kHz), not at 0.
    // Otherwise a quiet opening would set the floor to almost nothing before the envelope had
    // followed any sound.
    float peak = peakAbsolute (samples, w, index);
    float e = peak, floor = peak;
    for (int i = 0; i < count; ++i)
    {
        const float r = std::abs (samples[i]);
        e = std::max (r, e);
        e -= e * c;
        floor = std::min (floor, e);
        // The first w samples were already searched, so only later, louder ones can replace the
        // peak.
        if (i >= w && r > peak)
        {
            peak = r;
            index = i;
        }
    }
    outFloor = floor;
    outPeak = peak;
    return index;
}

int findOnset (const float* samples, int count, float threshold)
{
    int i = 0;
    while (i < count && std::abs (samples[i]) < threshold)
        ++i;
    if (i >= count)
        return count;
    int best = i;
    float bestValue = std::abs (samples[i]);
    // For a crossing at 500 this is 401, so the walk back visits 499 down to 401.
    const int lowest = std::max (0, i - 100) + 1;
    for (int j = i - 1; j >= lowest; --j)
    {
        const float r = std::abs (samples[j]);
        // Going backwards, a sample more than 1.2 times its later neighbour means the level is
        // rising again into something earlier, so the search stops there.
        if (r > 1.2f * std::abs (samples[j + 1]))
            break;
        if (r < bestValue)
        {
            bestValue = r;
            best = j;
        }
    }
    return best;
}

int findSegmentEnd (const float* samples, int count, float rate, float onsetThreshold, float endLevel,
                    float& outScore, int& outNext)
{
    // A two-pole resonator at 2500 Hz with pole radius 0.9: 1.8 is twice the radius and 0.81 its
    // square. Its peak-held output h is summed into the score.
    const float d = 1.8f * std::cos (2.0f * 3.14159265358979f * 2500.0f / rate);
    const float a = decayCoefficient (8.0f, rate);
    // Starting e at three times endLevel gives a soft onset time to rise: at 48 kHz it takes about
    // 25 ms to decay to endLevel and end the loop. A negative f means that there is no quiet
    // candidate in the current dip.
    float e = 3.0f * endLevel, f = -1.0f, score = 0, saved = 0, y1 = 0, y2 = 0, h = 0;
    int split = count;

    for (int i = 0; i < count; ++i)
    {
        const float x = samples[i];
        const float r = std::abs (x);
        if (r >= endLevel)
            f = -1.0f;
        else if (f < 0 || r < f)
        {
            f = r;
            split = i;
            // The score is saved with the split, so energy gathered after the quietest point is
            // not credited to this sound.
            saved = score;
        }
        e = std::max (r, e);
        e -= a * e;
        if (e < endLevel)
            break;
        const float y = d * y1 + x - 0.81f * y2;
        h = std::max (std::abs (y - y2), h);
        h -= a * h;
        score += h;
        y2 = y1;
        y1 = y;
    }
    outScore = saved;

    int next = split + findOnset (samples + split, count - split, onsetThreshold);
    if (next < split)
        next = count;
    outNext = next;

    // Move the split into the quiet between the tail and the next sound.
    int j = std::max (0, split - (int) (rate * 0.08f));
    float floor = 0, peak = 0;
    peakAndFloor (samples + j, next - j, rate, floor, peak);
    const float v = std::max (2.0f * floor, endLevel * 0.125f);
    const float a2 = 2.0f * a;
    // The second pass starts 0.08 s before the split and measures distance from the running mean
    // m, so an offset does not hide the quiet. The envelope w starts barely above v, so at 48 kHz
    // a first sample already below v ends the loop at once and becomes the split.
    float w = 1.001f * v, best = -1.0f, m = 0;
    while (j < next)
    {
        m += (samples[j] - m) * a2;
        const float c = std::abs (samples[j] - m);
        if (c >= v)
            best = -1.0f;
        else if (best < 0 || (c < best && c > 0.7f * v))
        {
            split = j;
            best = c;
        }
        w = std::max (c, w);
        w -= a2 * w;
        ++j;
        if (w < v)
            break;
    }
    return split;
}

namespace
{
    float neighbourAdjustment (const SoundSegment& s, const SoundSegment& o, bool otherFollows, float rate)
    {
        // Only a neighbour at least as strong changes a score. With a neighbour score of 10, a gap
        // of 0.1 s adds 4 and a gap of 1 s takes off 3, though never more than the segment's own
        // score; gaps from 0.2 to 0.4 s change nothing.
        if (o.score < s.score)
            return 0;
        const float gap = (float) std::max (0, otherFollows ? o.start - s.end : s.start - o.end);
        const float x = gap / rate;
        if (x < 0.2f)
            return (0.2f - x) * o.score * 4.0f;
        if (x > 0.4f)
            return -std::min (s.score, (x - 0.4f) * o.score * 0.5f);
        return 0;
    }
}

int findSegments (const float* samples, int n, float rate, float onsetLevel, float endLevel,
                  std::vector<SoundSegment>& out)
{
    out.clear();
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            return -1;
    float floor = 0, peak = 0;
    peakAndFloor (samples, n, rate, floor, peak);
    if (peak == 0 || ! std::isfinite (peak))
        return -1;

    // The noise floor can raise the threshold to at most 7.5% of the peak (3 x 0.025); beyond
    // that, onsetLevel decides.
    const float t = std::max (3.0f * std::min (floor, 0.025f * peak), onsetLevel * peak);
    const float c = endLevel * peak;

    int m = findOnset (samples, n, t);
    bool first = true;
    while (first || m < n - 1)
    {
        float score = 0;
        int next = 0;
        const int split = findSegmentEnd (samples + m, n - m, rate, t, c, score, next);
        // When nothing reaches the threshold, m is n and the segment is empty, so next is 0 and
        // the search fails here. A next of 0 would also keep the loop from advancing.
        if (split < 0 || next <= 0)
            return -1;
        out.push_back ({ m, m + split, score });
        m += next;
        first = false;
    }

    if (out.size() >= 2)
    {
        // Adjustments are collected first and added afterwards, so each one is worked out from
        // unadjusted scores whatever the order.
        std::vector<float> adjust (out.size(), 0.0f);
        const size_t last = out.size() - 1;
        for (size_t i = 0; i <= last; ++i)
        {
            if (i > 0)
                adjust[i] += neighbourAdjustment (out[i], out[i - 1], false, rate);
            if (i < last)
                adjust[i] += neighbourAdjustment (out[i], out[i + 1], true, rate);
        }
        for (size_t i = 0; i <= last; ++i)
            out[i].score += adjust[i];
    }
    return 0;
}

int findSoundRegion (const float* samples, int count, float rate, int& outStart, int& outEnd,
                     float onsetLevel, float endLevel)
{
    std::vector<SoundSegment> segments;
    if (findSegments (samples, count, rate, onsetLevel, endLevel, segments) < 0 || segments.empty())
        return -1;

    int start = segments.front().start, end = segments.back().end;
    if (segments.size() > 1)
    {
        float high = segments.front().score, low = high;
        for (const auto& s : segments)
        {
            high = std::max (high, s.score);
            low = std::min (low, s.score);
        }
        // Scores of 10 and 2 give a limit of 5.2, not above 7, so only segments over 5.2 set the
        // region; weaker ones lying between them stay inside it. Scores of 10 and 6 give 7.6, too
        // alike to tell apart, and the whole span is kept.
        const float limit = low + 0.4f * (high - low);
        if (limit <= 0.7f * high)
        {
            start = -1;
            for (const auto& s : segments)
                if (s.score > limit)
                {
                    if (start < 0)
                        start = s.start;
                    end = s.end;
                }
        }
    }
    if (start < 0 || end <= start)
        return -1;
    outStart = start;
    outEnd = end;
    return 0;
}
