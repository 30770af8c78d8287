/*
 * Renders synth voices in blocks: two ramp-shaped oscillators, or a sample player in place of the
 * first, are mixed with noise and ring modulation, passed through a waveguide string and then
 * filtered into an output. A voice is constructed, attached to its buffers and given a patch
 * before notes can start. Modulation is lazy: a changed source flags the destinations it feeds,
 * and the next block recomputes those. The group renderers run the same stages side by side for
 * voices that share one scratch buffer, and fall back to smaller steps when they can't.
 */
#include "engine/dsp/SynthVoice.h"

#include "engine/dsp/BendRatio.h"
#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EnvelopeParams.h"
#include "engine/dsp/MidiChannelState.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>

namespace
{
    namespace Byte
    {
        // These are byte offsets into the patch. The matrix holds four sources of three
        // destination and weight pairs, so source 2, pair 1 starts at 104 + 12 + 2 = 118.
        enum
        {
            synthMode = 0, octave = 1, osc1Multiplier = 2, osc1Detune = 3, osc1Mix = 4, osc2Multiplier = 5,
            osc2Detune = 6, osc2Mix = 7, ringMod = 8, noiseMix = 9, osc1Vibrato = 10, osc2Vibrato = 11,
            osc1Ramps = 16, osc2Ramps = 25, ampEnv = 34, filterEnv = 41, vca2Env = 48, envSelect = 55,
            wgMode = 68, wgPitch = 69, wgRegeneration = 70, wgDampOnHold = 71, wgDampOnRelease = 72,
            wgMixBack = 73, wgMixForward = 74, wgLFOMod = 75, filterMode = 76, filterCutoff = 77,
            filterCutoffKey = 78, filterCutoffEnv = 79, filterResonance = 80, filterResonanceEnv = 81,
            lfoRate = 86, lfoMode = 87, modMatrix = 104
        };
    }

    int signedByte (const uint8_t* patch, int index)     { return static_cast<int8_t> (patch[index]); }

    // The value of destination d with no modulation. Destinations that return 0 here are pure
    // offsets: the oscillator, ring and noise levels are held in their own fields and added while
    // rendering.
    float baseValue (const SynthVoice& v, int d)
    {
        const uint8_t* p = v.patch;
        switch (d)
        {
            case 0:  return float (p[Byte::filterCutoff]) * 0.00392f;
            case 1:  return float (p[Byte::filterResonance]) * 0.00392f;
            case 3:  return float (p[Byte::osc1Vibrato] * 128);
            case 5:  return float (p[Byte::osc2Vibrato] * 128);
            case 8:  return float (p[Byte::lfoRate]) * v.lfoRateScale + v.lfoRateOffset;
            default: return 0.0f;
        }
    }

    // A level modulation below zero acts at a quarter strength; the level byte scales it.
    float levelContribution (int32_t v, int levelByte)
    {
        // The added 20 lets modulation open a source whose level byte is 0: v = 1000 gives 20,000,
        // which the caller scales to about 0.011.
        const int32_t k = v * (levelByte + 20);
        return float (k > 0 ? k : (k >> 2));
    }

    // Converts a matrix sum to the unit of its destination, ready to be added to baseValue. Cutoff
    // and resonance move by about 2.0 at the largest sum of 32,767.
    float contribution (const SynthVoice& voice, int d, int32_t v)
    {
        const uint8_t* p = voice.patch;
        switch (d)
        {
            case 0:
            case 1:  return float (v) * 6.126e-5f;
            case 2:  return levelContribution (v, p[Byte::osc1Mix]) * 5.4e-7f;
            case 3:
            case 5:  return float (v);
            case 4:  return levelContribution (v, p[Byte::osc2Mix]) * 5.4e-7f;
            case 6:  return levelContribution (v, p[Byte::ringMod]) * 5.4e-7f;
            case 7:  return levelContribution (v, p[Byte::noiseMix]) * 1.8e-7f;
            case 8:  return float (v) * 0.015625f * voice.lfoRateScale;
            default: return 0.0f;
        }
    }

    void setRampsFromPatch (RampSet& ramps, const uint8_t* bytes, bool firstRampNarrow)
    {
        for (int i = 0; i < 3; ++i)
        {
            const int scale = (i == 0 && firstRampNarrow) ? 122 : 128;
            ramps.startLevel[i] = bytes[3 * i] * scale;
            ramps.endLevel[i] = bytes[3 * i + 1] * scale;
            const int t = bytes[3 * i + 2];
            // Time grows roughly with the square of the byte and is never 0: 0 gives 2, 10 gives
            // 52 and 255 gives 32,387.
            ramps.time[i] = (t >> 1) * t + 2;
        }
    }

    // applyMatrix has already doubled these sums, so the total factor is 4: a sum of 5000 is
    // stored as 10,000 and leaves here as 20,000. Sums of 8192 and more saturate.
    int16_t rampMod (const SynthVoice& v, int d)
    {
        return static_cast<int16_t> (std::clamp (2.0f * v.modValue[d], -32768.0f, 32767.0f));
    }

    // Has to follow each change of pitchMultiplier so that a held note's oscillators follow the
    // bend. The filter and the string read the multiplier afresh in each block.
    void setTargetIncrements (SynthVoice& v)
    {
        VoiceOscillator::setFrequency (v.osc1, double (v.pitchMultiplier) * double (v.osc1Freq));
        VoiceOscillator::setFrequency (v.osc2, double (v.pitchMultiplier) * double (v.osc2Freq));
    }

    int filterModeOf (const SynthVoice& voice)
    {
        return voice.patch[Byte::filterMode] == 1 ? 1 : 0;
    }

    // Semitones nearest to each frequency multiple, indexed by the oscillator multiplier: 2 is 12,
    // 3 is 19 and 5 is 28. Multiplier 0 is treated like 1.
    const int samplePitchOffsets[11] = { 0, 0, 12, 19, 24, 28, 31, 34, 36, 38, 40 };
}

float SynthVoice::lfoShape (float phase)
{
    const float t = 2.0f * std::fabs (phase) - 1.0f;
    return 2.0f * t - std::fabs (t) * t;
}

void SynthVoice::construct (SynthVoice& voice)
{
    // This assignment discards earlier wiring, so attach has to come after construct.
    voice = SynthVoice {};
    Waveguide::construct (voice.waveguide);
    VoiceFilter::init (voice.filter);
    VoiceOscillator::init (voice.osc1);
    VoiceOscillator::init (voice.osc2);
}

// The voice keeps these pointers without owning them, so the buffers and envelope records must
// outlive it. The records are expected in the order amp, VCA 2, filter.
void SynthVoice::attach (SynthVoice& voice, int16_t* scratch, int16_t* waveguideRing, const int16_t* noiseBuffer,
                         int16_t* output, EnvelopeParams* envelopeParams[3])
{
    // Oscillator 2 reads ramp sample k before writing its output sample k over the first ramp
    // array, so one 128-sample scratch serves ramps, both oscillators and the mixer.
    voice.osc1Ramps.out = scratch;
    voice.osc2Ramps.out = scratch;
    voice.osc1.ramps = scratch;
    voice.osc2.ramps = scratch;
    // The three 32-sample ramp arrays take samples 0 to 95, so oscillator 1 can write its block at
    // 96 while it is still reading them.
    voice.osc1.out = scratch + 96;
    voice.osc2.out = scratch;
    voice.mixer.osc1In = scratch + 96;
    voice.mixer.osc2In = scratch;
    // The mixer writes over oscillator 1's block and the string then works in place there, so
    // after the string mixer.out holds the filter's input.
    voice.mixer.out = scratch + 96;
    voice.mixer.noiseIn = noiseBuffer;
    voice.noise = noiseBuffer;
    voice.waveguide.io = scratch + 96;
    voice.waveguide.ring = waveguideRing;
    voice.output = output;
    voice.ampEnv.params = envelopeParams[0];
    voice.vca2Env.params = envelopeParams[1];
    voice.filterEnv.params = envelopeParams[2];
    Waveguide::restart (voice.waveguide);
    reset (voice);
}

// Controller values in modSource survive a reset, but the pitch multiplier returns to 1 until
// setChannel or setPitchMultiplier sets it again.
void SynthVoice::reset (SynthVoice& voice)
{
    for (auto* env : { &voice.ampEnv, &voice.vca2Env, &voice.filterEnv })
        VoiceEnvelope::reset (*env);

    voice.lfoPhase = 0;
    voice.pitchMultiplier = 1.0f;
    VoiceFilter::clearState (voice.filter);
    VoiceMixer::clear (voice.mixer);
    voice.osc1.phase = voice.osc2.phase = 0;
    voice.osc1.increment = voice.osc1.target = voice.osc2.increment = voice.osc2.target = 16777216;
    voice.active = 0;
    voice.idleBlocks = 0;
    SamplePlayer::stop (voice.player);
    Waveguide::restart (voice.waveguide);

    if (voice.patch != nullptr)
        applyPatch (voice, voice.patch, voice.sampleSet);
}

// Keeps the pointer, so the patch bytes must outlive their use. Some are read again during
// rendering, while others are converted to fields here; after editing bytes in place, call this
// again to refresh those fields.
void SynthVoice::applyPatch (SynthVoice& voice, const uint8_t* p, const stSampleSet* sampleSet)
{
    voice.patch = p;
    voice.sampleSet = sampleSet;

    // The envelope records are the part's, shared: every voice writes the same values.
    EnvelopeParams::setFromPatch (*const_cast<EnvelopeParams*> (voice.ampEnv.params), p + Byte::ampEnv);
    EnvelopeParams::setFromPatch (*const_cast<EnvelopeParams*> (voice.vca2Env.params), p + Byte::vca2Env);
    EnvelopeParams::setFromPatch (*const_cast<EnvelopeParams*> (voice.filterEnv.params), p + Byte::filterEnv);

    setRampsFromPatch (voice.osc1Ramps, p + Byte::osc1Ramps, true);
    setRampsFromPatch (voice.osc2Ramps, p + Byte::osc2Ramps, false);

    // A byte of 255 gives just under 0.5, the ceiling to which renderShapes clamps each gain.
    voice.osc1Level = float (p[Byte::osc1Mix]) * 0.00196f;
    voice.osc2Level = float (p[Byte::osc2Mix]) * 0.00196f;
    voice.ringLevel = float (p[Byte::ringMod]) * 0.00196f;
    voice.noiseLevel = float (p[Byte::noiseMix]) * 0.0005f;

    voice.waveguide.mixBack = static_cast<int16_t> (p[Byte::wgMixBack] * 128);
    voice.waveguide.mixForward = static_cast<int16_t> (p[Byte::wgMixForward] * 128);
    // The range is 31,745 to 32,765, so even full regeneration stays below 32,768 and fits 16
    // bits. Mode 1 inverts the sign of the loop.
    const int feedback = 31745 + 4 * p[Byte::wgRegeneration];
    voice.waveguide.feedback = static_cast<int16_t> (p[Byte::wgMode] == 1 ? -feedback : feedback);

    voice.filterEnvAmount = float (signedByte (p, Byte::filterCutoffEnv)) * 0.01f;
    // The factor is applied per hertz of note frequency: byte 255 at 480 Hz raises the cutoff by
    // 25.5 * 480 / 48,000 = 0.255.
    voice.keyTrack = float (p[Byte::filterCutoffKey]) * 0.1f / 48000.0f;
    voice.resonanceEnvAmount = float (signedByte (p, Byte::filterResonanceEnv)) * 0.008f;

    // The rate comes out in hertz. Mode 1 spans 1 to 250 and the other modes span 0.12 to 10.32.
    if (p[Byte::lfoMode] == 1)
    {
        voice.lfoRateOffset = 1.0f;
        voice.lfoRateScale = 0.976471f;
    }
    else
    {
        voice.lfoRateOffset = 0.12f;
        voice.lfoRateScale = 0.04f;
    }

    // Start from plain base values and drop flags left by the previous patch, because a
    // destination the new matrix doesn't feed is not recalculated below.
    for (int d = 0; d < numDestinations; ++d)
    {
        voice.modValue[d] = baseValue (voice, d);
        voice.modDirty[d] = 0;
    }

    for (int s = 0; s < 4; ++s)
        markSource (voice, s);

    applyMatrix (voice);
}

// Flags what the source feeds and computes nothing, so several controller changes between two
// blocks cost one recalculation.
void SynthVoice::markSource (SynthVoice& voice, int source)
{
    if (voice.patch == nullptr || source < 0 || source > 3)
        return;

    for (int j = 0; j < 3; ++j)
    {
        const int d = voice.patch[Byte::modMatrix + 6 * source + 2 * j];
        const int weight = signedByte (voice.patch, Byte::modMatrix + 6 * source + 2 * j + 1);

        // A destination number outside the table marks an unused pair. A zero weight can't change
        // a sum, so it needs no flag.
        if (d < numDestinations && weight != 0)
            voice.modDirty[d] = 1;
    }
}

void SynthVoice::applyMatrix (SynthVoice& voice)
{
    bool anyDirty = false;
    for (auto dirty : voice.modDirty)
        anyDirty = anyDirty || dirty != 0;

    if (! anyDirty)
        return;

    // Sums wrap in 16 bits as the device's do: unsigned, then read back as signed.
    uint16_t sums[numDestinations] = {};

    // The sums need all four sources even when one changed, since a destination stores its total
    // and not the separate shares.
    for (int s = 0; s < 4; ++s)
        for (int j = 0; j < 3; ++j)
        {
            const int d = voice.patch[Byte::modMatrix + 6 * s + 2 * j];
            const int weight = signedByte (voice.patch, Byte::modMatrix + 6 * s + 2 * j + 1);

            // Two pairs of weight 100 from sources at 255 add up to 51,000, which reads back as
            // -14,536.
            if (d < numDestinations)
                sums[d] = static_cast<uint16_t> (sums[d] + static_cast<uint16_t> (weight * voice.modSource[s]));
        }

    for (int d = 0; d < numDestinations; ++d)
    {
        if (voice.modDirty[d] == 0)
            continue;

        const int32_t v = static_cast<int16_t> (sums[d]);
        // Destinations from 9 up are the ramp modulations. They have no base value and are kept
        // doubled and limited to 16 bits for rampMod.
        voice.modValue[d] = (d >= 9) ? float (std::clamp (2 * v, -32768, 32767))
                                     : baseValue (voice, d) + contribution (voice, d, v);
        voice.modDirty[d] = 0;
    }
}

// The note starts at the pitch multiplier already in the voice, so a channel's bend has to be set
// beforehand for the oscillators to begin at the bent pitch. Without a patch the voice stays as it
// was.
void SynthVoice::noteOn (SynthVoice& voice, int note, int velocity, bool detuneRandomly)
{
    if (voice.patch == nullptr)
        return;

    const uint8_t* p = voice.patch;
    note &= 127;
    velocity &= 127;

    RampSet::start (voice.osc1Ramps);
    RampSet::start (voice.osc2Ramps);

    // Velocity 127 becomes about 0.996.
    const float x = float (velocity) * 0.00784f;
    for (auto* env : { &voice.ampEnv, &voice.vca2Env, &voice.filterEnv })
        VoiceEnvelope::reset (*env);
    VoiceEnvelope::start (voice.ampEnv, x, true);
    VoiceEnvelope::start (voice.vca2Env, x, true);
    VoiceEnvelope::start (voice.filterEnv, x, false);

    VoiceFilter::clearState (voice.filter);
    VoiceMixer::clear (voice.mixer);

    const int octaveOfNote = note / 12;
    const int key = note - 12 * octaveOfNote;
    // Octaves below 0 are held at 0, so a low note with a negative octave setting keeps its key
    // but sounds higher than asked.
    const int octaves = std::max (0, octaveOfNote + signedByte (p, Byte::octave));
    // Note 69 is octave 5, key 9. With a 440 Hz reference, refFreq64 is 6.875 and an octave byte
    // of 0 gives 220 Hz; a byte of 1 gives 440 Hz.
    voice.noteFreq = voice.refFreq64 * std::exp2 (float (key - 9) / 12.0f) * std::exp2 (float (octaves));

    if (detuneRandomly)
    {
        // A noise sample serves as the random number: two bits choose a detune of 0.24, 0.48, 0.72
        // or 0.96 percent and another bit its direction. The noise buffer must therefore be
        // attached.
        const int f = voice.noise[4];
        const float g = float ((f & 3) + 1) * 0.0024f;
        voice.noteFreq *= (f & 16) != 0 ? 1.0f + g : 1.0f - g;
    }

    // Each detune step is 0.047 percent, so 10 raises the oscillator by 0.47 percent before the
    // multiplier is applied.
    voice.osc1Freq = (1.0f + float (signedByte (p, Byte::osc1Detune)) * 0.00047f) * voice.noteFreq * float (p[Byte::osc1Multiplier]);
    voice.osc2Freq = (1.0f + float (signedByte (p, Byte::osc2Detune)) * 0.00047f) * voice.noteFreq * float (p[Byte::osc2Multiplier]);
    VoiceOscillator::jumpToFrequency (voice.osc1, double (voice.pitchMultiplier) * double (voice.osc1Freq));
    VoiceOscillator::jumpToFrequency (voice.osc2, double (voice.pitchMultiplier) * double (voice.osc2Freq));

    if (p[Byte::synthMode] == 4 || p[Byte::synthMode] == 5)
    {
        const int h = samplePitchOffsets[std::clamp (int (p[Byte::osc1Multiplier]), 0, 10)];
        // An octave byte of 1 is the neutral setting, hence the -12. Octave 2 with multiplier 3
        // transposes by 24 - 12 + 19 = 31 semitones.
        SamplePlayer::start (voice.player, voice.sampleSet, note, velocity, voice.osc1Freq,
                             12 * signedByte (p, Byte::octave) - 12 + h);
    }

    // The damping value falls with pitch: note 60 adds 10 >> 3 = 1 and note 100 adds -14. It is
    // held at 0 or above.
    Waveguide::setHoldDamping (voice.waveguide, std::max (0, p[Byte::wgDampOnHold] + ((190 - 3 * note) >> 3)));
    voice.waveguideLfoDepth = float (200 - note) * 0.00007f;

    // Velocity enters the matrix as 0 to 31. Marking it is enough, because the next block runs
    // applyMatrix before it reads a modulation value.
    voice.modSource[0] = static_cast<uint8_t> (velocity >> 2);
    markSource (voice, 0);

    Waveguide::restart (voice.waveguide);
    voice.active = 1;
    voice.idleBlocks = 0;
}

// Starts the envelopes' release but leaves the voice active; updateLife ends it once the sound has
// died away.
void SynthVoice::release (SynthVoice& voice, int velocity)
{
    if (voice.patch == nullptr)
        return;

    const float x = float (velocity & 127) * 0.00784f;
    VoiceEnvelope::release (voice.ampEnv, x, true);
    VoiceEnvelope::release (voice.vca2Env, x, true);
    VoiceEnvelope::release (voice.filterEnv, x, false);
    // Replaces the key-dependent damping set by noteOn with the patch's release value plus 100, a
    // range of 100 to 355.
    Waveguide::setHoldDamping (voice.waveguide, voice.patch[Byte::wgDampOnRelease] + 100);
}

namespace
{
    /** A block up to the oscillators' offset filters: modulation, envelopes, the mixer's,
        filter's and string's settings, the ramps and both oscillators' first stage (in modes 4
        and 5 the sample player's block, in osc1.out). Returns whether oscillator 1 is sampled. */
    bool renderShapes (SynthVoice& voice, VoiceOscillator::Shaped& shaped1, VoiceOscillator::Shaped& shaped2)
    {
        const uint8_t* p = voice.patch;
        const int synthMode = p[Byte::synthMode];
        const int envSelect = p[Byte::envSelect];

        SynthVoice::applyMatrix (voice);

        // A negative rate walks the phase down: wrap both ways.
        voice.lfoPhase += voice.modValue[8] / 750.0f;
        // The phase spans 2 per cycle. At 1500 blocks a second, a step of rate / 750 makes the
        // rate a frequency in hertz.
        if (voice.lfoPhase > 1.0f)
            voice.lfoPhase -= 2.0f;
        if (voice.lfoPhase <= -1.0f)
            voice.lfoPhase += 2.0f;
        // The negated test also catches NaN, and a step too large for the single wrap above.
        // Either would otherwise stay in the phase for later blocks.
        if (! (std::fabs (voice.lfoPhase) <= 1.0f))
            voice.lfoPhase = 0.0f;

        VoiceEnvelope::stepGate (voice.ampEnv);
        const float a = VoiceEnvelope::step (voice.ampEnv);
        VoiceEnvelope::stepGate (voice.vca2Env);
        const float v = VoiceEnvelope::step (voice.vca2Env);
        const float g1 = voice.ampEnv.gate, g2 = voice.vca2Env.gate;

        // The bit chooses between the amp and VCA 2 envelopes. The patch level follows the
        // envelope itself, while modulation follows its gate: level 0.3 at envelope 0.5 plus
        // modulation 0.2 at gate 1 gives 0.35.
        auto select = [&] (int bit, float level, float mod)
        {
            const bool useVca2 = (envSelect & bit) != 0;
            return std::clamp (level * (useVca2 ? v : a) + mod * (useVca2 ? g2 : g1), 0.0f, 0.5f);
        };

        // Oscillator 1 has no select bit and follows the amp envelope in all modes.
        float osc1Gain = std::clamp (g1 * voice.modValue[2] + a * voice.osc1Level, 0.0f, 0.5f);
        if (synthMode >= 4)
            osc1Gain *= 2.0f;
        VoiceMixer::setTargets (voice.mixer, osc1Gain, select (1, voice.osc2Level, voice.modValue[4]),
                                select (2, voice.noiseLevel, voice.modValue[7]), select (4, voice.ringLevel, voice.modValue[6]));

        const float fe = VoiceEnvelope::step (voice.filterEnv);
        VoiceFilter::setCutoff (voice.filter, fe * voice.filterEnvAmount + voice.modValue[0]
                                                 + voice.keyTrack * voice.noteFreq * voice.pitchMultiplier);
        // Resonance is shaped by the VCA 2 envelope, not by the filter envelope that drives the
        // cutoff.
        VoiceFilter::setResonance (voice.filter, v * voice.resonanceEnvAmount + voice.modValue[1]);

        // The string is tuned in half multiples of the note: byte 0 is an octave below, 1 is the
        // note itself and 3 an octave above.
        Waveguide::setFrequency (voice.waveguide, float (p[Byte::wgPitch] + 1) * 0.5f * voice.pitchMultiplier * voice.noteFreq);

        const float lfo = SynthVoice::lfoShape (voice.lfoPhase);
        // The tap swings around 8. For note 60 the depth is 0.0098, so a byte of 255 moves it by
        // at most 2.5 either way.
        Waveguide::setTapTarget (voice.waveguide, lfo * voice.waveguideLfoDepth * float (p[Byte::wgLFOMod]) + 8.0f);

        // Both oscillators are shaped first (oscillator 2's ramps overwrite oscillator 1's once it
        // has read them), then their offset filters run side by side.
        const bool osc1Sampled = (synthMode >> 1) == 2;   // modes 4 and 5: the sample player stands in for oscillator 1

        // Oscillator 1's ramps have to be rendered before its shape or the sample player, which
        // both read them from the scratch.
        RampSet::render (voice.osc1Ramps, rampMod (voice, 9), rampMod (voice, 10), rampMod (voice, 11));
        const int32_t vibrato1 = engine::truncSat32 (lfo * voice.modValue[3]);

        if (osc1Sampled)
            SamplePlayer::render (voice.player, (1.0f + lfo * voice.modValue[3] * 0.00001f) * voice.pitchMultiplier,
                                  voice.osc1Ramps.out, voice.osc1.out);
        else if ((synthMode >> 1) == 1)
            VoiceOscillator::shapeB (voice.osc1, vibrato1, shaped1);
        else
            VoiceOscillator::shapeA (voice.osc1, vibrato1, shaped1);

        RampSet::render (voice.osc2Ramps, rampMod (voice, 12), rampMod (voice, 13), rampMod (voice, 14));
        const int32_t vibrato2 = engine::truncSat32 (lfo * voice.modValue[5]);

        // The low mode bit picks oscillator 2's shape and the higher bits pick oscillator 1's
        // source. Mode 3 therefore pairs shape B on oscillator 1 with shape A on oscillator 2.
        if ((synthMode & 1) != 0)
            VoiceOscillator::shapeA (voice.osc2, vibrato2, shaped2);
        else
            VoiceOscillator::shapeB (voice.osc2, vibrato2, shaped2);

        return osc1Sampled;
    }
}

void SynthVoice::renderSource (SynthVoice& voice)
{
    VoiceOscillator::Shaped shaped1, shaped2;
    const bool osc1Sampled = renderShapes (voice, shaped1, shaped2);

    // In the sampled modes osc1.out already holds the finished block and shaped1 was never filled,
    // so only oscillator 2 has a second stage.
    if (osc1Sampled)
        VoiceOscillator::finish (voice.osc2, shaped2);
    else
        VoiceOscillator::finishPair (voice.osc1, shaped1, voice.osc2, shaped2);

    VoiceMixer::render (voice.mixer);
    // The string's energy is kept for updateLife, which runs after the filter.
    voice.stringEnergy = Waveguide::process (voice.waveguide);
}

void SynthVoice::updateLife (SynthVoice& voice)
{
    const int envSelect = voice.patch[Byte::envSelect];
    const int32_t energy = voice.stringEnergy;

    // The string counts as sounding while its loop energy is 64 or more. Two residues can keep a
    // voice alive for ever: a mode-0 filter integrator that holds the resonator above the end
    // threshold, and a string whose floor-rounded feedback keeps a few small negative samples
    // circulating. So a voice also ends once its envelopes have been idle for 3,000 blocks and
    // its string is quiet (on average below 64 per sample).
    const bool envelopesSounding = voice.ampEnv.stage > 0 || (voice.vca2Env.stage > 0 && envSelect != 0);

    // The count stops at its limit, and an envelope that sounds again clears it. At 1500 blocks a
    // second, 3,000 blocks last two seconds.
    if (envelopesSounding)
        voice.idleBlocks = 0;
    else if (voice.idleBlocks < maxIdleBlocks)
        ++voice.idleBlocks;

    if (! envelopesSounding && energy < 64 && VoiceFilter::residue (voice.filter) < 0x6000)
        voice.active = 0;
    else if (voice.idleBlocks >= maxIdleBlocks && energy < quietStringEnergy)
        voice.active = 0;

    // A voice that has ended must not leave its sample player running.
    if (voice.active == 0)
        SamplePlayer::stop (voice.player);
}

// The filter has to run before updateLife, which judges the voice by the filter's residue after
// this block. With overwrite false the block is added to what the output holds.
void SynthVoice::render (SynthVoice& voice, bool overwrite)
{
    renderSource (voice);
    VoiceFilter::process (voice.filter, filterModeOf (voice), overwrite, voice.mixer.out, voice.output);
    updateLife (voice);
}

namespace
{
    // Must not exceed maxSources, because renderGroup fills a FilterStage of that size.
    constexpr int maxGroup = 8;
    constexpr int maxSources = SynthVoice::maxPassVoices;

    /** renderSource for up to maxSources voices of one scratch, their oscillators' offset filters
        and their strings run side by side; each voice's filter input is left in filterIn[i]. The
        stages of one voice keep their order, and no stage reads another voice's state. */
    void renderSources (SynthVoice* const voices[], int count, int16_t (*filterIn)[engine::blockSize])
    {
        VoiceOscillator::Shaped shaped[maxSources][2];
        // Each voice's oscillator blocks are held here because the next voice's renderShapes
        // writes over the shared scratch.
        int16_t oscOut[maxSources][2][engine::blockSize];
        VoiceOscillator* oscillators[2 * maxSources] = {};
        const VoiceOscillator::Shaped* stages[2 * maxSources] = {};
        int16_t* outs[2 * maxSources] = {};
        int n = 0;

        // Builds a list of oscillators still to be finished: two for a normal voice, one for a
        // sampled voice. Three voices of which one is sampled give n = 5.
        for (int i = 0; i < count; ++i)
        {
            auto& v = *voices[i];
            if (renderShapes (v, shaped[i][0], shaped[i][1]))
            {
                // The sample player's block is in the shared scratch: keep it from the next voice.
                engine::copyBlock (v.osc1.out, oscOut[i][0]);
            }
            else
            {
                oscillators[n] = &v.osc1;
                stages[n] = &shaped[i][0];
                outs[n++] = oscOut[i][0];
            }

            oscillators[n] = &v.osc2;
            stages[n] = &shaped[i][1];
            outs[n++] = oscOut[i][1];
        }

        VoiceOscillator::finishLanes (oscillators, stages, outs, n);

        // Strings whose block is steady are damped side by side, working on their own copy of
        // the mixer's output (the next voice's mixer takes the scratch).
        Waveguide::SteadyBlock strings[maxSources];
        Waveguide::SteadyBlock* steady[maxSources];
        int steadyVoice[maxSources];
        int numSteady = 0;

        for (int i = 0; i < count; ++i)
        {
            auto& v = *voices[i];
            // The mixer reads from the shared scratch, so this voice's two blocks go back there
            // just before it runs.
            engine::copyBlock (oscOut[i][0], v.osc1.out);
            engine::copyBlock (oscOut[i][1], v.osc2.out);
            VoiceMixer::render (v.mixer);

            // A string that can't take the steady path is processed in place at once, before its
            // block is copied to filterIn.
            if (Waveguide::beginSteady (v.waveguide, strings[i]))
            {
                steady[numSteady] = &strings[i];
                steadyVoice[numSteady++] = i;
            }
            else
            {
                v.stringEnergy = Waveguide::process (v.waveguide);
            }
            engine::copyBlock (v.mixer.out, filterIn[i]);
        }

        Waveguide::damp (steady, numSteady);

        // steadyVoice maps the packed list back to voice numbers, as voices that were processed
        // singly leave gaps.
        for (int j = 0; j < numSteady; ++j)
        {
            const int i = steadyVoice[j];
            voices[i]->stringEnergy = Waveguide::finishSteady (voices[i]->waveguide, strings[i], filterIn[i]);
        }
    }

    /** The voices' filters with their inputs, ready to run side by side. */
    struct FilterStage
    {
        int16_t in[maxSources][engine::blockSize];
        VoiceFilter* filters[maxSources];
        int modes[maxSources];
        // These point into this record's own in array, so a copy of the record would still refer
        // to the original; fill it and use it in place.
        const int16_t* inputs[maxSources];
    };

    void renderToFilters (SynthVoice* const voices[], int count, FilterStage& stage)
    {
        renderSources (voices, count, stage.in);
        for (int i = 0; i < count; ++i)
        {
            stage.filters[i] = &voices[i]->filter;
            stage.modes[i] = filterModeOf (*voices[i]);
            stage.inputs[i] = stage.in[i];
        }
    }

    // Compares buffer pointers with the first voice's. A voice without a mixer output counts as
    // not sharing, which sends the caller to its fallback.
    bool shareScratch (SynthVoice* const voices[], int count)
    {
        for (int i = 0; i < count; ++i)
            if (voices[i]->mixer.out == nullptr || voices[i]->osc1.out != voices[0]->osc1.out
                || voices[i]->osc2.out != voices[0]->osc2.out)
                return false;
        return true;
    }

    // Needed where one filter call writes a single output for the voices together.
    bool shareOneScratch (SynthVoice* const voices[], int count)
    {
        for (int i = 0; i < count; ++i)
            if (voices[i]->output != voices[0]->output)
                return false;
        return shareScratch (voices, count);
    }
}

void SynthVoice::renderPair (SynthVoice& first, SynthVoice& second, bool overwrite)
{
    SynthVoice* const voices[2] = { &first, &second };
    if (! shareOneScratch (voices, 2))
    {
        // The second voice is added to the first, so it must never overwrite.
        render (first, overwrite);
        render (second, false);
        return;
    }

    int16_t in[2][engine::blockSize];
    renderSources (voices, 2, in);
    VoiceFilter::processPair (first.filter, filterModeOf (first), in[0], second.filter, filterModeOf (second), in[1], overwrite, first.output);
    updateLife (first);
    updateLife (second);
}

// The voices are summed into one output. With a count of 0 nothing is written and the output keeps
// its old contents, even when overwrite is set.
void SynthVoice::renderGroup (SynthVoice* const voices[], int count, bool overwrite)
{
    if (count < 4)
    {
        if (count >= 2)
            renderPair (*voices[0], *voices[1], overwrite);
        // A count of 3 is a pair plus this last voice, which may overwrite only when it is alone.
        if (count == 1 || count == 3)
            render (*voices[count - 1], overwrite && count == 1);
        return;
    }

    if (count > maxGroup || ! shareOneScratch (voices, count))
    {
        // Only the first voice may replace the output; the others add to it.
        for (int i = 0; i < count; ++i)
            render (*voices[i], overwrite && i == 0);
        return;
    }

    FilterStage stage;
    renderToFilters (voices, count, stage);
    VoiceFilter::processGroup (stage.filters, stage.modes, stage.inputs, count, overwrite, voices[0]->output);

    for (int i = 0; i < count; ++i)
        updateLife (*voices[i]);
}

// Voices of one part must be adjacent in the list. In the fallback, indices 0, 0, 1 form two runs,
// but 0, 1, 0 would make the last run replace the first one's block in outs[0].
void SynthVoice::renderParts (SynthVoice* const voices[], const int outIndex[], int count, int16_t* const outs[])
{
    if (count <= 0)
        return;

    // Voices of different parts may have different outputs, since the filters write straight to
    // outs; the scratch alone has to be common.
    if (count > maxPassVoices || ! shareScratch (voices, count))
    {
        // Part by part, each into its voices' own output, then copied out.
        for (int first = 0; first < count;)
        {
            int end = first + 1;
            while (end < count && outIndex[end] == outIndex[first])
                ++end;
            // Overwriting is required: the voices' own output may still hold the previous block.
            // Parts without a voice in the list are not touched in outs.
            renderGroup (voices + first, end - first, true);
            std::copy (voices[first]->output, voices[first]->output + engine::blockSize, outs[outIndex[first]]);
            first = end;
        }
        return;
    }

    FilterStage stage;
    renderToFilters (voices, count, stage);
    VoiceFilter::processParts (stage.filters, stage.modes, stage.inputs, outIndex, count, outs);

    for (int i = 0; i < count; ++i)
        updateLife (*voices[i]);
}

// Channel 0 acts as a master for the other channels: its bend is multiplied in and its controllers
// are added. A voice on channel 0 itself takes them once.
void SynthVoice::setChannel (SynthVoice& voice, const MidiChannelState& channels, int channel)
{
    channel &= 15;
    float m = bendRatio (channels.bend[channel], channels.bendRange[channel]);
    if (channel != 0)
        m *= bendRatio (channels.bend[0], channels.bendRange[0]);
    voice.pitchMultiplier = m;

    const uint8_t* rows[3] = { channels.controllerA, channels.controllerB, channels.controllerC };
    for (int s = 0; s < 3; ++s)
    {
        // Two 7-bit controller values add up to at most 254, so their sum fits the byte.
        const auto value = static_cast<uint8_t> (channel != 0 ? rows[s][channel] + rows[s][0] : rows[s][0]);
        // Comparing first avoids recalculating the matrix for a controller that hasn't moved.
        // Source 0 is velocity, hence the offset of 1.
        if (voice.modSource[s + 1] != value)
        {
            voice.modSource[s + 1] = value;
            markSource (voice, s + 1);
        }
    }

    setTargetIncrements (voice);
}

// Sets the multiplier directly, bypassing channel bends; the next setChannel replaces it.
void SynthVoice::setPitchMultiplier (SynthVoice& voice, float multiplier)
{
    voice.pitchMultiplier = multiplier;
    setTargetIncrements (voice);
}

// Index 0 is velocity and 1 to 3 are controllers A to C. The value is cut to 8 bits, and its
// destinations are flagged even if it hasn't changed.
void SynthVoice::setModSource (SynthVoice& voice, int index, int value)
{
    if (index < 0 || index > 3)
        return;

    voice.modSource[index] = static_cast<uint8_t> (value);
    markSource (voice, index);
}

void SynthVoice::setReferenceFrequency (SynthVoice& voice, float hz)
{
    // noteOn raises this by whole octaves, so 440 Hz is stored as 6.875. A note already sounding
    // keeps its frequency until the next noteOn.
    voice.refFreq64 = hz / 64.0f;
}
