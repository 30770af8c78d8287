#include "ui/share/NewSongDialog.h"

#include "ui/share/NewSongDialogContent.h"

NewSongDialog::NewSongDialog (juce::ValueTree view, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (view, application, device)
{
    // CANCEL and a tap outside take off this dialog alone, once the current message has been
    // handled: the page it was opened over stays.
    juce::Component::SafePointer<NewSongDialog> safeThis (this);
    auto goBackLater = [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                makeNavigateOutCallback (*safeThis, SolvaneViewProperties::goBackOnce)();
        });
    };
    setContent (std::make_unique<NewSongDialogContent> (view, application, device, makeNavigateOutCallback(), goBackLater));
}
