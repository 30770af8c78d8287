/*
 * Synthesises the shaker one block at a time from white noise. Strikes add to an energy that
 * decays by itself, while the controller sets a target that the shake level follows only while the
 * gate is open. Rendering takes the larger of the two as its level, ramps to it across the block
 * and passes the noise through two filters in series. Density is read from the patch bytes at
 * every render, so those bytes must outlive their use here; the decay and filter settings change
 * only when a patch is applied.
 */
#include "engine/dsp/KitShaker.h"

#include "engine/dsp/EngineFixedPoint.h"

#include <algorithm>

namespace
{
    namespace Byte
    {
        enum { shakerMode = 0, velocityResponse = 1, shakeResponse = 2, pitch = 3, resonance = 4, density = 5, decay = 6 };
    }

    void setFixed (VoiceFilter& filter, float cutoff, float resonance)
    {
        VoiceFilter::setCutoff (filter, std::clamp (cutoff, 0.0f, 1.0f));
        VoiceFilter::setResonance (filter, resonance);
        // Previous and current settings are made equal, leaving no difference to glide across.
        filter.prevCutoff = filter.cutoff;
        filter.prevResonance = filter.resonance;
    }
}

void KitShaker::reset (KitShaker& s)
{
    s.energy = s.previousLevel = s.shake = s.shakeTarget = 0;
    VoiceFilter::clearState (s.filterA);
    VoiceFilter::clearState (s.filterB);
    s.gate = s.patch != nullptr && s.patch[Byte::shakerMode] != 0 ? 1 : 0;
}

void KitShaker::applyPatch (KitShaker& s, const uint8_t* p)
{
    s.patch = p;
    const float pitch = p[Byte::pitch], resonance = p[Byte::resonance];
    setFixed (s.filterA, pitch * 0.00106f + 0.7294f, resonance * 0.0005f + 0.8f);
    setFixed (s.filterB, pitch * 0.0015f + 0.617f, resonance * 0.0039f);
    const int d = 256 - p[Byte::decay];
    // Always negative, so the energy shrinks: decay byte 0 gives -2208, byte 255 gives -160.
    s.energyDecay = static_cast<int16_t> (-((d * d) >> 5) - 160);
    s.gate = p[Byte::shakerMode] != 0 ? 1 : 0;
}

void KitShaker::strike (KitShaker& s, int velocity)
{
    if (s.patch == nullptr)
        return;

    // Strikes accumulate on whatever energy is left, capped at the 16-bit maximum.
    s.energy = static_cast<int16_t> (std::min (32767, s.energy + s.patch[Byte::velocityResponse] * (velocity & 127)));
    s.gate = 1;
}

void KitShaker::setShake (KitShaker& s, int value)
{
    if (s.patch == nullptr)
        return;

    const int64_t c = value & 127;
    // Roughly cubic in the controller value; 127 with response 255 gives 32,131.
    s.shakeTarget = engine::sat16 ((c * (c + 1) * s.patch[Byte::shakeResponse] * c) >> 14);
    // A rise takes effect at once while the gate is open; a fall is left to render's glide.
    if (s.gate != 0 && s.shakeTarget > s.shake)
        s.shake = s.shakeTarget;
}

void KitShaker::release (KitShaker& s)
{
    if (s.patch != nullptr && s.patch[Byte::shakerMode] == 0)
        s.gate = 0;
}

void KitShaker::render (KitShaker& s)
{
    int16_t* out = s.out;
    const int16_t* w = s.noise;

    if (s.energy > 0)
        s.energy = engine::sat16 ((s.energy - 1) + ((int32_t (s.energyDecay) * (s.energy - 1)) >> 16));

    const int target = s.gate != 0 ? s.shakeTarget : 0;
    int shake = s.shake + ((target - s.shake) >> 5);
    // The extra step speeds the fall without passing the target: from 100 toward 0, the shift
    // gives 96 and this makes it 95.
    if (shake > target)
        --shake;
    s.shake = static_cast<int16_t> (shake);

    const int32_t level = std::max (s.shake, s.energy);
    const int32_t dn = (s.patch != nullptr ? s.patch[Byte::density] : 0) + 256;
    // One noise sample decides for the whole block whether a grain sounds, with better odds at
    // higher level and density. At level 0 the threshold is 16384, which the squared sample cannot
    // exceed.
    const int32_t grain = ((w[12] * w[12]) >> 16) > 16384 - ((dn * level) >> 9) ? 32768 - 64 * dn : 0;

    // The previous level must be zero too, so that a block fading to silence is still rendered.
    if (s.previousLevel <= 0 && level <= 0)
    {
        std::fill (out, out + engine::blockSize, int16_t (0));
        VoiceFilter::clearState (s.filterA);
        VoiceFilter::clearState (s.filterB);
        return;
    }

    const int32_t P = s.previousLevel;
    s.previousLevel = static_cast<int16_t> (level);
    // The shift rounds down, so the ramp can end up to 31 below the level; the next block starts
    // from the stored level, so the error does not build up.
    const int32_t step = (level - P) >> 5;

    for (int k = 0; k < engine::blockSize; ++k)
    {
        const int32_t L = P + (k + 1) * step;
        const int32_t n = w[k];
        // Shifting a sample by its own low five bits leaves irregular, mostly small values as a
        // bed under the grain.
        const int32_t x = ((n * grain) >> 16) + ((int32_t (static_cast<int16_t> (n >> (n & 31))) * 64 * dn) >> 16);
        out[k] = engine::sat16 ((int64_t (x) * L) >> 14);
    }

    VoiceFilter::processSeries (s.filterA, 0, s.filterB, 1, out, out);
}
