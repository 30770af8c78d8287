// The mix half of the engine: headroom, part and drum gains, and the send effects' parameters.
#include "engine/dsp/SynthEngine.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EnginePatchDefaults.h"

#include <algorithm>

namespace
{
    namespace Mix
    {
        // The first four offsets are relative to a part's 8-byte row and the others count from the
        // start of the mix. The pan of part 2 is byte 8 * 2 + 1 = 17.
        enum
        {
            partStride = 8, level = 0, pan = 1, reverbSend = 2, delaySend = 3,
            drumsLevel = 24, drumsReverbLevel = 25, reverbTime = 39, reverbDamping = 40
        };
    }

    namespace Patch { enum { outputLevel = 93, reverbLevel = 94, delayLevel = 95 }; }

    // For a byte the largest result is 255 * 128 = 32,640, which still fits 16 bits; 256 would
    // give 33,024 and overflow.
    int16_t squareLaw (int v)      { return static_cast<int16_t> (v * ((v >> 1) + 1)); }
}

const uint8_t* synthEngineMixBytes (const SynthEngine& e)
{
    return e.mixPatch != nullptr ? e.mixPatch : EnginePatchDefaults::mixPatch().data();
}

int32_t synthEngineHeadroomFor (int levelSum)
{
    if (levelSum <= 816)
        return 65536;

    // Four levels of 255 sum to 1020, so x is 204, the bracket is 81 - 204 = -123 and the gain is
    // 65,536 - 20,172 = 45,364.
    const int32_t x = levelSum - 816;
    return (((x * x) >> 9) - x) * 164 + 65536;
}

// The headroom used here is the one stored by the last synthEngineSetMixPatch; it isn't derived
// again from the level bytes.
void synthEngineRecomputePartGains (SynthEngine& e, int p)
{
    // Before any mix patch the gains stay at their initial values; the controller is remembered.
    if (p < 0 || p > 2 || e.mixPatch == nullptr)
        return;

    const uint8_t* mix = e.mixPatch + Mix::partStride * p;
    const uint8_t* patch = e.synthPatches[p];
    const int o = patch != nullptr ? static_cast<int8_t> (patch[Patch::outputLevel]) : 0;
    int rv = patch != nullptr ? patch[Patch::reverbLevel] : 0;
    int dl = patch != nullptr ? patch[Patch::delayLevel] : 0;

    // The output level is signed. At 127 a is 256 and a * a is unity; at 0 a is 129, about a
    // quarter.
    const int64_t a = std::min (o + 129, 256);
    const auto scaled = static_cast<int16_t> ((int64_t (squareLaw (mix[Mix::level])) * e.headroom) >> 16);
    const int64_t g = (int64_t (scaled) * a * a) >> 16;
    const auto G = static_cast<int16_t> (g);

    // Pan is signed with 0 in the centre, where both sides get 150 * 116 / 65,536, about 0.27 of
    // G.
    const int q = static_cast<int8_t> (mix[Mix::pan]);
    e.mainLeftGain[p] = static_cast<int16_t> (((150 - q) * int32_t (G) * 116) >> 16);
    e.mainRightGain[p] = static_cast<int16_t> (((q + 150) * int32_t (G) * 116) >> 16);

    const int fA = mix[Mix::reverbSend], fB = mix[Mix::delaySend];
    // Above 128 the mix send also lifts a patch level that is below 64. With rv at 0, a send of
    // 192 gives 64 and 255 gives 127.
    if (rv < 64 && fA > 128)
        rv += ((fA - 128) * (64 - rv)) >> 6;
    if (dl < 64 && fB > 128)
        dl += ((fB - 128) * (64 - dl)) >> 6;

    const int64_t c = e.reverbSendController[p], d = e.delaySendController[p];
    // Saturation is needed: with both bytes and the controller at their maximum, the bracket is
    // 65,025 + 32,385 and the result passes 32,767.
    e.reverbSendGain[p] = engine::sat16 (((int64_t (rv) * fA + c * (2 * c + 1)) * G) >> 16);
    e.delaySendGain[p] = engine::sat16 (((int64_t (dl) * fB + d * (2 * d + 1)) * G) >> 16);
}

void synthEngineSetMixPatch (SynthEngine& e, const uint8_t* mixPatch)
{
    if (mixPatch == nullptr)
        return;

    e.mixPatch = mixPatch;
    e.delay.patch = mixPatch + 28;
    // Headroom has to be set before the part gains and the drum gain, which both scale by it.
    e.headroom = synthEngineHeadroomFor (mixPatch[0] + mixPatch[8] + mixPatch[16] + mixPatch[Mix::drumsLevel]);

    for (int p = 0; p < 3; ++p)
        synthEngineRecomputePartGains (e, p);

    delayEffectUpdateReadOffset (e.delay);
    reverbEffectSetParameters (e.reverb, mixPatch[Mix::reverbTime], mixPatch[Mix::reverbDamping]);

    e.drumGain = static_cast<int16_t> ((int64_t (squareLaw (mixPatch[Mix::drumsLevel])) * e.headroom) >> 16);
    const int64_t r = mixPatch[Mix::drumsReverbLevel];
    // The curve crosses unity near r = 180 (91 * 180 = 16,380 against 16,384) and almost doubles
    // at 255, hence the saturation.
    e.drumReverbGain = engine::sat16 ((((r >> 1) + 1) * e.drumGain * r) >> 14);
}
