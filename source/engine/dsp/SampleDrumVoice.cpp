/*
 * Plays one drum hit from a sample, shaped by a decaying amplitude, three ramps, a pitch bend and
 * a short added offset, the snap. start works all of these out from the patch bytes and the
 * velocity; render then moves them on once per block, so times count in blocks. The patch pointer
 * is kept, because release reads its decay byte later.
 */
#include "engine/dsp/SampleDrumVoice.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"
#include "engine/dsp/KitFunctions.h"

#include <algorithm>

namespace
{
    namespace Byte
    {
        enum
        {
            drumMode = 0, ampVelocity = 1, snapVelocity = 2, snapLevel = 3, snapColor = 4, bendVelocity = 5,
            bendDepth = 6, bendTime = 7, gainRamp = 8, clipRamp = 11, fwRamp = 14, decayRelease = 17,
            decayHold = 18, flamCount = 26, flamRate = 27
        };
    }

    /** The amplitude falls by dec at every sample, so each sample's is known up front. */
    ENGINE_KERNEL void applyAmplitude (int16_t* out, int32_t A, int32_t dec, int64_t snap)
    {
        for (int k = 0; k < engine::blockSize; ++k)
            out[k] = engine::sat16 ((((int64_t (out[k]) * (A - (k + 1) * dec)) >> 16) + snap) >> 15);
    }

    int16_t decayFor (int byte)
    {
        // Byte 255 means no decay: the amplitude holds.
        return static_cast<int16_t> (byte == 255 ? 0 : kitDecayCoefficient (byte));
    }
}

void SampleDrumVoice::attach (SampleDrumVoice& v, int16_t* scratch)
{
    v.out = scratch;
    // The first 32 samples are the voice's output and the ramps take the next 96, so scratch needs
    // 128.
    v.ramps.out = scratch + 32;
}

void SampleDrumVoice::reset (SampleDrumVoice& v)
{
    SamplePlayer::stop (v.player);
    v.amplitude = 0;
    v.snapLevel = 0;
    v.snapBlocks = 0;
    v.flamsLeft = 0;
    v.rateScale = 1.0f;
}

bool SampleDrumVoice::busy (const SampleDrumVoice& v)
{
    // A flam still to come keeps the voice busy even when its amplitude has reached 0.
    return (v.amplitude > 0 && v.player.liveness != 0) || v.flamsLeft > 0;
}

int32_t SampleDrumVoice::start (SampleDrumVoice& v, const uint8_t* p, int note, int velocity, float frequency)
{
    v.patch = p;
    const int64_t vel = velocity & 127;
    const int64_t quiet = 255 - p[Byte::ampVelocity];
    // Velocity 127 makes the middle factor 0, so it always gives the full 32640 * 65536. Lower
    // velocities subtract more the higher the ampVelocity byte is.
    v.amplitude = engine::sat32 ((65535 - quiet * quiet) * (vel * (vel + 129) - 32512) + int64_t (32640) * 65536);
    v.decay = decayFor (p[Byte::decayHold]);

    const int rampBytes[3] = { Byte::gainRamp, Byte::clipRamp, Byte::fwRamp };
    for (int i = 0; i < 3; ++i)
    {
        v.ramps.startLevel[i] = p[rampBytes[i]] * 128;
        v.ramps.endLevel[i] = p[rampBytes[i] + 1] * 128;
        const int t = p[rampBytes[i] + 2];
        // In blocks: byte 0 gives 2, 100 gives 5,002 and 255 gives 32,387.
        v.ramps.time[i] = (t >> 1) * t + 2;
    }
    RampSet::start (v.ramps);

    v.snapLevel = static_cast<int16_t> ((128 - ((p[Byte::snapVelocity] * (127 - vel)) >> 8)) * p[Byte::snapLevel]);
    v.snapBlocks = static_cast<int8_t> (std::max (1, 5 - p[Byte::snapColor]));

    // The depth byte is signed: with bendVelocity 0, depth 100 gives x = 1.6 and a starting ratio
    // of 2.56, and -100 gives 0.4 and 0.16.
    const float x = (1.0f - float (p[Byte::bendVelocity]) * float (128 - vel) / 32768.0f) * (float (int8_t (p[Byte::bendDepth])) * 0.006f) + 1.0f;
    v.bendMultiplier = v.flamBend = x * x;
    v.bendCoefficient = float (kitDecayCoefficient (p[Byte::bendTime])) / 32768.0f;

    SamplePlayer::start (v.player, v.sampleSet, note, int (vel), frequency, 0);

    v.flamAmplitude = static_cast<int16_t> (v.amplitude >> 16);
    v.flamsLeft = p[Byte::flamCount];
    // The minimum of 1 matters: a timer starting at 0 would wrap to 255 at its first decrement.
    v.flamInterval = v.flamTimer = static_cast<uint8_t> (std::max (1, 100 - p[Byte::flamRate]));
    return v.amplitude;
}

void SampleDrumVoice::release (SampleDrumVoice& v)
{
    if (v.patch != nullptr)
        v.decay = decayFor (v.patch[Byte::decayRelease]);
}

void SampleDrumVoice::render (SampleDrumVoice& v)
{
    int16_t* out = v.out;
    RampSet::render (v.ramps, 0, 0, 0);
    SamplePlayer::render (v.player, v.rateScale * v.bendMultiplier, v.ramps.out, out);

    // The fall is linear within a block and exponential across blocks, about decay / 2^18 of the
    // amplitude each: 1/32 for a decay of 8192.
    const int32_t dec = (v.decay * (v.amplitude >> 16)) >> 7;
    engine::runKernel<applyAmplitude> (out, v.amplitude, dec, int64_t (v.snapLevel) * 16384);
    v.amplitude -= engine::blockSize * dec;

    v.bendMultiplier += (1.0f - v.bendMultiplier) * v.bendCoefficient;

    if (v.snapBlocks > 0 && --v.snapBlocks == 0)
        v.snapLevel = 0;

    // Down here amplitude >> 16 is 0, so dec would be 0 as well and the tail would never end by
    // itself.
    if (v.amplitude < 65535)
        v.amplitude = 0;

    // Coming after the cut-off, a flam can revive a voice that has just gone silent. Amplitude,
    // bend and sample start again; the snap and the ramps do not.
    if (v.flamsLeft > 0 && --v.flamTimer == 0)
    {
        v.amplitude = int32_t (v.flamAmplitude) << 16;
        v.bendMultiplier = v.flamBend;
        SamplePlayer::restart (v.player);
        --v.flamsLeft;
        v.flamTimer = v.flamInterval;
    }
}
