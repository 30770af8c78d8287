/*
 * Stacks a dimmable black background and one content panel, both as large as the dialog, so that
 * the panel also gets the clicks beside its card. The background is added first and the content
 * later, which puts the content in front. The close actions made here lead back to goBack or
 * goBackTwice through a weak pointer. Escape takes another path: closeOnEscape asks the panel and
 * lets it answer.
 */
#include "ui/framework/SolvaneDialog.h"

SolvaneDialog::SolvaneDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneView (std::move (descriptor), std::move (application), std::move (device))
{
    addAndMakeVisible (background);
    background.setDimming (0.0f);
}

SolvaneDialog::SemiTransparentBackground::SemiTransparentBackground()
{
    setOpaque (false);
}

void SolvaneDialog::SemiTransparentBackground::setDimming (float opacity)
{
    // Clamped before the narrowing cast; 0.8 gives level 204, which paint turns into alpha 203.
    const auto newLevel = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (opacity * 255.0));

    // An animation step too small to change the level costs no repaint.
    if (newLevel == level)
        return;

    level = newLevel;
    repaint();
}

void SolvaneDialog::SemiTransparentBackground::paint (juce::Graphics& g)
{
    // The layer blends its opaque black with the level as image opacity, which scales the level
    // once more by 255 / 256 (one less), and copies it outright from 254 on.
    const auto alpha = level >= 254 ? 255 : juce::jmax (0, (int) level - 1);

    if (alpha > 0)
        g.fillAll (juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, (juce::uint8) alpha));
}

SolvaneDialog::~SolvaneDialog()
{
    content.reset();
}

void SolvaneDialog::setContent (std::unique_ptr<SolvaneDialogContent> newContent)
{
    content = std::move (newContent);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        // The dialog may already have its size, and then no resized would follow to place the
        // panel.
        content->setBounds (getLocalBounds());
    }
}

bool SolvaneDialog::closeOnEscape()
{
    if (content == nullptr || ! content->closesOnEscape())
        return false;

    content->answerEscape();
    return true;
}

void SolvaneDialog::resized()
{
    background.setBounds (getLocalBounds());

    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

std::function<void()> SolvaneDialog::makeNavigateOutCallback (SolvaneDialog& dialog, int navigateOutIndex)
{
    if (navigateOutIndex == SolvaneViewProperties::dontGoBack)
        return [] {};

    // The action may outlive the dialog, so it holds a weak pointer that turns null with it.
    juce::Component::SafePointer<SolvaneDialog> safeDialog (&dialog);
    const bool twice = navigateOutIndex == SolvaneViewProperties::goBackTwice;

    return [safeDialog, twice]
    {
        if (safeDialog == nullptr)
            return;

        if (twice)
            safeDialog->goBackTwice();
        else
            safeDialog->goBack();
    };
}

std::function<void()> SolvaneDialog::makeNavigateOutCallback()
{
    return makeNavigateOutCallback (*this, viewProperties.getNavigateOut());
}

std::function<void()> SolvaneDialog::makeNavigateOutFromCancelCallback()
{
    return makeNavigateOutCallback (*this, viewProperties.getNavigateOutFromCancel());
}
