#pragma once

#include "ui/framework/HeadingView.h"

/** The "User Settings" page the explore page opens: for now its heading only. */
class UserSettingsView : public HeadingView
{
public:
    UserSettingsView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
