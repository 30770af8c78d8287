#include "LibraryTestKit.h"

#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"
#include "ui/library/ExploreView.h"
#include "ui/library/LibraryTileListActionsDialogContent.h"
#include "ui/library/PresetLibraryTile.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/library/SongLibraryTile.h"
#include "ui/library/SongLibraryView.h"

using namespace libtest;
using R = juce::Rectangle<int>;

TEST (LibraryViewGeometry, HeaderFollowsTheWidth)
{
    // The song page's title and search field start right of its back button (0 .. 39, and 4).
    const struct { int width; R search, title, editor; } cases[] = {
        { 375,  { 337, 14, 28, 28 }, { 43, 0, 294, 56 }, { 43, 7, 287, 42 } },
        { 1024, { 986, 14, 28, 28 }, { 43, 0, 943, 56 }, { 43, 7, 936, 42 } },
        { 40,   { 2, 14, 28, 28 },   { 43, 0, 0, 56 },   { 43, 7, 0, 42 } },
    };

    for (const auto& c : cases)
    {
        Trees trees;
        SongLibraryView page (SolvaneViewProperties ("SONGS").getTree(), trees.application, trees.device);
        page.setSize (c.width, 667);
        EXPECT_EQ (page.getSearchButton().getBounds(), c.search) << c.width;
        EXPECT_EQ (page.getTitleLabel().getBounds(), c.title) << c.width;
        EXPECT_EQ (page.getSearchEditor().getBounds(), c.editor) << c.width;
    }
}

TEST (LibraryViewGeometry, ContentStartsBelowThePillRowOrBelowTheHeaderWithoutOne)
{
    Trees trees;
    SongLibraryView page (SolvaneViewProperties ("SONGS").getTree(), trees.application, trees.device);
    page.setSize (375, 667);
    EXPECT_EQ (page.getViewport()->getBounds(), R (0, 118, 375, 549));
    EXPECT_EQ (page.getPill (2).getBounds().getPosition(), juce::Point<int> (15, 71));
    EXPECT_EQ (page.getPill (3).getX(), 15 + page.getPill (2).getWidth() + 7);
    EXPECT_EQ (page.getPill (2).getHeight(), 32);

    for (int i = 0; i < 4; ++i)
        page.getPill (i).setVisible (false);

    page.resized();
    EXPECT_EQ (page.getViewport()->getBounds(), R (0, 56, 375, 611));
}

// Each pill is its text plus its height; where that row would pass the right margin of 15 (all
// four pills at 375) the pills give up padding alike, never so much that their text squeezes.
TEST (LibraryViewGeometry, ThePillRowFitsBetweenTheMarginsWithWholeTexts)
{
    struct Case { int width; bool padded; };
    const Case cases[] = { { 375, false }, { 975, true }, { 1024, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        Trees trees;
        PresetLibraryView page (SolvaneViewProperties ("PRESETS").getTree(), trees.application, trees.device);
        page.setSize (c.width, 667);
        for (int i = 0; i < 4; ++i)
            page.getPill (i).setVisible (true);     // as with made-by-you items and templates listed
        page.resized();

        for (int i = 0; i < 4; ++i)
        {
            auto& pill = page.getPill (i);
            const auto text = pill.getBestWidthForHeight (32) - 32;
            EXPECT_GE (pill.getWidth(), text + 22) << pill.getButtonText() << ": the face indents its text by 10 at either end";
            EXPECT_EQ (pill.getWidth() == text + 32, c.padded) << pill.getButtonText();
            if (i > 0)
            {
                EXPECT_EQ (pill.getX(), page.getPill (i - 1).getRight() + 7);
            }
        }

        EXPECT_EQ (page.getPill (0).getX(), 15);
        EXPECT_LE (page.getPill (3).getRight(), c.width - 15);
    }
}

TEST (LibraryTileGeometry, RowAndCellPlaceTheirChildren)
{
    Trees trees;
    const auto song = makeSong ({ "Song" });
    trees.songLibrary().appendChild (song, nullptr);
    SongLibraryTile row (song, trees.application, trees.device, {}, {});
    row.setBounds (0, 0, 367, 60);
    EXPECT_EQ (row.getImageButton()->getBounds().getWidth(), 51);
    EXPECT_EQ (row.getImageButton()->getBounds().getHeight(), 51);
    EXPECT_EQ (row.getMoreButton().getBounds().getWidth(), 28);
    EXPECT_EQ (row.getMoreButton().getBounds().getHeight(), 28);
    EXPECT_LT (row.getNameLabel().getRight(), row.getMoreButton().getX() + 1);
    EXPECT_GE (row.getNameLabel().getX(), row.getImageButton()->getRight() + 15);

    const auto preset = makePreset ("Drums", { "Kit" });
    PresetLibraryTile cell (preset, trees.application, trees.device, {}, {});
    cell.setBounds (0, 0, 165, 205);
    EXPECT_EQ (cell.getImageButton()->getBounds(), R (0, 0, 165, 165));
    // The "more" glyph's slot is (139, 11, 12, 28); its target the 28 x 28 square about it.
    EXPECT_EQ (cell.getMoreButton().getBounds(), R (131, 11, 28, 28));
    // The image's black frame takes its outer 2 px: the name begins under the image as it shows.
    EXPECT_EQ (cell.getNameLabel().getBounds(), R (2, 165, 161, 40));

    // A smaller cell (a grid fitting its rows to a low view) keeps a target the pointer can hit,
    // about the glyph's place.
    cell.setBounds (0, 0, 126, 156);
    EXPECT_EQ (cell.getMoreButton().getBounds(), R (97, 5, 28, 28));
}

// A highlighted cell's bar is as wide as its image shows inside the black frame, not the 2 px
// wider cell; a row's bar is the whole row.
TEST (LibraryTileGeometry, TheHighlightIsAsWideAsTheImageShows)
{
    Trees trees;
    const auto preset = makePreset ("Drums", { "Kit" });
    PresetLibraryTile cell (preset, trees.application, trees.device, {}, {});
    cell.setBounds (0, 0, 165, 205);
    cell.setHighlighted (true);
    EXPECT_EQ (cell.getHighlightArea(), R (2, 0, 161, 205));

    const auto image = cell.createComponentSnapshot (cell.getLocalBounds(), false);
    const juce::Colour accent (LibraryTileBase::highlightColour);
    struct Probe { int x; bool accented; };
    const Probe probes[] = { { 0, false }, { 1, false }, { 2, true }, { 82, true }, { 162, true }, { 163, false }, { 164, false } };

    for (const auto& p : probes)
        EXPECT_EQ (image.getPixelAt (p.x, 200) == accent, p.accented) << "x " << p.x;

    // The swatch in the image's bottom-left corner ends where the image shows, too.
    const auto swatch = cell.getSwatchButton().swatchColour;
    struct SwatchProbe { int x, y; bool coloured; };
    const SwatchProbe swatchProbes[] = { { 0, 140, false }, { 1, 140, false }, { 3, 140, true }, { 40, 161, true }, { 40, 164, false } };

    for (const auto& p : swatchProbes)
        EXPECT_EQ (image.getPixelAt (p.x, p.y) == swatch, p.coloured) << "swatch at " << p.x << ", " << p.y;

    const auto song = makeSong ({ "Song" });
    trees.songLibrary().appendChild (song, nullptr);
    SongLibraryTile row (song, trees.application, trees.device, {}, {});
    row.setBounds (0, 0, 367, 60);
    EXPECT_EQ (row.getHighlightArea(), R (0, 0, 367, 60));
}

TEST (LibraryTileGeometry, SwatchGlyphSlotsShrinkInNarrowButtons)
{
    using LnF = ValueTreeImageButtonWithColourSwatch::RoundedRectangleImageButtonWithColourSwatchLnF;
    using F = juce::Rectangle<float>;
    const struct { F bounds; F first, second; } cases[] = {
        { { 0, 0, 165, 165 }, { 4, 146, 15, 15 }, { 23, 146, 15, 15 } },
        { { 0, 0, 30, 165 },  { 4, 146, 15, 15 }, { 23, 146, 7, 15 } },
        { { 0, 0, 22, 165 },  { 4, 146, 15, 15 }, { 22, 146, 0, 15 } },   // under 23: one glyph at most
        { { 0, 0, 10, 10 },   { 4, 0, 6, 6 },     { 10, 0, 0, 6 } },
    };

    for (const auto& c : cases)
    {
        const auto [first, second] = LnF::getGlyphSlots (c.bounds);
        EXPECT_EQ (first, c.first) << c.bounds.toString();
        EXPECT_EQ (second, c.second) << c.bounds.toString();
        EXPECT_EQ (second.isEmpty(), c.bounds.getWidth() < 23.0f);
    }
}

TEST (LibraryTileListGeometry, RowsAndGridChooseTheirOwnHeight)
{
    Trees trees;
    for (auto* name : { "A", "B" })
        trees.songLibrary().appendChild (makeSong ({ name }), nullptr);

    SongLibraryTileList rows (trees.application, trees.device, {}, {}, {});
    rows.setBounds (4, 0, 367, 1000);
    EXPECT_EQ (rows.getHeight(), 195);
    EXPECT_EQ (rows.getTile (2)->getBounds(), R (0, 130, 367, 60));

    for (int i = 0; i < 7; ++i)
        trees.presetList ("Bass").appendChild (makePreset ("Bass", { "P" + juce::String (i) }), nullptr);

    PresetLibraryTileList grid (KiruMode::Bass, trees.application, trees.device, {}, {});
    const struct { int width, columns, height; } cases[] = {
        { 400, 2, 820 }, { 375, 2, 820 }, { 545, 3, 615 }, { 171, 1, 1435 }, { 170, 1, 0 }, { 100, 1, 0 },
    };

    for (const auto& c : cases)
    {
        grid.setBounds (0, 0, c.width, 10);
        EXPECT_EQ (LibraryTileListGrid::getNumColumns (c.width), c.columns) << c.width;
        EXPECT_EQ (grid.getHeight(), c.height) << c.width;
    }

    // Two columns of 165 and a gap of 5, centred.
    grid.setBounds (0, 0, 400, 10);
    EXPECT_EQ (grid.getTile (0)->getBounds(), R (32, 0, 165, 205));
    EXPECT_EQ (grid.getTile (1)->getBounds(), R (202, 0, 165, 205));
    EXPECT_EQ (grid.getTile (6)->getBounds(), R (32, 615, 165, 205));
    grid.setBounds (0, 0, 171, 10);
    EXPECT_EQ (grid.getTile (0)->getBounds(), R (15, 0, 141, 205)) << "15 in at least, cut at 15 from the right";
}

// The grid's cells share the height its viewport shows between whole rows, so the rows in view at
// the top end where a row (a tile's name) ends, whatever the window's height; a row is no gap
// wider than its cells, so the page of a 375-wide window (a 367-wide list) holds two columns.
TEST (LibraryTileListGeometry, TheGridsRowsFillItsViewWhole)
{
    // The windows' lists (375 x 667, 975 x 665, 1024 x 1366), a taller narrow one, a low one.
    const struct { int visible, width; juce::Point<int> cell; } sizes[] = {
        { 0, 367, { 165, 205 } }, { 386, 367, { 155, 193 } }, { 384, 967, { 155, 192 } }, { 1085, 1016, { 175, 217 } },
        { 1085, 367, { 145, 180 } }, { 549, 367, { 147, 183 } }, { 100, 367, { 82, 102 } },
    };

    for (const auto& c : sizes)
        EXPECT_EQ (LibraryTileListGrid::getCellSize (c.visible, c.width), c.cell) << c.visible << " over " << c.width;

    const struct { int width, cellWidth, columns; } widths[] = {
        { 367, 165, 2 }, { 367, 155, 2 }, { 364, 165, 1 }, { 365, 165, 2 }, { 967, 155, 5 }, { 1016, 175, 5 },
    };

    for (const auto& c : widths)
        EXPECT_EQ (LibraryTileListGrid::getNumColumns (c.width, c.cellWidth), c.columns) << c.width << " " << c.cellWidth;

    Trees trees;
    for (int i = 0; i < 20; ++i)      // more rows than any view holds
        trees.presetList ("Bass").appendChild (makePreset ("Bass", { "P" + juce::String (i) }), nullptr);

    for (const int visible : { 386, 384, 1085, 469 })
    {
        SCOPED_TRACE (visible);
        PresetLibraryTileList grid (KiruMode::Bass, trees.application, trees.device, {}, {});
        juce::Viewport viewport;
        viewport.setViewedComponent (&grid, false);
        viewport.setBounds (0, 0, 375, visible);
        grid.setBounds (4, 0, 367, visible);

        int rowsInView = 0;
        for (int i = 0; i < grid.getNumTiles(); i += 2)
            if (grid.getCellBounds (i).getBottom() <= visible)
                ++rowsInView;

        const auto cell = grid.getCellBounds (0);
        EXPECT_GT (rowsInView, 0);
        EXPECT_LT (visible - rowsInView * cell.getHeight(), rowsInView) << "no part of a row below the whole ones";
        EXPECT_EQ (grid.getCellBounds (1).getY(), 0) << "two columns";

        // The view grows: the cells follow.
        viewport.setBounds (0, 0, 375, visible + 205);
        EXPECT_EQ (grid.getCellBounds (0).getHeight(), LibraryTileListGrid::getCellSize (visible + 205, 367).y);
        viewport.setViewedComponent (nullptr, false);
    }
}

namespace
{
    class SixRowSheet : public LibraryTileListActionsDialogContent
    {
    public:
        SixRowSheet (Trees& trees)
            : LibraryTileListActionsDialogContent ([] {}, SolvaneViewProperties ("Sheet").getTree(), trees.application, trees.device)
        {
            for (auto& row : rows)
                addAndMakeVisible (row);
        }

        std::vector<juce::Component*> getVisibleButtons() override
        {
            std::vector<juce::Component*> visible { &detailsButton };
            for (auto& row : rows)
                visible.push_back (&row);
            return visible;
        }

        void showDetails() override     { ++detailsShown; }

        juce::TextButton rows[5];
        int detailsShown = 0;
        using LibraryTileListActionsDialogContent::detailsButton;
        using LibraryTileListActionsDialogContent::duplicateButton;
        using LibraryTileListActionsDialogContent::deleteButton;
    };
}

TEST (LibraryActionsSheetGeometry, SixRowsStandOnTheBottomUnderTheTitleAcrossTheWidth)
{
    Trees trees;
    SixRowSheet sheet (trees);
    sheet.setTitle ("Pad");
    sheet.setSize (375, 667);
    // 52 for the title, 6 x 45 rows, 12 below them.
    EXPECT_EQ (sheet.getContentArea(), juce::Rectangle<float> (0.0f, 333.0f, 375.0f, 334.0f));
    EXPECT_EQ (sheet.getTitleArea(), R (15, 333, 345, 52));
    EXPECT_EQ (sheet.detailsButton.getBounds(), R (0, 385, 375, 45));
    EXPECT_EQ (sheet.rows[4].getBounds(), R (0, 610, 375, 45));
    EXPECT_FALSE (sheet.getCloseButton().isVisible());

    // Lower than its rows need, the sheet keeps to the dialog and the last rows keep their height.
    sheet.setSize (375, 200);
    EXPECT_EQ (sheet.getContentArea(), juce::Rectangle<float> (0.0f, 0.0f, 375.0f, 200.0f));
    EXPECT_EQ (sheet.rows[4].getBounds(), R (0, 143, 375, 45));

    click (sheet.detailsButton);
    EXPECT_EQ (sheet.detailsShown, 1);
}

TEST (PresetPageGeometry, ModeButtonsShareTheWidthAndTheStripTakesUpTo80)
{
    Trees trees;
    PresetLibraryView page (SolvaneViewProperties ("PRESETS").getTree(), trees.application, trees.device);

    juce::Rectangle<int> area (0, 118, 400, 300);
    page.layoutContent (area);
    EXPECT_EQ (area, R (0, 118, 400, 220));

    const int expectedX[] = { 22, 122, 222, 322 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (page.getPage (i).modeButton.getBounds(), R (expectedX[i], 118 + 220 + 12, 56, 56));
        EXPECT_EQ (page.getPage (i).viewport.getBounds(), R (0, 118, 400, 220));
        EXPECT_EQ (page.getPage (i).tileList->getWidth(), 392);
    }

    juce::Rectangle<int> low (0, 118, 400, 70);
    page.layoutContent (low);
    EXPECT_EQ (low.getHeight(), 0);
    EXPECT_EQ (page.getPage (0).viewport.getHeight(), 0);
}

// Five song buttons share the row: at 375 their text gives up height rather than be squeezed
// narrower than its font; at 975 it keeps the look's 16.
TEST (ExploreGeometry, SongButtonTextsFitAtTheirFontInsteadOfBeingSqueezed)
{
    struct Case { int width; bool full; };
    const Case cases[] = { { 367, false }, { 967, true }, { 1016, true } };

    for (const auto& c : cases)
    {
        Trees trees;
        ExploreView view (SolvaneViewProperties ("EXPLORE").getTree(), trees.application, trees.device);
        auto& content = view.getContent();
        content.setSize (c.width, 2 * c.width);

        for (auto& button : content.songButtons)
        {
            const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            const auto indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + juce::jmin (button->getWidth(), button->getHeight()) / 4);
            EXPECT_LE (font.getStringWidthFloat (button->getButtonText()), (float) (button->getWidth() - 2 * indent))
                << button->getButtonText() << " at " << c.width;
            EXPECT_EQ (font.getHeight() == 16.0f, c.full) << c.width;
            EXPECT_GE (font.getHeight(), 11.0f);
        }
    }
}

TEST (ExploreGeometry, ContentFollowsItsWidth)
{
    Trees trees;
    ExploreView view (SolvaneViewProperties ("EXPLORE").getTree(), trees.application, trees.device);
    auto& content = view.getContent();
    content.setSize (375, 750);

    EXPECT_EQ (content.whatsNewButton.getBounds(), R (0, 0, 375, 187));
    EXPECT_EQ (content.madeByYouLabel.getBounds(), R (0, 205, 375, 31));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (content.songButtons[(size_t) i]->getBounds(), R (75 * i, 236, 75, 125));
    EXPECT_EQ (content.viewAllSongsButton.getBounds(), R (0, 361, 375, 37));
    EXPECT_EQ (content.tutorialsButton.getBounds(), R (0, 416, 375, 187));
    EXPECT_EQ (content.songButtons[0]->getButtonText(), "My Song0");
    EXPECT_EQ (content.songButtons[4]->getButtonText(), "My Song4");

    view.setSize (375, 667);
    EXPECT_EQ (view.getUserSettingsButton().getBounds(), R (0, 0, 125, 55));
    EXPECT_EQ (view.getTitleLabel().getBounds(), R (0, 55, 375, 55));
    EXPECT_EQ (view.getViewport().getBounds(), R (0, 110, 375, 557));
    // The viewport keeps its content at its own view position.
    EXPECT_EQ (content.getBounds().getWidth(), 367);
    EXPECT_EQ (content.getBounds().getHeight(), 1334);
}
