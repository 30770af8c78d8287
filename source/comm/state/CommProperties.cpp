/*
 * Gives typed access to the link's state in a value tree and turns changes of that tree into
 * callbacks. Setters write through property members; a change comes back through
 * valueTreePropertyChanged, which offers it to one property after another. Error texts take
 * another path: they go into one list shared by the whole process, and the tree carries only a
 * toggle that announces them.
 */
#include "comm/state/CommProperties.h"

namespace
{
    // The texts live outside the tree under their own lock, so appending or reading them does not
    // touch the tree.
    struct CommsErrorList
    {
        juce::CriticalSection lock;
        juce::StringArray texts;
    };

    CommsErrorList& getCommsErrorList()
    {
        // Created at first use; the language makes that initialisation safe when several threads
        // arrive together.
        static CommsErrorList list;
        return list;
    }
}

CommProperties::CommProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

//==================================================================================================
bool CommProperties::getEnabled() const                         { return enabled.get(); }
ConnectionStatus CommProperties::getConnectedStatus() const     { return connectedStatus.get(); }
bool CommProperties::isConnected() const                        { return getConnectedStatus() == ConnectionStatus::connected; }
juce::String CommProperties::getFirmwareVersion() const         { return firmwareVersion.get(); }
juce::String CommProperties::getHardwareSerialNumber() const    { return hardwareSerialNumber.get(); }
juce::String CommProperties::getMidiPortNameId() const          { return midiPortNameId.get(); }
bool CommProperties::getAllowUsbMidi4All() const                { return allowUsbMidi4All.get(); }

int CommProperties::getConnectedDeviceGeneration() const
{
    // The generation is derived from the serial number's length, and only while connected:
    // "K2SIM00001" has 10 characters and gives 2, a 9-character number gives 1, and any other
    // length gives 0.
    if (! isConnected())
        return 0;

    switch (getHardwareSerialNumber().length())
    {
        case 9:  return 1;
        case 10: return 2;
        default: return 0;
    }
}

bool CommProperties::isUsbConnection (CommType commType) const
{
    if (commType == CommType::serialCommType)
        return true;

    // A MIDI link counts as USB by its port name alone, and the match is case-sensitive: "Port USB
    // 1" passes, "Port usb 1" does not.
    if (commType == CommType::midiCommType)
        return getMidiPortNameId().contains ("USB");

    return false;
}

juce::StringArray CommProperties::getCommsErrors()
{
    auto& list = getCommsErrorList();
    // The copy returned is made before the lock is released, so the caller can walk it while other
    // threads append.
    const juce::ScopedLock sl (list.lock);
    return list.texts;
}

//==================================================================================================
void CommProperties::setEnabled (bool shouldBeEnabled)                          { enabled.set (shouldBeEnabled, true); }
void CommProperties::setConnectedStatus (ConnectionStatus status, bool notifyThisWrapper) { connectedStatus.set (status, notifyThisWrapper); }
void CommProperties::setFirmwareVersion (const juce::String& version)           { firmwareVersion.set (version, true); }
void CommProperties::setHardwareSerialNumber (const juce::String& serialNumber) { hardwareSerialNumber.set (serialNumber, true); }
void CommProperties::setMidiPortNameId (const juce::String& portName)           { midiPortNameId.set (portName, true); }
void CommProperties::setAllowUsbMidi4All (bool allow)                           { allowUsbMidi4All.set (allow, true); }
void CommProperties::requestUserCallback (juce::int64 value)                    { requestedUserCallback.setForced (value, true); }
void CommProperties::setUserCallback (juce::int64 value)                        { userCallback.setForced (value, true); }

void CommProperties::resetConnection()
{
    // The status goes first, so a listener reacting to the cleared version or serial number
    // already finds the link not connected.
    connectedStatus.setForced (ConnectionStatus::notConnected, true);
    firmwareVersion.writeDefault (true);
    hardwareSerialNumber.writeDefault (true);
}

void CommProperties::reportCommsError (const juce::String& text)
{
    // The text must be in the list before the toggle, or a listener woken by it could read the
    // list without the new error.
    appendCommsError (text);
    toggleReportCommsError();
}

void CommProperties::appendCommsError (const juce::String& text)
{
    auto& list = getCommsErrorList();
    const juce::ScopedLock sl (list.lock);
    list.texts.add (text);
}

void CommProperties::toggleReportCommsError()                          { reportCommsErrorPulse.toggle (true); }
// The text is not stored or passed on here; listeners learn only that a critical error occurred.
void CommProperties::reportCriticalCommsError (const juce::String&)     { reportCriticalCommsErrorPulse.toggle (true); }

//==================================================================================================
void CommProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // A listener on a tree also hears changes in its children, and a child's property could share
    // a name with one of these.
    if (changedTree != tree)
        return;

    // The chain stops at the first dispatch that returns true, so at most one property claims a
    // change. The MIDI port name and allowUsbMidi4All are not in it, and their changes run no
    // callback here.
    connectedStatus.dispatch (property, onConnectedStatus)
        || requestedUserCallback.dispatch (property, onRequestUserCallback)
        || userCallback.dispatch (property, onUserCallback)
        || enabled.dispatch (property, onEnabled)
        || firmwareVersion.dispatch (property, onFirmwareVersion)
        || hardwareSerialNumber.dispatch (property, onHardwareSerialNumber)
        || reportCommsErrorPulse.dispatch (property, onReportCommsError)
        || reportCriticalCommsErrorPulse.dispatch (property, onReportCriticalCommsError);
}

void CommProperties::initialiseNewTree()
{
    // The defaults include a status and an enabled flag, so a newly made tree holds both before
    // anything sets them.
    connectedStatus.writeDefault (false);
    enabled.writeDefault (false);
    firmwareVersion.writeDefault (false);
    hardwareSerialNumber.writeDefault (false);
    reportCommsErrorPulse.writeDefault (false);
    reportCriticalCommsErrorPulse.writeDefault (false);
    midiPortNameId.writeDefault (false);
}
