#pragma once

#include "engine/dsp/DeclickBuffer.h"
#include "engine/dsp/EnvelopeParams.h"
#include "engine/dsp/MidiChannelState.h"
#include "engine/dsp/SynthVoice.h"

#include <cstdint>

/**
    The one-voice Bass part with a stack of up to four held notes and last-note priority: a new
    note drops the oldest when four are held; releasing the top note returns the voice to the
    note below it at the latest note-on's velocity; releasing the last one releases the voice.
    Each restart of a sounding voice fades its old sound out through the declick store.
*/
struct MonoSynthPart
{
    static constexpr int stackSize = 4;

    MidiChannelState channels;
    SynthVoice voice;
    EnvelopeParams envelopes[3];
    uint8_t stackNote[stackSize] = {};
    uint8_t stackChannel[stackSize] = {};
    uint8_t stackFlags[stackSize] = {};      // MidiChannelState::NoteFlags; entry 0 is the oldest
    uint8_t stackCount = 0;
    uint8_t latestVelocity = 0;
    DeclickBuffer declick;

    static void init (MonoSynthPart& part);
    static void attach (MonoSynthPart& part, int16_t* scratch, int16_t* voiceMemory, const int16_t* noise,
                        int16_t* partBuffer, int16_t* declickStore);
    static void applyPatch (MonoSynthPart& part, const uint8_t* patch, const stSampleSet* sampleSet);
    static void reset (MonoSynthPart& part);

    static void noteOn (MonoSynthPart& part, int note, int velocity, int channel);
    static void noteOff (MonoSynthPart& part, int note, int velocity, int channel);
    static void polyPressure (MonoSynthPart& part, int note, int value, int channel);
    static void channelPressure (MonoSynthPart& part, int value, int channel);
    static void controller (MonoSynthPart& part, int slot, int value, int channel);
    static void pedal (MonoSynthPart& part, uint8_t bit, bool down, int channel);
    static void pitchBend (MonoSynthPart& part, int value, int channel);

    /** Renders the voice into the part buffer when it is active (else clears it), then the declick. */
    static void render (MonoSynthPart& part);

    /** render in its stages, for an owner that renders several parts' voices together: the voice
        when it is active (returns 1, else 0), then the block it left (cleared when it did not
        sound) through the declick. */
    static int soundingVoices (MonoSynthPart& part, SynthVoice* into[1]);
    static void finishBlock (MonoSynthPart& part, int16_t* block, bool anySounding);
};
