#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

/** A spectral peak: its interpolated bin position and its weight. */
struct SpectralPeak
{
    float position = 0;
    float weight = 0;
};

/** Frames that agree on a pitch within the detector's tolerance. */
struct PitchCluster
{
    float centre = 0;
    float weightedSum = 0;
    float weightSum = 0;
    int32_t count = 0;
};

/**
    Finds the pitch of a recording: half-overlapping sine-squared frames of 16,384 samples through
    a frequency-only FFT; in each frame the peaks between 20 Hz and 10 kHz are weighed (favouring
    about 2 kHz) and grouped as harmonics of candidate fundamentals; frames then vote in clusters a
    quarter tone wide and the heaviest cluster wins.

    The working array (transform buffer and window) is allocated once, at creation.
*/
class PitchDetector
{
public:
    static constexpr int fftOrder = 14;
    static constexpr int windowSize = 1 << fftOrder;
    static constexpr float clusterTolerance = 1.0296f;

    PitchDetector();

    /** The frequency in Hz, or -1 when no frame gives a weighted cluster (also when count is
        below one frame). */
    float detect (const float* samples, int count, float rate);

    /** The pitch of one spectrum (N magnitudes, N + 1 readable) and its confidence. */
    static void spectrumPitch (const float* magnitudes, int n, float rate, float& outFrequency, float& outConfidence);

private:
    juce::dsp::FFT fft { fftOrder };
    std::unique_ptr<float[]> work;       // 2 x windowSize transform buffer, then the window
    std::vector<PitchCluster> clusters;
};
