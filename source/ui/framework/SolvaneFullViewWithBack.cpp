/*
 * Places a back button on an opaque view and paints the theme's background under the subclass's
 * content. The button and heading rectangles depend on the size alone and share a 39 px column.
 */
#include "ui/framework/SolvaneFullViewWithBack.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"

SolvaneFullViewWithBack::SolvaneFullViewWithBack (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneView (std::move (descriptor), std::move (application), std::move (device))
{
    setOpaque (true);

    const auto image = Pictures::findByTitle (Pictures::backArrow);
    setUpDrawableButton (*this, backButton, "<", image.data, image.size, 4, [this] { goBack(); });
}

void SolvaneFullViewWithBack::paint (juce::Graphics& g)
{
    g.fillAll (getViewBackgroundColour (SolvaneLookAndFeel::findThemeOf (*this) != 0));
    paintContent (g);
}

juce::Rectangle<int> SolvaneFullViewWithBack::backButtonBounds (int width, int height)
{
    // At full size the square starts at (5.5, 14) before rounding. In a smaller view it keeps its
    // 28 px and only its centre moves.
    return juce::Rectangle<float> (0.0f, 0.0f, (float) juce::jmin (width, 39), (float) juce::jmin (height, 56))
               .withSizeKeepingCentre (28.0f, 28.0f)
               .toNearestInt();
}

juce::Rectangle<int> SolvaneFullViewWithBack::headingBounds (int width, int height)
{
    const auto side = juce::jmin (39, width / 2);
    // A 400 x 800 view gives a heading at x = 39, 322 wide and 160 high; below a width of 78 the
    // heading has almost no width left, but never a negative one.
    return { side, 0, width - 2 * side, juce::jmin (height, height / 5) };
}

void SolvaneFullViewWithBack::resized()
{
    backButton.setBounds (backButtonBounds (getWidth(), getHeight()));
    resizedContent();
}
