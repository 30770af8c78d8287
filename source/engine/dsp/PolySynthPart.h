#pragma once

#include "engine/dsp/DeclickBuffer.h"
#include "engine/dsp/EnvelopeParams.h"
#include "engine/dsp/MidiChannelState.h"
#include "engine/dsp/SynthVoice.h"

#include <cstdint>

/**
    A six-voice melodic part (Lead or Chords) played MPE-fashion: channel 0 is the master whose
    bend, controllers and pedals act on every channel, channels 1..15 act on their own notes.
    A note takes the voice already playing it on its channel, else a free voice, else steals the
    voice that started earliest; a stolen voice's next block fades out through the declick store.
    Sostenuto holds only notes that begin while it is down.
*/
struct PolySynthPart
{
    static constexpr int numVoices = 6;

    MidiChannelState channels;
    SynthVoice voices[numVoices];
    EnvelopeParams envelopes[3];         // amp, VCA2, filter; shared by the six voices
    int16_t age[numVoices] = {};
    uint8_t note[numVoices] = {};
    uint8_t channel[numVoices] = {};
    uint8_t flags[numVoices] = {};       // MidiChannelState::NoteFlags
    int16_t ageCounter = 1;
    DeclickBuffer declick;

    static void init (PolySynthPart& part);
    static void attach (PolySynthPart& part, int16_t* scratch, int16_t (*voiceMemories)[512], const int16_t* noise,
                        int16_t* partBuffer, int16_t* declickStore);
    static void applyPatch (PolySynthPart& part, const uint8_t* patch, const stSampleSet* sampleSet);

    /** All notes off: voices silent, channel state cleared (bend ranges kept), declick cleared. */
    static void reset (PolySynthPart& part);

    static void noteOn (PolySynthPart& part, int note, int velocity, int channel);
    static void noteOff (PolySynthPart& part, int note, int velocity, int channel);
    static void polyPressure (PolySynthPart& part, int note, int value, int channel);
    static void channelPressure (PolySynthPart& part, int value, int channel);
    static void controller (PolySynthPart& part, int slot, int value, int channel);
    static void pedal (PolySynthPart& part, uint8_t bit, bool down, int channel);
    static void pitchBend (PolySynthPart& part, int value, int channel);

    /** Renders the active voices into the part buffer (cleared when none), then the declick. */
    static void render (PolySynthPart& part);

    /** render in its stages, for an owner that renders several parts' voices together: the
        active voices in voice order (returns how many), then the block they left (cleared when
        none sounded) through the declick. */
    static int soundingVoices (PolySynthPart& part, SynthVoice* into[numVoices]);
    static void finishBlock (PolySynthPart& part, int16_t* block, bool anySounding);

    static bool anyVoiceActive (const PolySynthPart& part);
};
