#pragma once

#include <cstdint>

/**
    What a melodic part remembers per MIDI channel (index 0..15). Channel 0 is the master channel:
    its bend, controllers and pedals act on every channel of the part.
*/
struct MidiChannelState
{
    int16_t bend[16];                // 0..16383, centre 8192
    uint8_t pressure[16];
    uint8_t controllerA[16];         // last values of controller slots 0, 1 and 2
    uint8_t controllerB[16];
    uint8_t controllerC[16];
    uint8_t pedals[16];              // bit 0 hold, bit 1 sostenuto
    uint8_t bendRange[16];           // semitones; kept across resets

    enum : uint8_t { hold = 1, sostenuto = 2 };

    /** Bend centred, pressures, controllers and pedals 0; bend ranges unchanged. */
    static void reset (MidiChannelState& state);

    /** Bend ranges 2 on channel 0 and 48 on the others, then reset. */
    static void init (MidiChannelState& state);

    /** Controller value of slot 0..2 for a channel. */
    static uint8_t& controller (MidiChannelState& state, int slot, int channel);
};
