#include "comm/state/CommProperties.h"

namespace
{
    struct CommsErrorList
    {
        juce::CriticalSection lock;
        juce::StringArray texts;
    };

    CommsErrorList& getCommsErrorList()
    {
        static CommsErrorList list;
        return list;
    }
}

CommProperties::CommProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

//==================================================================================================
bool CommProperties::getEnabled() const                         { return getBool (Ids::enabled); }
int CommProperties::getConnectedStatus() const                  { return getInt (Ids::connectedStatus); }
bool CommProperties::isConnected() const                        { return getConnectedStatus() == connected; }
juce::String CommProperties::getFirmwareVersion() const         { return getString (Ids::firmwareVersion); }
juce::String CommProperties::getHardwareSerialNumber() const    { return getString (Ids::hardwareSerialNumber); }
juce::String CommProperties::getMidiPortNameId() const          { return getString (Ids::midiPortNameId); }
bool CommProperties::getAllowUsbMidi4All() const                { return getBool (Ids::allowUsbMidi4All); }

int CommProperties::getConnectedDeviceGeneration() const
{
    if (! isConnected())
        return 0;

    switch (getHardwareSerialNumber().length())
    {
        case 9:  return 1;
        case 10: return 2;
        default: return 0;
    }
}

bool CommProperties::isUsbConnection (int commType) const
{
    if (commType == serialCommType)
        return true;

    if (commType == midiCommType)
        return getMidiPortNameId().contains ("USB");

    return false;
}

juce::StringArray CommProperties::getCommsErrors()
{
    auto& list = getCommsErrorList();
    const juce::ScopedLock sl (list.lock);
    return list.texts;
}

//==================================================================================================
void CommProperties::setEnabled (bool shouldBeEnabled)
{
    setBool (shouldBeEnabled, Ids::enabled, true);
}

void CommProperties::setConnectedStatus (int status, bool notifyThisWrapper)
{
    setInt (status, Ids::connectedStatus, notifyThisWrapper);
}

void CommProperties::setFirmwareVersion (const juce::String& version)
{
    setString (version, Ids::firmwareVersion, true);
}

void CommProperties::setHardwareSerialNumber (const juce::String& serialNumber)
{
    setString (serialNumber, Ids::hardwareSerialNumber, true);
}

void CommProperties::setMidiPortNameId (const juce::String& portName)
{
    setString (portName, Ids::midiPortNameId, true);
}

void CommProperties::setAllowUsbMidi4All (bool allow)
{
    setBool (allow, Ids::allowUsbMidi4All, true);
}

void CommProperties::requestUserCallback (juce::int64 value)
{
    forceNotification ([&] { setInt64 (value, Ids::requestUserCallback, true); });
}

void CommProperties::setUserCallback (juce::int64 value)
{
    forceNotification ([&] { setInt64 (value, Ids::userCallback, true); });
}

void CommProperties::resetConnection()
{
    forceNotification ([&] { setConnectedStatus (notConnected, true); });
    setFirmwareVersion (noFirmwareVersion);
    setHardwareSerialNumber (noSerialNumber);
}

void CommProperties::reportCommsError (const juce::String& text)
{
    appendCommsError (text);
    toggleReportCommsError();
}

void CommProperties::appendCommsError (const juce::String& text)
{
    auto& list = getCommsErrorList();
    const juce::ScopedLock sl (list.lock);
    list.texts.add (text);
}

void CommProperties::toggleReportCommsError()
{
    toggleBool (Ids::reportCommsError, true);
}

void CommProperties::reportCriticalCommsError (const juce::String&)
{
    toggleBool (Ids::reportCriticalCommsError, true);
}

//==================================================================================================
void CommProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::requestUserCallback)
    {
        if (onRequestUserCallback) onRequestUserCallback (getInt64 (property));
    }
    else if (property == Ids::userCallback)
    {
        if (onUserCallback) onUserCallback (getInt64 (property));
    }
    else if (property == Ids::connectedStatus)
    {
        if (onConnectedStatus) onConnectedStatus (static_cast<ConnectionStatus> (getConnectedStatus()));
    }
    else if (property == Ids::enabled)
    {
        if (onEnabled) onEnabled (getEnabled());
    }
    else if (property == Ids::firmwareVersion)
    {
        if (onFirmwareVersion) onFirmwareVersion (getFirmwareVersion());
    }
    else if (property == Ids::hardwareSerialNumber)
    {
        if (onHardwareSerialNumber) onHardwareSerialNumber (getHardwareSerialNumber());
    }
    else if (property == Ids::reportCommsError)
    {
        if (onReportCommsError) onReportCommsError();
    }
    else if (property == Ids::reportCriticalCommsError)
    {
        if (onReportCriticalCommsError) onReportCriticalCommsError();
    }
}

void CommProperties::initialiseNewTree()
{
    setInt (notConnected, Ids::connectedStatus, false);
    setBool (false, Ids::enabled, false);
    setString (noFirmwareVersion, Ids::firmwareVersion, false);
    setString (noSerialNumber, Ids::hardwareSerialNumber, false);
    setBool (false, Ids::reportCommsError, false);
    setBool (false, Ids::reportCriticalCommsError, false);
    setString ({}, Ids::midiPortNameId, false);
}
