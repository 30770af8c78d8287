/*
 * Trigger loads a burst into the ClickGenerator, and a process call spends one block of it, adding
 * a single constant offset to the whole main bus.
 */
#include "engine/dsp/ClickGenerator.h"

#include "engine/dsp/EngineFixedPoint.h"

#include <cmath>

void clickGeneratorTrigger (ClickGenerator& click, int accent, float volume)
{
    const double v = std::isnan (volume) ? 0.0 : double (volume);
    const double amplitude = double ((accent & 0xFF) * 5000 + 24000) * v;
    click.amplitude = static_cast<int16_t> (engine::clamp64 (engine::truncSat32 (amplitude), 0, 32767));
    click.blocksRemaining = 30;
    click.signMask = static_cast<uint8_t> (2 - (accent & 1));
}

int32_t clickGeneratorNextOffset (ClickGenerator& click)
{
    if (click.blocksRemaining == 0)
        return 0;

    --click.blocksRemaining;
    int32_t offset = int32_t (click.amplitude) * 2048;

    // The offset was taken before the halving, so a negative block keeps the old amplitude and the
    // next one is softer: accent 1 at volume 1 gives 29000, hence -29000, +14500, -14500, +7250,
    // times 2048.
    if ((click.blocksRemaining & click.signMask) != 0)
    {
        click.amplitude = static_cast<int16_t> (click.amplitude >> 1);
        offset = -offset;
    }

    return offset;
}

void clickGeneratorProcess (ClickGenerator& click, int32_t* mainBus)
{
    if (click.blocksRemaining == 0)
        return;

    const int32_t offset = clickGeneratorNextOffset (click);

    for (int i = 0; i < 2 * engine::blockSize; ++i)
        mainBus[i] = static_cast<int32_t> (engine::clamp64 (int64_t (mainBus[i]) + offset, -(int64_t (1) << 27), (int64_t (1) << 27) - 1));
}
