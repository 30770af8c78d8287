/*
 * Turns the seven envelope bytes of a patch into block counts and scale factors, with setFromPatch
 * sharing them out between setTimes and setVelocities.
 */
#include "engine/dsp/EnvelopeParams.h"

void EnvelopeParams::init (EnvelopeParams& params)
{
    params = EnvelopeParams {};
}

void EnvelopeParams::setTimes (EnvelopeParams& params, int attack, int decay, int sustain, int release)
{
    params.attack = static_cast<int16_t> ((attack * (attack + 1)) >> 1);
    // Byte 0 gives 21 >> 1 = 10 blocks and byte 255 gives 65046 >> 1 = 32523, which still fits
    // int16_t.
    params.decay = static_cast<int16_t> ((decay * decay + 21) >> 1);
    params.sustain = float (sustain) * 0.003921f;
    params.release = static_cast<int16_t> ((release * release + 21) >> 1);
}

void EnvelopeParams::setVelocities (EnvelopeParams& params, int peak, int sustain, int release)
{
    params.peakVelocity = float (peak) * 0.003921f;
    params.sustainVelocity = float (sustain) * 0.003921f;
    params.releaseVelocity = float (release) * 0.0077f;
}

void EnvelopeParams::setFromPatch (EnvelopeParams& params, const uint8_t* b)
{
    setTimes (params, b[0], b[2], b[3], b[5]);
    setVelocities (params, b[1], b[4], static_cast<int8_t> (b[6]));
}
