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

    /** Flags a part keeps for each sounding note: a note-off came under a pedal; the note began
        while its own channel's or channel 0's sostenuto was down. */
    enum NoteFlags : uint8_t { releasePending = 1, ownSostenuto = 2, masterSostenuto = 4 };

    static bool holdDown (const MidiChannelState& state, int channel)       { return (state.pedals[channel] & hold) != 0; }
    static bool sostenutoDown (const MidiChannelState& state, int channel)  { return (state.pedals[channel] & sostenuto) != 0; }

    /** The sostenuto flags of a note that begins now on a channel. */
    static uint8_t flagsForNewNote (const MidiChannelState& state, int channel);

    /** Whether a note with these flags is held on its channel: by its channel's hold, or by a
        sostenuto that was down when it began and still is. Channel 0's hold is the caller's. */
    static bool holds (const MidiChannelState& state, int channel, uint8_t noteFlags);

    /** Sets or clears a pedal bit; true when a pedal went up and channel 0's hold is not down,
        so that notes with a pending release may now end. */
    static bool setPedal (MidiChannelState& state, uint8_t bit, bool down, int channel);

    /** Bend centred, pressures, controllers and pedals 0; bend ranges unchanged. */
    static void reset (MidiChannelState& state);

    /** Bend ranges 2 on channel 0 and 48 on the others, then reset. */
    static void init (MidiChannelState& state);

    /** Controller value of slot 0..2 for a channel. */
    static uint8_t& controller (MidiChannelState& state, int slot, int channel);
};
