/*
 * Checks the wrapper that keeps the state of a device connection in a juce::ValueTree, where
 * several wrappers can share one tree. A test creates or attaches a tree, writes through one
 * wrapper, and reads or listens through the same or a second one. Callbacks need setListening and
 * an installed function. Plain writes are heard when the value changes, while resets,
 * user-callback requests and error reports must be heard every time. The list of error texts is
 * static and shared by the whole process, so its test counts from where it stood.
 */
#include "comm/state/CommProperties.h"

#include <gtest/gtest.h>

namespace
{
    /** A wrapper over a fresh tree of defaults. */
    struct NewCommProperties : CommProperties
    {
        NewCommProperties()  { createNewTree(); }
    };
}

TEST (CommProperties, NewTreeHoldsExactlyTheSevenDefaults)
{
    CommProperties properties;
    properties.createNewTree();
    const auto tree = properties.getTree();

    ASSERT_EQ (tree.getNumProperties(), 7);
    // A ValueTree keeps its properties in the order they were first set, so this pins the order in
    // which createNewTree writes them.
    const juce::Identifier expectedOrder[] {
        CommProperties::Ids::connectedStatus, CommProperties::Ids::enabled, CommProperties::Ids::firmwareVersion,
        CommProperties::Ids::hardwareSerialNumber, CommProperties::Ids::reportCommsError,
        CommProperties::Ids::reportCriticalCommsError, CommProperties::Ids::midiPortNameId
    };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (tree.getPropertyName (i), expectedOrder[i]) << i;

    EXPECT_EQ (static_cast<int> (properties.getConnectedStatus()), 0);
    EXPECT_FALSE (properties.getEnabled());
    EXPECT_EQ (properties.getFirmwareVersion(), "-.-.-");
    EXPECT_EQ (properties.getHardwareSerialNumber(), "---------");
    EXPECT_EQ (properties.getMidiPortNameId(), "");
    // Reads as false although the property is absent. The check below runs after this getter, so
    // it also shows that reading does not add the property.
    EXPECT_FALSE (properties.getAllowUsbMidi4All());
    EXPECT_FALSE (tree.hasProperty (CommProperties::Ids::allowUsbMidi4All));
    EXPECT_FALSE (tree.hasProperty (CommProperties::Ids::requestUserCallback));
}

TEST (CommProperties, AttachOrCreateMakesTheChildUnderTheRuntimeTree)
{
    juce::ValueTree runtime ("PelundType");
    CommProperties properties;
    properties.attachOrCreate (runtime);

    ASSERT_EQ (runtime.getNumChildren(), 1);
    // ValueTree equality asks whether both refer to the same underlying node, so an equal copy
    // would fail here.
    EXPECT_EQ (runtime.getChild (0), properties.getTree());

    // A second wrapper finds the same tree and sees the first one's writes.
    CommProperties view;
    // Given the parent, attachExisting looks for the child; other tests pass the comm tree itself,
    // which works too.
    view.attachExisting (runtime);
    properties.setFirmwareVersion ("1.2.3");
    EXPECT_EQ (view.getFirmwareVersion(), "1.2.3");
}

TEST (CommProperties, ResetConnectionRestoresTheDisconnectedValuesAndAlwaysNotifies)
{
    NewCommProperties engine;
    CommProperties view;
    view.attachExisting (engine.getTree());
    // Must be on before the writes below, or view hears nothing.
    view.setListening (true);

    std::vector<int> statuses;
    view.onConnectedStatus = [&] (ConnectionStatus status) { statuses.push_back (static_cast<int> (status)); };

    engine.setConnectedStatus (ConnectionStatus::connected, true);
    engine.setFirmwareVersion ("2.0.11");
    engine.setHardwareSerialNumber ("K2A0001234");
    engine.resetConnection();
    engine.resetConnection();   // already disconnected: still heard

    // The 1 comes from connecting and a 0 from each reset. A ValueTree stays silent when a value
    // is set to what it already holds, so the second reset has to force its notification.
    EXPECT_EQ (statuses, (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ (view.getFirmwareVersion(), "-.-.-");
    EXPECT_EQ (view.getHardwareSerialNumber(), "---------");
    EXPECT_FALSE (view.isConnected());
}

TEST (CommProperties, ConnectedDeviceGeneration)
{
    struct Case { int status; const char* serial; int generation; };
    // The generation follows from the length of the serial number, 9 characters for 1 and 10 for
    // 2, and any other length gives 0. The status must be exactly 1: a status of 5 counts as not
    // connected even with a valid serial.
    const Case cases[] {
        { 1, "123456789",   1 },
        { 1, "1234567890",  2 },
        { 1, "12345678",    0 },
        { 1, "12345678901", 0 },
        { 0, "123456789",   0 },
        { 0, "1234567890",  0 },
        { 5, "1234567890",  0 },
    };

    for (const auto& c : cases)
    {
        NewCommProperties properties;
        properties.setConnectedStatus (static_cast<ConnectionStatus> (c.status), false);
        properties.setHardwareSerialNumber (c.serial);
        EXPECT_EQ (properties.getConnectedDeviceGeneration(), c.generation) << c.status << " " << c.serial;
    }
}

TEST (CommProperties, UsbConnection)
{
    struct Case { CommType commType; const char* portName; bool usb; };
    // Serial counts as USB whatever the port name. MIDI depends on an upper-case "USB" in the
    // name, and the other types, including the unknown value 17, are not USB even when the name
    // says so.
    const Case cases[] {
        { CommType::serialCommType,    "",                      true  },
        { CommType::serialCommType,    "Veltrano Kiru 2",       true  },
        { CommType::midiCommType,      "USB Veltrano Kiru 2",   true  },
        { CommType::midiCommType,      "Veltrano Kiru 2",       false },
        { CommType::midiCommType,      "usb Veltrano Kiru 2",   false },
        { CommType::simulatorCommType, "USB Veltrano Kiru 2",   false },
        { CommType::noneCommType,      "USB",                   false },
        { static_cast<CommType> (17), "USB",          false },
    };

    for (const auto& c : cases)
    {
        NewCommProperties properties;
        properties.setMidiPortNameId (c.portName);
        EXPECT_EQ (properties.isUsbConnection (c.commType), c.usb) << static_cast<int> (c.commType) << " " << c.portName;
    }
}

TEST (CommProperties, CallbacksHearOnlyTheirOwnTreeAndOnlyWhenSet)
{
    NewCommProperties properties;
    properties.setListening (true);

    int serialCalls = 0;
    juce::String lastSerial;
    properties.onHardwareSerialNumber = [&] (juce::String text) { ++serialCalls; lastSerial = text; };
    bool enabledSeen = false;
    properties.onEnabled = [&] (bool value) { enabledSeen = value; };

    properties.setHardwareSerialNumber ("K2A0001234");
    // The same text again makes no change in the tree, which is why serialCalls ends at 1.
    properties.setHardwareSerialNumber ("K2A0001234");      // unchanged: not heard
    properties.setEnabled (true);
    properties.setFirmwareVersion ("1.0.0");               // no callback installed: nothing happens

    // ValueTree listeners also hear changes in child trees. The child uses the same property name,
    // so the wrapper has to compare the tree as well as the property, or lastSerial would become
    // "other".
    juce::ValueTree child ("Child");
    properties.getTree().appendChild (child, nullptr);
    child.setProperty (CommProperties::Ids::hardwareSerialNumber, "other", nullptr);

    EXPECT_EQ (serialCalls, 1);
    EXPECT_EQ (lastSerial, "K2A0001234");
    EXPECT_TRUE (enabledSeen);
}

TEST (CommProperties, UserCallbackRequestsNotifyEvenWhenUnchanged)
{
    NewCommProperties properties;
    properties.setListening (true);

    std::vector<juce::int64> requests, callbacks;
    properties.onRequestUserCallback = [&] (juce::int64 value) { requests.push_back (value); };
    properties.onUserCallback = [&] (juce::int64 value) { callbacks.push_back (value); };

    // Needs 55 bits and is not a multiple of 4, so passing it through an int or a double would
    // change it and the comparison would fail.
    const juce::int64 big = (juce::int64) 0x7FFF123456789ALL;
    properties.requestUserCallback (big);
    properties.requestUserCallback (big);
    properties.setUserCallback (big);
    properties.setUserCallback (big);

    EXPECT_EQ (requests, (std::vector<juce::int64> { big, big }));
    EXPECT_EQ (callbacks, (std::vector<juce::int64> { big, big }));
    // The repeated values were heard without switching the wrapper's own setting, so ordinary
    // setters stay silent on unchanged values afterwards.
    EXPECT_TRUE (properties.getOnlyNotifyOnChange());
}

TEST (CommProperties, CommsErrorsToggleTheirTriggersAndKeepEveryTextOldestFirst)
{
    NewCommProperties properties;
    CommProperties other;
    other.attachExisting (properties.getTree());
    other.setListening (true);

    int commsReports = 0, criticalReports = 0;
    other.onReportCommsError = [&] { ++commsReports; };
    other.onReportCriticalCommsError = [&] { ++criticalReports; };

    // Other tests in the process may have added texts already, so the new ones are looked up from
    // this index on.
    const auto before = CommProperties::getCommsErrors().size();
    properties.reportCommsError ("first");
    properties.reportCommsError ("second");
    properties.reportCriticalCommsError ("critical");

    // The trigger has to change value with each report. Setting it to one fixed value would make
    // the second report inaudible.
    EXPECT_EQ (commsReports, 2);
    EXPECT_EQ (criticalReports, 1);

    const auto errors = CommProperties::getCommsErrors();
    // Three reports were made but two texts are added: the critical one does not go into this
    // list.
    ASSERT_EQ (errors.size(), before + 2);
    EXPECT_EQ (errors[before], "first");
    EXPECT_EQ (errors[before + 1], "second");

    // The list is the process's, not the wrapper's.
    CommProperties unrelated;
    // This wrapper was never attached to a tree and still sees the same texts.
    EXPECT_EQ (unrelated.getCommsErrors(), errors);
}
