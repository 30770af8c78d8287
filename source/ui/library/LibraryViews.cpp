#include "ui/library/LibraryViews.h"

#include "ui/framework/ViewController.h"
#include "ui/library/DeviceSongsView.h"
#include "ui/library/ExploreView.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/library/SongLibraryView.h"

void registerLibraryViews (ViewController& controller)
{
    controller.registerView ({
        { "SONGS",        ViewController::factoryFor<SongLibraryView>() },
        { "PRESETS",      ViewController::factoryFor<PresetLibraryView>() },
        { "EXPLORE",      ViewController::factoryFor<ExploreView>() },
        { "Device Songs", ViewController::factoryFor<DeviceSongsView>() },
    });
}
