#include "ui/framework/SolvaneDialog.h"

SolvaneDialog::SolvaneDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneView (std::move (descriptor), std::move (application), std::move (device))
{
    addAndMakeVisible (background);
    background.setAlpha (0.0f);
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
        content->setBounds (getLocalBounds());
    }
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
