/*
 * Turns notes into the drum kit's sound on the shared buses. Applying a kit record precomputes
 * gains and tail decays, notes are matched against the record's note bytes to start or release
 * voices, and render mixes whatever sounds. Synth and sample drums also restart a noise tail when
 * struck, and the tails are rendered together as one noise per side. Apart from the cymbals,
 * voices render into one shared scratch block, so a voice has to be mixed before the next one
 * renders. Construct wipes the buffer pointers, so attach must follow it and precede render.
 */
#include "engine/dsp/DrumKitPart.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"
#include "engine/dsp/KitFunctions.h"
#include "engine/dsp/KitRecordLayout.h"
#include "engine/dsp/SampleSet.h"

#include <algorithm>

using namespace KitRecordLayout;

namespace
{
    namespace Mix
    {
        // Cymbals and the shaker have no tail bytes, so their reverb byte sits at 2, where a drum
        // keeps its tail level.
        enum { level = 0, pan = 1, tailLevel = 2, tailDelay = 3, tailDecay = 4, drumFx = 5, instrumentFx = 2 };
    }

    // Marks a channel or note slot as unowned; it lies outside the MIDI ranges of 0..15 and
    // 0..127, so it matches no real note.
    constexpr int noInstrument = 255;

    const int16_t* whiteA (const DrumKitPart& k)     { return k.noise; }
    const int16_t* whiteB (const DrumKitPart& k)     { return k.noise + 32; }
    const int16_t* bandA (const DrumKitPart& k)      { return k.noise + 64; }
    const int16_t* bandB (const DrumKitPart& k)      { return k.noise + 96; }

    // Level acts roughly as a square, and pan is signed around 0 with side weights of 150 - p and
    // 150 + p, so neither weight drops below 22. Level 127 at pan 0 gives lv = 127 * 64 = 8128 and
    // 150 * 8128 * 116 >> 16 = 2158 per side.
    void setGains (DrumKitPart& k, int instrument, const uint8_t* mix, int fxByte, int sideShift, int reverbShift)
    {
        const int64_t v = mix[Mix::level];
        const int64_t p = static_cast<int8_t> (mix[Mix::pan]);
        const int64_t r = mix[fxByte];
        const int64_t lv = v * ((v >> 1) + 1);
        k.gainLeft[instrument] = engine::sat16 (((150 - p) * lv * 116) >> sideShift);
        k.gainRight[instrument] = engine::sat16 ((lv * (p + 150) * 116) >> sideShift);
        k.gainReverb[instrument] = engine::sat16 ((lv * ((r >> 1) + 1) * r) >> reverbShift);
    }

    // Only arms the tail: renderTails takes the start levels over when the wait runs out. Tail and
    // instrument are separate indices because cymbals and the shaker have gains but no tail.
    void restartTail (DrumKitPart& k, int tail, int instrument, const uint8_t* mix, int32_t amplitude)
    {
        // The added 1 keeps the wait above 0, since the start levels are taken on the step from 1
        // to 0; delay 0 therefore starts in the next rendered block.
        k.tailWait[tail] = static_cast<uint8_t> ((mix[Mix::tailDelay] & 127) + 1);
        const int64_t v = (int64_t (mix[Mix::tailLevel]) * (amplitude >> 9)) >> 14;
        const int64_t gl = k.gainLeft[instrument], gr = k.gainRight[instrument];
        // A quarter of the opposite side is blended in, so the tail is narrower than the drum's
        // own pan.
        k.tailStartLeft[tail] = engine::sat32 (gl * v + ((gr * v) >> 2));
        k.tailStartRight[tail] = engine::sat32 (gr * v + ((gl * v) >> 2));
    }

    /** The kit's share of the buses while it renders, one word array per side, so that every
        instrument adds to contiguous words; written back into the interleaved buses at the end. */
    struct KitBus
    {
        int32_t left[engine::blockSize], right[engine::blockSize], send[engine::blockSize];
    };

    // The gains and the samples are 16 bits, so each product fits 32 bits and only the sums
    // saturate.
    ENGINE_KERNEL void mixInto (KitBus& bus, const int16_t* __restrict block, int32_t gl, int32_t gr, int32_t gx)
    {
        for (int f = 0; f < engine::blockSize; ++f)
        {
            const int32_t s = block[f];
            bus.left[f] = engine::addSat32 (bus.left[f], gl * s);
            bus.right[f] = engine::addSat32 (bus.right[f], gr * s);
            bus.send[f] = engine::addSat32 (bus.send[f], gx * s);
        }
    }

    void mixInstrument (const DrumKitPart& k, KitBus& bus, const int16_t* block, int instrument)
    {
        engine::runKernel<mixInto> (bus, block, k.gainLeft[instrument], k.gainRight[instrument], k.gainReverb[instrument]);
    }

    /** The tails' level gliding from the last block's sum toward this one's, on the filtered
        noise: the level stays between the two sums, so within 32 bits. */
    ENGINE_KERNEL void tailBlock (int32_t* __restrict to, const int16_t* __restrict noise, int64_t from, int64_t step)
    {
        for (int f = 0; f < engine::blockSize; ++f)
            to[f] = engine::sat32 (((from + f * step) * noise[f]) >> 16);
    }

    // Adds up the tail levels first and multiplies one filtered noise per side by the sum, so more
    // tails do not cost more noise passes.
    void renderTails (DrumKitPart& k, KitBus& bus)
    {
        int64_t sumLeft = 0, sumRight = 0;

        for (int t = 0; t < DrumKitPart::numTails; ++t)
        {
            // A waiting tail does not decay: an older tail on the same drum holds its level until
            // the new start replaces it.
            if (k.tailWait[t] > 0)
            {
                if (--k.tailWait[t] == 0)
                {
                    k.tailLeft[t] = k.tailStartLeft[t];
                    k.tailRight[t] = k.tailStartRight[t];
                }
            }
            else
            {
                // Loses tailDecay / 16384 of the level per block: a decay byte of 0 gives 2200,
                // about 13 percent, and 127 gives 83, about 0.5 percent.
                k.tailLeft[t] -= k.tailDecay[t] * (k.tailLeft[t] >> 14);
                k.tailRight[t] -= k.tailDecay[t] * (k.tailRight[t] >> 14);
            }

            sumLeft += k.tailLeft[t];
            sumRight += k.tailRight[t];
        }

        // 21 tails near full scale pass the 32-bit range: the sums saturate.
        const int64_t SL = engine::sat32 (sumLeft), SR = engine::sat32 (sumRight);
        // Dividing by the 32 frames of a block spreads the change evenly. From 0 to 3200 the step
        // is 100, the last frame stands at 3100, and the next block begins at 3200.
        const int64_t stepLeft = (SL - k.tailSumLeft) >> 5, stepRight = (SR - k.tailSumRight) >> 5;
        const int16_t* a = bandA (k);
        const int16_t* b = bandB (k);

        int16_t noiseLeft[engine::blockSize], noiseRight[engine::blockSize];
        int16_t nl = k.tailNoiseLeft, nr = k.tailNoiseRight;
        for (int f = 0; f < engine::blockSize; ++f)
        {
            // A one-pole low-pass that moves an eighth of the way to the input per sample; its
            // state is carried between blocks to keep the noise continuous.
            nl = static_cast<int16_t> (nl + ((a[f] - nl) >> 3));
            nr = static_cast<int16_t> (nr + ((b[f] - nr) >> 3));
            noiseLeft[f] = nl;
            noiseRight[f] = nr;
        }
        k.tailNoiseLeft = nl;
        k.tailNoiseRight = nr;

        engine::runKernel<tailBlock> (bus.left, noiseLeft, k.tailSumLeft, stepLeft);
        engine::runKernel<tailBlock> (bus.right, noiseRight, k.tailSumRight, stepRight);

        // Stored only after both kernels have used the old sums as their starting points; the
        // saturated value is kept so that the next glide begins where this one was heading.
        k.tailSumLeft = static_cast<int32_t> (SL);
        k.tailSumRight = static_cast<int32_t> (SR);
    }
}

void DrumKitPart::construct (DrumKitPart& k)
{
    k = DrumKitPart {};
    // The reference is held divided by 32: 440 Hz * 0.03125 = 13.75, the same scaling as in
    // setReferenceFrequency.
    k.refFreq32 = 13.75f;
    reset (k);
}

void DrumKitPart::attach (DrumKitPart& k, int16_t* scratch, const int16_t* noise, int32_t* bus)
{
    k.scratch = scratch;
    k.noise = noise;
    k.bus = bus;

    for (auto& d : k.drums)
    {
        d.out = scratch;
        d.noise = whiteB (k);
    }
    for (auto& c : k.cymbals)
    {
        c.out = scratch;
        c.noise = whiteA (k);
    }
    k.shaker.out = scratch;
    k.shaker.noise = whiteA (k);
    for (auto& v : k.sampleVoices)
        SampleDrumVoice::attach (v, scratch);

    if (k.shaker.patch != nullptr)
        KitShaker::applyPatch (k.shaker, k.shaker.patch);
}

void DrumKitPart::setSampleLookup (DrumKitPart& k, SampleLookup* lookup)
{
    for (auto& v : k.sampleVoices)
        v.player.lookup = lookup;
}

void DrumKitPart::setReferenceFrequency (DrumKitPart& k, float hz)
{
    k.refFreq32 = hz * 0.03125f;
}

void DrumKitPart::applyKitPatch (DrumKitPart& k, const uint8_t* r, const stSampleSet* sampleSet)
{
    // The record is kept by pointer and read again at note on and note off, so it has to outlive
    // its use here. A null record silences the part and makes both note calls return at once.
    k.kit = r;
    if (r == nullptr)
    {
        reset (k);
        return;
    }

    for (int d = 0; d < numSynthDrums; ++d)
        KitDrumVoice::applyPatch (k.drums[d], r + drumSound (d));
    for (int c = 0; c < numCymbals; ++c)
        KitCymbalVoice::applyPatch (k.cymbals[c], r + cymbalSound (c));
    KitShaker::applyPatch (k.shaker, r + shakerSound);
    for (auto& v : k.sampleVoices)
        v.sampleSet = sampleSet;

    for (int d = 0; d < numSynthDrums; ++d)
    {
        setGains (k, d, r + drumMix (d), Mix::drumFx, 16, 17);
        // The 5 keeps the divisor above 0 and bounds the fastest decay at 11000 / 5 = 2200.
        k.tailDecay[d] = static_cast<int16_t> (11000 / (r[drumMix (d) + Mix::tailDecay] + 5));
    }
    for (int c = 0; c < numCymbals; ++c)
        setGains (k, firstCymbalInstrument + c, r + cymbalMix (c), Mix::instrumentFx, 16, 17);
    // Both shifts are one smaller than for the other instruments, which doubles the shaker's gains
    // at equal mix bytes.
    setGains (k, shakerInstrument, r + shakerMix, Mix::instrumentFx, 15, 16);
    for (int j = 0; j < numSampleDrums; ++j)
    {
        setGains (k, firstSampleDrumInstrument + j, r + sampleDrumMix (j), Mix::drumFx, 16, 17);
        // Tail 5 + j belongs to sample drum j; noteOn must use the same offset when it restarts
        // the tail.
        k.tailDecay[5 + j] = static_cast<int16_t> (11000 / (r[sampleDrumMix (j) + Mix::tailDecay] + 5));
    }
}

// Clears what sounds and who owns it, but leaves the kit, the gains, the decays and the buffers,
// so playing can go on without applying the kit again.
void DrumKitPart::reset (DrumKitPart& k)
{
    for (auto& d : k.drums)
        KitDrumVoice::reset (d);
    for (auto& c : k.cymbals)
        KitCymbalVoice::reset (c);
    KitShaker::reset (k.shaker);
    for (auto& v : k.sampleVoices)
        SampleDrumVoice::reset (v);

    for (int t = 0; t < numTails; ++t)
    {
        k.tailLeft[t] = k.tailRight[t] = 0;
        k.tailStartLeft[t] = k.tailStartRight[t] = 0;
        k.tailWait[t] = 0;
    }
    k.tailSumLeft = k.tailSumRight = 0;
    k.tailNoiseLeft = k.tailNoiseRight = 0;

    for (auto& c : k.channel)
        c = noInstrument;
    for (int i = 0; i < numSampleVoices; ++i)
    {
        k.voiceNote[i] = noInstrument;
        k.voiceChannel[i] = noInstrument;
        // Keeps the index valid for the gain tables even before the voice has played a note.
        k.voiceInstrument[i] = static_cast<uint8_t> (firstSampleDrumInstrument);
    }
}

// Reusing the voice that last had this note comes first, so a repeated hit cuts off its
// predecessor and a note never occupies two voices. Next comes an idle voice.
int DrumKitPart::chooseSampleVoice (const DrumKitPart& k, int note)
{
    for (int i = 0; i < numSampleVoices; ++i)
        if (k.voiceNote[i] == note)
            return i;

    for (int i = 0; i < numSampleVoices; ++i)
        if (! SampleDrumVoice::busy (k.sampleVoices[i]))
            return i;

    // With none idle, the voice nearest its end is taken, as the least sound is lost; on a tie the
    // lower index wins.
    int best = 0;
    for (int i = 1; i < numSampleVoices; ++i)
        if (SamplePlayer::samplesLeft (k.sampleVoices[i].player) < SamplePlayer::samplesLeft (k.sampleVoices[best].player))
            best = i;
    return best;
}

void DrumKitPart::noteOn (DrumKitPart& k, int ch, int note, int velocity)
{
    const uint8_t* r = k.kit;
    if (r == nullptr)
        return;

    // The first synth drum, cymbal or shaker with this note is played, and the search then goes on
    // to the sample drums, so one note can strike one of each group.
    for (int i = 0; i < shakerInstrument + 1; ++i)
    {
        if (r[midiNote (i)] != note)
            continue;

        k.channel[i] = static_cast<uint8_t> (ch);
        if (i < numSynthDrums)
        {
            KitDrumVoice::start (k.drums[i], velocity, kitNoteFrequency (k.refFreq32, r[drumNote (i)]));
            // Has to follow the start, because the tail's level comes from the amplitude the voice
            // holds after it.
            restartTail (k, i, i, r + drumMix (i), k.drums[i].amplitude);
        }
        else if (i < shakerInstrument)
        {
            KitCymbalVoice::start (k.cymbals[i - firstCymbalInstrument], velocity);
        }
        else
        {
            KitShaker::strike (k.shaker, velocity);
        }
        break;
    }

    // Voice 0 can speak for them all, since applyKitPatch gives the sample voices the same set.
    const stSampleSet* set = k.sampleVoices[0].sampleSet;
    for (int j = 0; j < numSampleDrums; ++j)
    {
        if (r[midiNote (firstSampleDrumInstrument + j)] != note)
            continue;

        // A set with fewer ranges than the kit has sample drums leaves the surplus drums silent,
        // and no voice is stolen for them.
        if (set == nullptr || j >= set->numRanges)
            return;

        // Selects range j by its lowest value, one above the previous threshold: with thresholds
        // 35 and 47, drum 1 gets 36 and drum 2 gets 48.
        const int selection = j == 0 ? 0 : set->noteThreshold[j - 1] + 1;
        const int v = chooseSampleVoice (k, note);
        auto& voice = k.sampleVoices[v];
        // This note byte is read as signed, so 255 means -1, whereas the synth drums pass theirs
        // unsigned.
        const float frequency = kitNoteFrequency (k.refFreq32, static_cast<int8_t> (r[sampleDrumNote (j)]));
        const int32_t amplitude = SampleDrumVoice::start (voice, r + sampleDrumSound (j), selection, velocity, frequency);

        k.voiceNote[v] = static_cast<uint8_t> (note);
        k.voiceChannel[v] = static_cast<uint8_t> (ch);
        k.voiceInstrument[v] = static_cast<uint8_t> (firstSampleDrumInstrument + j);
        restartTail (k, 5 + j, firstSampleDrumInstrument + j, r + sampleDrumMix (j), amplitude);
        return;
    }
}

void DrumKitPart::noteOff (DrumKitPart& k, int ch, int note)
{
    const uint8_t* r = k.kit;
    if (r == nullptr)
        return;

    // Bit 7 of the channel releases the note whoever started it; otherwise only the channel that
    // struck last may do so.
    const bool anyChannel = (ch & 128) != 0;

    for (int i = 0; i < shakerInstrument + 1; ++i)
    {
        if (r[midiNote (i)] != note)
            continue;

        if (anyChannel || k.channel[i] == ch)
        {
            // Giving up ownership keeps a second note off on the same channel from releasing the
            // voice again.
            k.channel[i] = noInstrument;
            if (i < numSynthDrums)
                KitDrumVoice::release (k.drums[i]);
            else if (i < shakerInstrument)
                KitCymbalVoice::release (k.cymbals[i - firstCymbalInstrument]);
            else
                KitShaker::release (k.shaker);
        }
        break;
    }

    for (int v = 0; v < numSampleVoices; ++v)
    {
        if (k.voiceNote[v] != note)
            continue;

        if (anyChannel || k.voiceChannel[v] == ch)
        {
            // Only the channel is cleared. The note stays, so that chooseSampleVoice finds this
            // voice again on the next hit, and one match is enough because no other voice holds
            // the same note.
            k.voiceChannel[v] = noInstrument;
            SampleDrumVoice::release (k.sampleVoices[v]);
        }
        break;
    }
}

void DrumKitPart::shakeControl (DrumKitPart& k, int ch, int value)
{
    // Channel 0 always reaches the shaker; another channel does so only between its own strike and
    // release.
    if (k.kit != nullptr && (ch == 0 || k.channel[shakerInstrument] == ch))
        KitShaker::setShake (k.shaker, value);
}

void DrumKitPart::render (DrumKitPart& k)
{
    // The tails overwrite the main bus; the instruments add to it and to the send bus's left words.
    KitBus bus;
    int32_t* send = k.bus + 64;
    // The send bus starts 64 words after the main bus, and only its left words are loaded and
    // written back, so its right words stay as they were.
    for (int f = 0; f < engine::blockSize; ++f)
        bus.send[f] = send[2 * f];

    renderTails (k, bus);

    for (int d = 0; d < numSynthDrums; ++d)
        if (KitDrumVoice::sounding (k.drums[d]))
        {
            KitDrumVoice::render (k.drums[d], bandA (k));
            mixInstrument (k, bus, k.scratch, d);
        }

    // The sounding cymbals render side by side, each into its own block, then mix in order.
    KitCymbalVoice* cymbals[numCymbals];
    // Separate blocks are needed because the group renders together, where the shared scratch
    // would hold only one result.
    int16_t cymbalBlocks[numCymbals][engine::blockSize];
    int16_t* cymbalOuts[numCymbals];
    int instruments[numCymbals];
    int sounding = 0;
    for (int c = 0; c < numCymbals; ++c)
        if (KitCymbalVoice::sounding (k.cymbals[c]))
        {
            cymbals[sounding] = &k.cymbals[c];
            cymbalOuts[sounding] = cymbalBlocks[sounding];
            instruments[sounding++] = firstCymbalInstrument + c;
        }
    KitCymbalVoice::renderGroup (cymbals, cymbalOuts, sounding);
    for (int i = 0; i < sounding; ++i)
        mixInstrument (k, bus, cymbalOuts[i], instruments[i]);

    // Nothing tests whether the shaker sounds, so its render must fill the scratch block even at
    // rest; otherwise the last drum's samples would be mixed a second time.
    KitShaker::render (k.shaker);
    mixInstrument (k, bus, k.scratch, shakerInstrument);

    for (int v = 0; v < numSampleVoices; ++v)
        if (SampleDrumVoice::busy (k.sampleVoices[v]))
        {
            SampleDrumVoice::render (k.sampleVoices[v]);
            // Gains are looked up by the instrument recorded at note on, not by the voice number,
            // since any voice may play any sample drum.
            mixInstrument (k, bus, k.scratch, k.voiceInstrument[v]);
        }

    for (int f = 0; f < engine::blockSize; ++f)
    {
        k.bus[2 * f] = bus.left[f];
        k.bus[2 * f + 1] = bus.right[f];
        send[2 * f] = bus.send[f];
    }
}
