/*
 * Estimates one pitch for a recording. detect windows each frame, transforms it and passes the
 * magnitudes to spectrumPitch, which picks peaks, scores each as a fundamental and returns a
 * frequency with a confidence. Those confidences are the votes by which detect groups frames and
 * chooses the winner. The work buffer and clusters are members reused by each call, so one
 * detector cannot serve two calls at once.
 */
#include "engine/PitchDetector.h"

#include "engine/SampleAnalysis.h"

#include <cmath>

namespace
{
    constexpr float harmonicTolerance = 0.0029f;

    // The tolerance grows with k: for a fundamental of 100, the third harmonic may be off by 0.87,
    // so 300.5 matches and 301 does not.
    bool nearMultiple (float position, float fundamental)
    {
        const float k = std::trunc (position / fundamental + 0.5f);
        return k >= 1 && std::abs (position - k * fundamental) <= harmonicTolerance * k * fundamental;
    }

    // The reverse test: true when the fundamental lies near a whole multiple of this position, as
    // with a subharmonic.
    bool nearFraction (float position, float fundamental)
    {
        const float k = std::trunc (fundamental / position + 0.5f);
        return k >= 1 && std::abs (position * k - fundamental) <= harmonicTolerance * fundamental;
    }
}

PitchDetector::PitchDetector()
    : work (new float[(size_t) windowSize * 3])
{
    sineSquaredWindow (work.get() + 2 * windowSize, windowSize);
}

float PitchDetector::detect (const float* samples, int count, float rate)
{
    float* buffer = work.get();
    const float* window = work.get() + 2 * windowSize;
    clusters.clear();

    // Samples left over after the last full frame are not analysed.
    for (int start = 0; count - start >= windowSize; start += windowSize / 2)
    {
        multiplyArrays (samples + start, window, windowSize, buffer);
        // The transform works in place on twice the frame size, so this half still holds data from
        // the previous frame.
        std::fill (buffer + windowSize, buffer + 2 * windowSize, 0.0f);
        fft.performFrequencyOnlyForwardTransform (buffer, true);

        float f0 = 0, confidence = 0;
        spectrumPitch (buffer, windowSize / 2, rate, f0, confidence);

        const float h = confidence * f0;
        bool taken = false;
        // The centre shifts with each vote, and a frame may join more than one cluster.
        for (auto& c : clusters)
            if (f0 <= c.centre * clusterTolerance && c.centre <= clusterTolerance * f0)
            {
                c.weightedSum += h;
                c.weightSum += confidence;
                c.centre = c.weightedSum / c.weightSum;
                ++c.count;
                taken = true;
            }
        if (! taken)
            clusters.push_back ({ f0, h, confidence, 1 });
    }

    float result = -1.0f, bestWeight = 0;
    // Confidence decides, not the number of frames. A frame without a pitch has confidence 0, so
    // its cluster can never win.
    for (const auto& c : clusters)
        if (c.weightSum > bestWeight)
        {
            bestWeight = c.weightSum;
            result = c.centre;
        }
    return result;
}

void PitchDetector::spectrumPitch (const float* m, int n, float rate, float& outFrequency, float& outConfidence)
{
    const float b = rate * 0.5f / (float) n;
    // Starting at 1 and ending at n - 1 keeps both neighbours of a bin readable, the last being
    // m[n].
    const int lo = std::max (1, (int) (20.0f / b));
    const int hi = std::min ((int) (10000.0f / b), n - 1);

    float c = 0;
    for (int i = std::max (0, lo - 1); i <= std::min (hi + 1, n - 1); ++i)
        c = std::max (c, m[i]);

    std::vector<SpectralPeak> peaks;
    // Strict on the left only, so two equal bins make one peak. Bins under 1% of the maximum are
    // ignored.
    for (int i = lo; i <= hi; ++i)
        if (m[i] > 0.01f * c && m[i] > m[i - 1] && m[i] >= m[i + 1])
        {
            // Vertex of a parabola through three bins: magnitudes 2, 4, 3 shift the position by
            // 0.5 * -1 / -3, about +0.17.
            const float position = (float) i + 0.5f * (m[i - 1] - m[i + 1]) / (m[i - 1] - 2.0f * m[i] + m[i + 1]);
            const float p = position * b;
            const float q = p < 5000.0f ? p : 2.0f * p - 5000.0f;
            const float g = p > 15000.0f ? 0.0f : 1.0f - p / 15000.0f;
            // ln(2000) is about 7.6, so the penalty vanishes near 2 kHz; above 5 kHz q climbs
            // twice as fast as p.
            const float l = std::log (q) - 7.6f;
            const float preference = std::max (0.0f, 26.0f * g * g + 24.0f - l * l);
            peaks.push_back ({ position, (m[i - 1] + m[i] + m[i + 1]) * preference });
            ++i;    // the bin after a peak cannot be one
        }

    float bestSum = 0, fundamental = -1.0f;
    // Only a detected peak can be a candidate. Peaks are in ascending order, so harmonics are
    // sought only after it.
    for (size_t r = 0; r < peaks.size(); ++r)
    {
        float sum = peaks[r].weight;
        float weighted = sum * peaks[r].position;
        for (size_t s = r + 1; s < peaks.size(); ++s)
        {
            const float k = std::trunc (peaks[s].position / peaks[r].position + 0.5f);
            if (std::abs (peaks[s].position - k * peaks[r].position) <= harmonicTolerance * k * peaks[r].position)
            {
                if (k > 16)
                    break;
                if (k > 0)
                {
                    // Higher harmonics count less, 0.92 at k = 2 and 0.36 at k = 16. Dividing the
                    // position by k makes each one an estimate of the fundamental.
                    const float u = (1.0f - 0.04f * k) * peaks[s].weight;
                    sum += u;
                    weighted += peaks[s].position * u / k;
                }
            }
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            fundamental = weighted / sum;
        }
    }

    // The small start value prevents division by zero; peaks that fit neither as multiple nor as
    // fraction lower the confidence.
    float unrelated = 0.0001f;
    if (fundamental > 0)
        for (const auto& p : peaks)
            if (p.position < 8.0f * fundamental && ! nearMultiple (p.position, fundamental)
                && ! nearFraction (p.position, fundamental))
                unrelated += p.weight;

    outFrequency = fundamental > 0 ? fundamental * b : -b;
    outConfidence = bestSum / unrelated;
}
