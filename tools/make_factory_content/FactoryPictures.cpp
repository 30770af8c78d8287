#include "FactoryPictures.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace FactoryPictures
{
    juce::MemoryBlock drawCover (const FactoryCatalogue::Cover& cover)
    {
        const juce::Colour from (cover.fromArgb), to (cover.toArgb), ring (cover.ringArgb);
        juce::Image image (juce::Image::RGB, coverSize, coverSize, false, juce::SoftwareImageType());

        {
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            const double centre = coverSize * 0.5;
            for (int y = 0; y < coverSize; ++y)
                for (int x = 0; x < coverSize; ++x)
                {
                    const float along = (float) (x + y) / (float) (2 * coverSize);
                    const double r = std::hypot (x - centre, y - centre);
                    const double wave = 0.5 + 0.5 * std::cos (r / cover.ringSpacing);
                    const double fade = std::max (0.0, 1.0 - r / (coverSize * 0.48));
                    pixels.setPixelColour (x, y, from.interpolatedWith (to, along)
                                                     .interpolatedWith (ring, (float) (wave * fade * 0.8)));
                }
        }

        juce::MemoryOutputStream out;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, out))
            return {};
        return out.getMemoryBlock();
    }
}
