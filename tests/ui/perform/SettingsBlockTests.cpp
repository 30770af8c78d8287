/*
 * Drives the quantize selector, the titled settings block and the firmware-update block as real
 * components without a window, then reads back their bounds, toggle states, pixels and tree
 * values. In the selector tests data runs both ways: a press on a button writes the device tree,
 * the mirror wrapper reports the change into a list, and writes made through the mirror come back
 * as toggle states. A selector follows the tree once it is bound, so the active part is set before
 * binding where the first display matters. The block tests set a size before they read bounds,
 * because the layout runs on a size change.
 */
#include "PerformTestKit.h"

#include "ui/framework/Pictures.h"
#include "ui/perform/ActiveModeQuantizeSelector.h"
#include "ui/perform/FirmwareUpdateButton.h"

/**
    The quantize selector on a device tree made the way the program makes it (below the run-time
    root), with a second wrapper of the tree standing in for the link; and the titled settings
    block with its firmware-update form.
*/
namespace
{
    using namespace performtest;

    /** A click as the mouse delivers it: down and up on the button. */
    void press (juce::Button& button)
    {
        // Both halves are needed: a JUCE button by default fires on the release, so a press alone
        // would leave the click undone.
        mouseDown (button);
        mouseUp (button);
    }

    // Each test gets its own trees, a listening mirror and a selector that is not yet bound. The
    // selector is declared after the trees, so it is destroyed before them and can still detach
    // from them.
    class Selector : public testing::Test
    {
    protected:
        Selector()
        {
            // The device tree is hung below the root before the mirror starts to listen, so this
            // step cannot leave an entry in heard.
            root.appendChild (trees.device, nullptr);
            trees.mirror.onQuantize = [this] (KiruMode::ModeId mode, KiruQuantize::ml_quantizer_mode value)
            {
                // The enums are stored as ints so that the pairs compare directly with the plain
                // numbers in the case tables.
                heard.push_back ({ (int) mode, (int) value });
            };
            trees.mirror.setListening (true);
        }

        // The part is set before the bind, so the binding itself has to show that part's
        // quantizer; no later change comes along to prompt it.
        void bind (int activeMode)
        {
            trees.mirror.setActiveMode (activeMode, false);
            selector.bindToDeviceTree (trees.application, trees.device);
            selector.setSize (335, 70);
        }

        // The position of the true entry is the quantizer value on show: false, false, true stands
        // for value 2.
        std::vector<bool> states() const
        {
            std::vector<bool> result;

            for (int value = 0; value < 3; ++value)
                result.push_back (selector.getButton (value)->getToggleState());

            return result;
        }

        // A ValueTree child does not keep its parent alive, so the fixture holds the root itself
        // for the length of the test.
        juce::ValueTree root { "RuntimeRoot" };
        Trees trees;
        ActiveModeQuantizeSelector selector;
        std::vector<std::pair<int, int>> heard;
    };

    TEST_F (Selector, ButtonsAreNamedInOrderWithTheirLookAndTheDividerOnTheLaterTwo)
    {
        const char* texts[] = { "As Recorded", "Snap to Grid", "Kiru Groove" };

        for (int value = 0; value < 3; ++value)
        {
            auto* button = selector.getButton (value);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (button->getName(), texts[value]);
            EXPECT_EQ (button->getButtonText(), texts[value]);
            EXPECT_EQ (button->getStyle(), juce::DrawableButton::ImageAboveTextLabel);
            EXPECT_EQ (button->getEdgeIndent(), 17);
            EXPECT_EQ (button->findColour (juce::DrawableButton::textColourId), juce::Colour (0x54ffffff));
            // Gives false, true, true: the first button has no neighbour on its left to join, so
            // the divider belongs to the other two.
            EXPECT_EQ (button->isConnectedOnLeft(), value > 0) << texts[value];
            ASSERT_NE (button->getNormalImage(), nullptr) << texts[value];
            // getNormalImage answers for the current toggle state, so the off picture is kept
            // before the flip. With no on picture set, JUCE would return this same pointer again
            // and the comparison below would fail.
            const auto* off = button->getNormalImage();
            button->setToggleState (true, juce::dontSendNotification);
            EXPECT_NE (button->getNormalImage(), off) << "a picture of its own while on: " << texts[value];
            button->setToggleState (false, juce::dontSendNotification);
            // No pictures of their own for over and down: the button falls back on the normal one.
            EXPECT_EQ (button->getOverImage(), button->getNormalImage());
            EXPECT_EQ (button->getDownImage(), button->getNormalImage());

            // dividerLength belongs to the derived look, so the cast doubles as a check that the
            // button really uses that look and not a default one.
            auto* look = dynamic_cast<ButtonRowLookAndFeel*> (&button->getLookAndFeel());
            ASSERT_NE (look, nullptr);
            EXPECT_FLOAT_EQ (look->dividerLength, 38.0f);
        }

        // One past the last index and one before the first both give null, so callers may probe
        // with an index that is out of range.
        EXPECT_EQ (selector.getButton (3), nullptr);
        EXPECT_EQ (selector.getButton (-1), nullptr);
    }

    // Compares the highest alpha in each picture. 0x78 is 120, and 120 / 255 is about 0.471; with
    // a tolerance of 0.02, an on picture that peaks at 200 needs an off picture that peaks between
    // 91 and 98.
    TEST_F (Selector, OffGlyphsAreTheOnGlyphsAtAlpha0x78)
    {
        // Rendered, so that the test sees what is drawn, not how it was made.
        for (int value = 0; value < 3; ++value)
        {
            auto* button = selector.getButton (value);
            const auto alphaOf = [] (const juce::Drawable* drawable)
            {
                // The image starts out cleared, so a result of 0 means that the drawable left no
                // mark on it.
                juce::Image image (juce::Image::ARGB, 28, 28, true);
                juce::Graphics g (image);
                drawable->draw (g, 1.0f);
                int highest = 0;

                for (int y = 0; y < 28; ++y)
                    for (int x = 0; x < 28; ++x)
                        highest = std::max (highest, (int) image.getPixelAt (x, y).getAlpha());

                return highest;
            };

            // Thin strokes never cover a whole pixel: compare the two pictures' strongest pixels.
            button->setToggleState (false, juce::dontSendNotification);
            const auto off = alphaOf (button->getNormalImage());
            button->setToggleState (true, juce::dontSendNotification);
            const auto on = alphaOf (button->getNormalImage());
            // Stops the test before the division below when the on picture drew nothing.
            ASSERT_GT (on, 0) << value;
            EXPECT_NEAR ((double) off / on, 0x78 / 255.0, 0.02) << value << ": " << off << " against " << on;
        }
    }

    // The first two buttons get width / 3 in whole numbers and the last gets what remains: 302
    // gives 100, 100 and 302 - 200 = 102. Below a width of 3 the first two vanish and the last
    // takes everything. The selector is not bound here, so the layout has to work without a tree.
    TEST_F (Selector, ResizedSplitsTheWidthInWholeThirdsWithTheRestLast)
    {
        struct WidthCase { int width; int first, second, third; };
        const WidthCase cases[] = {
            { 300, 100, 100, 100 },
            { 301, 100, 100, 101 },
            { 302, 100, 100, 102 },
            { 2,   0,   0,   2 },
            { 0,   0,   0,   0 },
        };

        for (const auto& c : cases)
        {
            selector.setBounds (0, 0, c.width, 70);
            EXPECT_EQ (selector.getButton (0)->getBounds(), juce::Rectangle<int> (0, 0, c.first, 70)) << c.width;
            EXPECT_EQ (selector.getButton (1)->getBounds(), juce::Rectangle<int> (c.first, 0, c.second, 70)) << c.width;
            // Each button starts where the one before it ends, so the three cover the width with
            // no gap or overlap.
            EXPECT_EQ (selector.getButton (2)->getBounds(), juce::Rectangle<int> (c.first + c.second, 0, c.third, 70)) << c.width;
        }
    }

    TEST_F (Selector, AClickWritesTheActivePartsQuantizerAndShowsOnlyItsButton)
    {
        struct ClickCase { int activeMode; int stored; int clicked; std::vector<bool> shown; bool heard; };
        const ClickCase cases[] = {
            { KiruMode::Bass,   0, 1, { false, true, false }, true },
            { KiruMode::Drums,  0, 2, { false, false, true }, true },
            { KiruMode::Lead,   2, 0, { true, false, false }, true },
            // The button already on writes the same value again; an unchanged value is heard by nobody.
            { KiruMode::Chords, 1, 1, { false, true, false }, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.activeMode);
            // Stored before the bind, so the new selector starts on this value. The Lead case
            // starts on button 2 and has to leave it for button 0; the Chords case starts on the
            // very button that is clicked.
            trees.mirror.setQuantize (c.activeMode, c.stored);
            ActiveModeQuantizeSelector fresh;
            trees.mirror.setActiveMode (c.activeMode, false);
            fresh.bindToDeviceTree (trees.application, trees.device);
            // Drops whatever the setup above reported, so that heard holds the effect of the press
            // alone.
            heard.clear();

            press (*fresh.getButton (c.clicked));

            EXPECT_EQ (trees.mirror.getQuantize (c.activeMode), c.clicked);
            // Catches a write to the wrong part. It relies on the other parts being at 0, which
            // the reset at the end of each case keeps true.
            KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
            {
                if (mode != c.activeMode)
                {
                    EXPECT_EQ (trees.mirror.getQuantize (mode), 0) << "another part's quantizer stays";
                }
            });

            // Both branches spell out the vector type, because the conditional operator needs one
            // common type and bare braces have none.
            const auto expected = c.heard ? std::vector<std::pair<int, int>> { { c.activeMode, c.clicked } }
                                          : std::vector<std::pair<int, int>> {};
            EXPECT_EQ (heard, expected);

            for (int value = 0; value < 3; ++value)
                EXPECT_EQ (fresh.getButton (value)->getToggleState(), c.shown[(size_t) value]) << value;

            // Back to 0, or the next case would find this part's value when it checks that the
            // other parts are untouched.
            trees.mirror.setQuantize (c.activeMode, 0);
        }
    }

    // Lead and Chords hold different values from the start, so each step has an answer that a
    // selector stuck on the wrong part would miss: 0 for Bass, then 2 for Lead, then 1 once Lead
    // itself changes.
    TEST_F (Selector, FollowsThePartChangeAndOnlyTheActivePartsQuantizer)
    {
        trees.mirror.setQuantize (KiruMode::Lead, 2);
        trees.mirror.setQuantize (KiruMode::Chords, 1);
        bind (KiruMode::Bass);
        EXPECT_EQ (states(), (std::vector<bool> { true, false, false })) << "Bass has 0";

        trees.mirror.setActiveMode (KiruMode::Lead, false);
        EXPECT_EQ (states(), (std::vector<bool> { false, false, true })) << "a part change shows its quantizer";

        // Drums goes to 1 while Lead shows 2: a selector that took any part's change would turn on
        // the middle button here.
        trees.mirror.setQuantize (KiruMode::Drums, 1);
        EXPECT_EQ (states(), (std::vector<bool> { false, false, true })) << "another part's change is ignored";

        trees.mirror.setQuantize (KiruMode::Lead, 1);
        EXPECT_EQ (states(), (std::vector<bool> { false, true, false })) << "the active part's change is shown";
    }

    TEST_F (Selector, APartWithoutModeSettingsShowsAsRecorded)
    {
        // Mixer has no quantizer to read, so the display falls back on value 0, the first button.
        bind (KiruMode::Mixer);
        EXPECT_EQ (states(), (std::vector<bool> { true, false, false }));

        // The press still moves the toggles, so the display changes although the tree has no place
        // to store the value.
        press (*selector.getButton (2));
        EXPECT_TRUE (heard.empty()) << "no child, nothing written";
        EXPECT_EQ (states(), (std::vector<bool> { false, false, true }));
    }

    TEST_F (Selector, ADestroyedSelectorHearsNothing)
    {
        // Held by pointer so that it can be deleted while the trees live on; the fixture's own
        // selector lasts until the test is over.
        auto owned = std::make_unique<ActiveModeQuantizeSelector>();
        owned->bindToDeviceTree (trees.application, trees.device);
        owned.reset();

        // ASan reports a call into the deleted selector.
        trees.mirror.setActiveMode (KiruMode::Lead, false);
        trees.mirror.setQuantize (KiruMode::Lead, 1);
    }

    //==============================================================================================
    class Block : public SettingsBlock
    {
    public:
        // The picture is looked up twice because its data and its size are passed as separate
        // arguments.
        Block() : SettingsBlock (Pictures::findByTitle (Pictures::deviceGlyph).data, Pictures::findByTitle (Pictures::deviceGlyph).size,
                                 "Title", 0xff323232) {}

        // The base's layout calls this with what is left after icon, gap and title. Storing the
        // area is enough to check it from outside.
        void layoutContentArea (juce::Rectangle<float> area) override   { contentArea = area; }
        // Starts at -1 throughout, which no case expects, so a layout that never calls the hook
        // cannot pass by chance.
        juce::Rectangle<float> contentArea { -1.0f, -1.0f, -1.0f, -1.0f };
    };

    // The inner area is the block less 8 at each side and 15 at top and bottom. At 375 it runs
    // from 8 to 367: icon 20, gap 10, title 120 from 38 to 158, and 367 - 158 = 209 for the
    // content. As the width shrinks the content gives way first, then the title: at 100 the inner
    // area ends at 92, which leaves the title 54. At 40 even the gap is cut, to 4, so the title
    // starts at 32.
    TEST (SettingsBlock, LayoutCutsIconGapAndTitleOffTheInnerArea)
    {
        struct LayoutCase { int w, h; juce::Rectangle<int> icon, title; juce::Rectangle<float> content; };
        const LayoutCase cases[] = {
            { 375, 60, { 8, 15, 20, 30 }, { 38, 15, 120, 30 }, { 158.0f, 15.0f, 209.0f, 30.0f } },
            { 100, 60, { 8, 15, 20, 30 }, { 38, 15, 54, 30 },  { 92.0f, 15.0f, 0.0f, 30.0f } },
            { 40,  60, { 8, 15, 20, 30 }, { 32, 15, 0, 30 },   { 32.0f, 15.0f, 0.0f, 30.0f } },
            // Narrower than 16: icon, title and controls get no width; lower than 30: no height.
            { 12,  20, { 8, 15, 0, 0 },   { 8, 15, 0, 0 },     { 8.0f, 15.0f, 0.0f, 0.0f } },
        };

        for (const auto& c : cases)
        {
            Block block;
            // A changed size makes JUCE call resized, which runs the layout; a new block for each
            // case means the recorded area comes from this call.
            block.setSize (c.w, c.h);
            EXPECT_EQ (block.getIcon().getBounds(), c.icon) << c.w;
            EXPECT_EQ (block.getTitle().getBounds(), c.title) << c.w;
            EXPECT_EQ (block.contentArea, c.content) << c.w;
        }
    }

    TEST (SettingsBlock, TitleAndIconAreSetUpAsDecoration)
    {
        Block block;
        EXPECT_EQ (block.getTitle().getText(), "Title");
        EXPECT_EQ (block.getTitle().getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (block.getIcon().getName(), "");
        EXPECT_EQ (block.getIcon().getEdgeIndent(), 2);
        EXPECT_EQ (block.getIcon().getStyle(), juce::DrawableButton::ImageFitted);

        // Both start as true, so the checks below pass only if the call overwrites them with
        // false.
        bool self = true, children = true;
        block.getIcon().getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self) << "a picture, not a target: a click there reaches the block";
        EXPECT_FALSE (children);
    }

    TEST (SettingsBlock, PaintsARoundedPanelInItsColour)
    {
        Block block;
        block.setSize (200, 60);
        juce::Image image (juce::Image::ARGB, 200, 60, true);
        juce::Graphics g (image);
        // Paints the block with its children straight into the image, so no window is needed.
        block.paintEntireComponent (g, false);

        // Row 5 lies above the icon and title, which start at 15, so this pixel shows the panel's
        // fill and nothing drawn over it.
        EXPECT_EQ (image.getPixelAt (100, 5), juce::Colour (0xff323232));
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    }

    //==============================================================================================
    /** The brightest or darkest drawn pixel of a drawable: black pictures have no light pixel. */
    juce::Colour strongestPixel (const juce::Drawable* drawable)
    {
        // The pick goes by alpha, not by brightness: the most opaque pixel shows the drawing's
        // colour with the least rounding, for white and black pictures alike. A drawable that
        // draws nothing gives the default, transparent colour.
        juce::Image image (juce::Image::ARGB, 28, 28, true);
        juce::Graphics g (image);
        // Scales the picture to fit the square, so the result does not depend on the drawable's
        // own size.
        drawable->drawWithin (g, { 0.0f, 0.0f, 28.0f, 28.0f }, juce::RectanglePlacement::centred, 1.0f);
        juce::Colour strongest;

        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 28; ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() > strongest.getAlpha())
                    strongest = pixel;

        return strongest;
    }

    // The alpha of the panel decides, not its colour: two cases share the same white, and 0x32
    // (50) keeps the light pictures while 0x31 (49) switches to black ones.
    TEST (FirmwareUpdateButton, PictureAndTitleColoursFollowThePanelAlpha)
    {
        struct ColourCase { juce::uint32 background; bool blackPictures; };
        const ColourCase cases[] = {
            { 0xff323232, false },
            { 0x32ffffff, false },
            { 0x31ffffff, true },
            { 0x00000000, true },
        };

        for (const auto& c : cases)
        {
            FirmwareUpdateButton block ({}, {}, c.background);
            SCOPED_TRACE (juce::String::toHexString ((juce::int64) c.background));

            ASSERT_NE (block.getIcon().getNormalImage(), nullptr);
            ASSERT_NE (block.getLinkButton().getNormalImage(), nullptr);
            const auto icon = strongestPixel (block.getIcon().getNormalImage());
            const auto link = strongestPixel (block.getLinkButton().getNormalImage());
            // Brightness is taken from the largest of red, green and blue and leaves alpha out, so
            // a faint white pixel still counts as light.
            EXPECT_EQ (icon.getBrightness() < 0.5f, c.blackPictures);
            EXPECT_EQ (link.getBrightness() < 0.5f, c.blackPictures);

            EXPECT_EQ (block.getTitle().getText(), "Firmware update available");
            // A title colour of its own is set in the black case alone; otherwise the label keeps
            // the colour of its look, which is why the exact value is checked only below the
            // condition.
            EXPECT_EQ (block.getTitle().isColourSpecified (juce::Label::textColourId), c.blackPictures);

            if (c.blackPictures)
            {
                EXPECT_EQ (block.getTitle().findColour (juce::Label::textColourId), juce::Colour (0xff000000));
            }

            EXPECT_EQ (block.getIcon().getEdgeIndent(), 0);
            EXPECT_EQ (block.getLinkButton().getEdgeIndent(), 10);
        }
    }

    // The title no longer keeps the base's width of 120 but reaches to 10 before the link: at 400
    // that is 362 - 10 - 38 = 314. At 170 the content runs from 158 to 162, so the link shrinks to
    // 4 and the title ends at 148, narrower than the base would make it.
    TEST (FirmwareUpdateButton, LinkButtonAtTheRightAndTheTitleUpTo10BeforeIt)
    {
        struct Case { int width; juce::Rectangle<int> link, title; };
        const Case cases[] = {
            // Inner area 8 .. 392: the link at its right end, the title from 38 to 10 before it.
            { 400, { 362, 15, 30, 30 }, { 38, 15, 314, 30 } },
            // The firmware step's block at 375: "Firmware update available" (190 px) fits.
            { 325, { 287, 15, 30, 30 }, { 38, 15, 239, 30 } },
            // Content 4 wide: the link button takes all of it, the title stops 10 before it.
            { 170, { 158, 15, 4, 30 },  { 38, 15, 110, 30 } },
        };

        for (const auto& c : cases)
        {
            FirmwareUpdateButton block ({}, {}, 0xff323232);
            block.setSize (c.width, 60);
            EXPECT_EQ (block.getLinkButton().getBounds(), c.link) << c.width;
            EXPECT_EQ (block.getTitle().getBounds(), c.title) << c.width;
            EXPECT_LE (block.getTitle().getRight(), block.getLinkButton().getX());
        }

        FirmwareUpdateButton block ({}, {}, 0xff323232);
        block.setSize (325, 60);
        auto& title = block.getTitle();
        // Asks the look and feel, since that decides which font a label is drawn with and may
        // replace the label's own.
        const auto font = title.getLookAndFeel().getLabelFont (title);
        EXPECT_LE (font.getStringWidthFloat (title.getText()), (float) title.getWidth());
    }

    TEST (FirmwareUpdateButton, TheLinkAndAClickOnTheRestOfTheBlockCallOnClickOnlyWhenSet)
    {
        FirmwareUpdateButton block ({}, {}, 0xff323232);
        block.setSize (325, 60);
        // A JUCE component starts invisible, and getComponentAt finds nothing in an invisible one,
        // so every click below would miss.
        block.setVisible (true);
        int clicks = 0;

        // Where a click lands as the mouse routes it, and the click there.
        const auto clickAt = [&block] (juce::Point<int> point)
        {
            auto* target = block.getComponentAt (point);

            // Returns the variable instead of a bare nullptr, because the lambda's return type is
            // deduced and both returns must agree.
            if (target == nullptr)
                return target;

            // The component that was hit expects the position in its own coordinates; the block's
            // coordinates could lie outside it.
            const auto local = target->getLocalPoint (&block, point);
            mouseDown (*target, local);
            mouseUp (*target, local);
            return target;
        };

        press (block.getLinkButton());     // nothing set: nothing happens
        clickAt (block.getTitle().getBounds().getCentre());

        block.onClick = [&clicks] { ++clicks; };

        // The link takes its own clicks, while the title and icon let theirs through to the block.
        // The last point, at 52, lies below the inner area, which ends at 45, and so hits the bare
        // panel.
        struct Case { const char* where; juce::Point<int> point; juce::Component* target; };
        const Case cases[] = {
            { "the link",               block.getLinkButton().getBounds().getCentre(), &block.getLinkButton() },
            { "the title's words",      block.getTitle().getBounds().getCentre(),      &block },
            { "the icon",               block.getIcon().getBounds().getCentre(),       &block },
            { "the panel under them",   { 150, 52 },                                   &block },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.where);
            const auto before = clicks;
            EXPECT_EQ (clickAt (c.point), c.target);
            // Exactly one more: a click on the link that was also counted by the block would add
            // two.
            EXPECT_EQ (clicks, before + 1);
        }

        block.setEnabled (false);
        // The four cases above brought the count to 4, so a click that is ignored leaves it there.
        clickAt (block.getTitle().getBounds().getCentre());
        EXPECT_EQ (clicks, 4) << "a disabled block ignores clicks";
    }
}
