/*
 * Keeps per-channel controller state and answers whether pedals hold a note. A part takes a note's
 * sostenuto flags when it begins, passes them back to test for a hold, and scans its pending notes
 * when a pedal change returns true.
 */
#include "engine/dsp/MidiChannelState.h"

void MidiChannelState::reset (MidiChannelState& state)
{
    for (int c = 0; c < 16; ++c)
    {
        state.bend[c] = 8192;
        state.pressure[c] = 0;
        state.controllerA[c] = state.controllerB[c] = state.controllerC[c] = 0;
        state.pedals[c] = 0;
    }
}

void MidiChannelState::init (MidiChannelState& state)
{
    for (int c = 0; c < 16; ++c)
        state.bendRange[c] = c == 0 ? 2 : 48;

    reset (state);
}

uint8_t& MidiChannelState::controller (MidiChannelState& state, int slot, int channel)
{
    // The caller gets a reference to the stored byte, for reading or writing; the channel is
    // masked to 0..15, but the slot must already be 0..2.
    uint8_t* rows[3] = { state.controllerA, state.controllerB, state.controllerC };
    return rows[slot][channel & 15];
}

uint8_t MidiChannelState::flagsForNewNote (const MidiChannelState& state, int channel)
{
    uint8_t f = 0;
    // On channel 0 both tests read the same pedal, so both flags are set together.
    if (sostenutoDown (state, channel))
        f |= ownSostenuto;
    if (sostenutoDown (state, 0))
        f |= masterSostenuto;
    return f;
}

bool MidiChannelState::holds (const MidiChannelState& state, int channel, uint8_t noteFlags)
{
    return holdDown (state, channel)
        || ((noteFlags & ownSostenuto) != 0 && sostenutoDown (state, channel))
        || ((noteFlags & masterSostenuto) != 0 && sostenutoDown (state, 0));
}

bool MidiChannelState::setPedal (MidiChannelState& state, uint8_t bit, bool down, int channel)
{
    if (down)
    {
        state.pedals[channel] |= bit;
        return false;
    }

    state.pedals[channel] &= static_cast<uint8_t> (~bit);
    // While channel 0's hold is down, pending notes must wait for it, whichever pedal rose.
    return ! holdDown (state, 0);
}
