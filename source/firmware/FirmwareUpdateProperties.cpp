#include "firmware/FirmwareUpdateProperties.h"

FirmwareUpdateProperties::FirmwareUpdateProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void FirmwareUpdateProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree == tree)
        firmwareUploadRunning.dispatch (property, onFirmwareUploadRunning)
            || firmwareUpdateStarted.dispatch (property, onFirmwareUpdateStarted);
}

void FirmwareUpdateProperties::initialiseNewTree()
{
    serialPortName.writeDefault (false);
    firmwareUpdateStarted.writeDefault (false);
    firmwareUploadRunning.writeDefault (false);
}
