/*
 * Runs the instrument one 32-frame block at a time. The kit and three melodic parts are mixed onto
 * a stereo main bus and a send bus; the send bus feeds reverb and delay at half rate, and their
 * returns, the click and the limiter complete the main bus. synthEngineInit comes first, then
 * synthEngineAttachMemory, and only then rendering. The parts share scratch buffers, so the order
 * of steps in synthEngineRender decides which data is still intact.
 */
#include "engine/dsp/SynthEngine.h"

#include "engine/dsp/EffectReturn.h"
#include "engine/dsp/EffectsMemory.h"
#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"
#include "engine/dsp/EngineWorkBuffers.h"

using engine::sat32;

SynthEngine& synthEngineInit (SynthEngine& e)
{
    PolySynthPart::init (e.lead);
    PolySynthPart::init (e.chords);
    MonoSynthPart::init (e.bass);
    PolySynthPart::reset (e.lead);
    PolySynthPart::reset (e.chords);
    MonoSynthPart::reset (e.bass);
    DrumKitPart::construct (e.kit);

    noiseSourceInit (e.noise);

    // The mix patch of an earlier life is forgotten first: the delay would otherwise keep reading
    // it (a buffer its owner may have freed) until a new one is set.
    e.mixPatch = nullptr;
    e.delay = DelayEffect {};
    // This follows the assignment above, which would otherwise wipe the pointer.
    e.delay.patch = synthEngineMixBytes (e) + 28;
    e.reverb = ReverbEffect {};
    e.decimator = {};
    e.delayLastSample = e.delayLastGain = 0;
    e.reverbLastLeft = e.reverbLastRight = e.reverbLastGain = 0;
    e.click = {};

    outputLimiterInit (e.limiter);

    static constexpr uint8_t defaultControllers[6] = { 74, 1, 113, 2, 91, 92 };
    for (int p = 0; p < 4; ++p)
    {
        e.runningStatus[p] = 0;
        for (int s = 0; s < 6; ++s)
            e.controllerNumbers[p][s] = defaultControllers[s];
    }

    for (int p = 0; p < 3; ++p)
    {
        e.mainLeftGain[p] = e.mainRightGain[p] = e.reverbSendGain[p] = e.delaySendGain[p] = 17000;
        e.reverbSendController[p] = e.delaySendController[p] = 0;
        e.synthPatches[p] = nullptr;
    }

    e.drumGain = e.drumReverbGain = 17000;
    e.headroom = 65536;
    // Rendering dereferences work, so every init needs a new synthEngineAttachMemory before the
    // next render.
    e.work = nullptr;
    return e;
}

void synthEngineAttachMemory (SynthEngine& e, EngineWorkBuffers& w, EffectsMemory& fx)
{
    delayEffectAttach (e.delay, fx);
    reverbEffectAttach (e.reverb, fx);
    // Only the address is kept, so the work buffers must outlive all rendering.
    e.work = &w;
    e.noise.buffers = &w;

    DrumKitPart::attach (e.kit, w.voiceScratch, w.whiteNoiseA, w.mainBus);

    // The voice memories are split at 0, 6 and 12: a lead or chords part using more than six would
    // run into its neighbour's. The scratch and part buffers are common to all three parts and
    // hold nothing that lasts from one to the next.
    PolySynthPart::attach (e.lead, w.voiceScratch, &w.voiceMemories[0], w.whiteNoiseA, w.partBuffer, w.declickStores[0]);
    PolySynthPart::attach (e.chords, w.voiceScratch, &w.voiceMemories[6], w.whiteNoiseA, w.partBuffer, w.declickStores[1]);
    MonoSynthPart::attach (e.bass, w.voiceScratch, w.voiceMemories[12], w.whiteNoiseA, w.partBuffer, w.declickStores[2]);
}

namespace
{
    // 16-bit gains times 16-bit samples fit 32 bits; only the bus sums saturate.
    ENGINE_KERNEL void addToBuses (int32_t* mainBus, int32_t* sendBus, const int16_t* part,
                                          const int32_t (&gains)[4])
    {
        // The gains are in the order main left, main right, reverb send, delay send. On the send
        // bus the left word therefore carries reverb and the right word delay, which is how the
        // decimator reads them.
        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int32_t s = part[k];
            mainBus[2 * k] = engine::addSat32 (mainBus[2 * k], gains[0] * s);
            mainBus[2 * k + 1] = engine::addSat32 (mainBus[2 * k + 1], gains[1] * s);
            sendBus[2 * k] = engine::addSat32 (sendBus[2 * k], gains[2] * s);
            sendBus[2 * k + 1] = engine::addSat32 (sendBus[2 * k + 1], gains[3] * s);
        }
    }

    /** Part 0's block onto the buses once what the kit left there is scaled by the drum levels:
        each word's product and sum in 64 bits, saturated once. */
    ENGINE_KERNEL void addOverKit (int32_t* mainBus, int32_t* sendBus, const int16_t* part, const int32_t (&gains)[4],
                                          int32_t drumGain, int32_t drumReverbGain)
    {
        for (int k = 0; k < engine::blockSize; ++k)
        {
            const int64_t s = part[k];
            for (int c = 0; c < 2; ++c)
            {
                int32_t& m = mainBus[2 * k + c];
                // A drum level of 65536 is unity. With m = 1000000, a level of 32768, a part gain
                // of 17000 and s = 100, the result is 500000 + 1700000 = 2200000.
                m = sat32 (((int64_t (m) * drumGain) >> 16) + gains[c] * s);
                int32_t& x = sendBus[2 * k + c];
                x = sat32 (((int64_t (x) * drumReverbGain) >> 16) + gains[2 + c] * s);
            }
        }
    }

    void addPart (SynthEngine& e, int p, const int16_t* part)
    {
        const int32_t gains[4] = { e.mainLeftGain[p], e.mainRightGain[p], e.reverbSendGain[p], e.delaySendGain[p] };
        engine::runKernel<addToBuses> (e.work->mainBus, e.work->sendBus, part, gains);
    }

    /** The three melodic parts' block, each into its own buffer with its declick store applied:
        their sounding voices render in one pass, so that the recursions of all three share
        vector lanes. A part with no voice sounding gives silence. */
    void renderMelodicParts (SynthEngine& e, int16_t (&parts)[3][engine::blockSize])
    {
        // The voice list must hold the worst case, with all voices of both poly parts and the bass
        // voice sounding at once.
        static_assert (2 * PolySynthPart::numVoices + 1 <= SynthVoice::maxPassVoices);
        SynthVoice* voices[SynthVoice::maxPassVoices];
        int sounding[3];
        // Each call writes behind the voices already listed, so the list is packed in the order
        // lead, chords, bass.
        sounding[0] = PolySynthPart::soundingVoices (e.lead, voices);
        sounding[1] = PolySynthPart::soundingVoices (e.chords, voices + sounding[0]);
        sounding[2] = MonoSynthPart::soundingVoices (e.bass, voices + sounding[0] + sounding[1]);

        int outIndex[SynthVoice::maxPassVoices];
        int count = 0;
        // Gives each listed voice the index of its part's buffer, in the same order as the list.
        // Counts of 2, 0 and 1 give 0, 0, 2.
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < sounding[p]; ++i)
                outIndex[count++] = p;

        int16_t* const outs[3] = { parts[0], parts[1], parts[2] };
        SynthVoice::renderParts (voices, outIndex, count, outs);

        // Silent parts are finished too; the flag says whether any voice was rendered for that
        // buffer.
        PolySynthPart::finishBlock (e.lead, parts[0], sounding[0] > 0);
        PolySynthPart::finishBlock (e.chords, parts[1], sounding[1] > 0);
        MonoSynthPart::finishBlock (e.bass, parts[2], sounding[2] > 0);
    }

    int16_t returnGain (int level, int shift)
    {
        // The curve is roughly the square of the level: 100 gives 5100 before the shift, so 318
        // with a shift of 4 and 637 with 3. Even a byte of 255 gives only 4080 with a shift of 3,
        // well inside 16 bits.
        return static_cast<int16_t> ((level * ((level >> 1) + 1)) >> shift);
    }
}

const int32_t* synthEngineRender (SynthEngine& e, bool stereo)
{
    auto& w = *e.work;
    // Noise comes first because the kit and the parts are attached to whiteNoiseA, and the reverb
    // takes its random word from it below.
    noiseSourceRender (e.noise);

    // The parts add to the send bus, so without this the previous block's sends would carry over.
    for (int i = 0; i < 64; ++i)
        w.sendBus[i] = 0;

    DrumKitPart::render (e.kit);

    int16_t parts[3][engine::blockSize];
    renderMelodicParts (e, parts);

    // Part 0 also scales what the kit left on the buses by the drum levels.
    const int32_t leadGains[4] = { e.mainLeftGain[0], e.mainRightGain[0], e.reverbSendGain[0], e.delaySendGain[0] };
    // This must run before the two addPart calls: it scales everything on the buses, so chords or
    // bass added earlier would be turned down with the drums.
    engine::runKernel<addOverKit> (w.mainBus, w.sendBus, parts[0], leadGains, e.drumGain, e.drumReverbGain);

    addPart (e, 1, parts[1]);
    addPart (e, 2, parts[2]);

    // The voices are done and their blocks are in the local parts array, so the shared buffers can
    // now serve the effects, 16 samples for each signal.
    int16_t* reverbIo = w.partBuffer;
    int16_t* delayIn = w.voiceScratch;
    int16_t* delayOut = w.voiceScratch + 16;
    sendDecimatorProcess (e.decimator, w.sendBus, reverbIo, delayIn);

    // The casts to 16 bits stop a negative first sample from filling the upper half with ones:
    // samples -1 and 2 give 0x0002FFFF.
    const uint32_t random = static_cast<uint16_t> (w.whiteNoiseA[0]) | (uint32_t (static_cast<uint16_t> (w.whiteNoiseA[1])) << 16);
    // The left output replaces the input in the first 16 samples, and the right output takes the
    // next 16.
    reverbEffectProcess (e.reverb, reverbIo, random, reverbIo, reverbIo + 16);

    const uint8_t* mix = synthEngineMixBytes (e);
    const int16_t reverbGain = returnGain (mix[45], 4);
    effectReturnAddStereo (e.reverbLastLeft, e.reverbLastRight, e.reverbLastGain, reverbGain, reverbIo, reverbIo + 16, w.mainBus);
    // Stored only after the call above, which takes the previous block's gain beside the new one.
    e.reverbLastGain = reverbGain;

    delayEffectProcess (e.delay, delayIn, delayOut);
    const int16_t delayGain = returnGain (mix[36], 3);
    // The delay is mono, so both sides start from the same last sample; the right side works on a
    // copy that is then dropped.
    int16_t rightLast = e.delayLastSample;
    effectReturnAddStereo (e.delayLastSample, rightLast, e.delayLastGain, delayGain, delayOut, delayOut, w.mainBus);
    e.delayLastGain = delayGain;

    // The click joins after the sends have been read, so it gets no reverb or delay, but it still
    // passes through the limiter.
    clickGeneratorProcess (e.click, w.mainBus);
    outputLimiterProcess (e.limiter, w.mainBus, stereo);
    // The result lies in the work buffers and lasts only until the next render.
    return w.mainBus;
}

void synthEngineSetSynthPatch (SynthEngine& e, int part, const uint8_t* patchBytes, const stSampleSet* sampleSet)
{
    // An unknown part or a null patch changes nothing, and the previous patch stays in use.
    if (part < 0 || part > 2 || patchBytes == nullptr)
        return;

    if (part == 0)
        PolySynthPart::applyPatch (e.lead, patchBytes, sampleSet);
    else if (part == 1)
        PolySynthPart::applyPatch (e.chords, patchBytes, sampleSet);
    else
        MonoSynthPart::applyPatch (e.bass, patchBytes, sampleSet);

    // The bytes are not copied here, so the caller must keep them alive while the patch is set.
    e.synthPatches[part] = patchBytes;

    // The mix is applied again only once synthPatches holds the new pointer.
    if (e.mixPatch != nullptr)
        synthEngineSetMixPatch (e, e.mixPatch);
}

void synthEngineSetKitPatch (SynthEngine& e, const uint8_t* kitBytes, const stSampleSet* sampleSet)
{
    DrumKitPart::applyKitPatch (e.kit, kitBytes, sampleSet);
}

// All sample players share one lookup, and SamplePlayer::stop keeps the pointer across notes.
// Rendering does not resolve the lookup: the owner calls sampleLookupResolve before each block, or
// players find null data and wait or stop. A null lookup leaves their requests unanswered.
void synthEngineSetSampleLookup (SynthEngine& e, SampleLookup* lookup)
{
    for (auto& v : e.lead.voices)
        v.player.lookup = lookup;
    for (auto& v : e.chords.voices)
        v.player.lookup = lookup;
    e.bass.voice.player.lookup = lookup;
    DrumKitPart::setSampleLookup (e.kit, lookup);
}

// A negative part resets all four, and a part above 3 resets none.
void synthEngineAllNotesOff (SynthEngine& e, int part)
{
    if (part == 0 || part < 0)
        PolySynthPart::reset (e.lead);
    if (part == 1 || part < 0)
        PolySynthPart::reset (e.chords);
    if (part == 2 || part < 0)
        MonoSynthPart::reset (e.bass);
    if (part == 3 || part < 0)
        DrumKitPart::reset (e.kit);
}

// Clears the parts and both effects only; patches, gains, the decimator and the limiter keep their
// state, unlike after synthEngineInit.
void synthEngineReset (SynthEngine& e)
{
    synthEngineAllNotesOff (e, -1);
    delayEffectReset (e.delay);
    reverbEffectReset (e.reverb);
}

void synthEngineSetTempo (SynthEngine& e, float beatsPerMinute)
{
    delayEffectSetTempo (e.delay, beatsPerMinute);
}

// The click is heard from the next render, which mixes it onto the main bus.
void synthEngineTriggerClick (SynthEngine& e, int accent, float volume)
{
    clickGeneratorTrigger (e.click, accent, volume);
}
