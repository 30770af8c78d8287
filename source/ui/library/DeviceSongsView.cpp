/*
 * Builds a page whose only content of its own is a centred heading with the view's name, read from
 * the view properties after the base class is built and placed by resizedContent().
 */
#include "ui/library/DeviceSongsView.h"

DeviceSongsView::DeviceSongsView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneFullViewWithBack (std::move (descriptor), std::move (application), std::move (device))
{
    const auto name = viewProperties.getViewName();
    setTitle (name);
    label.setText (name, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

void DeviceSongsView::resizedContent()
{
    label.setBounds (headingBounds (getWidth(), getHeight()));
}
