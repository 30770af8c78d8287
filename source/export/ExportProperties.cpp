/*
 * Routes changes of the export tree's properties to the callbacks and fills in a new tree's
 * defaults.
 */
#include "export/ExportProperties.h"

ExportProperties::ExportProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void ExportProperties::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees; those are not ours.
    if (changed != tree)
        return;

    exportProgress.dispatch (property, onProgressChanged)
        || exportStatus.dispatch (property, onStatusChanged)
        || exportCancel.dispatch (property, onCancelRequested);
}

void ExportProperties::initialiseNewTree()
{
    exportProgress.writeDefault (false);
    exportStatus.writeDefault (false);
}
