/*
 * Supplies the userSettings name to HeadingView along with the three trees, and adds no behaviour.
 */
#include "ui/framework/UserSettingsView.h"

#include "ui/framework/ViewNames.h"

UserSettingsView::UserSettingsView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : HeadingView (ViewNames::userSettings, std::move (descriptor), std::move (application), std::move (device))
{
}
