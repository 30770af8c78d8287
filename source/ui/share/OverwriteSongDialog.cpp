/*
 * Wires the overwrite question into a dialog: OK leaves by the dialog's configured way out, while
 * cancel gets a callback made with an explicit 0.
 */
#include "ui/share/OverwriteSongDialog.h"

#include "ui/share/OverwriteSongDialogContent.h"

OverwriteSongDialog::OverwriteSongDialog (juce::ValueTree view, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (view, application, device)
{
    setContent (std::make_unique<OverwriteSongDialogContent> (view, application, device, makeNavigateOutCallback(),
                                                              makeNavigateOutCallback (*this, 0)));
}
