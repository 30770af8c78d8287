/*
 * Renders cymbals from a looped noise table, one block at a time. applyPatch has to come before
 * start, which reads the patch through the stored pointer; release only swaps the decay rate.
 * render and renderGroup share renderLanes, which makes the low-passed signal in one pass, applies
 * the high-passes and the amplitude in a second, and leaves each voice to finishBlock for its
 * once-a-block changes.
 */
#include "engine/dsp/KitCymbalVoice.h"

#include "engine/dsp/CymbalTable.h"
#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/KitFunctions.h"

#include <algorithm>

namespace
{
    namespace Byte
    {
        enum
        {
            cymbalMode = 0, ampVelocity = 1, pitch = 2, color = 3, filterCutoff = 4, filterVelocity = 5,
            filterDecay = 6, decayRelease = 7, decayHold = 8, flamCount = 9, flamRate = 10
        };
    }

    int lowByte (int16_t x)      { return static_cast<uint8_t> (x); }

    // The unsigned cast turns a negative index into a huge one, so a single comparison catches
    // both ends. Index -1 keeps the remainder -1 and becomes the last entry.
    int tableAt (int32_t i)
    {
        // Reads stay within a table length of it; the division is only for the rare far read.
        if (static_cast<uint32_t> (i) >= uint32_t (cymbalTableSize))
        {
            i %= cymbalTableSize;
            if (i < 0)
                i += cymbalTableSize;
        }
        return cymbalTable[i];
    }

    constexpr int32_t cutoffFloor = 56 * 65536;
}

void KitCymbalVoice::reset (KitCymbalVoice& v)
{
    v.amplitude = 0;
    // A repeat still pending would bring the sound back, so clearing the amplitude alone is not
    // enough.
    v.flamsLeft = 0;
    v.lowpass = v.highA = v.highB = 0;
}

void KitCymbalVoice::applyPatch (KitCymbalVoice& v, const uint8_t* p)
{
    // Only the pointer is kept, so the bytes must outlive the voice's use of them. Pitch 0 gives a
    // rate of 28672, or 0.4375 table samples per output sample.
    v.patch = p;
    v.rate = (p[Byte::pitch] + 112) << 8;
    v.startPosition = p[Byte::color] * 0x30000;
    // Counted in blocks and held at 1 or more: rates of 99 and above all give 1.
    v.flamInterval = static_cast<uint8_t> (std::max (1, 100 - p[Byte::flamRate]));
}

void KitCymbalVoice::start (KitCymbalVoice& v, int velocity)
{
    const uint8_t* p = v.patch;
    const int vel = velocity & 127;

    v.position = v.startPosition;
    v.restartTimer = 7;
    // Velocity 127 gives 32640 in the upper word whatever the sensitivity; velocity 64 with
    // ampVelocity 255 gives 32640 - 16065 = 16575.
    v.amplitude = ((vel - 127) * p[Byte::ampVelocity] + 32640) << 16;
    v.lowpass = v.highA = v.highB = 0;
    v.decay = static_cast<int16_t> (kitDecayCoefficient (p[Byte::decayHold]));

    const int64_t cut = p[Byte::filterCutoff];
    // The upper word is the filter coefficient. Cutoff 100 gives 13632 when filterVelocity is 0,
    // and about 7655 at velocity 64 with filterVelocity 255.
    v.cutoff = engine::sat32 ((((int64_t (vel - 128) * p[Byte::filterVelocity] * cut * 2) >> 8) * 30720) + (cut * 120 + 1632) * 65536);
    const int64_t fall = 255 - p[Byte::filterDecay];
    // The step is taken off at every sample and grows with the starting cutoff. For 13632 and
    // filterDecay 55, fall is 200 and the step 13632 x 51 x 200 >> 12 = 33946; filterDecay 255
    // gives 0, a fixed cutoff.
    v.cutoffStep = engine::sat32 ((int64_t (v.cutoff >> 16) * ((fall >> 2) + 1) * fall) >> 12);
    v.flamAmplitude = static_cast<int16_t> (v.amplitude >> 16);
    v.flamsLeft = p[Byte::flamCount];
    v.flamTimer = static_cast<uint8_t> ((lowByte (v.noise[0]) & 1) + v.flamInterval);
}

void KitCymbalVoice::release (KitCymbalVoice& v)
{
    // Repeats still pending are kept and will use the release decay too.
    if (v.patch != nullptr)
        v.decay = static_cast<int16_t> (kitDecayCoefficient (v.patch[Byte::decayRelease]));
}

namespace
{
    /** count cymbals' blocks, sample by sample side by side: each one's filters are a chain of
        dependent steps, and independent chains interleaved overlap in the processor. */
    template <int count>
    void renderLanes (KitCymbalVoice* const voices[], int16_t* const outs[])
    {
        int64_t C[count], lowpass[count], h[count], l[count];
        int32_t position[count], step[count], rate[count], A[count], dec[count];

        for (int i = 0; i < count; ++i)
        {
            C[i] = voices[i]->cutoff;
            lowpass[i] = voices[i]->lowpass;
            position[i] = voices[i]->position;
            step[i] = voices[i]->cutoffStep;
            rate[i] = voices[i]->rate;
        }

        // This pass leaves its result in outs, where the second pass reads it back, so each lane
        // needs a buffer of its own.
        for (int k = 0; k < engine::blockSize; ++k)
            for (int i = 0; i < count; ++i)
            {
                const int32_t at = position[i] >> 16;
                const int64_t a = tableAt (at), b = tableAt (at + 1);
                const int64_t x = ((b - a) * (position[i] & 65535) + a * 65536) * 128;
                position[i] = engine::wrap32 (int64_t (position[i]) + rate[i]);
                const int64_t c = C[i] >> 16;
                C[i] = engine::sat32Rare (C[i] - step[i]);
                lowpass[i] = engine::sat32Rare (lowpass[i] + ((x - lowpass[i]) >> 16) * c);
                outs[i][k] = engine::sat16Rare (lowpass[i] >> 15);
            }

        for (int i = 0; i < count; ++i)
        {
            KitCymbalVoice& v = *voices[i];
            v.lowpass = static_cast<int32_t> (lowpass[i]);
            v.position = position[i];
            // Shrinks the step for the next block by about 1/1024, for example 33946 to 33912. The
            // test keeps a step of 1 from reaching 0.
            if (v.cutoffStep - (v.cutoffStep >> 10) - 1 > 0)
                v.cutoffStep = v.cutoffStep - (v.cutoffStep >> 10) - 1;

            // Fixed for the block, so the level falls in a straight line within it and by a share
            // of itself from block to block: 32640 with decay 8192 drops to 31620.
            dec[i] = (v.decay * (v.amplitude >> 16)) >> 7;
            h[i] = v.highA;
            l[i] = v.highB;
            A[i] = v.amplitude;
        }

        for (int k = 0; k < engine::blockSize; ++k)
            for (int i = 0; i < count; ++i)
            {
                A[i] -= dec[i];
                const int64_t m = engine::sat32Rare (int64_t (outs[i][k]) * 65536 - h[i]);
                h[i] = engine::sat32Rare (h[i] + (m >> 4));
                const int64_t u = engine::sat32Rare (m - l[i]);
                l[i] = engine::sat32Rare (l[i] + (u >> 4));
                outs[i][k] = engine::sat16Rare (((u >> 16) * (A[i] >> 16)) >> 15);
            }

        for (int i = 0; i < count; ++i)
        {
            KitCymbalVoice& v = *voices[i];
            v.highA = static_cast<int32_t> (h[i]);
            v.highB = static_cast<int32_t> (l[i]);
            // With an upper word of 0 the decrement would be 0 too and the voice would go on
            // sounding, so such a remnant is cleared. This must precede finishBlock, which may set
            // a new amplitude.
            v.amplitude = A[i] < 65535 ? 0 : A[i];
            KitCymbalVoice::finishBlock (v, C[i]);
        }
    }
}

void KitCymbalVoice::finishBlock (KitCymbalVoice& v, int64_t cutoff)
{
    const int16_t* w = v.noise;
    if (cutoff < cutoffFloor)
    {
        cutoff = cutoffFloor;
        v.cutoffStep = 0;
    }
    v.cutoff = static_cast<int32_t> (cutoff);

    if (--v.restartTimer == 0)
    {
        // The noise word moves the start by up to 32 table samples either way.
        v.position = w[1] * 64 + v.startPosition;
        // Higher rates restart sooner: pitch 0 gives 7 to 13 blocks, pitch 255 gives 7 to 9.
        v.restartTimer = static_cast<uint8_t> (((lowByte (w[2]) * (131072 - v.rate)) >> 22) + 7);
    }

    // The timer runs only while repeats remain. Each one restores the starting level but lets the
    // filter carry on, so a count of 3 makes four strokes in all.
    if (v.flamsLeft > 0 && --v.flamTimer == 0)
    {
        v.amplitude = int32_t (v.flamAmplitude) << 16;
        v.flamTimer = static_cast<uint8_t> ((lowByte (w[0]) & 7) + v.flamInterval);
        --v.flamsLeft;
    }
}


void KitCymbalVoice::render (KitCymbalVoice& v)
{
    KitCymbalVoice* const voices[] = { &v };
    int16_t* const outs[] = { v.out };
    renderLanes<1> (voices, outs);
}

void KitCymbalVoice::renderGroup (KitCymbalVoice* const voices[], int16_t* const outs[], int count)
{
    // The lane count is a template argument, so each size needs its own case.
    switch (count)
    {
        case 1:  renderLanes<1> (voices, outs); break;
        case 2:  renderLanes<2> (voices, outs); break;
        case 3:  renderLanes<3> (voices, outs); break;
        default: break;
    }
}
