/*
 * Takes the heading from the descriptor's view name and leaves the rest to HeadingView.
 */
#include "ui/framework/PendingView.h"

PendingView::PendingView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : HeadingView (SolvaneViewProperties (descriptor).getViewName(), descriptor, std::move (application), std::move (device))
{
}
