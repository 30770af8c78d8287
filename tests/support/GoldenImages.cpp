/*
 * Renders a component, saves the picture and judges it against a stored PNG by two measures: the
 * share of differing pixels in the whole picture, and the most unmatched ones in any one square.
 * The share catches broad changes, the squares catch small concentrated ones such as a lost label.
 * compareWithGolden only measures; checkAgainstGolden applies the limits, or stores the picture as
 * the new golden in update mode.
 */
#include "support/GoldenImages.h"

#include "support/GoldenFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace test
{
    namespace
    {
        // The limit itself still passes: a channel off by 48 is the same, by 49 different.
        constexpr int channelTolerance = 48;
        // At 375 x 667, which is 250125 pixels, this lets 3751 differ.
        constexpr double differingShareAllowed = 0.015;

        bool writePng (const juce::Image& image, const juce::File& file)
        {
            file.getParentDirectory().createDirectory();
            // A FileOutputStream on an existing file writes at its end, so an old picture has to
            // go first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            return out.openedOk() && png.writeImageToStream (image, out);
        }

        // One channel beyond the tolerance is enough. Alpha is not looked at; checkAgainstGolden
        // converts both pictures to RGB beforehand.
        bool differs (juce::Colour ca, juce::Colour cb)
        {
            return std::abs (ca.getRed() - cb.getRed()) > channelTolerance
                || std::abs (ca.getGreen() - cb.getGreen()) > channelTolerance
                || std::abs (ca.getBlue() - cb.getBlue()) > channelTolerance;
        }

        bool differs (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, int x, int y)
        {
            return differs (a.getPixelColour (x, y), b.getPixelColour (x, y));
        }

        /** Whether no pixel of `other` within goldenReach of (x, y) matches `image`'s there: what
            `other` lacks, rather than draws a pixel or two away. */
        bool unmatched (const juce::Image::BitmapData& image, const juce::Image::BitmapData& other, int x, int y)
        {
            const auto colour = image.getPixelColour (x, y);

            // Looks at up to 25 positions, (x, y) itself included. Those outside the other picture
            // are skipped, so a corner pixel has 9 candidates.
            for (int dy = -goldenReach; dy <= goldenReach; ++dy)
                for (int dx = -goldenReach; dx <= goldenReach; ++dx)
                    if (const auto ox = x + dx, oy = y + dy; ox >= 0 && oy >= 0 && ox < other.width && oy < other.height
                                                             && ! differs (colour, other.getPixelColour (ox, oy)))
                        return false;

            return true;
        }
    }

    GoldenDifference compareWithGolden (const juce::Image& actual, const juce::Image& golden)
    {
        GoldenDifference result;

        // Both measures are set to their maximum, so either limit fails. Returning here also keeps
        // the loop below from reading one picture at coordinates that only the other has.
        if (actual.getBounds() != golden.getBounds())
        {
            result.share = 1.0;
            result.densestTile = goldenTile * goldenTile;
            return result;
        }

        const juce::Image::BitmapData da (actual, juce::Image::BitmapData::readOnly), db (golden, juce::Image::BitmapData::readOnly);
        const auto width = actual.getWidth(), height = actual.getHeight();
        constexpr int half = goldenTile / 2;

        // Two grids of squares, the second shifted by half a square: a line of text that straddles
        // the first grid's borders lies whole in the second's squares.
        const auto across = width / goldenTile + 2, down = height / goldenTile + 2;
        // The two extra columns and rows cover the partial square at the edge and the shift. A
        // width of 15 gives 15 / 16 + 2 = 2 columns, and its last pixel falls in shifted column
        // (14 + 8) / 16 = 1.
        std::vector<int> grid (size_t (across * down), 0), shifted (size_t (across * down), 0);
        juce::int64 differing = 0;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (differs (da, db, x, y))
                {
                    ++differing;

                    // Such a pixel still counts in the share, but not in a square. Both directions
                    // are needed: where text was erased, the new background finds its match
                    // between the golden's letters, while the letters' own colour has none in the
                    // new picture.
                    if (! unmatched (da, db, x, y) && ! unmatched (db, da, x, y))
                        continue;

                    // With 25 columns, the pixel (30, 10) goes to index 0 * 25 + 1 = 1 here and to
                    // 1 * 25 + 2 = 27 in the shifted grid.
                    auto& inGrid = grid[size_t ((y / goldenTile) * across + x / goldenTile)];
                    auto& inShifted = shifted[size_t (((y + half) / goldenTile) * across + (x + half) / goldenTile)];
                    result.densestTile = std::max ({ result.densestTile, ++inGrid, ++inShifted });
                }

        result.share = (double) differing / (double) (width * height);
        return result;
    }

    void checkAgainstGolden (const juce::String& folder, const juce::String& name, juce::Component& component,
                             const juce::File& snapshotFolder, juce::Point<int> expectedSize)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
                               .convertedToFormat (juce::Image::RGB);
        // The size is asserted in update mode too, so a picture of the wrong size cannot become a
        // golden. A failed ASSERT leaves only this function; the calling test runs on.
        ASSERT_EQ (image.getWidth(), expectedSize.x);
        ASSERT_EQ (image.getHeight(), expectedSize.y);
        const auto snapshot = snapshotFolder.getChildFile (name + ".png");
        // Saved before any compare, so that the file named in a failure message exists.
        ASSERT_TRUE (writePng (image, snapshot));

        const auto golden = goldenFile (folder + "/" + name + ".png");

        if (updatingGoldens())
        {
            ASSERT_TRUE (writePng (image, golden));
            return;
        }

        ASSERT_TRUE (golden.existsAsFile()) << "no golden " << golden.getFullPathName() << ": run with SOLVANE_UPDATE_GOLDENS=1";
        const auto expected = juce::ImageFileFormat::loadFrom (golden).convertedToFormat (juce::Image::RGB);
        const auto difference = compareWithGolden (image, expected);
        // Two EXPECTs rather than ASSERTs, so one run reports both measures.
        EXPECT_LE (difference.share, differingShareAllowed) << name << ": " << difference.share * 100.0
                                                            << " % of the pixels differ; see " << snapshot.getFullPathName();
        EXPECT_LE (difference.densestTile, goldenTilePixelsAllowed)
            << name << ": " << difference.densestTile << " of the " << goldenTile * goldenTile << " pixels of one "
            << goldenTile << " px square differ (a text changed?); see " << snapshot.getFullPathName();
    }
}
