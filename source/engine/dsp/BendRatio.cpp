/*
 * Splits a bend into whole semitones and a fraction, then scales an interpolated table entry by
 * octaves.
 */
#include "engine/dsp/BendRatio.h"

namespace
{
    // 2^(k/12) for k = 0..12.
    constexpr float semitoneRatios[13] = {
        1.0f, 1.0594631f, 1.1224620f, 1.1892071f, 1.2599210f, 1.3348398f, 1.4142136f,
        1.4983071f, 1.5874011f, 1.6817929f, 1.7817974f, 1.8877486f, 2.0f
    };
}

float bendRatio (int bend, int range)
{
    const int p = bend * range;
    const int n = (p >> 13) - range;
    const float frac = float (p & 8191) / 8192.0f;
    // Rounds down for negative n too, which keeps i in 0..11 and i + 1 inside the table: n = -2
    // gives octave -1, i = 10.
    const int octave = n >= 0 ? n / 12 : -((-n + 11) / 12);
    const int i = n - 12 * octave;
    float scale = 1.0f;

    for (int o = 0; o < octave; ++o)
        scale *= 2.0f;
    for (int o = 0; o > octave; --o)
        scale *= 0.5f;

    return scale * (semitoneRatios[i] + (semitoneRatios[i + 1] - semitoneRatios[i]) * frac);
}
