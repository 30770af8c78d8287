#pragma once

#include <cstdint>
#include <vector>

/**
    Signal kernels and the sound-region search that the sample-set code cuts recordings with. All
    in 32-bit float on mono arrays; every count of 0 gives the empty result stated.
*/

/** One sound found in a recording: its first frame, the frame after its end, and how much
    2.5 kHz band energy it carried up to the quietest point of its tail. */
struct SoundSegment
{
    int32_t start = 0;
    int32_t end = 0;
    float score = 0;
};

/** The coefficient of a one-pole smoother with this corner: k = min(0.5, frequency / rate),
    ((k^4 - k^2) x 1.74 + k) x 5.6 (about 5.6 k when small, 0.973 at 0.5). */
float decayCoefficient (float frequency, float rate);

/** The same for a corner already given as a ratio of the rate (limited to 0.5). */
float decayCoefficientForRatio (float ratio);

/** A one-pole high-pass near 10 Hz in place (y = x - s; s += y x a); returns the new state. */
float removeDc (float* samples, int count, float rate, float state);
float removeDcWithCoefficient (float* samples, int count, float a, float state);

/** The largest value of the smoother e += (|x| - e) x a, starting from 0. */
float envelopePeak (const float* samples, int count, float a);

/** The largest |x| and the index of its first occurrence (0 and -1 when empty). */
float peakAbsolute (const float* samples, int count, int& outIndex);

/** window[i] = sin^2 (pi i / n), the angle advanced by pi / n per step in float. */
void sineSquaredWindow (float* window, int n);

void multiplyArrays (const float* a, const float* b, int n, float* out);

/** The peak and the floor of the 8 Hz peak-decay envelope; returns the peak's first index. */
int peakAndFloor (const float* samples, int count, float rate, float& outFloor, float& outPeak);

/** Where a sound rises past threshold, moved back (at most 99 samples) into the quiet point just
    before it; count when nothing reaches the threshold. */
int findOnset (const float* samples, int count, float threshold);

/** Where the sound starting at samples[0] ends (its quietest point, refined), with its score and
    the onset of the next sound (count when none). */
int findSegmentEnd (const float* samples, int count, float rate, float onsetThreshold, float endLevel,
                    float& outScore, int& outNext);

/** Every sound in the recording with scores weighed against their neighbours; 0, or -1 for
    silence or samples that are not finite. */
int findSegments (const float* samples, int count, float rate, float onsetLevel, float endLevel,
                  std::vector<SoundSegment>& out);

/** The region that holds the recording's sound: 0, or -1 when none is found (silence, samples
    that are not finite, an empty or crossed region). */
int findSoundRegion (const float* samples, int count, float rate, int& outStart, int& outEnd,
                     float onsetLevel, float endLevel);
