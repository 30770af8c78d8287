#include "ui/framework/HeadingView.h"

#include "ui/framework/ComponentSetUp.h"

HeadingView::HeadingView (const juce::String& name, juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneFullViewWithBack (std::move (descriptor), std::move (application), std::move (device))
{
    setName (name);
    setUpLabel (*this, heading, getName(), juce::Justification::centred);
    // The heading spans the top edge: the back button must stay clickable over its left end.
    backButton.toFront (false);
}

HeadingView::~HeadingView() = default;

void HeadingView::resizedContent()
{
    const auto height = getHeight();
    heading.setBounds (0, 0, getWidth(), juce::jmin (height, height / 5));
}
