#pragma once

#include "FactoryCatalogue.h"

#include <cstdint>
#include <vector>

/**
    The sample pool's tones, computed from their catalogue entries alone: a few harmonic partials
    under an exponential decay, with a short fade-in and fade-out so that no sample clicks. The
    same entry gives the same frames in every build.
*/
namespace FactorySounds
{
    /** The 16-bit frames of the sample at 48 kHz, peaking near half of full scale. */
    std::vector<int16_t> synthesise (const FactoryCatalogue::Sample& sample);
}
