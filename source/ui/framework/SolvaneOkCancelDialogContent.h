#pragma once

#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/BlueRoundedCornersButton.h"
#include "ui/framework/widgets/DragScrollableText.h"

/**
    The title-text-two-buttons panel: a 305-wide card centred in the dialog with a bold title, a
    scrollable body text, CANCEL at the left and OK at the right. The cancel callback is also the
    close callback, so a tap outside the card acts as CANCEL (the close button is hidden).
    Subclasses set the title and body texts and may replace the button texts and actions.
*/
class SolvaneOkCancelDialogContent : public SolvaneDialogContent
{
public:
    /** Dialog titles: the bold typeface at 22. */
    class LabelLnF : public SolvaneLookAndFeel
    {
    public:
        juce::Font getLabelFont (juce::Label&) override;
    };

    SolvaneOkCancelDialogContent (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                                  std::function<void()> okCallback, std::function<void()> cancelCallback);
    ~SolvaneOkCancelDialogContent() override;

    /** The body text's height: 32 here. */
    virtual float getTextHeight()       { return 32.0f; }

    /** 305 x (getTextHeight() + 135), centred in the dialog. */
    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;

    static constexpr float panelWidth = 305.0f;
    static constexpr float innerMargin = 20.0f;
    static constexpr float buttonWidth = 128.0f;

protected:
    LabelLnF labelLookAndFeel;

public:
    juce::Label title;
    DragScrollableText bodyText;
    BlueRoundedCornersButton cancelButton;
    BlueRoundedCornersButton okButton;

protected:
    std::function<void()> okCallback;
    std::function<void()> cancelCallback;
};
