#pragma once

#include <cstdint>

struct EnvelopeParams;

/**
    One envelope of a voice. During the attack its output is the value itself (a linear rise to
    peak^2); in every other stage the output is value^2, so decay and release follow parabolas.
    The gate is a separate linear ramp 0..1 that fades the modulation matrix's level
    contributions in over half the attack and out over a quarter of the release.
*/
struct VoiceEnvelope
{
    enum Stage : int8_t { stageIdle = 0, stageAttack = 1, stageDecay = 2, stageSustain = 3, stageRelease = 4 };

    const EnvelopeParams* params = nullptr;
    float value = 0.0f;
    float increment = 0.0f;
    float sustainTarget = 0.0f;
    float peak = 0.0f;
    int16_t counter = 0;
    int8_t stage = stageIdle;
    float gate = 0.0f;
    float gateIncrement = 0.0f;
    int16_t gateCounter = 0;

    /** Value, gate, counters and stage 0. */
    static void reset (VoiceEnvelope& env);

    /** Starts the attack with velocity factor x (0..1); withGate also starts the gate ramp. */
    static void start (VoiceEnvelope& env, float x, bool withGate);

    /** Enters the release with note-off velocity factor x; withGate ramps the gate down. */
    static void release (VoiceEnvelope& env, float x, bool withGate);

    /** Advances the gate by one block. */
    static void stepGate (VoiceEnvelope& env);

    /** Advances one block and returns the output. */
    static float step (VoiceEnvelope& env);
};
