#pragma once

#include <cstdint>

/**
    The shape of one envelope kind (amp, VCA2 or filter), shared by every voice of a part. Times
    are in 32-sample blocks; the patch curves keep decay and release at 10 or more, so envelopes
    never divide by zero.
*/
struct EnvelopeParams
{
    float sustain = 0.5f;
    float peakVelocity = 0.5f;
    float sustainVelocity = 0.5f;
    float releaseVelocity = 0.2f;
    int16_t attack = 7;
    int16_t decay = 350;
    int16_t release = 444;

    /** 0.5, 0.5, 0.5, 0.2, attack 7, decay 350, release 444. */
    static void init (EnvelopeParams& params);

    /** From patch bytes: attack (v(v+1))/2, decay and release (v^2 + 21)/2, sustain v x 0.003921. */
    static void setTimes (EnvelopeParams& params, int attack, int decay, int sustain, int release);

    /** From patch bytes: peak and sustain v x 0.003921, release (signed) v x 0.0077. */
    static void setVelocities (EnvelopeParams& params, int peak, int sustain, int release);

    /** The seven bytes of one envelope in patch order: attack, peak velocity, decay, sustain,
        sustain velocity, release, release velocity (signed). */
    static void setFromPatch (EnvelopeParams& params, const uint8_t* sevenBytes);
};
