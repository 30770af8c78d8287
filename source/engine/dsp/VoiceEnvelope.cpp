/*
 * Moves an envelope in per-block steps: start and release set an increment and a block count, and
 * step spends them and changes stage when the count runs out. The stage also tells what value
 * means, the output itself in the attack and its square root elsewhere, so each move into or out
 * of the attack converts it.
 */
#include "engine/dsp/VoiceEnvelope.h"

#include "engine/dsp/EnvelopeParams.h"

#include <algorithm>
#include <cmath>

void VoiceEnvelope::reset (VoiceEnvelope& env)
{
    env.value = env.increment = 0.0f;
    env.counter = 0;
    env.stage = stageIdle;
    env.gate = env.gateIncrement = 0.0f;
    env.gateCounter = 0;
}

void VoiceEnvelope::start (VoiceEnvelope& env, float x, bool withGate)
{
    const auto& p = *env.params;
    // Full velocity (x = 1) gives a peak of 1 whatever peakVelocity is; with x = 0.5 and
    // peakVelocity 0.4 the peak is 0.8.
    env.peak = (x - 1.0f) * p.peakVelocity + 1.0f;
    env.sustainTarget = ((x - 1.0f) * p.sustainVelocity + 1.0f) * p.sustain;

    // A retrigger outside the attack squares the root, so the new rise starts from the current
    // output without a jump.
    if (env.stage != stageAttack)
        env.value = env.value * env.value;

    if (p.attack > 0)
    {
        env.increment = (env.peak * env.peak - env.value) / float (p.attack);
        env.counter = p.attack;
        env.stage = stageAttack;
    }
    else
    {
        env.value = env.peak;
        env.increment = (env.sustainTarget - env.peak) / float (p.decay);
        env.counter = p.decay;
        env.stage = stageDecay;
    }

    if (withGate)
    {
        env.gate = 0.0f;
        // An attack of 100 fades the gate in over 50 blocks; an attack of 0 or 1 leaves no blocks,
        // so the gate opens at once.
        env.gateCounter = static_cast<int16_t> (std::min (p.attack >> 1, 2048));

        if (env.gateCounter <= 0)
        {
            env.gate = 1.0f;
            env.gateCounter = 0;
        }
        else
        {
            env.gateIncrement = 1.0f / float (env.gateCounter);
        }
    }
}

void VoiceEnvelope::release (VoiceEnvelope& env, float x, bool withGate)
{
    const auto& p = *env.params;

    // Back to the root before the release; the max keeps a slightly negative value out of sqrt.
    if (env.stage == stageAttack)
        env.value = std::sqrt (std::max (env.value, 0.0f));

    const float r = p.releaseVelocity;
    // A positive r adds a lift independent of the level, otherwise the level is scaled: r = -0.5
    // and x = 1 turn 0.8 into 0.4.
    env.value = r > 0.0f ? std::min (1.0f, env.value + r * x * x) : std::min (1.0f, env.value + r * x * env.value);
    env.increment = -env.value / float (p.release);
    env.counter = p.release;
    env.stage = stageRelease;

    if (withGate)
    {
        env.gateCounter = static_cast<int16_t> (p.release >> 2);
        // Falls from the gate's present level, so a release during the fade-in doesn't jump.
        env.gateIncrement = env.gateCounter > 0 ? -env.gate / float (env.gateCounter) : 0.0f;
        if (env.gateCounter <= 0)
        {
            env.gateCounter = 0;
            env.gate = 0.0f;
        }
    }
}

void VoiceEnvelope::stepGate (VoiceEnvelope& env)
{
    if (env.gateCounter == 0)
        return;

    --env.gateCounter;
    env.gate += env.gateIncrement;

    if (env.gateCounter == 0)
    {
        // The increment's sign tells which end to snap to, removing rounding drift; zero counts as
        // a fade-out.
        if (env.gateIncrement > 0.0f)
        {
            env.gate = 1.0f;
        }
        else
        {
            env.gate = 0.0f;
            env.gateIncrement = 0.0f;
        }
    }
}

float VoiceEnvelope::step (VoiceEnvelope& env)
{
    if (env.counter != 0)
    {
        --env.counter;
        env.value += env.increment;

        if (env.counter == 0)
        {
            switch (env.stage)
            {
                case stageAttack:
                    // value has climbed to about peak squared; storing the root keeps the output
                    // continuous as the return below starts squaring.
                    env.value = env.peak;
                    env.increment = (env.sustainTarget - env.peak) / float (env.params->decay);
                    env.counter = env.params->decay;
                    env.stage = stageDecay;
                    break;
                case stageDecay:
                    // The counter stays 0 from here, so the level holds until release or start.
                    env.increment = 0.0f;
                    env.stage = stageSustain;
                    break;
                case stageRelease:
                    env.stage = stageIdle;
                    break;
                default:
                    break;
            }
        }
    }

    return env.stage == stageAttack ? env.value : env.value * env.value;
}
