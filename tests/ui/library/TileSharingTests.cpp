/*
 * Checks that library tiles of one kind draw through shared look-and-feel objects and a shared
 * picture, while colours, marks and enabled state stay with the single button. Sharing is proved
 * by comparing the addresses of looks, and drawing by rendering components into images and reading
 * their pixels. The tests go from the keyed holder on its own, through real song and preset lists,
 * to lists that are deleted or rebuilt in different orders while another list still paints.
 */
#include "LibraryTestKit.h"

#include "ui/framework/Pictures.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"
#include "ui/library/LibraryPictures.h"
#include "ui/library/NewLibraryTile.h"
#include "ui/library/PresetLibraryTile.h"
#include "ui/library/PresetLibraryTileList.h"
#include "ui/library/SharedByKey.h"
#include "ui/library/SongLibraryTile.h"
#include "ui/library/SongLibraryTileList.h"

#include <algorithm>
#include <memory>

/** What the tiles share (pictures, look-and-feels) and what stays each tile's own. */
namespace
{
    using namespace libtest;
    using SwatchLook = ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF;

    juce::Image snapshot (juce::Component& component)
    {
        // At scale 1 one image pixel is one component pixel, so a point worked out from a button's
        // width and height can be read from the image directly.
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    // Gives the largest difference in a single channel, 0 for equal pictures. The size of `a` sets
    // the range: where `b` is smaller it reads as transparent, and what `b` has beyond `a` is not
    // looked at.
    int maxChannelDifference (const juce::Image& a, const juce::Image& b)
    {
        int most = 0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                // The 8-bit channels are promoted to int before the subtraction, so a negative
                // difference survives until std::abs.
                most = std::max ({ most, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                   std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
            }
        }

        return most;
    }

    const juce::LookAndFeel* nameLook (LibraryTileBase& tile)
    {
        return &tile.getNameLabel().getLookAndFeel();
    }

    float nameFontHeight (LibraryTileBase& tile)
    {
        // A look of another type gives -1, which no real font height equals, so the caller's
        // comparison fails instead of crashing.
        const auto* look = dynamic_cast<const FontLabelLookAndFeel*> (nameLook (tile));
        return look != nullptr ? look->fontHeight : -1.0f;
    }

    PresetLibraryTile& presetTile (LibraryTileListBase& list, int index)
    {
        // gtest's ASSERT macros need a void function, so a wrong index or tile type is only
        // reported here. Callers must pass the index of a preset tile that exists.
        auto* tile = dynamic_cast<PresetLibraryTile*> (list.getTile (index));
        EXPECT_NE (tile, nullptr) << index;
        return *tile;
    }

    /** A Drums list with presets of the given modes, each tile laid out in its cell. */
    struct PresetGrid
    {
        PresetGrid (Trees& trees, std::initializer_list<const char*> modes)
        {
            // The texts come out as "In Drums", "In Bass" and so on, which is why the filter "in"
            // used further down rebuilds a list without losing a tile.
            for (auto* mode : modes)
                trees.presetList ("Drums").appendChild (makePreset (mode, { juce::String ("In ") + mode }), nullptr);

            list = std::make_unique<PresetLibraryTileList> (KiruMode::Drums, trees.application, trees.device,
                                                            LibraryTileBase::TreeAction(), LibraryTileBase::TreeAction());
            // The size comes last because tiles are made for the visible area; 1000 px of height
            // leaves room for all the presets used here.
            list->setSize (375, 1000);
        }

        std::unique_ptr<PresetLibraryTileList> list;
    };

    /** Counts its instances, to see when the shared one goes. */
    struct Counted
    {
        // Keeps a reference to the caller's counter, so the counter must outlive each instance.
        explicit Counted (int& liveCount) : live (liveCount)   { ++live; }
        ~Counted()                                              { --live; }
        int& live;
    };
}

TEST (SharedByKey, OneObjectPerKeyWhileHeldAndANewOneAfterTheLastHolderLetGo)
{
    // Declared before the holder and the pointers, so the counter is destroyed after the last
    // Counted has decremented it.
    int live = 0, made = 0;
    SharedByKey<Counted, int> shared;
    // The factory counts its own calls: `made` tells how many objects were ever built, `live` how
    // many exist now.
    const auto get = [&] (int key) { return shared.get (key, [&] { ++made; return std::make_shared<Counted> (live); }); };

    auto first = get (1);
    auto again = get (1);
    auto other = get (2);
    EXPECT_EQ (first, again);
    EXPECT_NE (first, other);
    EXPECT_EQ (made, 2);

    first.reset();
    // The pointer returned here is a temporary and lets go at the end of the statement, so `again`
    // is afterwards the sole holder of key 1.
    EXPECT_EQ (get (1), again) << "still held once";
    EXPECT_EQ (live, 2);

    again.reset();
    // Only key 2 is left, which shows that SharedByKey does not keep an object alive itself.
    EXPECT_EQ (live, 1) << "gone with its last holder";

    auto fresh = get (1);
    // The count proves that key 1 was built anew. Comparing addresses could not, since a new
    // object may land where the old one was.
    EXPECT_EQ (made, 3);
    EXPECT_EQ (live, 2);
    EXPECT_NE (fresh, other);
}

TEST (TileSharing, TilesOfAKindShareTheirLooksAndKindsDoNotMix)
{
    Trees trees;
    trees.songLibrary().appendChild (makeSong ({ "Morning Light" }), nullptr);
    trees.songLibrary().appendChild (makeSong ({ "Night Drive" }), nullptr);
    SongLibraryTileList songs (trees.application, trees.device, {}, {}, {});
    songs.setSize (367, 1000);   // tiles are made for what is in view
    PresetGrid presets (trees, { "Drums", "Bass" });
    auto& grid = *presets.list;

    ASSERT_EQ (songs.getNumTiles(), 3);   // "New Song" and the two songs
    ASSERT_EQ (grid.getNumTiles(), 2);

    auto& newTile = *songs.getTile (0);
    auto& songA = *songs.getTile (1);
    auto& songB = *songs.getTile (2);
    auto& presetA = presetTile (grid, 0);
    auto& presetB = presetTile (grid, 1);

    // The key picks the look: each kind of tile gets the font height it asks for.
    const struct { const char* name; LibraryTileBase& tile; float height; } names[] = {
        { "new song", newTile, SongLibraryTile::nameHeight },
        { "song",     songA,   SongLibraryTile::nameHeight },
        { "preset",   presetA, PresetLibraryTile::nameHeight },
    };

    for (const auto& c : names)
        EXPECT_EQ (nameFontHeight (c.tile), c.height) << c.name;

    EXPECT_EQ (nameLook (songA), nameLook (songB));
    EXPECT_EQ (nameLook (songA), nameLook (newTile));
    EXPECT_EQ (nameLook (presetA), nameLook (presetB));
    // Songs and presets must not meet under one key, or one kind would take over the other's font.
    EXPECT_NE (nameLook (songA), nameLook (presetA));

    // One look per kind of image: every row's, every cell's swatch look, both with the rows' frame.
    auto& rowLook = songA.getImageButton()->getRoundedLookAndFeel();
    EXPECT_EQ (&songB.getImageButton()->getRoundedLookAndFeel(), &rowLook);
    // Rows have no swatch, so their shared look must be the plain rounded one and not the derived
    // swatch type.
    EXPECT_EQ (dynamic_cast<SwatchLook*> (&rowLook), nullptr);

    auto& swatchLook = presetA.getSwatchButton().getSwatchLookAndFeel();
    EXPECT_EQ (&presetB.getSwatchButton().getSwatchLookAndFeel(), &swatchLook);
    // The swatch look must also be the one the image button is drawn with, not just one it can
    // hand out.
    EXPECT_EQ (&presetA.getImageButton()->getLookAndFeel(), &swatchLook);

    // The cast brings both pointers to the base type, as an initializer list needs a single
    // element type.
    for (const auto* look : { &rowLook, static_cast<ValueTreeImageButton::RoundedRectangleImageButtonLnF*> (&swatchLook) })
    {
        EXPECT_FLOAT_EQ (look->cornerSize, LibraryTileBase::imageCornerSize);
        EXPECT_FLOAT_EQ (look->lineThickness, LibraryTileBase::imageFrameThickness);
    }

    // A button that is not a tile's keeps a look of its own.
    ValueTreeImageButton loose;
    EXPECT_NE (&loose.getRoundedLookAndFeel(), &rowLook);
}

TEST (TileSharing, ASharedSwatchLookDrawsEachButtonsOwnColourAndMarks)
{
    Trees trees;
    PresetGrid presets (trees, { "Bass", "Lead" });
    auto& bass = presetTile (*presets.list, 0).getSwatchButton();
    auto& lead = presetTile (*presets.list, 1).getSwatchButton();
    ASSERT_EQ (&bass.getSwatchLookAndFeel(), &lead.getSwatchLookAndFeel());
    // With equal colours the pixel checks below could not tell one button's colour from the
    // other's.
    ASSERT_NE (bass.swatchColour, lead.swatchColour);

    // Inside the swatch's ellipse and clear of the glyph slots.
    const auto inSwatch = [] (juce::Component& b) { return juce::Point<int> (b.getWidth() * 3 / 10, b.getHeight() * 9 / 10); };

    // The mark is switched on for one snapshot and off again before the colours are read, so both
    // buttons are then compared without it.
    lead.showDeviceGlyph = true;
    const auto leadWithMark = snapshot (lead);
    lead.showDeviceGlyph = false;

    // Both buttons are painted in turn through the same look; a colour remembered in the look
    // would turn up in the wrong swatch.
    for (auto* button : { &bass, &lead })
    {
        const auto at = inSwatch (*button);
        EXPECT_EQ (snapshot (*button).getPixelAt (at.x, at.y), button->swatchColour);
    }

    EXPECT_GT (maxChannelDifference (leadWithMark, snapshot (lead)), 0) << "the mark is the button's own";
}

TEST (TileSharing, TheMoreButtonDrawsTheSharedPictureAsACopyOfItsOwnWould)
{
    const auto svg = Pictures::findByTitle (LibraryPictures::more);
    const auto parsed = juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);
    ASSERT_NE (parsed, nullptr);

    // Square, narrow and wide buttons make the fitting scale by different sides, and the disabled
    // case covers the dimmed drawing.
    const struct { const char* name; int width, height; bool enabled; } cases[] = {
        { "row",      28, 28, true },
        { "cell",     12, 28, true },
        { "disabled", 12, 28, false },
        { "wide",     60, 20, true },
    };

    for (const auto& c : cases)
    {
        ValueTreeDrawableButton shared (false);
        shared.setSharedImage (Pictures::getShared (LibraryPictures::more));

        juce::DrawableButton own ("own", juce::DrawableButton::ImageFitted);
        // DrawableButton makes its own copy of the drawable, so `parsed` stays untouched and
        // serves every case.
        own.setImages (parsed.get());

        for (juce::Button* button : { static_cast<juce::Button*> (&shared), static_cast<juce::Button*> (&own) })
        {
            button->setSize (c.width, c.height);
            button->setEnabled (c.enabled);
        }

        const auto expected = snapshot (own), drawn = snapshot (shared);
        // One level out of 255 is allowed for rounding between the two ways of drawing.
        EXPECT_LE (maxChannelDifference (drawn, expected), 1) << c.name;
        // Two blank buttons would agree as well, so the expected picture must differ from an empty
        // image.
        EXPECT_GT (maxChannelDifference (expected, juce::Image (juce::Image::ARGB, c.width, c.height, true)), 0)
            << "the picture shows: " << c.name;
    }
}

TEST (TileSharing, LooksLiveAsLongAsAnyTileThatUsesThem)
{
    // Deletion orders in which a shared look would die under a tile still showing: ASan sees a
    // paint through a look that went.
    const struct { const char* name; bool rebuildFirst, deleteFirst, rebuildSecond; } cases[] = {
        { "first list deleted",                  false, true,  false },
        { "first list rebuilt",                  true,  false, false },
        { "first rebuilt, then deleted",         true,  true,  false },
        { "second rebuilt after first deleted",  false, true,  true },
    };

    for (const auto& c : cases)
    {
        Trees trees;
        // Created before the second list, so the looks already exist when the second list's tiles
        // ask for them. The list type is spelled out because make_unique cannot deduce it from
        // bare braces.
        auto first = std::make_unique<PresetGrid> (trees, std::initializer_list<const char*> { "Drums", "Bass" });
        // Reads the same trees, so it shows the two presets that the first grid added.
        PresetLibraryTileList second (KiruMode::Drums, trees.application, trees.device, {}, {});
        second.setSize (375, 1000);
        auto& tile = presetTile (second, 1);
        const auto* swatchLook = &tile.getSwatchButton().getSwatchLookAndFeel();
        const auto* labelLook = nameLook (tile);

        if (c.rebuildFirst)
            first->list->setFilter ("in");

        if (c.deleteFirst)
            first.reset();

        if (c.rebuildSecond)
        {
            // The rebuild may replace the tiles, so `tile` is not used after it; this case counts
            // and paints the new ones, then moves on.
            second.setFilter ("in");
            ASSERT_EQ (second.getNumTiles(), 2) << c.name;
            (void) snapshot (second);
            continue;
        }

        // The surviving tile must keep the very look it had before, not get a replacement.
        EXPECT_EQ (&tile.getSwatchButton().getSwatchLookAndFeel(), swatchLook) << c.name;
        EXPECT_EQ (nameLook (tile), labelLook) << c.name;
        EXPECT_EQ (nameFontHeight (tile), PresetLibraryTile::nameHeight) << c.name;
        const auto at = juce::Point<int> (tile.getSwatchButton().getWidth() * 3 / 10, tile.getSwatchButton().getHeight() * 9 / 10);
        EXPECT_EQ (snapshot (tile.getSwatchButton()).getPixelAt (at.x, at.y), tile.getSwatchButton().swatchColour) << c.name;
        (void) snapshot (second);

        if (first != nullptr)
            (void) snapshot (*first->list);
    }
}
