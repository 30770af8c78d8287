#include "FactorySounds.h"

#include <algorithm>
#include <cmath>

namespace FactorySounds
{
    namespace
    {
        constexpr int rate = 48000;
        constexpr double twoPi = 6.283185307179586476925;
        constexpr double tailSeconds = 0.3;
        constexpr double loopPeak = 0.5;        // of full scale, the sustained level's peak
        constexpr double overallPeak = 0.72;    // no frame above this

        /** A repeatable pseudo-random sequence (the same in every build), -1..1. */
        struct Noise
        {
            uint32_t state;

            double next()
            {
                state = state * 1664525u + 1013904223u;
                return (double) (state >> 8) / (double) (1u << 23) - 1.0;
            }
        };

        /** 0 at 0, 1 from `length` on, a raised cosine between. */
        double rise (double t, double length)
        {
            if (t >= length)
                return 1.0;
            return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * std::max (0.0, t) / length);
        }

        /** White noise of one loop, band-passed around `centreHz` with the loop's end running on
            into its start (the filter settles over two passes; the third is kept). */
        std::vector<double> loopedBreath (int frames, double centreHz, uint32_t seed)
        {
            std::vector<double> white ((size_t) frames);
            Noise noise { seed };
            for (auto& x : white)
                x = noise.next();

            // A two-pole band-pass of Q 1.5 (the cookbook form, constant peak gain).
            const double w = twoPi * std::min (centreHz, 0.4 * rate) / rate;
            const double alpha = std::sin (w) / (2.0 * 1.5);
            const double a0 = 1.0 + alpha;
            const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

            std::vector<double> out ((size_t) frames);
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (int pass = 0; pass < 3; ++pass)
                for (int i = 0; i < frames; ++i)
                {
                    const double x = white[(size_t) i];
                    const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
                    x2 = x1; x1 = x; y2 = y1; y1 = y;
                    out[(size_t) i] = y;
                }

            double power = 0.0;
            for (auto y : out)
                power += y * y;
            const double scale = power > 0.0 ? 1.0 / std::sqrt (power / frames) : 0.0;
            for (auto& y : out)
                y *= scale;
            return out;
        }
    }

    Tone synthesise (const FactoryCatalogue::Instrument& instrument, const FactoryCatalogue::Zone& zone)
    {
        const auto& timbre = instrument.timbre;
        const int loopFrames = timbre.loopSeconds * rate;
        const double f0 = zone.frequencyHz;

        // Everything that changes (the attack, the chiff, the vibrato and tremolo fading in) is
        // over by `settled`; the loop begins within the cycle after it.
        const double settled = timbre.attackSeconds * 1.8 + 0.05;
        const int settledFrame = (int) std::ceil (settled * rate);
        const int periodFrames = (int) std::ceil (rate / f0);
        const int frames = settledFrame + periodFrames + loopFrames + (int) (tailSeconds * rate);

        // The voices: the fundamental's whole cycles in the loop, and each voice's vibrato cycles.
        const int64_t toneCycles = (int64_t) zone.frequencyHz * timbre.loopSeconds;
        std::vector<int64_t> voiceCycles;
        for (int v = 0; v < timbre.voices; ++v)
            voiceCycles.push_back (timbre.vibratoCycles + 3 * v);

        // The partials that lie below 20 kHz, falling off above the instrument's roll-off.
        std::vector<double> amplitudes;
        for (size_t k = 0; k < timbre.partials.size() && (k + 1) * f0 < 20000.0; ++k)
        {
            const double f = (double) (k + 1) * f0;
            const double rolloff = f > timbre.rolloffAboveHz ? std::pow (timbre.rolloffAboveHz / f, 2.0) : 1.0;
            amplitudes.push_back (timbre.partials[k] * rolloff);
        }

        Noise phases { (uint32_t) zone.frequencyHz * 7919u + 17u };
        std::vector<double> startPhases;
        for (size_t k = 0; k < amplitudes.size(); ++k)
            startPhases.push_back (twoPi * phases.next());

        const auto breath = loopedBreath (loopFrames, timbre.breathCentre * f0, (uint32_t) zone.frequencyHz * 104729u + 3u);
        Noise chiffNoise { (uint32_t) zone.frequencyHz * 31u + 5u };

        // The vibrato as a phase swing of every partial: the swing of the fundamental in radians,
        // for a voice whose vibrato runs that many cycles in the loop.
        const auto vibratoDepth = [&] (int64_t cycles)
        {
            const double hz = (double) cycles / timbre.loopSeconds;
            return hz > 0.0 ? f0 * (std::pow (2.0, timbre.vibratoCents / 1200.0) - 1.0) / hz : 0.0;
        };

        double partialSum = 0.0;
        for (auto a : amplitudes)
            partialSum += a * a;
        const double toneRms = std::sqrt (partialSum * 0.5);

        std::vector<double> signal ((size_t) frames);
        const int64_t cycleFrames = loopFrames;
        for (int i = 0; i < frames; ++i)
        {
            const double t = (double) i / rate;
            const int64_t inLoop = i % cycleFrames;
            const double fadeIn = rise (t, settled);
            const auto phaseOf = [&] (int64_t cycles) { return twoPi * (double) ((cycles * inLoop) % cycleFrames) / (double) cycleFrames; };
            const double vibratoPhase = phaseOf (timbre.vibratoCycles);

            // Each partial belongs to one voice and sways with it: the partials drift against
            // each other as an ensemble's do, but none is doubled, so nothing beats.
            double tone = 0.0;
            for (size_t k = 0; k < amplitudes.size(); ++k)
            {
                const size_t v = k % voiceCycles.size();
                const double swing = vibratoDepth (voiceCycles[v]) * fadeIn
                                     * std::sin (phaseOf (voiceCycles[v]) + twoPi * (double) v / (double) voiceCycles.size());
                tone += amplitudes[k] * std::sin (phaseOf ((int64_t) (k + 1) * toneCycles) + startPhases[k] + (double) (k + 1) * swing);
            }

            const double tremolo = 1.0 + timbre.tremolo * fadeIn * std::sin (vibratoPhase + 1.0);
            const double chiff = timbre.chiff * std::exp (-t / 0.025) * (1.0 - rise (t, settled)) * chiffNoise.next();
            const double sound = tone * tremolo + toneRms * (timbre.breath * breath[(size_t) inLoop] + 3.0 * chiff);
            signal[(size_t) i] = sound * rise (t, timbre.attackSeconds);
        }

        // The loop starts where the sustained waveform moves least, within one period after it
        // has settled; its end lies one loop later, where the same value comes again.
        int loopStart = settledFrame;
        for (int i = settledFrame; i < settledFrame + periodFrames; ++i)
            if (std::abs (signal[(size_t) i] - signal[(size_t) i - 1]) < std::abs (signal[(size_t) loopStart] - signal[(size_t) loopStart - 1]))
                loopStart = i;
        const int loopEnd = loopStart + loopFrames;

        // After the loop the tone fades away (what the player reaches only without a loop).
        for (int i = loopEnd; i < frames; ++i)
            signal[(size_t) i] *= 1.0 - rise ((double) (i - loopEnd) / rate, tailSeconds);

        double peakInLoop = 0.0, peak = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            peak = std::max (peak, std::abs (signal[(size_t) i]));
            if (i >= loopStart && i < loopEnd)
                peakInLoop = std::max (peakInLoop, std::abs (signal[(size_t) i]));
        }
        const double gain = std::min (loopPeak / peakInLoop, overallPeak / peak) * 32767.0;

        Tone result;
        result.frames.resize ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            result.frames[(size_t) i] = (int16_t) std::lround (signal[(size_t) i] * gain);
        result.loopStart = loopStart;
        result.loopEnd = loopEnd;
        result.pitch = (float) f0;
        return result;
    }
}
