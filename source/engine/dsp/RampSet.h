#pragma once

#include <cstdint>

/**
    Three slow start-to-end ramps that shape an oscillator's waveform (pulse width, saw-to-triangle
    morph, blend). Values are levels x 2^14; each block writes 32 interpolated samples per ramp,
    moving from the last block's level (with its modulation) to this block's, so a modulation step
    never jumps inside a block. Samples run 0..65535 and are read as signed 16-bit by the
    oscillators: levels pushed above 32,767 by modulation turn negative, which is kept.
*/
struct RampSet
{
    int32_t value[3] = {};
    int32_t counter[3] = {};
    int32_t increment[3] = {};
    int32_t startLevel[3] = { 30000, 30000, 30000 };    // 0..32640 from the patch
    int32_t endLevel[3] = {};
    int32_t time[3] = { 1000, 1000, 1000 };
    int16_t* out = nullptr;          // three arrays of 32 samples, one after the other
    int16_t lastMod[3] = {};

    /** Every ramp begins at its start and runs to its end in its time. */
    static void start (RampSet& ramps);

    /** One block into out with the three modulation offsets (in ramp levels), in AVX2 lanes where
        the process takes them (see EngineLanes.h) and widestLanes allows (256; 0 for the scalar form). */
    static void render (RampSet& ramps, int16_t mod1, int16_t mod2, int16_t mod3, int widestLanes = 256);
};
