#pragma once

#include "comm/state/CommType.h"
#include "shell/TreeProperty.h"
#include "comm/state/ConnectionStatus.h"

#include <functional>

/**
    The link's state as the rest of the program sees it, and the requests the rest of the program
    makes of the link: tree "CommProperties" under the device type's runtime tree, never saved.

    The engine's own wrapper creates the tree; views, device instances and the firmware updater
    wrap the same tree and read it or listen to it. The two report properties are triggers: they
    are toggled once per report, and a listener reads the error list (getCommsErrors) when told.

    The comms-error list is process-wide, shared by every wrapper and guarded by its own lock; it
    keeps every report since the process started.

    Callbacks are called only when set, on the message thread (every tree belongs to it, see
    docs/device-tree-threads.md: the link posts its changes there), and only for changes of this
    wrapper's own tree, not of its children.
*/
class CommProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType                 { "CommProperties" };
        static inline const juce::Identifier connectedStatus          { "connectedStatus" };
        static inline const juce::Identifier enabled                  { "enabled" };
        static inline const juce::Identifier firmwareVersion          { "firmwareVersion" };
        static inline const juce::Identifier hardwareSerialNumber     { "hardwareSerialNumber" };
        static inline const juce::Identifier reportCommsError         { "reportCommsError" };
        static inline const juce::Identifier reportCriticalCommsError { "reportCriticalCommsError" };
        static inline const juce::Identifier midiPortNameId           { "midiPortNameId" };
        static inline const juce::Identifier requestUserCallback      { "requestUserCallback" };
        static inline const juce::Identifier userCallback             { "userCallback" };
        static inline const juce::Identifier allowUsbMidi4All         { "allowUsbMidi4All" };
    };

    /** What firmwareVersion and hardwareSerialNumber read while no device is connected. */
    static inline const juce::String noFirmwareVersion { "-.-.-" };
    static inline const juce::String noSerialNumber    { "---------" };

    CommProperties();

    //==============================================================================================
    // Reading

    bool getEnabled() const;
    ConnectionStatus getConnectedStatus() const;
    bool isConnected() const;                           // connectedStatus is 1 (connected)
    juce::String getFirmwareVersion() const;
    juce::String getHardwareSerialNumber() const;
    juce::String getMidiPortNameId() const;
    bool getAllowUsbMidi4All() const;                   // false while absent

    /** 0 unless connected; then 1 for a nine-character serial number (first generation), 2 for a
        ten-character one (second generation), else 0. */
    int getConnectedDeviceGeneration() const;

    /** True for the serial link; for the MIDI link when the port name contains "USB"
        (case-sensitive); false for any other kind. */
    bool isUsbConnection (CommType commType) const;

    /** A copy of the process-wide comms-error list, oldest first. */
    static juce::StringArray getCommsErrors();

    //==============================================================================================
    // Writing

    void setEnabled (bool shouldBeEnabled);
    void setConnectedStatus (ConnectionStatus status, bool notifyThisWrapper);
    void setFirmwareVersion (const juce::String& version);
    void setHardwareSerialNumber (const juce::String& serialNumber);
    void setMidiPortNameId (const juce::String& portName);
    void setAllowUsbMidi4All (bool allow);

    /** Asks the link to set userCallback to `value` once everything queued before has left its
        send queue. Every call notifies, even with an unchanged value. */
    void requestUserCallback (juce::int64 value);

    /** Set by the link when the queued user callback is reached; every call notifies. */
    void setUserCallback (juce::int64 value);

    /** The connection properties as they stand after a disconnect: connectedStatus 0 (listeners
        told even when it already was 0), firmwareVersion "-.-.-", hardwareSerialNumber "---------". */
    void resetConnection();

    /** Appends the text to the comms-error list and toggles reportCommsError. */
    void reportCommsError (const juce::String& text);

    /** The two halves of reportCommsError: the list (any thread, under its lock) and the trigger. */
    static void appendCommsError (const juce::String& text);
    void toggleReportCommsError();

    /** Toggles reportCriticalCommsError. */
    void reportCriticalCommsError (const juce::String& text);

    //==============================================================================================
    // Callbacks, called only when set.

    std::function<void (juce::int64)> onRequestUserCallback;
    std::function<void (juce::int64)> onUserCallback;
    std::function<void (ConnectionStatus)> onConnectedStatus;
    std::function<void (bool)> onEnabled;
    std::function<void (juce::String)> onFirmwareVersion;
    std::function<void (juce::String)> onHardwareSerialNumber;
    std::function<void()> onReportCommsError;
    std::function<void()> onReportCriticalCommsError;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<ConnectionStatus> connectedStatus    { *this, Ids::connectedStatus, ConnectionStatus::notConnected };
    TreeProperty<bool> enabled                        { *this, Ids::enabled, false };
    TreeProperty<juce::String> firmwareVersion        { *this, Ids::firmwareVersion, noFirmwareVersion };
    TreeProperty<juce::String> hardwareSerialNumber   { *this, Ids::hardwareSerialNumber, noSerialNumber };
    TreeProperty<bool> reportCommsErrorPulse          { *this, Ids::reportCommsError, false };
    TreeProperty<bool> reportCriticalCommsErrorPulse  { *this, Ids::reportCriticalCommsError, false };
    TreeProperty<juce::String> midiPortNameId         { *this, Ids::midiPortNameId };
    TreeProperty<juce::int64> requestedUserCallback   { *this, Ids::requestUserCallback };
    TreeProperty<juce::int64> userCallback            { *this, Ids::userCallback };
    TreeProperty<bool> allowUsbMidi4All               { *this, Ids::allowUsbMidi4All, false };
};
