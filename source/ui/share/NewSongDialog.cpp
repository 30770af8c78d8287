#include "ui/share/NewSongDialog.h"

#include "ui/share/NewSongDialogContent.h"

NewSongDialog::NewSongDialog (juce::ValueTree view, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (view, application, device)
{
    juce::Component::SafePointer<NewSongDialog> safeThis (this);
    auto goBackTwiceLater = [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                makeNavigateOutCallback (*safeThis, 1)();
        });
    };
    setContent (std::make_unique<NewSongDialogContent> (view, application, device, makeNavigateOutCallback(), goBackTwiceLater));
}
