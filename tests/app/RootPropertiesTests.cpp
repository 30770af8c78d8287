/*
 * Checks the defaults, stored texts and change callbacks of four wrappers that give typed access
 * to a juce::ValueTree. A wrapper given an empty tree by attachOrCreate makes its own tree with
 * the defaults, while attachExisting binds a second wrapper to the same data. The callback tests
 * write through one wrapper and record what is heard; the calls arrive during the write itself, so
 * no message loop runs here.
 */
#include "app/KiruAppProperties.h"
#include "app/PersistentRootProperties.h"
#include "app/RuntimeRootProperties.h"
#include "app/UiProperties.h"

#include <gtest/gtest.h>

using Runtime = RuntimeRootProperties;

TEST (RuntimeRootProperties, NewTreeDefaults)
{
    Runtime runtime;
    runtime.attachOrCreate ({});

    EXPECT_EQ (runtime.getTree().getType().toString(), "RuntimeRoot");
    EXPECT_EQ (runtime.getString (Runtime::Ids::appVersion), "0.0.0");
    EXPECT_EQ (runtime.getQuitState(), 0);
    // Absence is checked with hasProperty, because reading a missing property gives a default
    // value and would look the same as a stored zero.
    EXPECT_FALSE (runtime.getTree().hasProperty (Runtime::Ids::preferredQuitState));

    for (const auto& trigger : { Runtime::Ids::appSuspended, Runtime::Ids::appResumed, Runtime::Ids::minimisedButtonPressed,
                                 Runtime::Ids::maximiseButtonPressed, Runtime::Ids::systemRequestedQuit, Runtime::Ids::windowMoved })
    {
        SCOPED_TRACE (trigger.toString());
        EXPECT_TRUE (runtime.getBool (trigger));
    }
}

TEST (RuntimeRootProperties, PulsesReachOtherWrappersButNotTheSender)
{
    Runtime sender, receiver;
    sender.attachOrCreate ({});
    // The sender listens too, so its silence about its own pulses shows that they are kept from
    // it, and not that it was deaf.
    sender.setListening (true);
    receiver.attachExisting (sender.getTree());
    receiver.setListening (true);

    juce::StringArray heardBySender, heardByReceiver;
    const auto install = [] (Runtime& wrapper, juce::StringArray& heard)
    {
        wrapper.onAppSuspended           = [&heard] { heard.add ("suspended"); };
        wrapper.onAppResumed             = [&heard] { heard.add ("resumed"); };
        wrapper.onMinimisedButtonPressed = [&heard] { heard.add ("minimised"); };
        wrapper.onMaximiseButtonPressed  = [&heard] { heard.add ("maximised"); };
        wrapper.onSystemRequestedQuit    = [&heard] { heard.add ("quit"); };
        wrapper.onWindowMoved            = [&heard] { heard.add ("moved"); };
        wrapper.onQuitStateChanged       = [&heard] (Runtime::QuitState state) { heard.add ("quitState " + juce::String ((int) state)); };
    };
    install (sender, heardBySender);
    install (receiver, heardByReceiver);

    sender.toggleAppSuspended();
    sender.toggleAppResumed();
    sender.toggleMinimisedButtonPressed();
    sender.toggleMaximiseButtonPressed();
    sender.toggleSystemRequestedQuit();
    sender.toggleWindowMoved();
    // The direction turns here: the receiver writes 1, which the sender hears, and the sender then
    // resets to 0, which the receiver hears. Without the first write the reset would put 0 over 0,
    // and a ValueTree reports no change for an equal value.
    receiver.setInt (1, Runtime::Ids::quitState, false);
    sender.resetQuitState();

    EXPECT_EQ (heardByReceiver.joinIntoString (","), "suspended,resumed,minimised,maximised,quit,moved,quitState 0");
    EXPECT_EQ (heardBySender.joinIntoString (","), "quitState 1");
}

TEST (KiruAppProperties, NewTreeDefaults)
{
    KiruAppProperties app;
    app.attachOrCreate ({});

    EXPECT_TRUE (app.getWelcomeScreenActive());
    EXPECT_EQ (app.getCommType(), serialCommType);
    EXPECT_EQ (app.getString (KiruAppProperties::Ids::commType), "SerialCommType");

    const auto uuid = app.getString (KiruAppProperties::Ids::UserUUID);
    // 32 characters are the 16 bytes of a UUID at two hex digits each, without dashes.
    EXPECT_EQ (uuid.length(), 32);
    EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef"));
}

TEST (KiruAppProperties, BindingOldSettingsFillsInAndRemovesRetiredKeys)
{
    juce::ValueTree stored ("KiruAppProperties");
    for (const auto* key : { "editBufferImage", "LastDrumLoopCrc", "LastBassLoopCrc", "LastChordLoopCrc", "LastLeadLoopCrc" })
        stored.setProperty (key, "1234", nullptr);
    // The values are texts, as they come out of an XML file, so "0" has to read back as false.
    stored.setProperty ("WelcomeScreenActive", "0", nullptr);
    stored.setProperty ("commType", "MidiCommType", nullptr);

    juce::ValueTree typeTree ("PelundType");
    typeTree.appendChild (stored, nullptr);

    KiruAppProperties app;
    app.attachExisting (typeTree);

    // ValueTree equality compares the shared node and not its contents, so this proves that the
    // child was adopted and not copied.
    EXPECT_EQ (app.getTree(), stored);
    // Seven properties went in; the five retired ones go and the new UserUUID is added: 7 - 5 + 1
    // = 3.
    EXPECT_EQ (stored.getNumProperties(), 3);
    EXPECT_FALSE (app.getWelcomeScreenActive());
    EXPECT_EQ (app.getCommType(), midiCommType);

    const auto uuid = app.getString (KiruAppProperties::Ids::UserUUID);
    EXPECT_EQ (uuid.length(), 32);

    KiruAppProperties again;
    again.attachExisting (typeTree);
    // The second binding finds the id the first one stored and must not make a new one.
    EXPECT_EQ (again.getString (KiruAppProperties::Ids::UserUUID), uuid);
}

TEST (KiruAppProperties, CommTypeTexts)
{
    struct Case { const char* stored; CommType expected; };
    const Case cases[] = {
        { "SerialCommType", serialCommType }, { "MidiCommType", midiCommType }, { "SimulatorCommType", simulatorCommType },
        { "NoneCommType", noneCommType }, { "midicommtype", noneCommType }, { "", noneCommType },
    };

    KiruAppProperties app;
    app.attachOrCreate ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // Written past setCommType, which takes a number and not a text, so that the wrong case
        // and the empty text reach the reading side; both fall back to noneCommType.
        app.getTree().setProperty (KiruAppProperties::Ids::commType, c.stored, nullptr);
        EXPECT_EQ (app.getCommType(), c.expected);
    }

    const std::pair<int, const char*> written[] = { { 0, "SerialCommType" }, { 1, "MidiCommType" }, { 2, "SimulatorCommType" },
                                                    { 3, "NoneCommType" }, { 7, "NoneCommType" }, { -1, "NoneCommType" } };
    for (const auto& [value, text] : written)
    {
        app.setCommType (value);
        EXPECT_EQ (app.getString (KiruAppProperties::Ids::commType), text);
    }
}

TEST (KiruAppProperties, CommTypeChangesReachOtherWrappers)
{
    KiruAppProperties writer, reader;
    writer.attachOrCreate ({});
    writer.setListening (true);
    reader.attachExisting (writer.getTree());
    reader.setListening (true);

    std::vector<CommType> heardByWriter, heardByReader;
    writer.onCommTypeChanged = [&] (CommType type) { heardByWriter.push_back (type); };
    reader.onCommTypeChanged = [&] (CommType type) { heardByReader.push_back (type); };

    writer.setCommType (midiCommType);
    // The repeated write leaves the stored text as it is, so the reader hears one change and not
    // two.
    writer.setCommType (midiCommType);

    EXPECT_TRUE (heardByWriter.empty());
    ASSERT_EQ (heardByReader.size(), 1u);
    EXPECT_EQ (heardByReader[0], midiCommType);
}

TEST (UiProperties, DefaultsAndCallbacks)
{
    UiProperties ui, listener;
    ui.attachOrCreate ({});
    listener.attachExisting (ui.getTree());
    listener.setListening (true);

    EXPECT_TRUE (ui.getBool (UiProperties::Ids::bluetoothButtonClicked));
    EXPECT_EQ (ui.getString (UiProperties::Ids::searchText), "");
    // An absent property would read as an empty text as well, so presence is checked separately.
    EXPECT_TRUE (ui.getTree().hasProperty (UiProperties::Ids::filterText));

    juce::StringArray heard;
    listener.onSearchTextChanged = [&] (const juce::String& text) { heard.add ("search " + text); };
    listener.onFilterTextChanged = [&] (const juce::String& text) { heard.add ("filter " + text); };
    listener.onBluetoothButtonClicked = [&] { heard.add ("bluetooth"); };

    ui.setSearchText ("drums", false);
    ui.setFilterText ("Lead", false);
    ui.toggleBool (UiProperties::Ids::bluetoothButtonClicked, false);

    EXPECT_EQ (heard.joinIntoString (","), "search drums,filter Lead,bluetooth");
    EXPECT_EQ (listener.getFilterText(), "Lead");
}

TEST (PersistentRootProperties, HasItsTypeAndNothingElse)
{
    PersistentRootProperties root;
    root.attachOrCreate ({});
    EXPECT_EQ (root.getTree().getType().toString(), "PersistentRoot");
    EXPECT_EQ (root.getTree().getNumProperties(), 0);
    EXPECT_EQ (root.getTree().getNumChildren(), 0);
}
