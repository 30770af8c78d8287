#pragma once

#include "engine/dsp/VoiceFilter.h"

#include <cstdint>

/**
    The shaker: white-noise grains at a level that follows the larger of a struck energy (which
    decays) and a shake level (which follows the shake controller while the gate is open), through
    a resonant low-pass and a band-pass. In shaker mode 1 the gate stays open, so the controller
    alone plays it; in mode 0 it is open from a note on to its note off.
*/
struct KitShaker
{
    int16_t* out = nullptr;
    const int16_t* noise = nullptr;      // white noise A
    const uint8_t* patch = nullptr;      // the shaker's 12 sound bytes
    VoiceFilter filterA, filterB;
    int16_t energy = 0, previousLevel = 0, shake = 0, shakeTarget = 0;
    int16_t energyDecay = 1024;          // until a patch is applied
    uint8_t gate = 0;

    static void applyPatch (KitShaker& shaker, const uint8_t* sound);
    static void strike (KitShaker& shaker, int velocity);
    static void setShake (KitShaker& shaker, int value);
    static void release (KitShaker& shaker);
    static void render (KitShaker& shaker);
    static void reset (KitShaker& shaker);
};
