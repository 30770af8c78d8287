/*
 * Fills the view with the theme's background before the subclass paints; the view is opaque, so
 * paint must cover all of it.
 */
#include "ui/framework/SolvaneFullView.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"

SolvaneFullView::SolvaneFullView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneView (std::move (descriptor), std::move (application), std::move (device))
{
    setOpaque (true);
}

void SolvaneFullView::paint (juce::Graphics& g)
{
    g.fillAll (getViewBackgroundColour (SolvaneLookAndFeel::findThemeOf (*this) != 0));
    paintContent (g);
}
