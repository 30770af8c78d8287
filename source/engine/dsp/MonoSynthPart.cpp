/*
 * Plays one voice from an ordered stack of held notes, whose last entry decides which channel's
 * pressure, controllers and bend reach the voice. Events update the channel state first and touch
 * the voice only if they concern that entry. Before a sounding voice is restarted, a block of its
 * old sound goes into the declick buffer, which is applied when the next block is finished.
 * Initialise first, then attach the buffers, before notes are played or blocks rendered.
 */
#include "engine/dsp/MonoSynthPart.h"

#include "engine/dsp/BendRatio.h"
#include "engine/dsp/EngineFixedPoint.h"

#include <algorithm>

void MonoSynthPart::init (MonoSynthPart& part)
{
    SynthVoice::construct (part.voice);
    for (auto& e : part.envelopes)
        EnvelopeParams::init (e);
    MidiChannelState::init (part.channels);
    part.stackCount = 0;
    part.latestVelocity = 0;
    // This also drops the store pointer, so attach has to come after init.
    part.declick = {};
}

void MonoSynthPart::attach (MonoSynthPart& part, int16_t* scratch, int16_t* voiceMemory, const int16_t* noise,
                            int16_t* partBuffer, int16_t* declickStore)
{
    EnvelopeParams* params[3] = { &part.envelopes[0], &part.envelopes[1], &part.envelopes[2] };
    SynthVoice::attach (part.voice, scratch, voiceMemory, noise, partBuffer, params);
    part.declick.store = declickStore;
    // The store must be set before this call, which clears through it.
    declickBufferClear (part.declick);
}

void MonoSynthPart::applyPatch (MonoSynthPart& part, const uint8_t* patch, const stSampleSet* sampleSet)
{
    SynthVoice::applyPatch (part.voice, patch, sampleSet);
}

void MonoSynthPart::reset (MonoSynthPart& part)
{
    SynthVoice::reset (part.voice);
    part.stackCount = 0;
    MidiChannelState::reset (part.channels);
    declickBufferClear (part.declick);
}

namespace
{
    void removeEntry (MonoSynthPart& part, int e)
    {
        // Shifting the later entries down keeps the stack in age order, with the newest last.
        for (int i = e; i + 1 < part.stackCount; ++i)
        {
            part.stackNote[i] = part.stackNote[i + 1];
            part.stackChannel[i] = part.stackChannel[i + 1];
            part.stackFlags[i] = part.stackFlags[i + 1];
        }
        --part.stackCount;
    }

    void declickIfSounding (MonoSynthPart& part)
    {
        if (part.voice.active != 0)
        {
            // This runs the old sound on for one block, so it must come before the voice's noteOn
            // replaces that sound.
            SynthVoice::render (part.voice, true);
            declickBufferAdd (part.declick, part.voice.output);
        }
    }

    // Needs a non-empty stack, since a count of 0 would index entry -1; callers check first.
    int topChannel (const MonoSynthPart& part)     { return part.stackChannel[part.stackCount - 1]; }
}

void MonoSynthPart::noteOn (MonoSynthPart& part, int n, int velocity, int c)
{
    if (part.voice.patch == nullptr)
        return;

    declickIfSounding (part);

    // Dropping entry 0 does not disturb the voice, which follows the other end of the stack.
    if (part.stackCount == stackSize)
        removeEntry (part, 0);

    const int top = part.stackCount++;
    part.stackNote[top] = static_cast<uint8_t> (n);
    part.stackChannel[top] = static_cast<uint8_t> (c);
    part.latestVelocity = static_cast<uint8_t> (velocity);

    SynthVoice::setChannel (part.voice, part.channels, c);
    SynthVoice::noteOn (part.voice, n, velocity, false);

    // Assigning fresh flags also clears any pending release left in this slot by an earlier note.
    const uint8_t f = MidiChannelState::flagsForNewNote (part.channels, c);
    part.stackFlags[top] = f;
}

void MonoSynthPart::noteOff (MonoSynthPart& part, int n, int velocity, int c)
{
    const auto& s = part.channels;

    // The index stays put after a removal because the next entry has moved into its place. With 60
    // stacked twice, one unheld note-off removes both and releases the voice once.
    for (int e = 0; e < part.stackCount;)
    {
        if (part.stackNote[e] != n || part.stackChannel[e] != c)
        {
            ++e;
            continue;
        }

        // MidiChannelState::holds leaves out channel 0's hold pedal, so it is tested here as well.
        if (MidiChannelState::holds (s, c, part.stackFlags[e]) || MidiChannelState::holdDown (s, 0))
        {
            part.stackFlags[e] |= MidiChannelState::releasePending;
            return;
        }

        // Must be worked out before removeEntry changes the count.
        const bool wasTop = e == part.stackCount - 1;
        removeEntry (part, e);

        if (wasTop)
        {
            if (part.stackCount == 0)
            {
                SynthVoice::release (part.voice, velocity);
            }
            else
            {
                declickIfSounding (part);
                // The returning note is struck again, at the velocity of the latest note-on rather
                // than its own.
                SynthVoice::noteOn (part.voice, part.stackNote[part.stackCount - 1], part.latestVelocity, false);
            }
        }
    }
}

void MonoSynthPart::polyPressure (MonoSynthPart& part, int n, int value, int c)
{
    // Stored for the channel even when the note is not the top one, though the voice hears only
    // the top note's pressure.
    part.channels.pressure[c] = static_cast<uint8_t> (value);

    if (part.stackCount > 0 && topChannel (part) == c && part.stackNote[part.stackCount - 1] == n)
        SynthVoice::setModSource (part.voice, 0, value);
}

void MonoSynthPart::channelPressure (MonoSynthPart& part, int value, int c)
{
    part.channels.pressure[c] = static_cast<uint8_t> (value);

    if (part.stackCount > 0 && topChannel (part) == c)
        SynthVoice::setModSource (part.voice, 0, value);
}

void MonoSynthPart::controller (MonoSynthPart& part, int slot, int x, int c)
{
    auto& s = part.channels;
    MidiChannelState::controller (s, slot, c) = static_cast<uint8_t> (x);

    if (part.stackCount == 0)
        return;

    const int t = topChannel (part);

    // Source 0 is pressure, so slots map to sources 1 to 3. The voice gets the sum of channel 0's
    // value and the top note's: 50 and 100 give 150. A top note on channel 0 takes the value once,
    // not doubled.
    if (c == 0)
        SynthVoice::setModSource (part.voice, slot + 1, t != 0 ? ((x + MidiChannelState::controller (s, slot, t)) & 0xFF) : x);
    else if (c == t)
        SynthVoice::setModSource (part.voice, slot + 1, (x + MidiChannelState::controller (s, slot, 0)) & 0xFF);
}

void MonoSynthPart::pedal (MonoSynthPart& part, uint8_t bit, bool down, int c)
{
    auto& s = part.channels;

    if (! MidiChannelState::setPedal (s, bit, down, c))
        return;

    for (int e = 0; e < part.stackCount;)
    {
        // Channel 0's pedals can free notes on every channel, other pedals only their own. Channel
        // 0's hold needs no test, as setPedal returns true only when it is up. A note freed from
        // one pedal may still be held by another.
        if ((part.stackFlags[e] & MidiChannelState::releasePending) != 0 && (c == 0 || part.stackChannel[e] == c) && ! MidiChannelState::holds (s, part.stackChannel[e], part.stackFlags[e]))
        {
            const bool wasTop = e == part.stackCount - 1;
            removeEntry (part, e);

            // A pedal release never returns the voice to a lower note.
            if (wasTop)
                SynthVoice::release (part.voice, 0);
        }
        else
        {
            ++e;
        }
    }
}

void MonoSynthPart::pitchBend (MonoSynthPart& part, int value, int c)
{
    auto& s = part.channels;
    s.bend[c] = static_cast<int16_t> (value);

    if (part.stackCount == 0)
        return;

    const int t = topChannel (part);

    if (c == 0 || c == t)
    {
        const float master = bendRatio (s.bend[0], s.bendRange[0]);
        // Multiplying ratios adds the bends in semitones: 1 up on channel 0 and 12 up on the
        // note's channel give 13. For a top note on channel 0 the bend is applied once.
        SynthVoice::setPitchMultiplier (part.voice, t != 0 ? bendRatio (s.bend[t], s.bendRange[t]) * master : master);
    }
}

int MonoSynthPart::soundingVoices (MonoSynthPart& part, SynthVoice* into[1])
{
    // Only hands the voice over; the owner has to render it before calling finishBlock.
    if (part.voice.active == 0)
        return 0;
    into[0] = &part.voice;
    return 1;
}

void MonoSynthPart::finishBlock (MonoSynthPart& part, int16_t* block, bool anySounding)
{
    // An idle voice writes nothing, so old samples must be cleared before the declick is applied;
    // a fade can still sound in such a block.
    if (! anySounding)
        std::fill (block, block + engine::blockSize, int16_t (0));
    declickBufferApply (part.declick, block);
}

void MonoSynthPart::render (MonoSynthPart& part)
{
    // Read before rendering, so that a block in which the voice ends would still be kept rather
    // than cleared.
    const bool sounding = part.voice.active != 0;
    if (sounding)
        SynthVoice::render (part.voice, true);
    finishBlock (part, part.voice.output, sounding);
}
