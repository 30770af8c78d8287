/*
 * Puts the song sheet into the dialog and hands it the navigate-out callback, so the sheet can
 * close the dialog without knowing it.
 */
#include "ui/library/SongLibraryTileListActionsDialog.h"

#include "ui/library/SongLibraryTileListActionsDialogContent.h"

SongLibraryTileListActionsDialog::SongLibraryTileListActionsDialog (juce::ValueTree descriptor, juce::ValueTree application,
                                                                    juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<SongLibraryTileListActionsDialogContent> (makeNavigateOutCallback(), descriptor, application, device));
}
