/*
 * Builds the page by passing its registered name and the three trees to HeadingView.
 */
#include "ui/framework/WhatsNewView.h"

#include "ui/framework/ViewNames.h"

WhatsNewView::WhatsNewView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : HeadingView (ViewNames::whatsNew, std::move (descriptor), std::move (application), std::move (device))
{
}
