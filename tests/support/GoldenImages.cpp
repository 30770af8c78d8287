#include "support/GoldenImages.h"

#include "support/GoldenFiles.h"

#include <gtest/gtest.h>

namespace test
{
    namespace
    {
        constexpr int channelTolerance = 48;
        constexpr double differingShareAllowed = 0.015;

        bool writePng (const juce::Image& image, const juce::File& file)
        {
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            return out.openedOk() && png.writeImageToStream (image, out);
        }

        /** The share of pixels that differ beyond the tolerance; 1 when the sizes differ. */
        double differingShare (const juce::Image& a, const juce::Image& b)
        {
            if (a.getBounds() != b.getBounds())
                return 1.0;

            const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
            juce::int64 differing = 0;

            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                {
                    const auto ca = da.getPixelColour (x, y), cb = db.getPixelColour (x, y);

                    if (std::abs (ca.getRed() - cb.getRed()) > channelTolerance
                         || std::abs (ca.getGreen() - cb.getGreen()) > channelTolerance
                         || std::abs (ca.getBlue() - cb.getBlue()) > channelTolerance)
                        ++differing;
                }

            return (double) differing / (double) (a.getWidth() * a.getHeight());
        }
    }

    void checkAgainstGolden (const juce::String& folder, const juce::String& name, juce::Component& component,
                             const juce::File& snapshotFolder, juce::Point<int> expectedSize)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
                               .convertedToFormat (juce::Image::RGB);
        ASSERT_EQ (image.getWidth(), expectedSize.x);
        ASSERT_EQ (image.getHeight(), expectedSize.y);
        const auto snapshot = snapshotFolder.getChildFile (name + ".png");
        ASSERT_TRUE (writePng (image, snapshot));

        const auto golden = goldenFile (folder + "/" + name + ".png");

        if (updatingGoldens())
        {
            ASSERT_TRUE (writePng (image, golden));
            return;
        }

        ASSERT_TRUE (golden.existsAsFile()) << "no golden " << golden.getFullPathName() << ": run with SOLVANE_UPDATE_GOLDENS=1";
        const auto expected = juce::ImageFileFormat::loadFrom (golden).convertedToFormat (juce::Image::RGB);
        const auto share = differingShare (image, expected);
        EXPECT_LE (share, differingShareAllowed) << name << ": " << share * 100.0 << " % of the pixels differ; see "
                                                 << snapshot.getFullPathName();
    }
}
