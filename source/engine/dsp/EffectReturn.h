#pragma once

#include <cstdint>

/**
    Brings a 24 kHz effect output back onto the 48 kHz main bus: the samples are placed at
    quarter-sample points between their neighbours, and the gain moves linearly from the last
    block's to this block's across the 32 frames, so a level change never steps.

    Adds into every other word of the bus starting at firstWord (0 left, 1 right), saturating,
    and keeps u[15] in lastSample for the next block.
*/
void effectReturnAdd (int16_t& lastSample, int16_t lastGain, int16_t gain, const int16_t* u, int32_t* mainBus, int firstWord);

/** effectReturnAdd for left (firstWord 0) then right (firstWord 1) in one pass over the bus. */
void effectReturnAddStereo (int16_t& lastLeft, int16_t& lastRight, int16_t lastGain, int16_t gain, const int16_t* left,
                            const int16_t* right, int32_t* mainBus);
