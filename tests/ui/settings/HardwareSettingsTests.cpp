/*
 * Drives the hardware settings column the way a user and a device would, then checks what reaches
 * the property trees, the firmware access and the screen. Data runs both ways: a click in the
 * column writes a property that the wrappers in the trees hear, and a value set through the mirror
 * or the link moves the rows. A fixture holds the trees, the fake access and a log of heard
 * changes; tests set stored values first, open the column, then click or report. Some tests build
 * the whole dialog with its viewport, and a derived fixture adds a view controller for navigation.
 */
#include "SettingsTestKit.h"

#include "shell/AppUpdater.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/ViewNames.h"
#include "support/TestAudioOutput.h"
#include "support/TestHelpers.h"
#include "ui/settings/HardwareSettingsDialogContent.h"

/**
    The hardware settings column on the program's tree layout, the link's mirror of the device tree
    standing in for the link (it hears what the column writes), and a fake firmware access.
*/
namespace
{
    using namespace settingstest;

    // The members are destroyed in reverse order, so the column goes before the trees and the
    // access it was built on. Keep it declared after them.
    class Hardware : public testing::Test
    {
    protected:
        Hardware()
        {
            // Connected is the starting point because the device rows are disabled and show no
            // value otherwise. Tests about a missing device change the link status themselves.
            trees.setConnected (true);
            // Each handler logs only a name, not the value. For the device properties that name
            // has to equal the text of the property's identifier, since tests compare the log with
            // property.toString(); a renamed identifier needs the same change here.
            trees.mirror.onAutoPowerDown = [this] (bool) { heard.add ("autoPowerDown"); };
            trees.mirror.onSpeakerEnable = [this] (bool) { heard.add ("speakerEnable"); };
            trees.mirror.onVibration = [this] (bool) { heard.add ("vibration"); };
            trees.mirror.onMobileMidiMode = [this] (bool) { heard.add ("mobileMidiMode"); };
            trees.mirror.onMidiMode = [this] (KiruDeviceProperties::MidiMode) { heard.add ("midiMode"); };
            trees.mirror.onPitchBendRange = [this] (uint8_t) { heard.add ("pitchBendRange"); };
            trees.ui.onBluetoothButtonClicked = [this] { heard.add ("bluetoothButtonClicked"); };
            trees.app.onCommTypeChanged = [this] (CommType) { heard.add ("commType"); };
        }

        // Builds a new column from whatever the trees hold at that moment, so a test sets the
        // stored values first. A second call destroys the earlier column, and a reference kept
        // from the earlier call must not be used any more.
        HardwareSettingsDialogViewportContent& open()
        {
            // The new column is complete before the assignment deletes the old one, so for a
            // moment both exist on the same trees. The close callback only counts, which leaves
            // the column usable after it has asked to close.
            column = std::make_unique<HardwareSettingsDialogViewportContent> ([this] { ++closes; }, juce::ValueTree ("SolvaneViewProperties"),
                                                                              trees.application, trees.device, access);
            column->setSize (367, 1400);
            // Clearing last drops what the preparation and the construction caused, so the log
            // holds only what the test does from here on.
            heard.clear();
            return *column;
        }

        Trees trees;
        FakeFirmwareAccess access;
        std::unique_ptr<HardwareSettingsDialogViewportContent> column;
        juce::StringArray heard;
        int closes = 0;
    };

    // Searches depth first and returns the first button whose text begins with textStart, or
    // nullptr when there is none. A child is tested before its own children, and the match is on
    // the start of the text so that an ending such as "..." need not be spelled out.
    juce::Button* findButton (juce::Component& parent, const juce::String& textStart)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText().startsWith (textStart))
                return button;
            if (auto* found = findButton (*child, textStart))
                return found;
        }
        return nullptr;
    }

    TEST_F (Hardware, EverySwitchWritesItsPropertyAndHoldsForItsTime)
    {
        // One row per click: the stored value, how it must be drawn, and what the click must
        // write. The written value is the opposite of what is shown, not of what is stored: a
        // stored 2 shows as on, so the click writes 0.
        struct SwitchCase
        {
            const char* name;
            // A pointer to member rather than a reference, because each case opens a fresh column
            // and the row has to be looked up in that one.
            LabelAndSingleToggleButton HardwareSettingsDialogViewportContent::* row;
            juce::Identifier property;
            juce::var stored;           // before the click
            bool shownOn;
            juce::var written;
            int holdMs;
            const char* holdNote;       // shown under the name while the switch holds
        };
        using C = HardwareSettingsDialogViewportContent;
        const SwitchCase cases[] = {
            { "auto power-off on",    &C::autoPowerOff,   KiruDeviceProperties::Ids::autoPowerDown,  0,     false, 1,     1000,  "" },
            { "auto power-off off",   &C::autoPowerOff,   KiruDeviceProperties::Ids::autoPowerDown,  1,     true,  0,     1000,  "" },
            { "auto power-off 2",     &C::autoPowerOff,   KiruDeviceProperties::Ids::autoPowerDown,  2,     true,  0,     1000,  "" },
            { "sounds with USB off",  &C::speakerWithUsb, KiruDeviceProperties::Ids::speakerEnable,  true,  true,  false, 1000,  "" },
            { "sounds with USB on",   &C::speakerWithUsb, KiruDeviceProperties::Ids::speakerEnable,  false, false, true,  1000,  "" },
            { "haptic feedback on",   &C::hapticFeedback, KiruDeviceProperties::Ids::vibration,      false, false, true,  1000,  "" },
            // The switch shows the inverse of mobileMidiMode and writes the inverse; its ten
            // seconds are long enough to need a word.
            { "USB charging on",      &C::usbCharging,    KiruDeviceProperties::Ids::mobileMidiMode, true,  false, false, 10000, "Kiru is changing USB mode: wait 10 s" },
            { "USB charging off",     &C::usbCharging,    KiruDeviceProperties::Ids::mobileMidiMode, false, true,  true,  10000, "Kiru is changing USB mode: wait 10 s" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Stored before open(), so this checks that the column reads the value as it is built;
            // the change itself is wiped from the log by open().
            trees.kiru().setProperty (c.property, c.stored, nullptr);
            auto& row = open().*(c.row);
            // Replaces real time with ticks the test gives by hand, so a hold of 10000 ms costs no
            // waiting. It has to come before the click that starts the hold.
            auto& clock = row.toggle.useManualTicks();
            EXPECT_EQ (row.toggle.getState(), c.shownOn);
            EXPECT_FALSE (row.holdNote.isVisible());

            click (row.toggle);

            // The property is compared as a juce::var, so one table serves both the integer of
            // auto power-off and the booleans of the other switches.
            EXPECT_TRUE (trees.kiru()[c.property] == c.written) << trees.kiru()[c.property].toString();
            EXPECT_EQ (heard, juce::StringArray (c.property.toString())) << "heard once by the link's wrapper";
            EXPECT_TRUE (row.toggle.isPending());
            // The interval is read instead of waited for: 10000 for USB charging, 1000 for the
            // others in the table.
            EXPECT_EQ (clock.getIntervalMs(), c.holdMs);
            // An empty note in the table means the row must stay without one, so the check below
            // runs in both directions.
            const bool noted = juce::String (c.holdNote).isNotEmpty();
            EXPECT_EQ (row.holdNote.isVisible(), noted);

            if (noted)
            {
                EXPECT_EQ (row.holdNote.getText(), c.holdNote);
                EXPECT_LE (row.label.getBottom(), row.holdNote.getY()) << "the note under the name, in the row";
                EXPECT_LE (row.holdNote.getBottom(), row.getHeight());
                EXPECT_LE (row.holdNote.getRight(), row.toggle.getX());
            }

            // A second click inside the hold must write nothing. The log still has its single
            // entry, where a switch that took the click would have added another.
            click (row.toggle);
            EXPECT_EQ (heard.size(), 1) << "a pending switch ignores clicks";

            // One tick stands for the whole interval and ends the hold. The label must then have
            // the full height of the row again, having shared it with the note where there was
            // one.
            clock.tick();
            EXPECT_FALSE (row.toggle.isPending());
            EXPECT_FALSE (row.holdNote.isVisible()) << "the word goes with the hold";
            EXPECT_EQ (row.label.getHeight(), row.getHeight());
        }
    }

    // Unplugged while USB Charging holds, the switch waits for the device (dimmed, as every row)
    // and no longer claims that the device is changing; plugged in again, it takes clicks.
    TEST_F (Hardware, TheUsbChargingWordEndsWhenTheDeviceGoes)
    {
        // Manual ticks are installed but never given in this test, so the hold cannot run out by
        // itself. Whatever ends it below is the device coming back.
        auto& c = open();
        c.usbCharging.toggle.useManualTicks();
        click (c.usbCharging.toggle);
        ASSERT_TRUE (c.usbCharging.holdNote.isVisible());

        // Losing the device removes the note but not the pending state, so the two are not the
        // same flag: the switch stays locked while its text is gone.
        trees.link.setConnectedStatus (ConnectionStatus::notConnected, true);
        EXPECT_TRUE (c.usbCharging.toggle.isPending());
        EXPECT_FALSE (c.usbCharging.holdNote.isVisible());

        trees.link.setConnectedStatus (ConnectionStatus::connected, true);
        EXPECT_FALSE (c.usbCharging.toggle.isPending());
        EXPECT_FALSE (c.usbCharging.holdNote.isVisible());
    }

    // The hold blocks clicks, not the device. A value reported during the hold is shown at once,
    // while the switch remains pending until its own time is over.
    TEST_F (Hardware, DeviceReportsMoveTheSwitchesEvenWhilePending)
    {
        auto& c = open();
        c.hapticFeedback.toggle.useManualTicks();
        click (c.hapticFeedback.toggle);
        ASSERT_TRUE (c.hapticFeedback.toggle.isPending());

        // The mirror plays the device here: the value arrives through it, not through a click in
        // the column.
        trees.mirror.setBool (false, KiruDeviceProperties::Ids::vibration, false);
        EXPECT_FALSE (c.hapticFeedback.toggle.getState());
        EXPECT_TRUE (c.hapticFeedback.toggle.isPending()) << "a report does not end the hold";

        // These two switches were not clicked, so they follow the report alone. Auto power-off
        // shows on for 2, and USB charging shows the inverse, so a mobileMidiMode of true must
        // draw it off.
        trees.mirror.setInt (2, KiruDeviceProperties::Ids::autoPowerDown, false);
        EXPECT_TRUE (c.autoPowerOff.toggle.getState());
        trees.mirror.setBool (true, KiruDeviceProperties::Ids::mobileMidiMode, false);
        EXPECT_FALSE (c.usbCharging.toggle.getState());
    }

    TEST_F (Hardware, MidiModeAndPitchBendButtonsWriteTheirValues)
    {
        // Maps a button's place in its row to the value it writes. The place is not the value: the
        // MIDI buttons 0, 1 and 2 write 1, 2 and 0, and the pitch-bend buttons write 0, 12, 24 and
        // 48.
        struct ButtonCase { const char* row; int index; juce::Identifier property; int written; };
        const ButtonCase cases[] = {
            { "midi", 0, KiruDeviceProperties::Ids::midiMode, 1 },
            { "midi", 1, KiruDeviceProperties::Ids::midiMode, 2 },
            { "midi", 2, KiruDeviceProperties::Ids::midiMode, 0 },
            { "bend", 0, KiruDeviceProperties::Ids::pitchBendRange, 0 },
            { "bend", 1, KiruDeviceProperties::Ids::pitchBendRange, 12 },
            { "bend", 2, KiruDeviceProperties::Ids::pitchBendRange, 24 },
            { "bend", 3, KiruDeviceProperties::Ids::pitchBendRange, 48 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.row) + " " + juce::String (c.index));
            // A value no button writes, so that every click is a change.
            trees.kiru().setProperty (c.property, 99, nullptr);
            auto& shown = open();
            // The casts give both arms of the conditional one common type, so a single set of
            // checks serves either row.
            LabelAndMultipleButtons& row = juce::String (c.row) == "midi" ? (LabelAndMultipleButtons&) shown.midiMode
                                                                           : (LabelAndMultipleButtons&) shown.pitchBend;
            click (row.getButton (c.index));

            EXPECT_EQ ((int) trees.kiru()[c.property], c.written);
            // Exactly one entry is expected, so a button that wrote its property twice with
            // different values, or touched another logged property, would fail here.
            EXPECT_EQ (heard, juce::StringArray (c.property.toString()));
            EXPECT_TRUE (row.getButton (c.index).getToggleState());
        }
    }

    TEST_F (Hardware, MidiModeAndPitchBendShowTheDevicesValue)
    {
        // The expected button index also picks the row: a midiOn of 0 or more checks the MIDI row,
        // and -1 there means the case is about pitch bend, with its index in bendOn.
        struct ShowCase { juce::Identifier property; int value; int midiOn; int bendOn; };
        // One column serves all the cases, so their order counts. The case for 36 expects button 2
        // only because the case for 24 before it turned that button on.
        auto& c = open();
        // Reading is wider than writing for the third MIDI button: 3 and -1 both light it,
        // although a click on it writes 0.
        const ShowCase cases[] = {
            { KiruDeviceProperties::Ids::midiMode, 1, 0, -1 },
            { KiruDeviceProperties::Ids::midiMode, 2, 1, -1 },
            { KiruDeviceProperties::Ids::midiMode, 3, 2, -1 },
            { KiruDeviceProperties::Ids::midiMode, -1, 2, -1 },
            { KiruDeviceProperties::Ids::pitchBendRange, 24, -1, 2 },
            // 36 is no button's value: the choice stays on "75%".
            { KiruDeviceProperties::Ids::pitchBendRange, 36, -1, 2 },
            { KiruDeviceProperties::Ids::pitchBendRange, 48, -1, 3 },
        };

        for (const auto& s : cases)
        {
            trees.mirror.setInt (s.value, s.property, false);
            auto& row = s.midiOn >= 0 ? (LabelAndMultipleButtons&) c.midiMode : (LabelAndMultipleButtons&) c.pitchBend;
            const auto on = s.midiOn >= 0 ? s.midiOn : s.bendOn;

            // Looks at every button in the row, so a second one left on from the case before fails
            // as surely as the right one being off.
            for (int i = 0; i < row.getNumButtons(); ++i)
                EXPECT_EQ (row.getButton (i).getToggleState(), i == on) << s.property.toString() << " " << s.value << " button " << i;
        }

        // The reported 3 already lights the third button. Clicking the lit button must still
        // write, turning the 3 in the tree into a 0.
        trees.mirror.setInt (3, KiruDeviceProperties::Ids::midiMode, false);
        click (c.midiMode.getButton (2));
        EXPECT_EQ ((int) trees.kiru()[KiruDeviceProperties::Ids::midiMode], 0) << "\"Per Part\" writes 0";
    }

    TEST_F (Hardware, LinkKindButtonsWriteCommTypeAndOnlyMidiPulsesTheBluetoothTrigger)
    {
        // The connection block belongs to the column only when USB MIDI is allowed, so this must
        // be set before the column is opened.
        trees.link.setAllowUsbMidi4All (true);
        struct LinkCase { const char* stored; bool midiOn, serialOn; const char* clicked; const char* written; juce::StringArray heard; };
        // A stored kind other than the serial or MIDI one, whether "SimulatorCommType" or plain
        // nonsense, lights neither button, and a click from there works as usual.
        const LinkCase cases[] = {
            { "SerialCommType",    false, true,  "MIDI",   "MidiCommType",   { "commType", "bluetoothButtonClicked" } },
            { "MidiCommType",      true,  false, "SERIAL", "SerialCommType", { "commType" } },
            { "SimulatorCommType", false, false, "SERIAL", "SerialCommType", { "commType" } },
            { "nonsense",          false, false, "MIDI",   "MidiCommType",   { "commType", "bluetoothButtonClicked" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.stored);
            trees.app.setString (c.stored, KiruAppProperties::Ids::commType, false);
            auto& shown = open();
            auto& block = shown.connectionButtons;
            EXPECT_EQ (block.midiButton.getToggleState(), c.midiOn);
            EXPECT_EQ (block.serialButton.getToggleState(), c.serialOn);

            click (juce::String (c.clicked) == "MIDI" ? block.midiButton : block.serialButton);
            EXPECT_EQ (trees.app.getString (KiruAppProperties::Ids::commType), c.written);
            // The comparison includes the order: commType is written first and the Bluetooth
            // trigger follows. Something that acts on the trigger can therefore already read the
            // new link kind.
            EXPECT_EQ (heard, c.heard);
        }
    }

    TEST_F (Hardware, TheBlockFollowsACommTypeChangeMadeElsewhere)
    {
        trees.link.setAllowUsbMidi4All (true);
        // The column is opened before either change, so both have to arrive through the tree while
        // it is showing. No button is clicked in this test.
        auto& c = open();
        trees.app.setCommType (CommType::midiCommType);
        EXPECT_TRUE (c.connectionButtons.midiButton.getToggleState());
        trees.app.setCommType (CommType::serialCommType);
        EXPECT_TRUE (c.connectionButtons.serialButton.getToggleState());
        EXPECT_FALSE (c.connectionButtons.midiButton.getToggleState());
    }

    TEST_F (Hardware, BatteryShowsItsChargeAndIconByThreshold)
    {
        // The cases sit on both sides of each limit: 80 is still full and 79 is not, 31 is still
        // in the middle and 30 is low.
        struct BatteryCase { int percent; const char* text; const char* icon; };
        const BatteryCase cases[] = {
            { 100, "100%", "Glyphs/BatteryFull" }, { 80, "80%", "Glyphs/BatteryFull" }, { 79, "79%", "Glyphs/BatteryMid" },
            { 31, "31%", "Glyphs/BatteryMid" }, { 30, "30%", "Glyphs/BatteryLow" }, { 0, "0%", "Glyphs/BatteryLow" },
        };
        auto& c = open();

        for (const auto& b : cases)
        {
            trees.mirror.setBatteryChargePercent ((uint8_t) b.percent);
            EXPECT_EQ (c.battery.percentLabel.getText(), b.text);
            EXPECT_EQ (c.battery.getIconTitle(), b.icon);
        }

        // Here the value is stored first and the column opened afterwards. The open replaces the
        // column that c refers to, so the check goes through the member instead.
        trees.mirror.setBatteryChargePercent (85);
        Hardware::open();
        EXPECT_EQ (column->battery.percentLabel.getText(), "85%") << "the initial value";
    }

    TEST_F (Hardware, ANotConnectedLinkDisablesTheDeviceRows)
    {
        // Only the connected status enables the rows. The value 4 stands beside notConnected to
        // show that a status other than connected counts as no device, so a test against
        // notConnected alone would not do.
        for (const auto status : { ConnectionStatus::notConnected, (ConnectionStatus) 4, ConnectionStatus::connected })
        {
            trees.link.setConnectedStatus (status, true);
            auto& c = open();
            const auto connected = status == ConnectionStatus::connected;

            // The rows are of different classes, so the list names juce::Component* as the type
            // they share.
            for (juce::Component* row : std::initializer_list<juce::Component*> { &c.battery, &c.autoPowerOff, &c.speakerWithUsb,
                     &c.hapticFeedback, &c.usbCharging, &c.midiMode, &c.pitchBend, &c.serialNumberRow, &c.firmwareVersionRow,
                     &c.appVersionRow, &c.rescanRow })
                EXPECT_EQ (row->isEnabled(), connected) << (int) status;

            // These two work without a device. isEnabled() in JUCE also asks the parents, so
            // disabling the column as a whole instead of row by row would fail here.
            EXPECT_TRUE (c.connectionButtons.isEnabled());
            EXPECT_TRUE (c.audioDeviceSelector->isEnabled());
        }
    }

    // Without the device the rows show no value: no MIDI mode or pitch-bend button is on and the
    // switches are drawn off, whatever the tree holds (its defaults, or what it is given
    // meanwhile); the device back, they show the device's values, also the ones the user chose
    // before it went.
    TEST_F (Hardware, WithoutTheDeviceTheRowsShowNoValue)
    {
        // Stored before the column opens, giving the rows a value to lose and to find again.
        trees.kiru().setProperty (KiruDeviceProperties::Ids::midiMode, KiruDeviceProperties::midiSingle, nullptr);
        trees.kiru().setProperty (KiruDeviceProperties::Ids::vibration, true, nullptr);
        auto& c = open();
        EXPECT_EQ (c.midiMode.getShownButton(), 1) << "Single";
        EXPECT_TRUE (c.hapticFeedback.toggle.showsOn());

        // A choice made by click rather than by report, so that both sources are covered when the
        // device returns.
        click (c.pitchBend.getButton (3));     // 100%, the user's choice
        ASSERT_EQ (c.pitchBend.getShownButton(), 3);

        // From here the rows must show nothing although the tree still holds Single, the vibration
        // setting and the chosen pitch bend. The values are hidden, not cleared, which is what
        // lets them come back.
        trees.link.setConnectedStatus (ConnectionStatus::notConnected, true);
        EXPECT_EQ (c.midiMode.getShownButton(), -1);
        EXPECT_EQ (c.pitchBend.getShownButton(), -1);
        for (auto* row : { &c.autoPowerOff, &c.speakerWithUsb, &c.hapticFeedback, &c.usbCharging })
            EXPECT_FALSE (row->toggle.showsOn()) << row->label.getText();

        // A change of the tree redraws the row, and that redraw has to respect the missing device
        // as well. The value is kept and appears as button 0 after the reconnect.
        trees.mirror.setMidiMode (KiruDeviceProperties::midiMpe);
        EXPECT_EQ (c.midiMode.getShownButton(), -1) << "a value heard meanwhile waits for the device";

        trees.link.setConnectedStatus (ConnectionStatus::connected, true);
        EXPECT_EQ (c.midiMode.getShownButton(), 0) << "MPE";
        EXPECT_EQ (c.pitchBend.getShownButton(), 3);
        // showsOn() was false while the device was away. Once it is back, the drawing and the
        // state returned by getState() must agree again.
        EXPECT_TRUE (c.hapticFeedback.toggle.showsOn());
        EXPECT_TRUE (c.hapticFeedback.toggle.getState());

        // A dialog opened without the device shows none from the start.
        trees.link.setConnectedStatus (ConnectionStatus::notConnected, true);
        auto& closed = open();
        EXPECT_EQ (closed.midiMode.getShownButton(), -1);
        EXPECT_EQ (closed.pitchBend.getShownButton(), -1);
        EXPECT_FALSE (closed.hapticFeedback.toggle.showsOn());
    }

    TEST_F (Hardware, NoDeviceShowsNoBatteryFigure)
    {
        // A stored charge of 0 is the telling case: with a device it reads "0%", so the empty text
        // below can only come from the missing device.
        trees.mirror.setBatteryChargePercent (0);
        trees.link.setConnectedStatus (ConnectionStatus::notConnected, true);
        auto& c = open();
        EXPECT_EQ (c.battery.percentLabel.getText(), "") << "no device at opening";
        EXPECT_EQ (c.battery.getIconTitle(), "");
        EXPECT_EQ (c.battery.nameLabel.getText(), "Battery");

        // A charge heard while no device is there waits for the device.
        trees.mirror.setBatteryChargePercent (64);
        EXPECT_EQ (c.battery.percentLabel.getText(), "");

        // The 64 heard meanwhile appears without a new report. It lies between 31 and 79, hence
        // the middle icon.
        trees.link.setConnectedStatus (ConnectionStatus::connected, true);
        EXPECT_EQ (c.battery.percentLabel.getText(), "64%");
        EXPECT_EQ (c.battery.getIconTitle(), "Glyphs/BatteryMid");

        trees.link.setConnectedStatus (ConnectionStatus::notConnected, true);
        EXPECT_EQ (c.battery.percentLabel.getText(), "") << "the device went";
        EXPECT_EQ (c.battery.getIconTitle(), "");
    }

    TEST_F (Hardware, RowTextsNameNoOtherPlatform)
    {
        auto& c = open();
        int labels = 0;
        // A std::function captured by reference, because the lambda calls itself to go down
        // through the children. Only juce::Label texts are read; button texts are passed over.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* text = dynamic_cast<juce::Label*> (child))
                {
                    ++labels;
                    for (const char* platform : { "iOS", "Android", "Windows", "macOS", "iPad", "iPhone" })
                        EXPECT_FALSE (text->getText().contains (platform)) << text->getText();
                }
                walk (*child);
            }
        };
        walk (c);
        // Without this count the test would also pass if the walk found no label at all.
        EXPECT_GT (labels, 10) << "the walk reached the rows' labels";

        EXPECT_EQ (c.usbCharging.label.getText(), "USB Charging");
    }

    TEST_F (Hardware, VersionsSerialAndTheOutOfDateBlock)
    {
        trees.setConnected (true);
        trees.firmware.setUpdateInfoDownloaded (true);
        // feedRead says that a feed was really read, and newerThan lists the versions for which
        // the feed has something newer. As "2.0.9" is listed and "2.0.11" is not, the first
        // version shown is the latest.
        access.feedRead = true;
        trees.link.setFirmwareVersion ("2.0.11");
        trees.link.setHardwareSerialNumber ("K2A0001234");
        access.newerThan.add ("2.0.9");
        auto& c = open();

        EXPECT_EQ (c.firmwareVersionRow.valueLabel.getText(), "2.0.11 (Latest)");
        EXPECT_EQ (c.serialNumberRow.valueLabel.getText(), "K2A0001234");
        EXPECT_EQ (c.appVersionRow.valueLabel.getText(), "1.0.61");
        EXPECT_FALSE (c.firmwareUpdateBlock.isVisible());
        EXPECT_FALSE (c.isOutOfDate());

        // Changes the version under an open column: the text, the block and its separator must
        // follow without reopening.
        trees.link.setFirmwareVersion ("2.0.9");
        EXPECT_EQ (c.firmwareVersionRow.valueLabel.getText(), "2.0.9 (Out of date)");
        EXPECT_TRUE (c.firmwareUpdateBlock.isVisible());
        EXPECT_TRUE (c.separators[1].isVisible());
        EXPECT_EQ (access.asked.back(), "2.0.9") << "the version read from the tree";

        // The block takes its place at the top at the next layout.
        c.resized();
        EXPECT_EQ (c.firmwareUpdateBlock.getY(), 0);
        EXPECT_EQ (c.battery.getY(), 105);
    }

    TEST_F (Hardware, TheVersionIsLatestOnlyWhenAFeedReadInThisRunListsNothingNewer)
    {
        // The feed flag alone claims nothing: the start view pulses it true with no feed at all.
        struct Case { const char* name; bool connected; bool flag; bool feedRead; const char* version; bool newerListed; const char* shown; };
        const Case cases[] = {
            { "feed read, nothing newer",      true,  true,  true,  "2.0.11", false, "2.0.11 (Latest)" },
            { "feed read, newer listed",       true,  true,  true,  "2.0.9",  true,  "2.0.9 (Out of date)" },
            { "no feed read",                  true,  false, false, "2.0.11", false, "2.0.11" },
            { "flag pulsed, no feed read",     true,  true,  false, "2.0.11", false, "2.0.11" },
            { "a later read failed",           true,  false, true,  "2.0.11", false, "2.0.11 (Latest)" },
            { "no device",                     false, true,  true,  "-.-.-",  false, "-.-.-" },
            { "disconnected, old version",     false, true,  true,  "2.0.11", false, "2.0.11" },
            { "connected, no version yet",     true,  true,  true,  "-.-.-",  false, "-.-.-" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            trees.setConnected (c.connected);
            trees.firmware.setUpdateInfoDownloaded (c.flag);
            access.feedRead = c.feedRead;
            trees.link.setFirmwareVersion (c.version);
            // The fake lists exactly the version under test or nothing, so no entry from the case
            // before can leak into this one.
            access.newerThan = c.newerListed ? juce::StringArray { c.version } : juce::StringArray();

            auto& row = open().firmwareVersionRow;
            EXPECT_EQ (row.valueLabel.getText(), c.shown);
        }

        // A feed read after the dialog opened (the service then sets the flag), and the device
        // going, change the claim at once.
        trees.setConnected (true);
        // Starts from false so that setting the flag to true further down is a real change, which
        // the column can hear.
        trees.firmware.setUpdateInfoDownloaded (false);
        access.feedRead = false;
        trees.link.setFirmwareVersion ("2.0.11");
        access.newerThan.clear();
        auto& c = open();
        EXPECT_EQ (c.firmwareVersionRow.valueLabel.getText(), "2.0.11");
        // Setting this field tells nobody, so the text changes only with the flag after it. The
        // order matters: with the flag first, the column would look again while the feed still
        // counted as unread.
        access.feedRead = true;
        trees.firmware.setUpdateInfoDownloaded (true);
        EXPECT_EQ (c.firmwareVersionRow.valueLabel.getText(), "2.0.11 (Latest)");
        trees.setConnected (false);
        EXPECT_EQ (c.firmwareVersionRow.valueLabel.getText(), "2.0.11");
    }

    TEST_F (Hardware, RowsStackInTheirSlotsWithTheSelectorLast)
    {
        auto& c = open();
        // The column keeps its width of 370 and is centred, so 400 leaves (400 - 370) / 2 = 15 at
        // either side, which is the x of each row checked below.
        c.setSize (400, 1155);
        EXPECT_EQ (c.battery.getBounds(), juce::Rectangle<int> (15, 0, 370, 45)) << "column 370 wide, centred";
        EXPECT_EQ (c.separators[2].getY(), 180);
        // This row is 90 high, twice the battery row, so USB charging follows at 225 + 90 = 315.
        EXPECT_EQ (c.midiMode.getBounds(), juce::Rectangle<int> (15, 225, 370, 90));
        EXPECT_EQ (c.usbCharging.getY(), 315);
        EXPECT_EQ (c.pitchBend.getY(), 405);
        EXPECT_EQ (c.serialNumberRow.getY(), 540);
        EXPECT_EQ (c.rescanRow.getY(), 675);
        // The selector sets its own height from what it shows; it keeps to the column.
        EXPECT_EQ (c.audioDeviceSelector->getBounds().withHeight (0), juce::Rectangle<int> (15, 765, 370, 0));
        EXPECT_LE (c.audioDeviceSelector->getHeight(), 300);
        EXPECT_FALSE (c.connectionButtons.isShowing());
    }

    // SCAN gets the width its text needs at the button's font (50 at least), and the audio selector
    // names its output and input in the rows' regular face at 16, inside the column.
    TEST_F (Hardware, TheScanButtonAndTheAudioSelectorFitTheColumnInTheDialogsStyle)
    {
        // A narrow and a wide dialog. The column is given 8 less than the dialog, the same as in
        // the height test, where a dialog of 375 leaves it 367.
        for (const int width : { 375, 975 })
        {
            SCOPED_TRACE (width);
            auto& c = open();
            c.setSize (width - 8, 1155);
            auto& scan = c.rescanRow.button;
            // The font is asked of the look and feel for the button's actual height, so the
            // measured text is the one that will be drawn.
            const auto font = scan.getLookAndFeel().getTextButtonFont (scan, scan.getHeight());
            EXPECT_LE (font.getStringWidthFloat ("SCAN") + 18.0f, (float) scan.getWidth()) << "the face indents the text by 9 at either end";
            EXPECT_EQ (scan.getRight(), c.rescanRow.getWidth());
            EXPECT_LE (c.rescanRow.label.getRight(), scan.getX());

            const auto columnBounds = c.battery.getBounds();
            EXPECT_EQ (c.audioDeviceSelector->getX(), columnBounds.getX());
            EXPECT_EQ (c.audioDeviceSelector->getWidth(), columnBounds.getWidth());

            int labels = 0;
            std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
            {
                for (auto* child : parent.getChildren())
                {
                    // Labels without text are skipped, since there is nothing in them to fit.
                    if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().isNotEmpty())
                    {
                        // 16, or as much smaller (12 at least) as the toolkit's narrow room needs.
                        const auto labelFont = label->getLookAndFeel().getLabelFont (*label);
                        EXPECT_LE (labelFont.getHeight(), 16.0f) << label->getText();
                        EXPECT_GE (labelFont.getHeight(), 12.0f) << label->getText();
                        // A label may use a font smaller than 16 only as a way to fit, so a
                        // shrunken text must really be no wider than its label. At exactly 16 the
                        // width is not checked.
                        EXPECT_TRUE (labelFont.getHeight() == 16.0f || labelFont.getStringWidthFloat (label->getText()) <= (float) label->getWidth())
                            << label->getText();
                        EXPECT_EQ (labelFont.getTypefaceName(), makeRegularFont (16.0f).getTypefaceName()) << label->getText();
                        ++labels;
                    }
                    walk (*child);
                }
            };
            walk (*c.audioDeviceSelector);
            EXPECT_GT (labels, 0);
        }
    }

    TEST_F (Hardware, TheColumnHeightCountsItsChildrenAndFlags)
    {
        // USB MIDI adds two children and 150 in height. An outdated firmware adds 60 but no child,
        // since the block is always there and only its visibility changes. Both together give 1155
        // + 150 + 60 = 1365.
        struct HeightCase { bool usbMidi; bool outOfDate; int children; int height; };
        const HeightCase cases[] = {
            { false, false, 18, 1155 }, { false, true, 18, 1215 }, { true, false, 20, 1305 }, { true, true, 20, 1365 },
        };

        for (const auto& h : cases)
        {
            // All of this is set before the dialog is built, so its height is checked as it comes
            // out of the constructor and the first layout.
            trees.link.setAllowUsbMidi4All (h.usbMidi);
            trees.link.setFirmwareVersion ("1.0.0");
            access.newerThan = h.outOfDate ? juce::StringArray ("1.0.0") : juce::StringArray();
            HardwareSettingsDialogContent dialog ([] {}, juce::ValueTree ("SolvaneViewProperties"), trees.application, trees.device, access);
            dialog.setSize (375, 667);

            EXPECT_EQ (dialog.column.getNumChildComponents(), h.children);
            EXPECT_EQ (dialog.column.getHeight(), h.height) << h.usbMidi << h.outOfDate;
            EXPECT_EQ (dialog.column.getWidth(), 367);
            // The viewport begins where the title ends, 13 + 45 = 58, and takes the rest of the
            // height.
            EXPECT_EQ (dialog.viewport.getBounds(), juce::Rectangle<int> (0, 58, 375, 667 - 58));
            EXPECT_EQ (dialog.title.getBounds(), juce::Rectangle<int> (62, 13, 313, 45));
            EXPECT_EQ (dialog.title.getText(), "Kiru");
        }
    }

    // With an output open the selector offers "Show advanced settings...": a click opens the part
    // (rate and buffer size) below it, which the toolkit's panel makes room for in its own height.
    // The column grows to hold it, and a selector the user is looking at is scrolled to its end;
    // one out of view does not move the page. Closed again, the column is as long as before.
    TEST_F (Hardware, TheAudioSelectorsAdvancedPartScrollsIntoView)
    {
        // SharedResourcePointer gives every holder the same manager for as long as one of them
        // exists. Holding it here keeps the test output open across both dialogs.
        juce::SharedResourcePointer<juce::AudioDeviceManager> manager;
        ASSERT_TRUE (test::useTestOutput (*manager));

        for (const bool lookingAtSelector : { true, false })
        {
            SCOPED_TRACE (lookingAtSelector ? "scrolled to the selector" : "at the top");
            HardwareSettingsDialogContent dialog ([] {}, juce::ValueTree ("SolvaneViewProperties"), trees.application, trees.device, access);
            dialog.setSize (375, 667);
            auto& selector = *dialog.column.audioDeviceSelector;
            auto* advanced = findButton (selector, "Show advanced");
            ASSERT_NE (advanced, nullptr);
            const auto closedHeight = dialog.column.getHeight();
            // The full height is further than the page can scroll, and the viewport limits it to
            // the lowest position. That is why the resulting position is read back on the next
            // line instead of assumed.
            dialog.viewport.setViewPosition (0, lookingAtSelector ? closedHeight : 0);
            const auto before = dialog.viewport.getViewPosition().y;

            // triggerClick() posts a message instead of clicking at once, so the message loop has
            // to run before the result can be checked.
            advanced->triggerClick();
            test::pumpMessages (50);
            ASSERT_TRUE (advanced->getToggleState());

            // Returns the visible direct child that reaches furthest down, or nullptr if none is
            // visible. It does not look deeper, so it is called once for the selector and again
            // for the panel found there.
            std::function<juce::Component* (juce::Component&)> lowest = [&] (juce::Component& parent) -> juce::Component*
            {
                juce::Component* found = nullptr;
                for (auto* child : parent.getChildren())
                    if (child->isVisible() && (found == nullptr || child->getBottom() > found->getBottom()))
                        found = child;
                return found;
            };
            auto& panel = *lowest (selector);       // the device panel
            auto* lastRow = lowest (panel);         // the part's last row
            ASSERT_NE (lastRow, nullptr);
            // Each position is relative to the parent, so the offsets are added up to get the end
            // of the last row in the column's coordinates, the ones the view position uses.
            const auto partEnd = selector.getY() + panel.getY() + lastRow->getBottom();

            EXPECT_LE (panel.getBottom(), selector.getHeight()) << "the selector holds its panel";
            EXPECT_LE (partEnd, selector.getBottom());
            EXPECT_LE (selector.getBottom(), dialog.column.getHeight()) << "the column holds the selector";
            const auto viewTop = dialog.viewport.getViewPosition().y;

            if (lookingAtSelector)
                EXPECT_LE (partEnd, viewTop + dialog.viewport.getViewHeight()) << "the opened part shows";
            else
                EXPECT_EQ (viewTop, before) << "the page did not move";

            // The same button closes the part again. Returning to the exact height shows that
            // opening leaves no room behind.
            advanced->triggerClick();
            test::pumpMessages (50);
            EXPECT_EQ (dialog.column.getHeight(), closedHeight);
        }
    }

    TEST_F (Hardware, ALinkChangeKeepsTheColumnWhereTheUserScrolledIt)
    {
        HardwareSettingsDialogContent dialog ([] {}, juce::ValueTree ("SolvaneViewProperties"), trees.application, trees.device, access);
        dialog.setSize (375, 667);
        // In a column of 1155, the shortest in the height test, a view of 667 - 58 = 609 can
        // scroll to 546. So 400 is reached and not cut back.
        dialog.viewport.setViewPosition (0, 400);

        trees.link.setConnectedStatus (ConnectionStatus::notConnected, true);
        EXPECT_EQ (dialog.viewport.getViewPosition().y, 400);
        trees.link.setConnectedStatus (ConnectionStatus::connected, true);
        EXPECT_EQ (dialog.viewport.getViewPosition().y, 400);
    }

    TEST_F (Hardware, ScanForcesTheDirectoryScanOfTheSerialAndCloses)
    {
        trees.link.setHardwareSerialNumber ("K2A0001234");
        // Gives this serial an entry in the counters. The scan is forced only for a serial that
        // has one.
        trees.counters.setSongDirCounter ("K2A0001234", 3);
        juce::StringArray scanned;
        trees.counters.setListening (true);
        trees.counters.onForcedDirScan = [&scanned] (juce::String serial) { scanned.add (serial); };
        auto& c = open();

        click (c.rescanRow.button);
        EXPECT_EQ (scanned, juce::StringArray ("K2A0001234"));
        EXPECT_EQ (closes, 1);

        // The same column is clicked again with a serial that has no entry. Closing does not
        // depend on the scan, so only the second counter moves.
        trees.link.setHardwareSerialNumber ("unknown");
        click (c.rescanRow.button);
        EXPECT_EQ (scanned.size(), 1) << "no entry for the serial: nothing";
        EXPECT_EQ (closes, 2) << "but it still closes";
    }

    // Five actions give four requests: the link button, the block's words, the version row with
    // Shift and the drop ask for an update, while the version row without Shift does not.
    TEST_F (Hardware, UpdatesReachTheAccessWithPortAndFilesOverSerialOnly)
    {
        trees.link.setFirmwareVersion ("1.0.0");
        trees.firmware.setSerialPortName ("/dev/ttyACM7");
        access.newerThan.add ("1.0.0");
        auto& c = open();

        click (c.firmwareUpdateBlock.getLinkButton());
        // The block's words, where the mouse routes a click on them.
        auto& block = c.firmwareUpdateBlock;
        // Finds the component that a click at the middle of the title would hit. It must be the
        // block itself, so the title has to let the mouse through; otherwise a click on the words
        // would be lost.
        auto* clicked = block.getComponentAt (block.getLocalPoint (&block.getTitle(), block.getTitle().getLocalBounds().getCentre()));
        ASSERT_EQ (clicked, &c.firmwareUpdateBlock);
        click (*clicked);
        c.firmwareVersionClicked (true);
        c.firmwareVersionClicked (false);
        c.filesDropped ({ "/tmp/fw/update.zip", "/tmp/fw/notes.txt" }, 0, 0);

        ASSERT_EQ (access.requests.size(), 4u);

        for (const auto& request : access.requests)
        {
            EXPECT_EQ (request.serialPortName, "/dev/ttyACM7");
            EXPECT_EQ (request.deviceTree, trees.device);
            // This column stands alone, without a view controller among its parents. The dialog
            // fixture below covers the case with one.
            EXPECT_EQ (request.controller, nullptr) << "no controller above";
        }

        EXPECT_TRUE (access.requests[0].files.isEmpty());
        EXPECT_TRUE (access.requests[1].files.isEmpty()) << "the block's words";
        EXPECT_TRUE (access.requests[2].files.isEmpty()) << "Shift-click";
        EXPECT_EQ (access.requests[3].files, juce::StringArray ({ "/tmp/fw/update.zip", "/tmp/fw/notes.txt" })) << "every dropped path";

        // The list changes without any notice to the column, so the block has to ask the access
        // again at the moment of the click.
        access.newerThan.clear();
        click (c.firmwareUpdateBlock.getLinkButton());
        EXPECT_EQ (access.requests.size(), 4u) << "the block asks only while the feed is newer";
    }

    TEST_F (Hardware, DraggedFilesAreTestedByExtensionCaseSensitively)
    {
        const auto folder = juce::File::createTempFile ("folder");
        // The folder must exist on disk to be recognised as one, because its name has no extension
        // that could speak for it.
        folder.createDirectory();
        struct DragCase { juce::StringArray paths; bool interested; };
        // One fitting path is enough for the whole drag: the text file alone is refused, so in the
        // last case it is the folder that counts. Only the ending of the path itself matters, not
        // that of a folder above it, as in "/x.zip/a".
        const DragCase cases[] = {
            { { "/x/a.zip" }, true }, { { "/x/a.cyacd" }, true }, { { "/x/a.hex" }, true }, { { "/x/a.bin" }, true },
            { { "/x/a.HEX" }, false }, { { "/x/a.txt" }, false }, { { "/x.zip/a" }, false },
            { { folder.getFullPathName(), "/x/readme.txt" }, true },
        };
        auto& c = open();

        for (const auto& d : cases)
            EXPECT_EQ (c.isInterestedInFileDrag (d.paths), d.interested) << d.paths.joinIntoString (",");

        trees.app.setCommType (CommType::midiCommType);
        EXPECT_FALSE (c.isInterestedInFileDrag ({ "/x/a.zip" })) << "refused over MIDI";
        // The drop is tried directly although the drag was refused, so filesDropped() must check
        // the link kind itself.
        c.filesDropped ({ "/x/a.zip" }, 0, 0);
        EXPECT_TRUE (access.requests.empty());
        folder.deleteRecursively();
    }

    TEST_F (Hardware, AppVersionShiftClickAsksTheUpdateClientOnlyWhenItIsReady)
    {
        auto& settings = getUpdaterSettings();
        // The settings are reached by reference and outlive this test, so their values are copied
        // here and put back at the end. The checks in between are EXPECTs, which do not leave the
        // function early.
        const auto saved = std::pair { settings.enabled, settings.initialised };
        auto& c = open();

        struct ClientCase { bool enabled, initialised, shift; int checks; };
        const ClientCase cases[] = {
            { true, true, true, 1 }, { true, true, false, 0 }, { true, false, true, 0 }, { false, true, true, 0 },
        };

        for (const auto& k : cases)
        {
            settings.enabled = k.enabled;
            settings.initialised = k.initialised;
            // The counter runs on from earlier checks, so each case looks at the difference and
            // not at the total.
            const auto before = AppUpdater::getChecksRequested();
            c.appVersionClicked (k.shift);
            EXPECT_EQ (AppUpdater::getChecksRequested() - before, k.checks) << k.enabled << k.initialised << k.shift;
        }

        std::tie (settings.enabled, settings.initialised) = saved;
        EXPECT_TRUE (access.requests.empty()) << "the app version never starts a firmware update";
    }

    //==============================================================================================
    class HardwareDialog : public Hardware
    {
    protected:
        // The base fixture is built first, so the trees and the access are ready to be handed to
        // the controller. On the way out the controller is destroyed before them.
        HardwareDialog()   { setUpController (controller, trees, access); }

        /** The dialog opened over a page; its column. */
        HardwareSettingsDialogViewportContent& openDialog()
        {
            // The page becomes view 0 and the dialog view 1, which is the index read below. The
            // column returned belongs to the dialog and is not the fixture's own, which stays
            // empty here.
            controller.navigateTo (SolvaneViewProperties ("Page").getTree());
            controller.navigateTo (SolvaneViewProperties (ViewNames::hardwareSettings, true).getTree());
            auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getView (1));
            EXPECT_NE (dialog, nullptr);
            return static_cast<HardwareSettingsDialogContent*> (dialog->getContent())->column;
        }

        ViewController controller;
    };

    TEST_F (HardwareDialog, OverMidiEveryUpdateWayOpensTheConnectOverUsbPrompt)
    {
        trees.app.setCommType (CommType::midiCommType);
        trees.link.setFirmwareVersion ("1.0.0");
        access.newerThan.add ("1.0.0");
        auto& c = openDialog();

        for (int way = 0; way < 2; ++way)
        {
            if (way == 0)
                click (c.firmwareUpdateBlock.getLinkButton());
            else
                c.firmwareVersionClicked (true);

            // The prompts are not dismissed in between, so they pile up: page, dialog and first
            // prompt make 3 views, and the second way makes 4. The newest one is at index 2 and
            // then 3.
            ASSERT_EQ (controller.getNumViews(), 3 + way);
            auto* prompt = controller.getView (2 + way);
            EXPECT_EQ (prompt->getViewProperties().getViewName(), ViewNames::okCancelDialog);
            EXPECT_EQ (prompt->getViewProperties().getNavigateOut(), SolvaneViewProperties::dontGoBack);
            EXPECT_EQ (prompt->getViewProperties().getNavigateOutFromCancel(), SolvaneViewProperties::goBackOnce);
            // Attached to the tree of the view itself, so the texts are those the prompt was
            // opened with.
            OkCancelDialogContext context;
            context.attachExisting (prompt->getViewProperties().getTree());
            EXPECT_EQ (context.getTitle(), "Firmware Update Available");
            EXPECT_EQ (context.getDescription(), "Connect Kiru via USB to update firmware.");
            EXPECT_EQ (context.getOkButtonText(), "DISMISS");
            EXPECT_EQ (context.getCancelButtonText(), "");
        }

        // Over MIDI the prompt takes the place of the update: neither way may reach the firmware
        // access.
        EXPECT_TRUE (access.requests.empty());
    }

    TEST_F (HardwareDialog, OverSerialTheRequestCarriesTheController)
    {
        trees.link.setFirmwareVersion ("1.0.0");
        access.newerThan.add ("1.0.0");
        auto& c = openDialog();
        click (c.firmwareUpdateBlock.getLinkButton());

        ASSERT_EQ (access.requests.size(), 1u);
        // The column finds the controller it is shown in and passes it on, where the column
        // standing alone passed nullptr.
        EXPECT_EQ (access.requests[0].controller, &controller);
    }
}
