/*
 * Wraps the preset action sheet in a dialog: the constructor builds the sheet with the base's
 * navigate-out callback and hands its ownership to setContent.
 */
#include "ui/library/PresetLibraryTileListActionsDialog.h"

#include "ui/library/PresetLibraryTileListActionsDialogContent.h"

PresetLibraryTileListActionsDialog::PresetLibraryTileListActionsDialog (juce::ValueTree descriptor, juce::ValueTree application,
                                                                    juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<PresetLibraryTileListActionsDialogContent> (makeNavigateOutCallback(), descriptor, application, device));
}
