#pragma once

#include <cstdint>

/** Every kit decay's coefficient from its 0..255 byte: 15,968 at 0 (fastest) down to 96 at 255.
    An amplitude A loses (coefficient x (A >> 16)) >> 7 per sample, taken once per block. */
int kitDecayCoefficient (int byte);

/** A drum's or sample drum's note byte as a frequency: refFreq32 x 2^((k - 9) / 12) x 2^o with
    o = ((n + 1) x 85) >> 10 and k = n - 12 o, so 69 is the reference. Octaves below 0 (notes from
    -2 down, which only sample drums reach) scale down rather than shift. */
float kitNoteFrequency (float refFreq32, int note);
