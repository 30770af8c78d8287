/*
 * Spreads a part's notes over its voices and passes channel messages on to the voices they
 * concern. The note, channel, age and flags arrays run parallel to the voices: noteOn fills them,
 * and the other handlers search them to find their targets. Channel state is stored as well as
 * forwarded, so that later notes start from it. A block is rendered by collecting the active
 * voices, rendering them as a group and finishing with the declick. The order is init, attach,
 * applyPatch, then notes; noteOn does nothing while the voices have no patch.
 */
#include "engine/dsp/PolySynthPart.h"

#include "engine/dsp/BendRatio.h"
#include "engine/dsp/EngineFixedPoint.h"

#include <algorithm>

void PolySynthPart::init (PolySynthPart& part)
{
    for (auto& v : part.voices)
        SynthVoice::construct (v);
    for (auto& e : part.envelopes)
        EnvelopeParams::init (e);

    MidiChannelState::init (part.channels);
    // This puts the declick back to its defaults, so attach, which sets its store, has to come
    // after init.
    part.declick = {};

    for (int i = 0; i < numVoices; ++i)
    {
        part.note[i] = 255;
        part.age[i] = 0;
        part.channel[i] = 0;
        part.flags[i] = 0;
    }
    part.ageCounter = 1;
}

void PolySynthPart::attach (PolySynthPart& part, int16_t* scratch, int16_t (*voiceMemories)[512], const int16_t* noise,
                            int16_t* partBuffer, int16_t* declickStore)
{
    EnvelopeParams* params[3] = { &part.envelopes[0], &part.envelopes[1], &part.envelopes[2] };

    for (int i = 0; i < numVoices; ++i)
        SynthVoice::attach (part.voices[i], scratch, voiceMemories[i], noise, partBuffer, params);

    part.declick.store = declickStore;
    declickBufferClear (part.declick);
}

void PolySynthPart::applyPatch (PolySynthPart& part, const uint8_t* patch, const stSampleSet* sampleSet)
{
    for (auto& v : part.voices)
        SynthVoice::applyPatch (v, patch, sampleSet);
}

void PolySynthPart::reset (PolySynthPart& part)
{
    for (int i = 0; i < numVoices; ++i)
    {
        SynthVoice::reset (part.voices[i]);
        // 255 lies outside the MIDI note range 0..127, so a noteOff finds no match in a voice that
        // was reset.
        part.note[i] = 255;
        part.age[i] = 0;
        part.flags[i] = 0;
    }

    part.ageCounter = 1;
    MidiChannelState::reset (part.channels);
    declickBufferClear (part.declick);
}

bool PolySynthPart::anyVoiceActive (const PolySynthPart& part)
{
    for (const auto& v : part.voices)
        if (v.active != 0)
            return true;
    return false;
}

namespace
{
    // Packs the non-zero ages into 1, 2, 3 and so on, keeping their order, so the choice of the
    // oldest voice does not change: 0, 32766, 32760 becomes 0, 2, 1. Age 0 stays 0. Six voices
    // reach 6 at most, so the counter goes on at 7, above them all.
    void renumberAges (PolySynthPart& part)
    {
        int16_t next = 1;
        for (;;)
        {
            int smallest = -1;
            for (int i = 0; i < PolySynthPart::numVoices; ++i)
                if (part.age[i] >= next && (smallest < 0 || part.age[i] < part.age[smallest]))
                    smallest = i;

            if (smallest < 0)
                break;

            // Ages are unique, so renumbering in ascending order never revisits one.
            part.age[smallest] = next++;
        }
        part.ageCounter = 7;
    }
}

void PolySynthPart::noteOn (PolySynthPart& part, int n, int velocity, int c)
{
    if (part.voices[0].patch == nullptr)
        return;

    int taken = -1;
    bool detuneRandomly = false;

    // A voice already playing this note on this channel is taken again. The same note sounding on
    // another channel only asks for a random detune of the new voice.
    for (int i = 0; i < numVoices; ++i)
    {
        if (part.voices[i].active == 0 || part.note[i] != n)
            continue;

        if (part.channel[i] == c)
        {
            taken = i;
            break;
        }
        detuneRandomly = true;
    }

    if (taken < 0)
    {
        // Ages given out start at 1, so setting free voices to 0 makes the search for the smallest
        // age prefer them to any sounding voice. With all six sounding, the smallest age is the
        // earliest start; equal ages go to the lowest index.
        for (int i = 0; i < numVoices; ++i)
            if (part.voices[i].active == 0)
                part.age[i] = 0;

        taken = 0;
        for (int i = 1; i < numVoices; ++i)
            if (part.age[i] < part.age[taken])
                taken = i;
    }

    SynthVoice& voice = part.voices[taken];

    // The old sound's next block has to be rendered before noteOn changes the voice; it goes into
    // the declick, which finishBlock applies to the part's block. This covers a retriggered note
    // as well as a stolen voice.
    if (voice.active != 0)
    {
        SynthVoice::render (voice, true);
        declickBufferAdd (part.declick, voice.output);
    }

    part.channel[taken] = static_cast<uint8_t> (c);
    part.note[taken] = static_cast<uint8_t> (n);
    part.age[taken] = part.ageCounter;

    // 32767 is the largest int16_t, so the ages are renumbered before the counter could pass it.
    // The new note already has its age here and is renumbered with the rest.
    if (++part.ageCounter == 32767)
        renumberAges (part);

    SynthVoice::setChannel (voice, part.channels, c);
    SynthVoice::noteOn (voice, n, velocity, detuneRandomly);

    const uint8_t f = MidiChannelState::flagsForNewNote (part.channels, c);
    part.flags[taken] = f;
}

void PolySynthPart::noteOff (PolySynthPart& part, int n, int velocity, int c)
{
    const auto& s = part.channels;

    for (int i = 0; i < numVoices; ++i)
    {
        if (part.note[i] != n || part.channel[i] != c)
            continue;

        // A held note keeps sounding and is only marked; pedal releases the marked voices once
        // nothing holds them any more.
        if (MidiChannelState::holds (s, c, part.flags[i]) || MidiChannelState::holdDown (s, 0))
            part.flags[i] |= MidiChannelState::releasePending;
        else
            SynthVoice::release (part.voices[i], velocity);
    }
}

void PolySynthPart::polyPressure (PolySynthPart& part, int n, int value, int c)
{
    part.channels.pressure[c] = static_cast<uint8_t> (value);

    for (int i = 0; i < numVoices; ++i)
        if (part.voices[i].active != 0 && part.channel[i] == c && part.note[i] == n)
            SynthVoice::setModSource (part.voices[i], 0, value);
}

void PolySynthPart::channelPressure (PolySynthPart& part, int value, int c)
{
    part.channels.pressure[c] = static_cast<uint8_t> (value);

    for (int i = 0; i < numVoices; ++i)
        if (part.voices[i].active != 0 && part.channel[i] == c)
            SynthVoice::setModSource (part.voices[i], 0, value);
}

void PolySynthPart::controller (PolySynthPart& part, int slot, int x, int c)
{
    auto& s = part.channels;
    MidiChannelState::controller (s, slot, c) = static_cast<uint8_t> (x);

    for (int i = 0; i < numVoices; ++i)
    {
        const int vc = part.channel[i];

        // Modulation source 0 is pressure, so controller slots start at source 1. A note on
        // channels 1..15 gets its own value plus the master's: 100 and 60 give 160, and two 7-bit
        // values reach 254 at most, so the mask cuts nothing from them. A note on channel 0 gets x
        // alone, or the master would count twice.
        if (c != 0)
        {
            if (vc == c)
                SynthVoice::setModSource (part.voices[i], slot + 1, (x + MidiChannelState::controller (s, slot, 0)) & 0xFF);
        }
        else
        {
            SynthVoice::setModSource (part.voices[i], slot + 1, vc != 0 ? ((x + MidiChannelState::controller (s, slot, vc)) & 0xFF) : x);
        }
    }
}

void PolySynthPart::pedal (PolySynthPart& part, uint8_t bit, bool down, int c)
{
    auto& s = part.channels;

    if (! MidiChannelState::setPedal (s, bit, down, c))
        return;

    // A master pedal looks at every voice, another channel's pedal only at its own. Each voice is
    // tested against its own channel, so one still held by another pedal stays marked.
    for (int i = 0; i < numVoices; ++i)
        if ((c == 0 || part.channel[i] == c) && (part.flags[i] & MidiChannelState::releasePending) != 0 && ! MidiChannelState::holds (s, part.channel[i], part.flags[i]))
            SynthVoice::release (part.voices[i], 0);
}

void PolySynthPart::pitchBend (PolySynthPart& part, int value, int c)
{
    auto& s = part.channels;
    s.bend[c] = static_cast<int16_t> (value);
    const float master = bendRatio (s.bend[0], s.bendRange[0]);

    for (int i = 0; i < numVoices; ++i)
    {
        const int vc = part.channel[i];
        if (c != 0 && vc != c)
            continue;

        // Ratios multiply, so the bends add up in pitch: a channel ratio of 1.5 under a master
        // ratio of 2 gives 3. Notes on channel 0 take the master once only.
        SynthVoice::setPitchMultiplier (part.voices[i], vc != 0 ? bendRatio (s.bend[vc], s.bendRange[vc]) * master : master);
    }
}

int PolySynthPart::soundingVoices (PolySynthPart& part, SynthVoice* into[numVoices])
{
    int count = 0;
    for (auto& v : part.voices)
        if (v.active != 0)
            into[count++] = &v;
    return count;
}

void PolySynthPart::finishBlock (PolySynthPart& part, int16_t* block, bool anySounding)
{
    // With no voice rendered the block still holds old samples, so it is cleared before the
    // declick is applied.
    if (! anySounding)
        std::fill (block, block + engine::blockSize, int16_t (0));
    declickBufferApply (part.declick, block);
}

void PolySynthPart::render (PolySynthPart& part)
{
    // Sounding voices in voice order, in one group, so that their filters run side by side.
    SynthVoice* sounding[numVoices];
    const int count = soundingVoices (part, sounding);
    SynthVoice::renderGroup (sounding, count, true);
    // attach hands all voices the same part buffer, so voice 0's output is the part's block even
    // when voice 0 is silent.
    finishBlock (part, part.voices[0].output, count > 0);
}
