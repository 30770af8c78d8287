/*
 * Adds a centred heading to a full view with a back button, using the view's name as its text.
 */
#include "ui/framework/HeadingView.h"

#include "ui/framework/ComponentSetUp.h"

HeadingView::HeadingView (const juce::String& name, juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneFullViewWithBack (std::move (descriptor), std::move (application), std::move (device))
{
    // Set first, because the label below reads it back through getName().
    setName (name);
    setUpLabel (*this, heading, getName(), juce::Justification::centred);
}

HeadingView::~HeadingView() = default;

void HeadingView::resizedContent()
{
    heading.setBounds (headingBounds (getWidth(), getHeight()));
}
