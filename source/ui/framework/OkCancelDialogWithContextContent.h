#pragma once

#include "ui/framework/SolvaneOkCancelDialogContent.h"

/**
    The panel of the "Ok/Cancel Dialog", filled once from the request's OkCancelDialogContext.
    A button is shown only when its action is set; a click runs the opener's action first, with the
    dialog still on the stack, and then the close action. A tap outside the panel runs only the
    cancel close action, never the opener's cancel action.
*/
class OkCancelDialogWithContextContent : public SolvaneOkCancelDialogContent
{
public:
    OkCancelDialogWithContextContent (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                                      std::function<void()> okCloseAction, std::function<void()> cancelCloseAction);

    /** With a cancel action, and a cancel that goes back once: Escape then answers CANCEL. */
    bool cancelClosesAlone() const override;

protected:
    std::function<void()> okAction;
    std::function<void()> cancelAction;
};
