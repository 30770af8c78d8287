/*
 * Checks that a title's picture is parsed once and shared, and that nobody's changes reach the
 * shared one. Identity is tested by comparing addresses, looks by drawing pictures into small
 * images and comparing the pixels. The reference is a new parse of the same embedded bytes, made
 * apart from the shared pictures. The tests cover known titles, an unknown one, and copies that
 * are recoloured.
 */
#include "ui/framework/Pictures.h"
#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"

#include <gtest/gtest.h>

#include <set>

/** The parsed pictures shared by title, checked against JUCE's own parse of each title's SVG bytes. */
namespace
{
    // Draws onto a cleared, transparent 40 x 40 image, so two renderings differ only where the
    // drawables do.
    juce::Image render (const juce::Drawable& drawable)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        drawable.drawWithin (g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);
        return image;
    }

    // Walks the size of a and reads b at the same places, which fits the pictures from render, as
    // they all have one size.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    /** The picture as a fresh parse of the embedded bytes draws it. */
    juce::Image renderFreshParse (const juce::String& title)
    {
        const auto svg = Pictures::findByTitle (title);
        // Parses the bytes directly, so the result owes nothing to what getShared has kept.
        const auto drawable = juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);
        return drawable != nullptr ? render (*drawable) : juce::Image();
    }
}

TEST (PictureSharing, EachTitleSharesOneParseThatDrawsItsOwnPicture)
{
    // Pictures that all look different, so a cache answering with another title's would be seen.
    const char* titles[] = { "Icon More", "Icon New", "Icon Search", "Icon Details", "Glyphs/ Pad / 1",
                             "Glyphs/Device", "Icon Back", "Icon Close" };

    // Collects the address handed out for each title; two titles answered with one object would
    // leave fewer addresses than titles.
    std::set<const juce::Drawable*> shared;
    juce::Image previous;

    for (const auto* title : titles)
    {
        const auto picture = Pictures::getShared (title);
        ASSERT_NE (picture, nullptr) << title;
        shared.insert (picture.get());

        EXPECT_EQ (Pictures::getShared (title), picture) << title;
        // Spaces around the title must lead to the same object, not to a second parse of the same
        // picture.
        EXPECT_EQ (Pictures::getShared (juce::String (" ") + title + " "), picture) << "titles are trimmed: " << title;

        const auto expected = renderFreshParse (title);
        EXPECT_TRUE (samePixels (render (*picture), expected)) << title;

        const auto copy = Pictures::createDrawable (title);
        ASSERT_NE (copy, nullptr) << title;
        EXPECT_NE (copy.get(), picture.get()) << "a copy of its own: " << title;
        EXPECT_TRUE (samePixels (render (*copy), expected)) << title;

        // The first title has nothing before it; from the second on, each picture is compared with
        // the one just before it in the table.
        if (previous.isValid())
        {
            EXPECT_FALSE (samePixels (expected, previous)) << "the table's pictures must differ: " << title;
        }

        previous = expected;
    }

    EXPECT_EQ (shared.size(), std::size (titles));
}

TEST (PictureSharing, AnUnknownTitleGivesNothingAndLeavesTheOthersAlone)
{
    const auto more = Pictures::getShared ("Icon More");

    // The second round asks again after a miss, so the answer must be the same whether or not the
    // title was asked for before.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (Pictures::getShared ("No Such Picture"), nullptr);
        EXPECT_EQ (Pictures::createDrawable ("No Such Picture"), nullptr);
    }

    // The pointer held since before the misses is compared, so a shared picture parsed anew in
    // between would fail here.
    EXPECT_EQ (Pictures::getShared ("Icon More"), more);
}

TEST (PictureSharing, RecolouredCopiesLeaveTheSharedPictureAsParsed)
{
    // The swatch look keeps recoloured copies of its two glyphs, never the shared pictures.
    const ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF look;

    // The look is built before this table is read, so its recolouring is already done when the
    // shared pictures are checked. Icon More has no copy in the look and leaves kept null.
    const struct { const char* title; const juce::Drawable* kept; } glyphs[] = {
        { Pictures::folderGlyph, look.folderGlyph.get() },
        { Pictures::deviceGlyph, look.deviceGlyph.get() },
        { "Icon More",           nullptr },
    };

    for (const auto& glyph : glyphs)
    {
        const auto shared = Pictures::getShared (glyph.title);
        ASSERT_NE (shared, nullptr) << glyph.title;

        if (glyph.kept != nullptr)
        {
            EXPECT_NE (glyph.kept, shared.get()) << glyph.title;
        }

        // The embedded glyphs are white.
        auto copy = Pictures::createDrawable (glyph.title);
        ASSERT_NE (copy, nullptr) << glyph.title;
        // replaceColour reports whether it found the colour. Without a real change the comparisons
        // below would prove nothing.
        ASSERT_TRUE (copy->replaceColour (juce::Colours::white, juce::Colours::red)) << glyph.title;

        EXPECT_FALSE (samePixels (render (*copy), render (*shared))) << glyph.title;
        EXPECT_TRUE (samePixels (render (*shared), renderFreshParse (glyph.title))) << glyph.title;
        // A copy made after the recolouring must come out as parsed too, so the red stayed in the
        // one copy.
        EXPECT_TRUE (samePixels (render (*Pictures::createDrawable (glyph.title)), renderFreshParse (glyph.title))) << glyph.title;
    }
}
