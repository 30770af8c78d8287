/*
 * Converts kit bytes, notes and frequencies into the decay coefficients, pitches and 48 kHz phase
 * steps.
 */
#include "engine/KitFunctions.h"

#include "engine/EngineFixedPoint.h"

#include <cmath>

// Higher bytes decay more slowly: 0 gives 15968, 127 gives 160 and 255 gives 96.
int kitDecayCoefficient (int byte)
{
    const int x = 255 - (byte & 255);
    return (((16 + (x & 15)) << (x >> 4)) >> 6) + 96;
}

// Note 69 gives o = 5 and k = 9, hence refFreq32 * 32.
float kitNoteFrequency (float refFreq32, int note)
{
    const int o = ((note + 1) * 85) >> 10;
    const int k = note - 12 * o;
    return refFreq32 * std::exp2 (float (k - 9) / 12.0f) * std::ldexp (1.0f, o);
}

int32_t kitPhaseIncrement (double frequency)
{
    return engine::truncSat32 (frequency * 4294967296.0 / 48000.0);
}
