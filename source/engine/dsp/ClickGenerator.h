#pragma once

#include <cstdint>

/**
    The metronome click: a decaying square burst of 30 blocks (20 ms) that alternates sign every
    block when accented (750 Hz) and every two blocks otherwise (375 Hz).
*/
struct ClickGenerator
{
    int16_t amplitude = 0;
    uint8_t blocksRemaining = 0;
    uint8_t signMask = 0;
};

/** Starts a burst; the amplitude is clamped to 0..32,767 (accents above 1 would wrap) and a
    volume that is not a number counts as 0. */
void clickGeneratorTrigger (ClickGenerator& click, int accent, float volume);

/** The offset (x 2^11 of the amplitude) for this block, 0 when the burst has ended. */
int32_t clickGeneratorNextOffset (ClickGenerator& click);

/** Adds this block's offset to all 64 words of the main bus, each clamped to [-2^27, 2^27 - 1]. */
void clickGeneratorProcess (ClickGenerator& click, int32_t* mainBus);
