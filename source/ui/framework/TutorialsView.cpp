/*
 * Passes its name and the three trees to HeadingView, adding nothing of its own.
 */
#include "ui/framework/TutorialsView.h"

#include "ui/framework/ViewNames.h"

TutorialsView::TutorialsView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : HeadingView (ViewNames::tutorials, std::move (descriptor), std::move (application), std::move (device))
{
}
