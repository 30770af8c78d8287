#pragma once

#include "FactoryCatalogue.h"

#include <juce_core/juce_core.h>

/**
    The covers of the bundle, each a drawing of its own (FactoryCatalogue::Drawing), computed
    pixel by pixel from shapes, gradients and repeatable noise in the entry's colours: no fonts, no
    renderer state, so the same entry gives the same PNG bytes in every build. Edges are smoothed
    by sampling each pixel four times.
*/
namespace FactoryPictures
{
    /** Side of every drawn cover, in pixels. */
    constexpr int coverSize = 256;

    /** The cover as PNG bytes; an empty block when JUCE's PNG writer fails. */
    juce::MemoryBlock drawCover (const FactoryCatalogue::Cover& cover);
}
