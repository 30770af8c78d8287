#pragma once

#include "ui/framework/SolvaneFullViewWithBack.h"

/** The placeholder page of the songs on the device ("Device Songs"): its name, and a back button. */
class DeviceSongsView : public SolvaneFullViewWithBack
{
public:
    DeviceSongsView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    /** The label takes the top fifth of the view between the back button's columns. */
    void resizedContent() override;

    juce::Label& getLabel() noexcept    { return label; }

private:
    juce::Label label;
};
