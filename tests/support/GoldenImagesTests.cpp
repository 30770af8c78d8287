// The pictures' compare (GoldenImages.h) on a reviewed golden and changed copies of it: a missing
// label fails although the changed pixels are far below the share allowed, while differences of
// rendering (a shade, a line of edge pixels) pass.
#include "support/GoldenFiles.h"
#include "support/GoldenImages.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    juce::Image settingsGolden()
    {
        return juce::ImageFileFormat::loadFrom (test::goldenFile ("ui/settings_mix_lead_reverb.png"))
                   .convertedToFormat (juce::Image::RGB);
    }

    using Change = std::function<void (juce::Image&)>;

    struct Case
    {
        const char* what;
        Change change;
        bool shareWithin;       // at most 1.5 % of the pixels differ
        bool squaresWithin;     // no square holds more differing pixels than allowed
    };
}

TEST (GoldenImages, FailAMissingLabelAndPassDifferencesOfRendering)
{
    const auto golden = settingsGolden();
    ASSERT_TRUE (golden.isValid());

    const Case cases[] {
        { "the golden itself", [] (juce::Image&) {}, true, true },
        { "the panel's title erased",      // "Lead Settings", in the panel's own grey
          [] (juce::Image& image)
          {
              const auto panel = image.getPixelAt (100, 221);
              juce::Graphics g (image);
              g.setColour (panel);
              g.fillRect (juce::Rectangle<int> (112, 206, 152, 32));
          },
          true, false },
        { "every shade a little lighter",
          [] (juce::Image& image)
          {
              for (int y = 0; y < image.getHeight(); ++y)
                  for (int x = 0; x < image.getWidth(); ++x)
                      image.setPixelAt (x, y, image.getPixelAt (x, y).brighter (0.05f));
          },
          true, true },
        { "one row of edge pixels across the picture",
          [] (juce::Image& image)
          {
              for (int x = 0; x < image.getWidth(); ++x)
                  image.setPixelAt (x, 400, image.getPixelAt (x, 400).contrasting (1.0f));
          },
          true, true },
        { "a picture of another size",
          [] (juce::Image& image) { image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2); },
          false, false },
    };

    for (const auto& c : cases)
    {
        auto changed = golden.createCopy();
        c.change (changed);
        const auto difference = test::compareWithGolden (changed, golden);
        EXPECT_EQ (difference.share <= 0.015, c.shareWithin) << c.what << ": share " << difference.share;
        EXPECT_EQ (difference.densestTile <= test::goldenTilePixelsAllowed, c.squaresWithin)
            << c.what << ": " << difference.densestTile << " pixels in one square";
    }
}
