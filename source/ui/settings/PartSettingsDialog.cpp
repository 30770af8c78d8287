/*
 * Builds the part menu's content and hands it the actions that open two further dialogs. Both
 * actions go through openOver, which differs only in the view name it requests.
 */
#include "ui/settings/PartSettingsDialog.h"

#include "ui/framework/ViewNames.h"
#include "ui/settings/PartSettingsDialogContent.h"

PartSettingsDialog::PartSettingsDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    // The two lambdas capture this dialog, so the content must not call them after the dialog is
    // gone.
    setContent (std::make_unique<PartSettingsDialogContent> (makeNavigateOutCallback(), descriptor, application, device,
                                                             [this] { openQuantizationSettings(); },
                                                             [this] { openAudioSettings(); }));
}

void PartSettingsDialog::openQuantizationSettings()    { openOver (ViewNames::quantizationSettings); }
void PartSettingsDialog::openAudioSettings()           { openOver (ViewNames::audioSettings); }

void PartSettingsDialog::openOver (const juce::String& viewName)
{
    SolvaneViewProperties request (viewName, SolvaneViewProperties::easeBottom);
    // Set on the request before its tree is handed to navigateTo, so the opened view carries its
    // own way out.
    request.setNavigateOut (SolvaneViewProperties::goBackTwice);
    navigateTo (request.getTree());
}
