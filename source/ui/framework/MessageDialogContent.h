#pragma once

#include "ui/framework/SolvaneOkCancelDialogContent.h"

/** The panel of the "MessageDialog": the message under "Information", "ERROR" or a custom title,
    with one OK button. The request is read once, when the panel is built. */
class MessageDialogContent : public SolvaneOkCancelDialogContent
{
public:
    MessageDialogContent (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                          std::function<void()> okFunction, std::function<void()> cancelFunction);

    float getTextHeight() override      { return 100.0f; }
    bool closesOnEscape() const override    { return true; }
};
