/*
 * Turns kit bytes into a decay coefficient and an equal-tempered note frequency.
 */
#include "engine/dsp/KitFunctions.h"

#include <cmath>

int kitDecayCoefficient (int byte)
{
    const int x = 255 - (byte & 255);
    // The low four bits act as mantissa and the high four as exponent: byte 255 gives (16 >> 6) +
    // 96 = 96.
    return (((16 + (x & 15)) << (x >> 4)) >> 6) + 96;
}

float kitNoteFrequency (float refFreq32, int note)
{
    const int o = ((note + 1) * 85) >> 10;
    const int k = note - 12 * o;
    return refFreq32 * std::exp2 (float (k - 9) / 12.0f) * std::ldexp (1.0f, o);
}
