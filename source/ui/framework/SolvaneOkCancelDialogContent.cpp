/*
 * Lays out a centred card whose height follows its text, with two buttons below it. getContentArea
 * and layoutContent both rely on getTextHeight, which sizes the editor before measuring, so the
 * card and its contents agree. A tap outside reaches the cancel callback through the base's
 * close-once flag, whereas the CANCEL button calls it directly. Escape runs the button's own click
 * action, where cancelClosesAlone permits it.
 */
#include "ui/framework/SolvaneOkCancelDialogContent.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Typefaces.h"

juce::Font SolvaneOkCancelDialogContent::LabelLnF::getLabelFont (juce::Label&)
{
    return makeBoldFont (22.0f);
}

SolvaneOkCancelDialogContent::SolvaneOkCancelDialogContent (juce::ValueTree descriptor, juce::ValueTree application,
                                                            juce::ValueTree device, std::function<void()> onOk,
                                                            std::function<void()> onCancel)
    : SolvaneDialogContent (onCancel, std::move (descriptor), std::move (application), std::move (device)),
      okCallback (std::move (onOk)),
      cancelCallback (std::move (onCancel))
{
    closeButton.setVisible (false);
    roundBottomCorners = true;

    setUpLabel (*this, title, "Title", juce::Justification::centred);
    title.setJustificationType (juce::Justification::left);
    title.setLookAndFeel (&labelLookAndFeel);

    addAndMakeVisible (bodyText);
    bodyText.editor.setFont (makeRegularFont (15.0f));
    bodyText.editor.setText ("text", false);
    bodyText.setColours (getSecondaryTextColour(), juce::Colours::transparentBlack);

    // Both actions call a local copy, which stays alive if the call deletes this panel and the
    // member with it.
    setUpButton (*this, cancelButton, "CANCEL", [this] { if (auto cancel = cancelCallback) cancel(); });
    setUpButton (*this, okButton, "OK", [this] { if (auto ok = okCallback) ok(); });
}

SolvaneOkCancelDialogContent::~SolvaneOkCancelDialogContent()
{
    title.setLookAndFeel (nullptr);
}

float SolvaneOkCancelDialogContent::getTextHeight()
{
    // Measured at the width the layout gives the text (the card's less its margins).
    auto& editor = bodyText.editor;
    const auto width = (int) (panelWidth - 2.0f * innerMargin);

    // Wrapping depends on the width, so it must be set before the height is read; here it is 305 -
    // 40 = 265.
    if (editor.getWidth() != width)
        editor.setSize (width, juce::jmax (editor.getHeight(), 1));

    const auto lineHeight = editor.getFont().getHeight();
    const auto needed = (float) editor.getTextHeight();

    // Half a line of tolerance: with a line height of 15, up to 39.5 still counts as two lines and
    // gives 32, 45 is returned as it is, and 90 is the limit.
    if (needed <= twoLinesHeight + lineHeight / 2.0f)
        return twoLinesHeight;

    return juce::jmin (needed, lineHeight * (float) maximumTextLines);
}

juce::Rectangle<float> SolvaneOkCancelDialogContent::getContentArea()
{
    // The 135 must cover what layoutContent takes besides the text: margins of 40 and rows and
    // gaps of 22 + 10 + 20 + 32 = 84, which leaves 11 spare at the bottom.
    const auto panelHeight = getTextHeight() + 135.0f;
    return { ((float) getWidth() - panelWidth) / 2.0f, ((float) getHeight() - panelHeight) / 2.0f, panelWidth, panelHeight };
}

void SolvaneOkCancelDialogContent::layoutContent()
{
    auto area = getContentArea().reduced (innerMargin);
    area.setSize (juce::jmax (area.getWidth(), 0.0f), juce::jmax (area.getHeight(), 0.0f));

    const auto take = [&area] (float amount) { return area.removeFromTop (juce::jmin (area.getHeight(), amount)); };

    title.setBounds (take (22.0f).toNearestInt());
    take (10.0f);
    bodyText.setBounds (take (getTextHeight()).toNearestInt());
    // Called directly, since setBounds triggers no resized when the size stays the same.
    bodyText.resized();
    take (20.0f);

    auto row = take (32.0f);
    const auto okWidth = juce::jmin (row.getWidth(), buttonWidth);
    okButton.setBounds (row.removeFromRight (okWidth).toNearestInt());
    // Of the 265 inside the margins OK takes 128, so CANCEL gets its full 128 and 9 remain between
    // them.
    const auto cancelWidth = juce::jmin (area.getWidth() - okWidth, buttonWidth);
    cancelButton.setBounds (juce::Rectangle<float> (row.getX(), row.getY(), juce::jmax (cancelWidth, 0.0f), row.getHeight()).toNearestInt());
}

bool SolvaneOkCancelDialogContent::cancelAnswersEscape() const
{
    // Tests the button's onClick instead of cancelCallback, because a subclass may have replaced
    // the action.
    return cancelButton.isVisible() && cancelButton.isEnabled() && cancelButton.onClick != nullptr && cancelClosesAlone();
}

bool SolvaneOkCancelDialogContent::closesOnEscape() const
{
    return ! answeredEscape && cancelAnswersEscape();
}

void SolvaneOkCancelDialogContent::answerEscape()
{
    if (! cancelAnswersEscape())
    {
        // Reached when a subclass lets Escape close the dialog although CANCEL gives no such
        // answer.
        closeOneLayer();
        return;
    }

    // Once: a second Escape while this dialog slides out must not cancel what lies under it.
    answeredEscape = true;
    const auto cancel = cancelButton.onClick;     // a copy: the click may delete this panel
    cancel();
}
