#pragma once

#include <cstddef>
#include <cstdint>

/**
    The send effects' memory, one block of 22,488 bytes provided by the engine's owner. It need not
    be cleared: the delay never reads a block it has not written, and the reverb refills its ring
    during the warm-up pass after every reset.
*/
struct EffectsMemory
{
    int8_t  delayStore[768][16];         // block-floating delay line at 24 kHz
    uint8_t delayExponents[768];
    int32_t reverbTapOutputs[48];        // taps 0, 1, 2, 16 samples each
    int16_t reverbRing[4096];
    int16_t leftAllpass[113 + 151];
    int16_t rightAllpass[117 + 143];
};

static_assert (offsetof (EffectsMemory, delayExponents) == 12288);
static_assert (offsetof (EffectsMemory, reverbTapOutputs) == 13056);
static_assert (offsetof (EffectsMemory, reverbRing) == 13248);
static_assert (offsetof (EffectsMemory, leftAllpass) == 21440);
static_assert (offsetof (EffectsMemory, rightAllpass) == 21968);
static_assert (sizeof (EffectsMemory) == 22488);
