#pragma once

#include "ui/framework/HeadingView.h"

/** The "Tutorials" page the explore page opens: for now its heading only. */
class TutorialsView : public HeadingView
{
public:
    TutorialsView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
