#pragma once

#include <cstdint>

/**
    Turns the 48 kHz send bus into the two 24 kHz effect inputs: a one-pole smoother (1/4) carried
    across blocks, a pair sum and a small recursive correction, per channel.
*/
struct SendDecimator
{
    struct Channel
    {
        int32_t smooth = 0;
        int32_t previous = 0;        // the last output y >> 3
        int32_t beforePrevious = 0;  // the one before
    };

    Channel reverb, delay;           // left and right words of the send bus
};

void sendDecimatorReset (SendDecimator& decimator);

/** Reads the 32 send frames and writes 16 reverb-input and 16 delay-input samples. */
void sendDecimatorProcess (SendDecimator& decimator, const int32_t* sendBus, int16_t* reverbIn, int16_t* delayIn);
