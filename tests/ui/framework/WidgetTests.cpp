/*
 * Checks the small widgets, look-and-feels and set-up helpers by driving them directly: sizes are
 * set and bounds read back, mouse events are built by hand, and animated widgets run on manual
 * ticks. Tables of cases carry the expected numbers, and the failing case is named in the message.
 * Work that JUCE posts to its message queue, such as triggerClick or an editor's change callback,
 * lands only once test::pumpMessagesUntil has run the queue, so those results are read after it.
 */
#include "ViewTestKit.h"

#include "device/KiruMode.h"
#include "support/TestHelpers.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/MaxLengthInputFilter.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/widgets/AutoUpdatingEditor.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"
#include "ui/framework/widgets/DoubleTextButton.h"
#include "ui/framework/widgets/DrawableButtonNoBackground.h"
#include "ui/framework/widgets/DragScrollableText.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/IconAndTextButton.h"
#include "ui/framework/widgets/KiruWaitingAnimation.h"
#include "ui/framework/widgets/ModeButtonWithLabel.h"
#include "ui/framework/widgets/SettingsToggleButton.h"
#include "ui/framework/widgets/SliderCenterLabel.h"
#include "ui/framework/widgets/SolvanePillButton.h"
#include "ui/framework/widgets/TagDisplayComponent.h"
#include "ui/framework/widgets/TextButtonWithDrawableOnRight.h"

#include <thread>

namespace
{
    // Builds a single-click event whose press position equals its current position, so the drag
    // distance JUCE derives from one event is 0. A widget that follows a drag must therefore
    // remember the point of its own mouseDown, as the scroll overlay tests require.
    juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<int> at, bool buttonDown)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                 buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at.toFloat(), now, 1, false };
    }
}

TEST (Typefaces, EachIsMadeOnceAndSharedAcrossThreads)
{
    juce::Typeface::Ptr seen[4];
    // The two threads may ask at the same moment. Each writes a slot of its own, and both are
    // joined before the slots are read, so the test itself has no race.
    std::thread a ([&] { seen[0] = getBoldTypeface(); });
    std::thread b ([&] { seen[1] = getBoldTypeface(); });
    a.join();
    b.join();
    seen[2] = getBoldTypeface();

    EXPECT_NE (seen[0], nullptr);
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], seen[2]);
    EXPECT_NE (getRegularTypeface(), getBoldTypeface());
    EXPECT_NE (getLightTypeface(), getRegularTypeface());
    // The styles show that each function returns its own face, which differing pointers alone
    // would not.
    EXPECT_EQ (getRegularTypeface()->getStyle(), "Regular");
    EXPECT_EQ (getBoldTypeface()->getStyle(), "Bold");
    EXPECT_EQ (getLightTypeface()->getStyle(), "Light");
}

// A text that fits keeps the font's height; a longer one gets the height at which it fits, never
// below the smallest given.
TEST (Typefaces, HeightToFitShrinksALongTextDownToTheSmallest)
{
    const auto font = makeRegularFont (38.0f);
    // Measured at the full height of 38, this is the yardstick from which the cases take their
    // widths.
    const auto wide = font.getStringWidthFloat ("Edit Morning Light");

    struct Case { const char* what; float width; float smallest; };
    // Text width grows roughly in step with height. Three quarters of the width therefore gives
    // about 38 * 0.75 = 28.5, while a half would need 19 and stops at the floor of 24.
    const Case cases[] = { { "room to spare", wide + 10.0f, 24.0f }, { "three quarters", wide * 0.75f, 24.0f },
                           { "a half, floor 24", wide * 0.5f, 24.0f }, { "no room", 0.0f, 24.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto height = heightToFit (font, "Edit Morning Light", c.width, c.smallest);
        EXPECT_LE (height, 38.0f);
        EXPECT_GE (height, c.smallest);

        // At the floor the text may still be too wide, so the fit is demanded only above it.
        if (height > c.smallest)
        {
            EXPECT_LE (font.withHeight (height).getStringWidthFloat ("Edit Morning Light"), c.width);
        }
        if (c.width >= wide)
        {
            EXPECT_EQ (height, 38.0f);
        }
    }

    // The tolerance leaves room for widths that do not scale exactly with the height.
    EXPECT_NEAR (heightToFit (font, "Edit Morning Light", wide * 0.75f, 24.0f), 28.5f, 0.3f);
    EXPECT_EQ (heightToFit (font, "Edit Morning Light", wide * 0.5f, 24.0f), 24.0f);
}

TEST (LookAndFeels, FontsFollowTheirRules)
{
    SolvaneLookAndFeel solvane;
    ButtonRowLookAndFeel row;
    BoldFontLabelLookAndFeel bold19 (19.0f);
    LightFontLabelLookAndFeel light68 (68.0f);

    struct Case { const char* what; juce::Font font; const char* style; float height; };
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    label.setFont (juce::Font (40.0f, juce::Font::italic));   // ignored by every label rule

    // The box is resized before the question because the font follows the box's own height, unlike
    // the text button's, which is given a height as an argument.
    const auto comboFont = [&] (int h) { box.setSize (100, h); return solvane.getComboBoxFont (box); };
    const auto rowFont = [&] (bool on) { button.setToggleState (on, juce::dontSendNotification); return row.getTextButtonFont (button, 30); };

    // The heights fit a share of the control's height held at 16. Text buttons: 20 * 0.6 = 12, and
    // 40 * 0.6 = 24 becomes 16. Combo boxes: 10 * 0.85 = 8.5, and 30 * 0.85 = 25.5 becomes 16.
    const Case cases[] = {
        { "text button 20 high", solvane.getTextButtonFont (button, 20), "Regular", 12.0f },
        { "text button 40 high", solvane.getTextButtonFont (button, 40), "Regular", 16.0f },
        { "combo box 10 high",   comboFont (10), "Bold", 8.5f },
        { "combo box 30 high",   comboFont (30), "Bold", 16.0f },
        { "label",               solvane.getLabelFont (label), "Bold", 26.0f },
        { "bold label 19",       bold19.getLabelFont (label), "Bold", 19.0f },
        { "light label 68",      light68.getLabelFont (label), "Light", 68.0f },
        { "row button on",       rowFont (true), "Bold", 20.0f },
        { "row button off",      rowFont (false), "Regular", 18.0f },
    };

    for (const auto& c : cases)
    {
        // The style is read from the typeface the font resolves to, so a fallback to another face
        // would show.
        EXPECT_EQ (c.font.getTypefacePtr()->getStyle(), c.style) << c.what;
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
    }
}

TEST (LookAndFeels, DrawableButtonTextLines)
{
    struct Case { int height; int textHeight; };
    // The text line gets a quarter of the button's height, rounded and held at 26: 1 gives 0.25,
    // so 0; 3 gives 0.75, so 1; 200 gives 50, so 26.
    for (const auto& c : { Case { 1, 0 }, Case { 3, 1 }, Case { 40, 10 }, Case { 104, 26 }, Case { 200, 26 } })
        EXPECT_EQ (SolvaneLookAndFeel::drawableButtonTextHeight (c.height), c.textHeight) << c.height;

    juce::DrawableButton button ("b", juce::DrawableButton::ImageAboveTextLabel);
    button.setSize (80, 40);
    SolvaneLookAndFeel solvane;
    ButtonRowLookAndFeel row;
    // Both areas are inset by 2 px at each side, 80 - 4 = 76. The plain one ends 1 px above the
    // bottom edge, 29 + 10 = 39 of 40; the button row lifts the same area by 6 px.
    EXPECT_EQ (solvane.getDrawableButtonTextArea (button, 10), juce::Rectangle<int> (2, 29, 76, 10));
    EXPECT_EQ (row.getDrawableButtonTextArea (button, 10), juce::Rectangle<int> (2, 23, 76, 10));
}

TEST (LookAndFeels, DarkThemeIsTheDefaultScheme)
{
    SolvaneLookAndFeel lookAndFeel;
    // Cleared first, so that the 1 below can only come from useDarkTheme().
    lookAndFeel.dark = 0;
    lookAndFeel.useDarkTheme();
    EXPECT_EQ (lookAndFeel.dark, 1);
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff323e44));

    ViewController controller;
    EXPECT_EQ (controller.getSolvaneLookAndFeel().dark, 1);
    // The addresses are compared because the controller must use its own look-and-feel object,
    // which its children then inherit, and not an equal copy or the JUCE default.
    EXPECT_EQ (&controller.getLookAndFeel(), &controller.getSolvaneLookAndFeel());
}

//==================================================================================================
TEST (SetUpHelpers, MaxLengthFilterRefusesOverflowWhole)
{
    struct Case { int currentLength; juce::Range<int> selection; int inputLength; bool accepted; };
    // The limit applies to the length after the edit, so selected characters make room: 62 - 5 + 5
    // = 62 passes. Without a selection 55 + 7 = 62 passes and 55 + 10 = 65 does not.
    const Case cases[] = {
        { 62, { 62, 62 }, 1, false },   // typing into a full text
        { 62, { 10, 15 }, 5, true },    // replacing a selection with as many characters
        { 55, { 55, 55 }, 10, false },  // a paste that would overflow is dropped whole
        { 55, { 55, 55 }, 7, true },
        { 0, { 0, 0 }, 62, true },
    };

    for (const auto& c : cases)
    {
        juce::TextEditor editor;
        MaxLengthInputFilter filter (62);
        editor.setText (juce::String::repeatedString ("a", c.currentLength), false);
        // The selection follows the text because an editor limits it to the characters it holds.
        // An empty range just places the caret.
        editor.setHighlightedRegion (c.selection);
        const auto input = juce::String::repeatedString ("b", c.inputLength);
        // The filter is asked directly, without being installed in the editor. A refusal is an
        // empty string, not a shortened input.
        EXPECT_EQ (filter.filterNewText (editor, input), c.accepted ? input : juce::String()) << c.currentLength << " + " << c.inputLength;
    }
}

TEST (SetUpHelpers, TextEditorsIgnoreTheirInitialText)
{
    juce::Component parent;
    juce::TextEditor editor;
    int changes = 0;
    setUpTextEditor (parent, editor, "120", [&] { ++changes; }, juce::Justification::centred);

    EXPECT_EQ (changes, 0);
    EXPECT_EQ (editor.getText(), "120");
    EXPECT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getParentComponent(), &parent);

    // The second argument asks for a change notification. JUCE posts it, so the count is still 0
    // until the queue has run.
    editor.setText ("121", true);
    test::pumpMessagesUntil ("the posted change", [&] { return changes > 0; });
    EXPECT_EQ (changes, 1);
}

TEST (SetUpHelpers, ToggleButtonsOfOneGroupExcludeEachOther)
{
    juce::Component parent;
    ButtonRowLookAndFeel row;
    juce::TextButton a, b, c;
    int clicks = 0;

    // The last argument says whether the button joins a neighbour on its left; the first of the
    // row has none.
    for (auto* button : { &a, &b, &c })
        setUpToggleButton (parent, *button, 1, "x", &row, [&] { ++clicks; }, button != &a);

    EXPECT_FALSE (a.isConnectedOnLeft());
    EXPECT_TRUE (b.isConnectedOnLeft());
    EXPECT_EQ (b.findColour (juce::TextButton::textColourOffId), juce::Colours::white.withAlpha ((juce::uint8) 0x54));

    // triggerClick posts the click, so each toggle has to arrive before the next button is
    // pressed.
    a.triggerClick();
    ASSERT_TRUE (test::pumpMessagesUntil ("the posted toggle", [&] { return a.getToggleState(); }));
    // This adds two to the count: b's own click, and a being switched off by the group. With a's
    // first click that makes 3.
    b.triggerClick();
    ASSERT_TRUE (test::pumpMessagesUntil ("the posted toggle", [&] { return b.getToggleState(); }));
    EXPECT_FALSE (a.getToggleState());
    EXPECT_FALSE (c.getToggleState());
    EXPECT_EQ (clicks, 3);   // JUCE reports the button switched off by the group as clicked too

    // The buttons only borrow the look-and-feel, so they let go of it before the locals are
    // destroyed.
    for (auto* button : { &a, &b, &c })
        button->setLookAndFeel (nullptr);
}

TEST (SetUpHelpers, ColoursAndClampedGradientStops)
{
    EXPECT_EQ (getAccentColour(), juce::Colour (0xff1dafe7));
    EXPECT_EQ (getSecondaryTextColour(), juce::Colour (0x78ffffff));
    EXPECT_EQ (getPanelColour (true), juce::Colour (0xff323232));
    EXPECT_EQ (getPanelColour (false), juce::Colours::white);
    EXPECT_EQ (getViewBackgroundColour (true), juce::Colours::black);

    // Stops computed from sizes leave 0..1 on very small components (an inner radius larger than
    // the outer one, a margin below 0): they are held to the range.
    juce::ColourGradient gradient (juce::Colours::black, 0.0f, 0.0f, juce::Colours::white, 10.0f, 0.0f, true);
    addClampedColourStop (gradient, -0.01, juce::Colours::red);
    addClampedColourStop (gradient, 1.7, juce::Colours::blue);
    // A plain comparison against the limits does not catch NaN, since comparing with it is false.
    // For the same reason a NaN stop would fail both checks in the loop below.
    addClampedColourStop (gradient, std::numeric_limits<double>::quiet_NaN(), juce::Colours::green);

    for (int i = 0; i < gradient.getNumColours(); ++i)
    {
        EXPECT_GE (gradient.getColourPosition (i), 0.0);
        EXPECT_LE (gradient.getColourPosition (i), 1.0);
    }
}

//==================================================================================================
TEST (Widgets, TwoPartButtonLayouts)
{
    DoubleTextButton doubleText;
    doubleText.setSize (120, 40);
    // The labels share the height without a gap: 55 % of 40 is 22 for the top one, and the
    // remaining 18 go to the bottom one.
    EXPECT_EQ (doubleText.topLabel.getBounds(), juce::Rectangle<int> (0, 0, 120, 22));
    EXPECT_EQ (doubleText.bottomLabel.getBounds(), juce::Rectangle<int> (0, 22, 120, 18));
    EXPECT_EQ (doubleText.getName(), "DoubleTextButton");

    struct Case { int height; float iconHeight; };
    // The icon heights fit 0.55 * height - 21, held at 0: 40 gives 22 - 21 = 1, 30 gives 16.5 - 21
    // and so 0, and 100 gives 55 - 21 = 34. The top stays at 13 throughout.
    for (const auto& c : { Case { 40, 1.0f }, Case { 30, 0.0f }, Case { 100, 34.0f } })
    {
        IconAndTextButton icon;
        icon.setSize (80, c.height);
        EXPECT_FLOAT_EQ (icon.iconArea.getY(), 13.0f);
        EXPECT_FLOAT_EQ (icon.iconArea.getHeight(), c.iconHeight) << c.height;
    }

    TextButtonWithDrawableOnRight withPicture ("row", juce::Justification::centredLeft);
    withPicture.setSize (50, 40);
    const auto picture = withPicture.getImageBounds();
    // The picture ends 19 px before the right edge, 50 - 19 = 31, which makes it 14 px wide here.
    // The wider button below keeps the same margin.
    EXPECT_FLOAT_EQ (picture.getX(), 17.0f);
    EXPECT_FLOAT_EQ (picture.getRight(), 31.0f);
    withPicture.setSize (300, 40);
    EXPECT_FLOAT_EQ (withPicture.getImageBounds().getRight(), 300.0f - 19.0f);

    SolvanePillButton pill;
    pill.setSize (100, 30);
    SolvanePillButton::SolvanePillButtonLookAndFeel pillLook;
    EXPECT_FLOAT_EQ (pillLook.getTextButtonFont (pill, 30).getHeight(), 15.0f);
}

TEST (Widgets, SliderCenterLabelShowsWholePercentages)
{
    struct Case { double minimum, maximum, value; const char* text; };
    // The percentage is the value divided by the maximum, with the fraction dropped: 63 / 127 =
    // 0.496 shows 49, not 50. The minimum plays no part, so 25 in -50..50 shows 25 / 50 = 50, and
    // a maximum of 0 shows 0.
    const Case cases[] = {
        { 0, 127, 127, "100" },
        { 0, 127, 63, "49" },
        { 0, 1, 0.505, "50" },
        { 0, 0, 0, "0" },           // no range: 0, not a division by zero
        { -50, 50, 25, "50" },
        { -10, 0, -5, "0" },
    };

    viewtest::Trees trees;
    SliderCenterLabel label (trees.device);
    label.setSize (200, 80);
    // The percent column ends 12 px before the right edge, 176 + 12 = 188 of 200. The value column
    // starts 12 px from the left and runs up to it, 12 + 164 = 176.
    EXPECT_EQ (label.percentLabel.getBounds(), juce::Rectangle<int> (176, 0, 12, 80));
    EXPECT_EQ (label.valueLabel.getBounds(), juce::Rectangle<int> (12, 0, 164, 80));

    for (const auto& c : cases)
    {
        juce::Slider slider;
        // An interval of 0 means no snapping, so a value such as 0.505 reaches the label
        // unchanged.
        slider.setRange (c.minimum, c.maximum, 0.0);
        slider.setValue (c.value, juce::dontSendNotification);
        // The label is called as a slider's listener would be, so it need not be attached to the
        // slider.
        label.sliderValueChanged (&slider);
        EXPECT_EQ (label.valueLabel.getText(), c.text) << c.minimum << ".." << c.maximum << " at " << c.value;
    }
}

TEST (Widgets, SliderCenterLabelDrawsItsPercentSignWhole)
{
    // The ink of a sign in a picture: pixels brighter than the black ground.
    const auto ink = [] (const juce::Image& image)
    {
        int lit = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                lit += image.getPixelAt (x, y).getBrightness() > 0.1f ? 1 : 0;
        return lit;
    };

    // The sign as the bold face draws it with room to spare.
    juce::Image free (juce::Image::ARGB, 60, 60, true);
    {
        // The Graphics lives in a block of its own, so that drawing has ended before the pixels
        // are counted.
        juce::Graphics g (free);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (getBoldTypeface()).withHeight (19.0f));
        g.drawText ("%", free.getBounds(), juce::Justification::centred, false);
    }

    // The label at the mix panel's size: its 12-px column holds the sign, squeezed at most to
    // the label's narrowest (0.7), never cut to an ellipsis (a dot in that column).
    viewtest::Trees trees;
    SliderCenterLabel label (trees.device);
    label.setSize (120, 60);
    // The image has exactly the size of the percent label, so whatever the label would clip on
    // screen is missing here too.
    juce::Image drawn (juce::Image::ARGB, label.percentLabel.getWidth(), label.percentLabel.getHeight(), true);
    {
        juce::Graphics g (drawn);
        g.fillAll (juce::Colours::black);
        label.percentLabel.paintEntireComponent (g, false);
    }

    // The reference has to contain a real sign first; against a nearly empty picture the
    // comparison below would prove nothing.
    ASSERT_GT (ink (free), 40);
    // Half is a loose bound on purpose of the squeeze: at a width of 0.7 roughly that share of the
    // ink remains, while a dot leaves far less.
    EXPECT_GT (ink (drawn), ink (free) / 2) << "the sign is drawn, not an ellipsis";
    EXPECT_EQ (label.percentLabel.getText(), "%");
}

TEST (Widgets, TempoFieldLimitsAndRewritesItsValue)
{
    struct Case { const char* typed; float value; const char* shown; };
    // Values are held to 40..208, and a text without a number ends at the lower limit. The
    // fraction survives in the returned value but not in the field: "120.7" returns 120.7 and
    // shows "120".
    const Case cases[] = {
        { "120.7", 120.7f, "120" },
        { "30", 40.0f, "40" },
        { "250", 208.0f, "208" },
        { "208.9", 208.0f, "208" },
        { "", 40.0f, "40" },
        { "abc", 40.0f, "40" },
        { "40", 40.0f, "40" },
    };

    for (const auto& c : cases)
    {
        AutoUpdatingEditor editor;
        editor.setText (c.typed, false);
        // Reading the value is what rewrites the field, so the text has to be checked after this
        // call.
        EXPECT_FLOAT_EQ (editor.getNumericValue(), c.value) << c.typed;
        EXPECT_EQ (editor.getText(), c.shown) << c.typed;
    }
}

TEST (Widgets, SettingsToggleHoldsAndReleasesItsPendingState)
{
    SettingsToggleButton toggle;
    // Manual ticks replace the real timer, so the hold of 1000 ms ends when the test says so and
    // no time passes.
    auto& ticks = toggle.useManualTicks();
    toggle.setSize (50, 30);
    std::vector<bool> reported;
    toggle.onToggle = [&] (bool on) { reported.push_back (on); };

    // A release inside the button flips the state and reports it; no press is needed first.
    toggle.mouseUp (mouseEvent (toggle, { 10, 10 }, false));
    EXPECT_TRUE (toggle.getState());
    EXPECT_EQ (reported, (std::vector<bool> { true }));

    toggle.setState (false);   // reflects the device, reports nothing
    EXPECT_EQ (reported.size(), 1u);

    toggle.setPendingFor (1000);
    EXPECT_TRUE (toggle.isPending());
    // During the hold a release is swallowed: the state stays false and the report count stays at
    // 1.
    toggle.mouseUp (mouseEvent (toggle, { 10, 10 }, false));
    EXPECT_FALSE (toggle.getState());
    EXPECT_EQ (reported.size(), 1u);

    EXPECT_EQ (ticks.getIntervalMs(), 1000);
    EXPECT_TRUE (ticks.tick());   // the hold is over
    // The hold is a single tick; the timer must stop itself, or it would go on firing for nothing.
    EXPECT_FALSE (ticks.isRunning());
    EXPECT_FALSE (toggle.isPending());
    toggle.mouseUp (mouseEvent (toggle, { 10, 10 }, false));
    EXPECT_TRUE (toggle.getState());
    EXPECT_EQ (reported.size(), 2u);

    // Disabling puts the button into the pending state too, without a timed hold.
    toggle.setEnabled (false);
    EXPECT_TRUE (toggle.isPending());
    toggle.setPendingFor (10000);
    toggle.setEnabled (true);  // enabling clears a hold early
    EXPECT_FALSE (toggle.isPending());
}

// The spinner's disc is opaque, wedge or not: nothing of the page under the overlay (a label, a
// coloured ring) shows through the gap between its wedge and its picture.
TEST (Widgets, WaitingAnimationHidesWhatLiesUnderItsDisc)
{
    // The two ends of the range and a value between them cover the narrowest wedge, the full
    // circle and a partly open disc.
    for (const auto progress : { 0.0f, 0.3f, 1.0f })
    {
        KiruWaitingAnimation spinner;
        spinner.setProgress (progress);
        spinner.setSize (120, 120);
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        // The white ground makes a leak measurable: a point where it shows through has a
        // brightness near 1, above the 0.95 allowed.
        g.fillAll (juce::Colours::white);
        spinner.paintEntireComponent (g, false);

        // Samples the disc every 15 degrees on three circles, all inside its radius of 60, so that
        // the wedge, the gap and the rim are met.
        for (int step = 0; step < 24; ++step)
            for (const auto radius : { 20.0f, 45.0f, 57.0f })
            {
                // The angle runs clockwise from the top, hence sine for x and minus cosine for y.
                // Step 6 is a quarter turn: at radius 45 it samples (105, 60).
                const auto turn = juce::MathConstants<float>::twoPi * (float) step / 24.0f;
                const auto x = juce::roundToInt (60.0f + radius * std::sin (turn)), y = juce::roundToInt (60.0f - radius * std::cos (turn));
                EXPECT_LT (image.getPixelAt (x, y).getBrightness(), 0.95f) << "progress " << progress << " at " << x << ", " << y;
            }

        // This point is about 82 px from the centre, 58 px away along both axes, and so well
        // outside the disc.
        EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::white) << "outside the disc, the page shows";
    }
}

TEST (Widgets, WaitingAnimationTurnsOncePerHundredTicks)
{
    KiruWaitingAnimation spinner;
    auto& clock = spinner.useManualTicks();
    // Both start as true, so the false results must have been written by the call.
    bool self = true, children = true;
    spinner.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_NEAR (KiruWaitingAnimation::wedgeAngle (0.0f), 0.1f, 1.0e-6f);
    // The wedge grows in a straight line from 0.1 to a full turn: half of (6.2831853 - 0.1) is
    // about 3.0915927, added to the 0.1.
    EXPECT_NEAR (KiruWaitingAnimation::wedgeAngle (0.5f), 0.1f + 3.0915928f, 1.0e-5f);
    EXPECT_NEAR (KiruWaitingAnimation::wedgeAngle (1.0f), juce::MathConstants<float>::twoPi, 1.0e-5f);

    int ticks = 0;
    float previous = spinner.getAngle();

    // The bound keeps the test finite if the angle never wraps around.
    while (ticks < 200)
    {
        ASSERT_TRUE (clock.tick());
        ++ticks;

        // The angle grows from tick to tick, so a smaller one marks the end of a turn.
        if (spinner.getAngle() < previous)
            break;

        previous = spinner.getAngle();
    }

    EXPECT_NEAR (ticks, 100, 1);
    // The turn restarts at exactly 0; an overshoot is not carried into the next one.
    EXPECT_EQ (spinner.getAngle(), 0.0f);

    // Progress may be set from a worker thread. The join puts the write before the read that
    // follows.
    std::thread worker ([&] { spinner.setProgress (0.75f); });
    worker.join();
    EXPECT_FLOAT_EQ (spinner.getProgress(), 0.75f);
}

//==================================================================================================
TEST (ModeButtons, SelectOnPressAndExcludeSiblings)
{
    juce::Component row;
    std::vector<juce::String> selected, reselected;
    auto select = [&] (juce::String name) { selected.push_back (name); };
    auto reselect = [&] (juce::String name) { reselected.push_back (name); };

    ModeButton drums (0, select, reselect), bass (1, select, reselect);
    // JUCE applies a radio group among the children of one parent, so both buttons have to sit in
    // the same row to exclude each other.
    row.addAndMakeVisible (drums);
    row.addAndMakeVisible (bass);
    drums.setSize (40, 40);

    // The button's name is the singular "Drum", while its callbacks report "Drums"; code that
    // compares the two must not mix them up.
    EXPECT_EQ (drums.getName(), "Drum");
    EXPECT_EQ (drums.getRadioGroupId(), 0x68257841);
    EXPECT_EQ (drums.getEdgeIndent(), 20);
    EXPECT_NE (drums.getNormalImage(), nullptr);

    // A press is the button's state becoming "down"; the release its leaving it.
    const auto pressAndRelease = [] (juce::Button& b, const std::function<void()>& whileDown)
    {
        // Setting the state directly triggers the button's state change handling without a mouse
        // or a posted message.
        b.setState (juce::Button::buttonDown);
        whileDown();
        b.setState (juce::Button::buttonNormal);
    };

    pressAndRelease (drums, [&]
    {
        EXPECT_EQ (selected, (std::vector<juce::String> { "Drums" }));
        EXPECT_TRUE (drums.getToggleState());   // before the release
    });

    // Pressing the button that is already on goes to the reselect callback alone and must not
    // switch it off.
    pressAndRelease (drums, [] {});
    EXPECT_EQ (reselected, (std::vector<juce::String> { "Drums" }));
    EXPECT_EQ (selected.size(), 1u);
    EXPECT_TRUE (drums.getToggleState());

    pressAndRelease (bass, [] {});
    EXPECT_TRUE (bass.getToggleState());
    EXPECT_FALSE (drums.getToggleState());
    EXPECT_EQ (selected.back(), "Bass");
}

TEST (ModeButtons, NamesPicturesAndLayout)
{
    struct Case { int mode; const char* name; bool pictures; };
    // A mode without pictures still makes a usable, named button, and a number outside the modes
    // gets the name "Invalid".
    for (const auto& c : { Case { 2, "Chord", true }, Case { 3, "Lead", true }, Case { 4, "Mixer", false }, Case { 9, "Invalid", false } })
    {
        ModeButton button (c.mode);
        EXPECT_EQ (button.getName(), c.name);
        EXPECT_EQ (button.getNormalImage() != nullptr, c.pictures) << c.mode;
    }

    // Both callbacks may be null, here and in the loop below.
    ModeButtonWithLabel labelled (2, nullptr, nullptr);
    labelled.setSize (60, 60);
    // The label takes the bottom 14 px, 46 + 14 = 60. The button's 41 px end above it.
    EXPECT_EQ (labelled.label.getBounds(), juce::Rectangle<int> (0, 46, 60, 14));
    EXPECT_EQ (labelled.button.getHeight(), 41);
    EXPECT_EQ (labelled.label.getText(), "CHORDS");

    // The labels name the parts as the rest of the program does.
    struct LabelCase { int mode; const char* text; };
    for (const auto& c : { LabelCase { 0, "DRUMS" }, LabelCase { 1, "BASS" }, LabelCase { 2, "CHORDS" }, LabelCase { 3, "LEAD" } })
    {
        ModeButtonWithLabel part (c.mode, nullptr, nullptr);
        EXPECT_EQ (part.label.getText(), c.text);
        // Ties the labels to the names in KiruMode, so that a part renamed in one place and not
        // the other fails here.
        EXPECT_EQ (part.label.getText(), juce::String (KiruMode::getName (c.mode)).toUpperCase());
    }
    EXPECT_FALSE (labelled.label.isVisible());
    // The start values are the opposite of what is expected. The wrapper itself lets clicks
    // through, and its button still takes them.
    bool self = true, children = false;
    labelled.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    labelled.setSelected (true);
    EXPECT_TRUE (labelled.button.getToggleState());
    EXPECT_TRUE (labelled.label.isVisible());
    labelled.setSelected (false);
    EXPECT_FALSE (labelled.label.isVisible());

    juce::TextButton a, b, c, d;
    // The index picks the one button that goes on and the others are switched off, so 2 means the
    // third.
    setModeButtonToggles (2, a, b, c, d);
    EXPECT_EQ (std::vector<bool> ({ a.getToggleState(), b.getToggleState(), c.getToggleState(), d.getToggleState() }),
               std::vector<bool> ({ false, false, true, false }));
}

TEST (Widgets, TagListRebuildsItsLabels)
{
    TagDisplayComponent tags;
    tags.setSize (300, 200);
    tags.setTags ({});
    EXPECT_EQ (tags.getNumTagLabels(), 0);
    EXPECT_EQ (tags.getFlexBox().items.size(), 0);

    tags.setTags ({ "Ambient", "Drums" });
    // Setting the same tags again must replace the labels, not add to them: 2 are expected, not 4.
    // The child count below also catches old labels left in the component.
    tags.setTags ({ "Ambient", "Drums" });
    EXPECT_EQ (tags.getNumTagLabels(), 2);
    EXPECT_EQ (tags.getNumChildComponents(), 2);

    tags.setTags ({ "Short", "A very long tag text that needs more than one line at 128 pixels" });
    // A long tag wraps, so it grows in height, while its width stays within 139 px.
    EXPECT_GT (tags.getTagLabel (1)->getHeight(), tags.getTagLabel (0)->getHeight());
    EXPECT_LE (tags.getTagLabel (1)->getWidth(), 128 + 10 + 1);
}

TEST (Widgets, ThemedPicturesNeedAViewController)
{
    auto black = std::make_unique<juce::DrawablePath>();
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    black->setPath (square);
    black->setFill (juce::Colours::black);

    // Outside any view controller: no picture.
    DrawableButtonNoBackground loose ("loose", black->createCopy(), nullptr);
    loose.refreshImages();
    EXPECT_EQ (loose.getNormalImage(), nullptr);

    // Under the (dark) controller: the black picture turns white.
    ViewController controller;
    DrawableButtonNoBackground themed ("themed", black->createCopy(), nullptr);
    // Joining the controller is what gives the button a theme. The refresh is posted, so the
    // picture appears only after the queue has run.
    controller.addAndMakeVisible (themed);
    ASSERT_TRUE (test::pumpMessagesUntil ("the theme's image", [&] { return themed.getNormalImage() != nullptr; }));   // the posted refresh
    auto* shown = dynamic_cast<juce::DrawablePath*> (themed.getNormalImage());
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getFill().colour, juce::Colours::white);

    // A second refresh finds nothing more to change.
    themed.refreshImages();
    EXPECT_EQ (dynamic_cast<juce::DrawablePath*> (themed.getNormalImage())->getFill().colour, juce::Colours::white);
    // The controller does not own the button, so the button is taken out while both still exist.
    controller.removeChildComponent (&themed);
}

TEST (ScrollingText, DragsTapsAndLimits)
{
    VerticalScrollOverlay overlay;
    overlay.setSize (100, 200);
    overlay.setContentHeight (300.0f);
    int taps = 0;
    overlay.onClick = [&] (const juce::MouseEvent&) { ++taps; };

    // A tap: no move.
    overlay.mouseDown (mouseEvent (overlay, { 50, 100 }, true));
    // The release is 5 px from the press and still counts as a tap, because what matters is the
    // number of drag events between them, here none.
    overlay.mouseUp (mouseEvent (overlay, { 50, 105 }, false));
    EXPECT_EQ (taps, 1);
    EXPECT_FLOAT_EQ (overlay.getScrollOffset(), 0.0f);

    // Four drag events move nothing; the fifth moves by the whole distance from the press.
    overlay.mouseDown (mouseEvent (overlay, { 50, 150 }, true));
    for (int y : { 148, 146, 144, 142 })
        overlay.mouseDrag (mouseEvent (overlay, { 50, y }, true));
    EXPECT_FLOAT_EQ (overlay.getScrollOffset(), 0.0f);
    overlay.mouseDrag (mouseEvent (overlay, { 50, 100 }, true));
    // The offset is the pointer's way from the press, 100 - 150 = -50, so the first four events
    // are ignored but their distance is not lost.
    EXPECT_FLOAT_EQ (overlay.getScrollOffset(), -50.0f);

    // Ten or more drag events are never a tap, even back where the gesture began.
    for (int i = 0; i < 6; ++i)
        overlay.mouseDrag (mouseEvent (overlay, { 50, 150 }, true));
    // The gesture now has 5 + 6 = 11 drag events, past the limit for a tap.
    overlay.mouseUp (mouseEvent (overlay, { 50, 150 }, false));
    EXPECT_EQ (taps, 1);

    // Positions stay within 0 .. content height.
    overlay.setPosition (1000.0);
    // The offset is the position with its sign turned, so a position held at the content height of
    // 300 reads as -300.
    EXPECT_FLOAT_EQ (overlay.getScrollOffset(), -300.0f);
    overlay.setPosition (-5.0);
    EXPECT_FLOAT_EQ (overlay.getScrollOffset(), 0.0f);

    // One wheel notch of 0.25 scrolls 25 px.
    overlay.mouseWheelMove (mouseEvent (overlay, { 50, 50 }, false), [] { juce::MouseWheelDetails w {}; w.deltaY = -0.25f; return w; }());
    // The offset was 0 before the wheel moved, and 0.25 * 100 = 25 px. A negative deltaY scrolls
    // further down the text.
    EXPECT_FLOAT_EQ (overlay.getScrollOffset(), -25.0f);
}

TEST (ScrollingText, ShortTextStaysAtTheTop)
{
    DragScrollableText text;
    // The text is set before the size, so the layout that follows already knows how short it is.
    text.editor.setText ("Two words", false);
    text.setSize (200, 100);
    text.overlay.mouseDown (mouseEvent (text.overlay, { 10, 90 }, true));
    // From 88 down to 8 in steps of 8 makes 11 drag events, well past the four that are ignored,
    // so the text stays put because of its length and not for want of a drag.
    for (int y = 88; y > 0; y -= 8)
        text.overlay.mouseDrag (mouseEvent (text.overlay, { 10, y }, true));
    EXPECT_EQ (text.editor.getY(), 0);
    // The overlay covers the whole component, and so receives the gestures in place of the editor.
    EXPECT_EQ (text.overlay.getBounds(), text.getLocalBounds());
    EXPECT_TRUE (text.editor.isReadOnly());
}

TEST (Pictures, EveryNamedPictureIsEmbedded)
{
    // The titles are lookup keys and must match to the letter, including the spaces in "Glyphs/
    // Pad / 1".
    const char* titles[] = { "Icon Back", "Icon Close", "Icon Switch not active", "Icon Switch active", "Waiting Ring",
                             "Splash Logo", "Glyphs/ Pad / 1", "Glyphs/Device", "Glyphs/DrumAlt", "Glyphs/DrumAltActive",
                             "Glyphs/BassAlt", "Glyphs/BassAltActive", "Glyphs/ChordAlt", "Glyphs/ChordAltActive",
                             "Glyphs/LeadAlt", "Glyphs/LeadAltActive" };

    for (const auto* title : titles)
        EXPECT_NE (Pictures::createDrawable (title), nullptr) << title;

    // An unknown title gives an invalid result that the caller can test for.
    EXPECT_FALSE (Pictures::findByTitle ("No Such Picture").isValid());
}
