/*
 * Plays a patch through a private voice and turns the loudness it measures into the patch's level
 * byte. measureInstrumentLevel rebuilds the voice with start, applies the patch, takes one hold
 * time from it and calls noteLevel for each note and controller combination. noteLevel drives
 * renderBlock, which feeds the meter block by block. A cancel travels back as false from
 * renderBlock, a negative level from noteLevel, and false from the measurement.
 */
#include "engine/InstrumentLevelMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr int notes[] = { 36, 55, 72 };
    constexpr int controllerValues[] = { 0, 63, 126 };
    // 3 notes x 27 controller combinations; the mean divides by this, so it must follow the two
    // arrays above.
    constexpr int numNotes = 81;
    constexpr int velocity = 100;
    constexpr int touch = 100;
    constexpr int settleBlocks = 50;
    constexpr int maxReleaseBlocks = 300;
    constexpr int minHoldBlocks = 50;
    constexpr int maxRampStretch = 300;

    RampSet* rampsOf (SynthVoice& v, int oscillator)   { return oscillator == 0 ? &v.osc1Ramps : &v.osc2Ramps; }

    /** Blocks a note is held: the longest attack and decay, stretched toward the longest
        oscillator ramp by at most 300 blocks. */
    int holdBlocks (InstrumentLevelMeasurement& m)
    {
        int g = minHoldBlocks;
        for (const auto& e : m.envelopes)
            g = std::max (g, e.attack + e.decay);

        int a = minHoldBlocks;
        for (int osc = 0; osc < 2; ++osc)
            for (int32_t t : rampsOf (m.voice, osc)->time)
                a = std::max (a, int (t));

        // With g = 200 and a longest ramp of 900, the note is held 200 + 300 = 500 blocks.
        return a >= g ? g + std::min (a - g, maxRampStretch) : g;
    }

    /** Shortens the envelopes and ramps applied from the patch so that a hold of `hold` blocks
        takes maxHoldBlocks. */
    void shortenTimes (InstrumentLevelMeasurement& m, int hold)
    {
        // The product is taken in 64 bits, since a long ramp time x 1000 can pass 32 bits.
        const auto scaled = [hold] (int t) { return int (int64_t (t) * InstrumentLevelMeasurement::maxHoldBlocks / hold); };

        for (auto& e : m.envelopes)
        {
            e.attack = static_cast<int16_t> (scaled (e.attack));
            // Envelopes divide by their decay: it stays at the patch curves' least, 10.
            e.decay = static_cast<int16_t> (std::max (10, scaled (e.decay)));
        }

        for (int osc = 0; osc < 2; ++osc)
            for (auto& t : rampsOf (m.voice, osc)->time)
                t = std::max (2, scaled (t));
    }

    /** False when cancelled. */
    bool renderBlock (InstrumentLevelMeasurement& m)
    {
        // The exchange clears the flag as it reads it, so one cancel stops one measurement and the
        // next can run. It is tested before every block, so a cancel waits for at most the block
        // being rendered.
        if (m.cancelRequested.exchange (false))
            return false;

        sampleLookupResolve (m.lookup);
        noiseSourceRender (m.noise);
        SynthVoice::render (m.voice, true);

        for (int k = 0; k < engine::blockSize; ++k)
            m.output[k] = float (m.work.partBuffer[k]);
        m.meter.process (m.output, engine::blockSize);
        return true;
    }

    /** The note's level: the square root of its loudest 400 ms block's K-weighted power; a
        negative value when cancelled. */
    float noteLevel (InstrumentLevelMeasurement& m, int hold, int note, const int* controllers)
    {
        auto& v = m.voice;
        m.meter.reset();
        SynthVoice::reset (v);

        if (hold > InstrumentLevelMeasurement::maxHoldBlocks)
        {
            shortenTimes (m, hold);
            hold = InstrumentLevelMeasurement::maxHoldBlocks;
        }

        SynthVoice::noteOn (v, note, velocity, false);
        SynthVoice::setModSource (v, 0, touch);
        for (int s = 0; s < 3; ++s)
            SynthVoice::setModSource (v, s + 1, controllers[s]);

        for (int b = 0; b < hold + settleBlocks; ++b)
            if (! renderBlock (m))
                return -1.0f;

        SynthVoice::release (v, velocity);
        // Ends early once the voice goes inactive; a longer tail is cut at 300 blocks and measured
        // as far as it got.
        for (int b = 0; b < maxReleaseBlocks && v.active != 0; ++b)
            if (! renderBlock (m))
                return -1.0f;

        m.meter.finish();
        return std::sqrt (m.meter.largestPower);
    }
}

InstrumentLevelMeasurement::InstrumentLevelMeasurement()
{
    start (*this);
}

// Runs at construction and again before every measurement. It leaves the patch, the lookup's
// contents and the cancel flag alone, so what was set beforehand still counts.
void InstrumentLevelMeasurement::start (InstrumentLevelMeasurement& m)
{
    SynthVoice::construct (m.voice);
    for (auto& e : m.envelopes)
        EnvelopeParams::init (e);

    noiseSourceInit (m.noise);
    m.noise.buffers = &m.work;

    EnvelopeParams* params[3] = { &m.envelopes[0], &m.envelopes[1], &m.envelopes[2] };
    SynthVoice::attach (m.voice, m.work.voiceScratch, m.work.voiceMemories[0], m.work.whiteNoiseA, m.work.partBuffer, params);
    m.voice.player.lookup = &m.lookup;
}

void InstrumentLevelMeasurement::setPatch (const uint8_t* bytes)
{
    std::memcpy (patch, bytes, patchSize);
}

int InstrumentLevelMeasurement::outputLevelFor (float loudness)
{
    // Written as a negation so that NaN also gives 127.
    if (! (loudness > 0.0f))
        return 127;

    // A loudness of 2000 gives a root of about 129.3 and so level 0; 8000 gives about 64.7 and so
    // -65.
    const double root = std::sqrt (double (levelConstant) / double (loudness));
    return int (std::clamp (std::trunc (root) - 129.0, -127.0, 127.0));
}

bool measureInstrumentLevel (InstrumentLevelMeasurement& m)
{
    // A voice reset leaves the string's damping state and the noise running: a fresh voice makes
    // every measurement of a patch give the same figure, whatever was measured before.
    InstrumentLevelMeasurement::start (m);
    SynthVoice::applyPatch (m.voice, m.patch, m.lookup.slots[0].set);
    // Must follow applyPatch: the hold comes from the envelope and ramp times now in the voice.
    const int hold = holdBlocks (m);

    float largest = 0.0f, smallest = 0.0f, sum = 0.0f;
    bool first = true;

    for (int note : notes)
        for (int a : controllerValues)
            for (int b : controllerValues)
                for (int c : controllerValues)
                {
                    const int controllers[] = { a, b, c };
                    const float level = noteLevel (m, hold, note, controllers);
                    // Leaves before any result is written, so the patch and both figures below
                    // keep their earlier values.
                    if (level < 0.0f)
                        return false;

                    largest = first ? level : std::max (largest, level);
                    smallest = first ? level : std::min (smallest, level);
                    sum += level;
                    first = false;
                }

    // Louder notes need less gain, so the smallest level gives the higher byte. Both figures are
    // stored even when the patch is then left unchanged.
    m.quietestOutputLevel = InstrumentLevelMeasurement::outputLevelFor (smallest);
    m.loudestOutputLevel = InstrumentLevelMeasurement::outputLevelFor (largest);

    // About 74% the loudest note and 26% the mean: a largest of 1000 with a mean of 500 gives 870.
    const float estimate = largest + 0.26f * (sum / float (numNotes) - largest);
    if (! (estimate > 0.0f) || ! std::isfinite (estimate))
        return false;

    const int level = InstrumentLevelMeasurement::outputLevelFor (estimate);
    // The byte holds a signed level: 191 reads as -65, and a new level of -64 or -66 would leave
    // it as it is.
    const int old = static_cast<int8_t> (m.patch[InstrumentLevelMeasurement::outputLevelByte]);
    if (std::abs (level - old) <= 1)
        return false;

    m.patch[InstrumentLevelMeasurement::outputLevelByte] = static_cast<uint8_t> (static_cast<int8_t> (level));
    return true;
}
