/*
 * Runs a feedback echo over a ring of 768 blocks. A process call reads an old block at the write
 * position plus the read offset, filters it into the output, adds a share of that output to the
 * input, and stores the sum compressed to 8 bits before stepping on. Attach has to come first,
 * since it supplies the store, and the patch pointer must be set before the read offset or the
 * tempo is updated.
 */
#include "engine/dsp/DelayEffect.h"

#include "engine/dsp/EffectsMemory.h"
#include "engine/dsp/EngineFixedPoint.h"

#include <algorithm>
#include <bit>
#include <cmath>

using engine::clamp64;

void delayEffectAttach (DelayEffect& delay, EffectsMemory& memory)
{
    delay.store = memory.delayStore;
    delay.exponents = memory.delayExponents;
    delayEffectReset (delay);
}

void delayEffectReset (DelayEffect& delay)
{
    delay.writePosition = 0;
    delay.lowPass = delay.highPass = 0;
    delay.feedbackGain = 0;
    delay.quietBlocks = 12288;
    delay.wrapped = 0;
}

int delayReadOffsetForTime (int time)
{
    // A larger offset is a shorter delay, as the block read is 768 minus offset blocks old: time 0
    // gives 728 - 5 = 723, so 45 blocks or 30 ms.
    return std::max (1, 728 - static_cast<int> ((static_cast<uint32_t> (time + 1) * 1460u) >> 8));
}

int delayReadOffsetForSync (int n, float beatsPerMinute)
{
    // A slow tempo would ask for more than the line holds: the sample count stops at 12,288.
    const double samples = std::min (std::trunc (double (n) * 24000.0 / (0.2 * double (beatsPerMinute))), 12288.0);
    // Rounds to whole blocks of 16: n = 3 at 120 beats per minute asks for 3000 samples, hence 188
    // blocks and offset 580.
    const int b = (static_cast<int> (samples) + 8) >> 4;
    return b < 1 ? 767 : std::max (768 - b, 1);
}

void delayEffectUpdateReadOffset (DelayEffect& delay)
{
    const int sync = delay.patch[DelayPatchByte::tempoSync];
    delay.readOffset = static_cast<int16_t> (sync == 0 ? delayReadOffsetForTime (delay.patch[DelayPatchByte::time])
                                                       : delayReadOffsetForSync (sync, delay.tempo));
}

void delayEffectSetTempo (DelayEffect& delay, float beatsPerMinute)
{
    if (! std::isfinite (beatsPerMinute) || beatsPerMinute <= 0.0f)
        return;

    delay.tempo = beatsPerMinute;

    if (delay.patch[DelayPatchByte::tempoSync] != 0)
        delayEffectUpdateReadOffset (delay);
}

namespace
{
    int32_t peakOf (const int16_t* x)
    {
        int32_t p = 0;
        for (int k = 0; k < engine::effectBlockSize; ++k)
            p = std::max (p, engine::magnitude (x[k]));
        return p;
    }
}

void delayEffectProcess (DelayEffect& delay, const int16_t* input, int16_t* output)
{
    const auto* patch = delay.patch;

    // A feedback byte of 127 gives 15240, which the mix below turns into a gain of 15240 * 4 /
    // 65536 = 0.93.
    if (delay.quietBlocks <= delay.readOffset)
        delay.feedbackGain = static_cast<int16_t> (patch[DelayPatchByte::feedback] * 120);
    else if (delay.feedbackGain > 8191)
        delay.feedbackGain = static_cast<int16_t> (delay.feedbackGain - (delay.feedbackGain >> 12));

    int r = delay.writePosition + delay.readOffset;
    if (r >= 768)
        r -= 768;

    int16_t block[engine::effectBlockSize];
    int32_t peak = 0;

    // Until the ring has gone round once, a read ahead of the write position would hit blocks not
    // written since the reset, which leaves the store uncleared; they count as silence.
    if (delay.wrapped == 0 && r >= delay.writePosition)
    {
        for (int k = 0; k < engine::effectBlockSize; ++k)
        {
            output[k] = 0;
            block[k] = input[k];
        }
        peak = peakOf (input);
    }
    else
    {
        const int s = delay.exponents[r];
        const int32_t w = int32_t (patch[DelayPatchByte::lowPass]) * patch[DelayPatchByte::lowPass];
        const int64_t f = engine::wrap16 ((w >> 1) - ((w >> 1) >> 3) + 255);
        const int32_t c = patch[DelayPatchByte::lowCut];
        const int64_t h = engine::wrap16 (((c * c) >> 1) + 2);
        int64_t lp = delay.lowPass, hp = delay.highPass;

        for (int k = 0; k < engine::effectBlockSize; ++k)
        {
            const int64_t x = int64_t (int32_t (delay.store[r][k]) * (1 << s)) * 16384;
            // The factor 2 makes lp settle at x / 2, so the filter also halves the level.
            lp += ((x - 2 * lp) * f) >> 16;
            output[k] = engine::sat16 ((lp - hp + 8192) >> 14);
            hp += ((lp - hp) * h) >> 16;
        }

        delay.lowPass = engine::sat32 (lp - 1);
        delay.highPass = engine::sat32 (hp - 1);

        // out x (feedback x 4) reaches 4e9: the product is formed in 64 bits.
        const int64_t gain = int64_t (delay.feedbackGain) * 4;
        for (int k = 0; k < engine::effectBlockSize; ++k)
            block[k] = engine::sat16 (int64_t (input[k]) + ((int64_t (output[k]) * gain) >> 16));

        peak = peakOf (block);
    }

    // Picks the smallest shift that brings the peak into 8 bits; the bias adds half a step for
    // rounding. Peak 1000 gives s = 3 and (1000 + 4) >> 3 = 125, while 255 rounds up to 128 and
    // needs the clamp.
    int s = peak == 0 ? 0 : 25 - std::countl_zero (static_cast<uint32_t> (peak));
    if (s < 0)
        s = 0;
    const int bias = s == 0 ? 0 : (128 >> (8 - s));

    for (int k = 0; k < engine::effectBlockSize; ++k)
        delay.store[delay.writePosition][k] = static_cast<int8_t> (clamp64 ((int32_t (block[k]) + bias) >> s, -128, 127));

    delay.exponents[delay.writePosition] = static_cast<uint8_t> (s);

    if (peak > 32)
        delay.quietBlocks = 0;
    else if (delay.quietBlocks < 769)
        ++delay.quietBlocks;

    if (++delay.writePosition > 767)
    {
        delay.writePosition = 0;
        delay.wrapped = 1;
    }
}
