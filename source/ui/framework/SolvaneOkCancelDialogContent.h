#pragma once

#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/BlueRoundedCornersButton.h"
#include "ui/framework/widgets/DragScrollableText.h"

/**
    The title-text-two-buttons panel: a 305-wide card centred in the dialog with a bold title, a
    scrollable body text, CANCEL at the left and OK at the right. The cancel callback is also the
    close callback, so a tap outside the card acts as CANCEL (the close button is hidden).
    Subclasses set the title and body texts and may replace the button texts and actions.

    Escape answers CANCEL, once, where CANCEL is offered and takes off this dialog alone
    (cancelClosesAlone); a question without such an answer must be answered with its buttons.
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

    /** The body text's height: 32, room for two lines, unless the text needs more; then its own
        height, up to maximumTextLines lines, past which it scrolls. */
    virtual float getTextHeight();

    /** 305 x (getTextHeight() + 135), centred in the dialog. */
    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;

    bool closesOnEscape() const override;
    /** The CANCEL button's action, where it closes this dialog alone; closeOneLayer otherwise. */
    void answerEscape() override;
    /** Whether CANCEL's action takes off this dialog and nothing under it: no here. */
    virtual bool cancelClosesAlone() const  { return false; }

    static constexpr float panelWidth = 305.0f;
    static constexpr float innerMargin = 20.0f;
    static constexpr float buttonWidth = 128.0f;
    static constexpr float twoLinesHeight = 32.0f;
    static constexpr int maximumTextLines = 6;

protected:
    LabelLnF labelLookAndFeel;

public:
    juce::Label title;
    DragScrollableText bodyText;
    BlueRoundedCornersButton cancelButton;
    BlueRoundedCornersButton okButton;

protected:
    bool cancelAnswersEscape() const;

    std::function<void()> okCallback;
    std::function<void()> cancelCallback;

private:
    bool answeredEscape = false;
};
