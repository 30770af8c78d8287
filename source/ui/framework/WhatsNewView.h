#pragma once

#include "ui/framework/HeadingView.h"

/** The "What's New" page the explore page opens: for now its heading only. */
class WhatsNewView : public HeadingView
{
public:
    WhatsNewView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
