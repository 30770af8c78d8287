#pragma once

#include "FactoryCatalogue.h"

#include <juce_core/juce_core.h>

/**
    The covers of the bundle, drawn pixel by pixel from their catalogue entries (no fonts, no
    renderer state), so the same entry gives the same PNG bytes in every build.
*/
namespace FactoryPictures
{
    /** Side of every drawn cover, in pixels. */
    constexpr int coverSize = 256;

    /** The cover as PNG bytes; an empty block when JUCE's PNG writer fails. */
    juce::MemoryBlock drawCover (const FactoryCatalogue::Cover& cover);
}
