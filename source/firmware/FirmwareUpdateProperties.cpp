#include "firmware/FirmwareUpdateProperties.h"

FirmwareUpdateProperties::FirmwareUpdateProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

juce::String FirmwareUpdateProperties::getSerialPortName() const    { return getString (Ids::serialPortName); }
bool FirmwareUpdateProperties::getFirmwareUpdateStarted() const      { return getBool (Ids::firmwareUpdateStarted); }
bool FirmwareUpdateProperties::getFirmwareUploadRunning() const      { return getBool (Ids::firmwareUploadRunning); }

void FirmwareUpdateProperties::setSerialPortName (const juce::String& portName)
{
    setString (portName, Ids::serialPortName, true);
}

void FirmwareUpdateProperties::setFirmwareUpdateStarted (bool started)
{
    setBool (started, Ids::firmwareUpdateStarted, true);
}

void FirmwareUpdateProperties::setFirmwareUploadRunning (bool running)
{
    setBool (running, Ids::firmwareUploadRunning, true);
}

void FirmwareUpdateProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::firmwareUploadRunning)
    {
        if (onFirmwareUploadRunning) onFirmwareUploadRunning (getFirmwareUploadRunning());
    }
    else if (property == Ids::firmwareUpdateStarted)
    {
        if (onFirmwareUpdateStarted) onFirmwareUpdateStarted (getFirmwareUpdateStarted());
    }
}

void FirmwareUpdateProperties::initialiseNewTree()
{
    setString ({}, Ids::serialPortName, false);
    setBool (false, Ids::firmwareUpdateStarted, false);
    setBool (false, Ids::firmwareUploadRunning, false);
}
