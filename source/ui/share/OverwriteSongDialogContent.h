#pragma once

#include "ui/framework/SolvaneOkCancelDialogContent.h"

#include <functional>

/**
    "Overwrite <name>" / "Song <name> already exists in the Library.": OVERWRITE runs the opener's
    overwrite function and nothing else (the opener closes the dialog); CANCEL runs the opener's
    cancel function, then the wrapper's cancel; the close action is the wrapper's cancel alone.
    A missing function is skipped. Escape is CANCEL.
*/
class OverwriteSongDialogContent : public SolvaneOkCancelDialogContent
{
public:
    OverwriteSongDialogContent (juce::ValueTree viewPropertiesTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                                std::function<void()> okCallback, std::function<void()> cancelCallback);

    /** CANCEL tells the opener and goes back over this dialog alone: Escape answers it. */
    bool cancelClosesAlone() const override     { return true; }

private:
    std::function<void()> overwriteAction;
    std::function<void()> cancelAction;
};
