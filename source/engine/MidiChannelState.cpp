/*
 * Sets and reaches the per-channel MIDI values; init writes the bend ranges, which reset leaves
 * alone.
 */
#include "engine/MidiChannelState.h"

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

// Returns a writable reference into the state. The channel wraps to 0..15, but slot is used as it
// is and must be 0..2.
uint8_t& MidiChannelState::controller (MidiChannelState& state, int slot, int channel)
{
    uint8_t* rows[3] = { state.controllerA, state.controllerB, state.controllerC };
    return rows[slot][channel & 15];
}
