/*
 * Ties the names of the sample page and its save dialog to factories, so that the controller can
 * build either view by name.
 */
#include "ui/perform/SampleViews.h"

#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/SampleView.h"
#include "ui/perform/SavePresetDialog.h"

void registerSampleViews (ViewController& controller)
{
    controller.registerView ({
        { ViewNames::sample,           ViewController::factoryFor<SampleView>() },
        { ViewNames::savePresetDialog, ViewController::factoryFor<SavePresetDialog>() },
    });
}
