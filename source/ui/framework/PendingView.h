#pragma once

#include "ui/framework/HeadingView.h"

/** Stands in for a registered screen whose class is not built yet: a page headed by the name it
    was opened by (its request's ViewName), with the back button. */
class PendingView : public HeadingView
{
public:
    PendingView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
};
