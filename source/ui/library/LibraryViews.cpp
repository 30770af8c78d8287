/*
 * Connects the names under which library views are requested with the factories that build them.
 * It is a single table passed to the controller, which does the rest; no view is created here.
 */
#include "ui/library/LibraryViews.h"

#include "ui/framework/ViewController.h"
#include "ui/library/DeleteDialog.h"
#include "ui/library/DeviceSongsView.h"
#include "ui/library/ExploreView.h"
#include "ui/library/ImageSelectorView.h"
#include "ui/library/MetadataDialog.h"
#include "ui/library/MetadataEditorDialogContent.h"
#include "ui/library/MetadataViewerDialogContent.h"
#include "ui/library/PresetLibraryTileListActionsDialog.h"
#include "ui/library/SongLibraryTileListActionsDialog.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/library/SongLibraryView.h"

void registerLibraryViews (ViewController& controller)
{
    // The names are keys, not captions: a request for a view has to carry the same text, including
    // the "class " prefix of the two metadata dialogs. Those two share one dialog template and
    // differ in the content it wraps. The image selector is registered with a function of its own
    // instead of factoryFor. A name changed here has to change wherever that view is requested.
    controller.registerView ({
        { "SONGS",        ViewController::factoryFor<SongLibraryView>() },
        { "PRESETS",      ViewController::factoryFor<PresetLibraryView>() },
        { "EXPLORE",      ViewController::factoryFor<ExploreView>() },
        { "Device Songs", ViewController::factoryFor<DeviceSongsView>() },
        { "Song List Actions",   ViewController::factoryFor<SongLibraryTileListActionsDialog>() },
        { "Preset List Actions", ViewController::factoryFor<PresetLibraryTileListActionsDialog>() },
        { "class MetadataViewerDialogContent", ViewController::factoryFor<MetadataDialog<MetadataViewerDialogContent>>() },
        { "class MetadataEditorDialogContent", ViewController::factoryFor<MetadataDialog<MetadataEditorDialogContent>>() },
        { "SongImageSelectorView", createImageSelectorView },
        { "Delete Dialog", ViewController::factoryFor<DeleteDialog>() },
    });
}
