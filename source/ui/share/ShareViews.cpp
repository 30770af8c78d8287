/*
 * Ties three view names to the dialog classes that serve them; a view name the controller should
 * open from this folder needs its line here.
 */
#include "ui/share/ShareViews.h"

#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/share/NewSongDialog.h"
#include "ui/share/OverwriteSongDialog.h"
#include "ui/share/ShareDialog.h"

void registerShareViews (ViewController& controller)
{
    controller.registerView (ViewNames::shareSong, ViewController::factoryFor<ShareDialog>());
    controller.registerView (ViewNames::newSongDialog, ViewController::factoryFor<NewSongDialog>());
    controller.registerView (ViewNames::overwriteSongDialog, ViewController::factoryFor<OverwriteSongDialog>());
}
