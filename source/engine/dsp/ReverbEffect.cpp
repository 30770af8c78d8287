/*
 * Each block of 16 samples reads three delayed copies from the ring, then writes the input plus
 * damped feedback over the ring's oldest samples. Taps 0 and 1, each with that oldest sample
 * added, feed the left and right allpass chains; tap 2 drives only the feedback. Attach comes
 * first, since it supplies the memory and resets the state. The caller's random word steers where
 * the taps move and how long they rest.
 */
#include "engine/dsp/ReverbEffect.h"

#include "engine/dsp/EffectsMemory.h"
#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"

#include <algorithm>

#include <initializer_list>

void reverbEffectAttach (ReverbEffect& reverb, EffectsMemory& memory)
{
    reverb.tapOutputs = memory.reverbTapOutputs;
    reverb.ring = memory.reverbRing;
    // Each side's two lines lie end to end in one buffer: 113 + 151 = 264 samples on the left, 117
    // + 143 = 260 on the right.
    reverb.left.lines[0] = memory.leftAllpass;
    reverb.left.lines[1] = memory.leftAllpass + 113;
    reverb.left.lengths[0] = 113;
    reverb.left.lengths[1] = 151;
    reverb.right.lines[0] = memory.rightAllpass;
    reverb.right.lines[1] = memory.rightAllpass + 117;
    reverb.right.lengths[0] = 117;
    reverb.right.lengths[1] = 143;
    reverbEffectReset (reverb);
}

void reverbEffectReset (ReverbEffect& reverb)
{
    for (auto& tap : reverb.taps)
        tap = {};

    reverb.feedbackState = 0;
    reverb.writeIndex = 0;

    for (auto* chain : { &reverb.left, &reverb.right })
        for (int stage = 0; stage < 2; ++stage)
        {
            chain->index[stage] = 0;
            if (chain->lines[stage] != nullptr)
                for (int i = 0; i < chain->lengths[stage]; ++i)
                    chain->lines[stage][i] = 0;
        }

    // The ring is not cleared here: the warm-up overwrites all 4,096 samples before a tap reads
    // one.
    reverb.warmingUp = 1;
}

void reverbEffectSetParameters (ReverbEffect& reverb, int time, int damping)
{
    // Time 0..255 gives a gain of 100..610, which the feedback applies as gain / 1024, so about
    // 0.6 at most. Damping 0 gives a coefficient of 4088 and 255 gives 1028; the smaller it is,
    // the slower the feedback follows its input.
    reverb.feedbackGain = static_cast<int16_t> ((time + 50) * 2);
    const int32_t d = 4092 - 8 * damping;
    reverb.damping = static_cast<uint16_t> ((d * d) >> 12);
}

namespace
{
    void readTap (ReverbEffect::Tap& tap, const int16_t* ring, uint32_t w, uint32_t h, int32_t* out)
    {
        // Positions count forward from the write index, so position p is a delay of 4096 - p
        // samples.
        uint32_t newIndex = (w + tap.position) & 4095u;
        uint32_t oldIndex = (w + tap.previousPosition) & 4095u;
        // The fade moves only when the tap is not waiting. Rate 32 crosses 0..4096 in 8 blocks,
        // rate 16 in 16; during the wait it stays at 4096, which is the new position alone.
        const int32_t fadeStep = tap.wait == 0 ? tap.rate : 0;
        int32_t v = tap.fade;

        for (int k = 0; k < engine::effectBlockSize; ++k)
        {
            const int32_t oldSample = ring[oldIndex];
            const int32_t newSample = ring[newIndex];
            out[k] = (oldSample * 4096 + (newSample - oldSample) * v) >> 12;
            v += fadeStep;
            newIndex = (newIndex + 1) & 4095u;
            oldIndex = (oldIndex + 1) & 4095u;
        }

        if (tap.wait != 0)
        {
            if (--tap.wait == 0)
            {
                // The position being heard becomes the old one as the fade returns to 0, so the
                // output does not jump. The new position runs from 4080 (h = 0) down to 497 (h =
                // 65535). That is a delay of 16 to 3,599 samples, so a block never reads the slots
                // it is about to write.
                tap.previousPosition = tap.position;
                tap.position = static_cast<uint16_t> (4080 - ((h * 3584u) >> 16));
                tap.rate = static_cast<uint8_t> (16 << (h & 1));
                tap.fade = 0;
            }
        }
        else
        {
            if (v >= 4096)
                tap.wait = static_cast<uint8_t> ((h & 3) + 1);
            tap.fade = static_cast<uint16_t> (v);
        }
    }

    /** count samples of one allpass stage over the line's count slots from line on, in place:
        each slot is read before it is written and no slot is met twice, so the samples stand
        alone and the loop vectorises. (w - old + 1) >> 1 is formed in 32 bits from the halves,
        as (w >> 1) - (old >> 1) plus the carry of w's last bit over old's; and v + 2 old fits
        32 bits for 16-bit v and old, so it needs no saturation. */
    ENGINE_KERNEL void allpassSpan (int16_t* line, int32_t* words, int count)
    {
        for (int k = 0; k < count; ++k)
        {
            const int32_t old = line[k], w = words[k];
            // With w = 5 and old = 2 this is 2 - 1 + 1 = 2, the same as (5 - 2 + 1) >> 1.
            const int32_t half = (w >> 1) - (old >> 1) + (w & ~old & 1);
            const auto v = static_cast<int16_t> (std::clamp (half, -32768, 32767));
            line[k] = v;
            words[k] = v + 2 * old;
        }
    }

    // Between the stages the words may exceed 16 bits, as v + 2 old can; they are clamped only
    // here, at the end of the chain.
    ENGINE_KERNEL void saturateWords (const int32_t* words, int16_t* out)
    {
        for (int k = 0; k < engine::effectBlockSize; ++k)
            out[k] = engine::sat16 (words[k]);
    }

    void runChain (ReverbEffect::AllpassChain& chain, int32_t* words, int16_t* out)
    {
        // The lines (113 samples and more) are longer than a block: its samples run to the
        // line's end, then on from its start.
        for (int stage = 0; stage < 2; ++stage)
        {
            int16_t* line = chain.lines[stage];
            const int n = chain.lengths[stage];
            const int i = chain.index[stage];
            // With n = 113 and i = 104, 9 samples run to the line's end, 7 go on from its start,
            // and the index becomes 7.
            const int first = std::min (engine::effectBlockSize, n - i);

            engine::runKernel<allpassSpan> (line + i, words, first);
            if (first < engine::effectBlockSize)
                engine::runKernel<allpassSpan> (line, words + first, engine::effectBlockSize - first);

            chain.index[stage] = static_cast<int16_t> (i + engine::effectBlockSize < n ? i + engine::effectBlockSize : i + engine::effectBlockSize - n);
        }

        engine::runKernel<saturateWords> (words, out);
    }
}

void reverbEffectProcess (ReverbEffect& reverb, const int16_t* input, uint32_t randomWord, int16_t* leftOut, int16_t* rightOut)
{
    // The index starts at 0 and moves in steps of 16, so w + k stays below 4,096 without a mask.
    const uint32_t w = reverb.writeIndex;
    int32_t* t0 = reverb.tapOutputs;
    int32_t* t1 = reverb.tapOutputs + 16;
    int32_t* t2 = reverb.tapOutputs + 32;

    if (reverb.warmingUp != 0)
    {
        for (int k = 0; k < engine::effectBlockSize; ++k)
        {
            reverb.ring[w + k] = input[k];
            t0[k] = t1[k] = 0;
        }
    }
    else
    {
        // Three 16-bit windows of one random word; the third overlaps the other two by 8 bits
        // each.
        readTap (reverb.taps[0], reverb.ring, w, randomWord & 0xFFFFu, t0);
        readTap (reverb.taps[1], reverb.ring, w, (randomWord >> 16) & 0xFFFFu, t1);
        readTap (reverb.taps[2], reverb.ring, w, (randomWord >> 8) & 0xFFFFu, t2);

        int64_t e = reverb.feedbackState;
        const int64_t c = reverb.damping;
        const int64_t g = reverb.feedbackGain;

        for (int k = 0; k < engine::effectBlockSize; ++k)
        {
            // The slot still holds the sample from 4,096 samples ago and must be read before it is
            // overwritten below.
            const int32_t y = reverb.ring[w + k];
            t0[k] += y;
            t1[k] += y;
            // A one-pole lowpass with 12 fraction bits: e >> 12 moves toward -(t2 + y), so the
            // feedback enters the ring inverted.
            e = engine::sat32Rare (e - c * (int64_t (t2[k]) + (e >> 12) + y));
            reverb.ring[w + k] = engine::sat16 (int64_t (input[k]) + (((e * g) >> 16) >> 6));
        }

        reverb.feedbackState = static_cast<int32_t> (e);
    }

    reverb.writeIndex = static_cast<uint16_t> ((w + 16) & 4095u);
    if (reverb.writeIndex == 0)
        reverb.warmingUp = 0;

    // The input has been read completely by now, which is why leftOut may be the same buffer.
    runChain (reverb.left, t0, leftOut);
    runChain (reverb.right, t1, rightOut);
}
