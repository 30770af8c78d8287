#include "FactorySounds.h"

#include <algorithm>
#include <cmath>

namespace FactorySounds
{
    std::vector<int16_t> synthesise (const FactoryCatalogue::Sample& sample)
    {
        constexpr double rate = 48000.0;
        constexpr int fadeFrames = 240;
        constexpr int numPartials = 6;
        const double twoPi = juce::MathConstants<double>::twoPi;

        std::vector<int16_t> frames ((size_t) sample.frames);
        for (int i = 0; i < sample.frames; ++i)
        {
            const double t = i / rate;
            double value = 0.0, weight = 1.0, norm = 0.0;
            for (int k = 1; k <= numPartials; ++k)
            {
                // Upper partials fade faster than the fundamental, as struck and blown tones do.
                value += weight * std::exp (-t * k / sample.decaySeconds) * std::sin (twoPi * sample.frequency * k * t);
                norm += weight;
                weight *= sample.brightness;
            }

            double gain = 0.5 / norm;
            gain *= std::min (1.0, i / (double) fadeFrames);
            gain *= std::min (1.0, (sample.frames - 1 - i) / (double) fadeFrames);
            frames[(size_t) i] = (int16_t) std::lround (value * gain * 32767.0);
        }
        return frames;
    }
}
