/*
 * Lays out and dresses the onboarding steps, whose differences come in through virtual methods and
 * a few setters. A derived step first sets up its arrows, then calls setContent, which fills the
 * texts, matches the close glyph and arrows to the text colour and lays everything out. The layout
 * cuts the height into bands from the top down, each taking what it wants or what is left. Leaving
 * the steps records that they need not be shown again and navigates home.
 */
#include "ui/perform/OnboardingView.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"

#include <cmath>

namespace
{
    int toPixel (float value)
    {
        // Under the default rounding mode halves go to the even neighbour: 12.5 gives 12 and 13.5
        // gives 14.
        return (int) std::nearbyint (value);
    }

    /** Takes min (wanted, what is left) from the top of what is left; returns the band's top. */
    float take (float& top, float& left, float wanted, float& bandHeight)
    {
        // With 8 left and 50 wanted the band is 8 high; every later band then gets height 0 at the
        // same top.
        bandHeight = juce::jlimit (0.0f, juce::jmax (left, 0.0f), wanted);
        const auto bandTop = top;
        top += bandHeight;
        left -= bandHeight;
        return bandTop;
    }

    /** A component of fixed size, centred vertically on a band, at x. */
    void placeOnBand (juce::Component& component, float x, float bandTop, float bandHeight, float w, float h)
    {
        // The component keeps its size on a band that is too low and sticks out equally above and
        // below: 40 high on a band of 8 starts 16 above it.
        component.setBounds (toPixel (x), toPixel (bandTop + (bandHeight - h) / 2.0f), toPixel (w), toPixel (h));
    }
}

OnboardingView::OnboardingView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneFullView (std::move (descriptor), std::move (application), std::move (device))
{
    setUpButton (*this, closeButton, "X", [this] { leaveSteps(); });

    closeButton.setLookAndFeel (&buttonLookAndFeel);
    backButton.setLookAndFeel (&buttonLookAndFeel);
    forwardButton.setLookAndFeel (&buttonLookAndFeel);
    stepLabel.setLookAndFeel (&stepLabelLookAndFeel);
    title.setLookAndFeel (&titleLookAndFeel);
    body.setLookAndFeel (&bodyLookAndFeel);
}

OnboardingView::~OnboardingView()
{
    // Components do not own their look-and-feel, so each one lets go of it before the members are
    // destroyed.
    closeButton.setLookAndFeel (nullptr);
    backButton.setLookAndFeel (nullptr);
    forwardButton.setLookAndFeel (nullptr);
    stepLabel.setLookAndFeel (nullptr);
    title.setLookAndFeel (nullptr);
    body.setLookAndFeel (nullptr);
}

void OnboardingView::setContent (const juce::String& stepNumber, const juce::String& titleText,
                                 const juce::String& bodyText, juce::Colour textColour)
{
    setUpLabel (*this, stepLabel, "STEP " + stepNumber, juce::Justification::centredLeft);
    setUpLabel (*this, title, titleText, juce::Justification::centredLeft);

    // The colour id affects text inserted later, while applyColourToAllText recolours what a
    // former call left in the editor.
    body.setColour (juce::TextEditor::textColourId, textColour);
    body.applyColourToAllText (textColour, true);
    body.setText (bodyText, false);
    addAndMakeVisible (body);

    stepLabel.setColour (juce::Label::textColourId, textColour.withAlpha ((juce::uint8) 0x78));
    title.setColour (juce::Label::textColourId, textColour);

    // One close glyph: white, or black on the steps with black text.
    if (auto closeImage = Pictures::createDrawable (Pictures::closeCross))
    {
        // Only fully opaque black counts; with any other text colour the glyph stays white.
        closeImageIsBlack = textColour == juce::Colour (0xff000000);

        if (closeImageIsBlack)
            closeImage->replaceColour (juce::Colours::white, juce::Colours::black);

        // The button makes its own copy of the drawable, so the local one may be freed at the end
        // of this block.
        closeButton.setImages (closeImage.get());
    }

    closeButton.setEdgeIndent (6);
    closeButton.repaint();
    closeButton.resized();
    // The arrows as the text: black pictures on the purple step were hard to see.
    colourArrows (textColour);
    // Called directly because new contents do not change the view's size, and setBounds with an
    // unchanged size would not lay out again.
    resized();
}

void OnboardingView::setUpArrowButton (juce::DrawableButton& button, const juce::String& text,
                                       const char* pictureTitle, std::function<void()> clickAction)
{
    const auto picture = Pictures::findByTitle (pictureTitle);
    // The title is kept as a bare pointer for colourArrows, so it must outlive the view, as a
    // string literal does. Any button other than backButton is stored as the forward one.
    setUpDrawableButton (*this, button, text, picture.data, picture.size, 0, std::move (clickAction));
    (&button == &backButton ? backPicture : forwardPicture) = pictureTitle;
}

void OnboardingView::colourArrows (juce::Colour colour)
{
    for (auto [button, pictureTitle] : { std::pair { &backButton, backPicture }, std::pair { &forwardButton, forwardPicture } })
    {
        if (pictureTitle == nullptr)
            continue;

        // Loaded afresh each time, because replaceColour looks for black and an image already
        // recoloured would have none left to replace.
        if (auto image = Pictures::createDrawable (pictureTitle))
        {
            image->replaceColour (juce::Colours::black, colour);
            button->setImages (image.get());
        }
    }
}

void OnboardingView::leaveSteps()
{
    // Finished or closed once, the steps stay away at the next starts, with or without a device.
    appProperties.setWelcomeScreenActive (false);

    if (auto* controller = findViewController())
        controller->navigateHome (ViewNames::slider);
}

void OnboardingView::paintContent (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void OnboardingView::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // top and left always add up to h, as take moves each band's height from one to the other.
    auto top = 0.0f, left = h, band = 0.0f;

    const auto closeRowTop = take (top, left, 56.0f, band);
    // Centres the button in the leftmost 39 px, or in the whole width of a narrower view.
    placeOnBand (closeButton, (juce::jmin (w, 39.0f) - (float) closeButtonSize) / 2.0f, closeRowTop, band,
                 (float) closeButtonSize, (float) closeButtonSize);

    // The column needs 634 px (709 with an action area); where the view is shorter the
    // illustration gives up what is lacking, down to 120, so that the arrows keep their band.
    const auto needed = 56.0f + 25.0f + (float) illustrationSize + 48.0f + 16.0f + 16.0f + 38.0f + 15.0f + 90.0f
                        + (hasActionArea() ? 35.0f + 60.0f : 0.0f) + 50.0f + 25.0f;
    // A view 40 px too short makes the illustration 40 px smaller, until the lower limit is
    // reached.
    const auto side = juce::jlimit (juce::jmin (120.0f, (float) illustrationSize), (float) illustrationSize,
                                    (float) illustrationSize - juce::jmax (0.0f, needed - h));

    take (top, left, 25.0f, band);
    const auto illustrationTop = take (top, left, side, band);

    if (auto* illustration = getIllustration())
        placeOnBand (*illustration, (w - side) / 2.0f, illustrationTop, band, side, side);

    take (top, left, 48.0f, band);
    const auto x0 = (w - (float) textColumnWidth) / 2.0f;
    const auto column = (float) textColumnWidth;

    const auto stepTop = take (top, left, 16.0f, band);
    placeOnBand (stepLabel, x0, stepTop, band, column, 16.0f);
    take (top, left, 16.0f, band);
    const auto titleTop = take (top, left, 38.0f, band);
    placeOnBand (title, x0, titleTop, band, column, 38.0f);
    take (top, left, 15.0f, band);
    const auto bodyTop = take (top, left, 90.0f, band);
    placeOnBand (body, x0, bodyTop, band, column, 90.0f);

    if (hasActionArea())
    {
        take (top, left, 35.0f, band);
        const auto areaTop = take (top, left, 60.0f, band);
        // Stays 60 high even on a shorter band, centred on it like the fixed-size widgets.
        actionArea = { x0, areaTop + band / 2.0f - 30.0f, column, 60.0f };
    }

    // The bottom 25 px stay free; the arrows sit on the 50 px above them, or what is left of it.
    const auto freeBelow = juce::jmin (25.0f, juce::jmax (left, 0.0f));
    // With 100 left, 75 remain and the arrows take the lowest 50 of them; with 33 left, just 8
    // remain for their band.
    const auto rest = juce::jmax (left, 0.0f) - freeBelow;
    const auto arrowBand = juce::jmin (50.0f, rest);
    const auto arrowTop = top + rest - arrowBand;
    placeOnBand (backButton, x0, arrowTop, arrowBand, (float) arrowButtonSize, (float) arrowButtonSize);
    placeOnBand (forwardButton, x0 + (float) (textColumnWidth - arrowButtonSize), arrowTop, arrowBand,
                 (float) arrowButtonSize, (float) arrowButtonSize);

    // Comes last, since a step's override reads the actionArea set above.
    layoutActionArea();
}
