#include "engine/KitCymbalVoice.h"

#include "engine/CymbalTable.h"
#include "engine/EngineFixedPoint.h"
#include "engine/KitFunctions.h"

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
    v.flamsLeft = 0;
    v.lowpass = v.highA = v.highB = 0;
}

void KitCymbalVoice::applyPatch (KitCymbalVoice& v, const uint8_t* p)
{
    v.patch = p;
    v.rate = (p[Byte::pitch] + 112) << 8;
    v.startPosition = p[Byte::color] * 0x30000;
    v.flamInterval = static_cast<uint8_t> (std::max (1, 100 - p[Byte::flamRate]));
}

void KitCymbalVoice::start (KitCymbalVoice& v, int velocity)
{
    const uint8_t* p = v.patch;
    const int vel = velocity & 127;

    v.position = v.startPosition;
    v.restartTimer = 7;
    v.amplitude = ((vel - 127) * p[Byte::ampVelocity] + 32640) << 16;
    v.lowpass = v.highA = v.highB = 0;
    v.decay = static_cast<int16_t> (kitDecayCoefficient (p[Byte::decayHold]));

    const int64_t cut = p[Byte::filterCutoff];
    v.cutoff = engine::sat32 ((((int64_t (vel - 128) * p[Byte::filterVelocity] * cut * 2) >> 8) * 30720) + (cut * 120 + 1632) * 65536);
    const int64_t fall = 255 - p[Byte::filterDecay];
    v.cutoffStep = engine::sat32 ((int64_t (v.cutoff >> 16) * ((fall >> 2) + 1) * fall) >> 12);
    v.flamAmplitude = static_cast<int16_t> (v.amplitude >> 16);
    v.flamsLeft = p[Byte::flamCount];
    v.flamTimer = static_cast<uint8_t> ((lowByte (v.noise[0]) & 1) + v.flamInterval);
}

void KitCymbalVoice::release (KitCymbalVoice& v)
{
    if (v.patch != nullptr)
        v.decay = static_cast<int16_t> (kitDecayCoefficient (v.patch[Byte::decayRelease]));
}

void KitCymbalVoice::render (KitCymbalVoice& v)
{
    int16_t* out = v.out;
    const int16_t* w = v.noise;
    int64_t C = v.cutoff, lowpass = v.lowpass;

    for (int k = 0; k < engine::blockSize; ++k)
    {
        const int32_t i = v.position >> 16;
        const int64_t a = tableAt (i), b = tableAt (i + 1);
        const int64_t x = ((b - a) * (v.position & 65535) + a * 65536) * 128;
        v.position = engine::wrap32 (int64_t (v.position) + v.rate);
        const int64_t c = C >> 16;
        C = engine::sat32 (C - v.cutoffStep);
        lowpass = engine::sat32 (lowpass + ((x - lowpass) >> 16) * c);
        out[k] = engine::sat16 (lowpass >> 15);
    }
    v.lowpass = static_cast<int32_t> (lowpass);

    if (v.cutoffStep - (v.cutoffStep >> 10) - 1 > 0)
        v.cutoffStep = v.cutoffStep - (v.cutoffStep >> 10) - 1;

    const int32_t dec = (v.decay * (v.amplitude >> 16)) >> 7;
    int64_t h = v.highA, l = v.highB;
    int32_t A = v.amplitude;

    for (int k = 0; k < engine::blockSize; ++k)
    {
        A -= dec;
        const int64_t m = engine::sat32 (int64_t (out[k]) * 65536 - h);
        h = engine::sat32 (h + (m >> 4));
        const int64_t u = engine::sat32 (m - l);
        l = engine::sat32 (l + (u >> 4));
        out[k] = engine::sat16 (((u >> 16) * (A >> 16)) >> 15);
    }

    v.highA = static_cast<int32_t> (h);
    v.highB = static_cast<int32_t> (l);
    v.amplitude = A < 65535 ? 0 : A;

    if (C < cutoffFloor)
    {
        C = cutoffFloor;
        v.cutoffStep = 0;
    }
    v.cutoff = static_cast<int32_t> (C);

    if (--v.restartTimer == 0)
    {
        v.position = w[1] * 64 + v.startPosition;
        v.restartTimer = static_cast<uint8_t> (((lowByte (w[2]) * (131072 - v.rate)) >> 22) + 7);
    }

    if (v.flamsLeft > 0 && --v.flamTimer == 0)
    {
        v.amplitude = int32_t (v.flamAmplitude) << 16;
        v.flamTimer = static_cast<uint8_t> ((lowByte (w[0]) & 7) + v.flamInterval);
        --v.flamsLeft;
    }
}
