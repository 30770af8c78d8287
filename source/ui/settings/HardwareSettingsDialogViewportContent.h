#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "device/KiruDeviceProperties.h"
#include "firmware/FirmwareUpdateProperties.h"
#include "library/DirectoryCounters.h"
#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/HorizontalLine.h"
#include "ui/perform/FirmwareUpdateButton.h"
#include "ui/settings/BatterySetting.h"
#include "ui/settings/ConnectionButtons.h"
#include "ui/settings/LabelAndSingleButton.h"
#include "ui/settings/LabelAndSingleToggleButton.h"
#include "ui/settings/MidiModeLabelAndButtons.h"
#include "ui/settings/PitchBendLabelAndButtons.h"
#include "ui/settings/TwoLabelRow.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>
#include <memory>

/**
    The scrolling column of the hardware settings: the link kind (only with USB MIDI for all), the
    firmware update offer (only while the feed lists newer firmware), battery, the four device
    switches, MIDI mode, pitch-bend scale, serial number, firmware and app versions, the rescan and
    the computer's audio output.

    It writes device settings as properties of the device tree through its own wrapper (not heard by
    itself), and shows what the device reports through that wrapper's callbacks. Firmware updates
    go through the FirmwareUpdateAccess it is given; files dropped on a serial link start one.

    Threads: every callback comes on the message thread (docs/device-tree-threads.md).
*/
class HardwareSettingsDialogViewportContent : public juce::Component,
                                              public juce::FileDragAndDropTarget
{
public:
    HardwareSettingsDialogViewportContent (std::function<void()> close, juce::ValueTree descriptor,
                                           juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                                           FirmwareUpdateAccess& firmwareAccess);
    ~HardwareSettingsDialogViewportContent() override;

    void resized() override;

    /** Enables the device rows exactly when connected (status 1), then lays the dialog out again. */
    void setConnectionStatus (int status);
    /** Out of date when the feed lists newer firmware than the link's version; shows the block and
        the version with " (Out of date)" or " (Latest)". */
    void showFirmwareVersion (const juce::String& version);
    /** An empty array asks for the newest firmware of the feed. Only over a serial link; otherwise
        the prompt to connect over USB. */
    void startFirmwareUpdate (const juce::Array<juce::File>& files);
    void showConnectViaUsbPrompt();
    void firmwareUpdateClicked();
    void rescanDevice();
    /** A click on the firmware-version row: an update whatever the versions with Shift held. */
    void firmwareVersionClicked (bool shiftHeld);
    /** A click on the app-version row: the update client's check with Shift held, when enabled
        and initialised. */
    void appVersionClicked (bool shiftHeld);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Set to startFirmwareUpdate at construction. */
    std::function<void (const juce::Array<juce::File>&)> onFilesDropped;

    bool isOutOfDate() const noexcept       { return outOfDate; }
    bool isUsbMidiForAll() const noexcept   { return usbMidiForAll; }

    /** The extensions of firmware files (compared case-sensitively). */
    static bool isFirmwareFilePath (const juce::String& path);

    //==============================================================================================
    // Rows, in construction order

    ConnectionButtons connectionButtons;
    BatterySetting battery;
    FirmwareUpdateButton firmwareUpdateBlock;
    LabelAndSingleToggleButton autoPowerOff { "Auto Power-off" };
    LabelAndSingleToggleButton speakerWithUsb { "Kiru Sounds with USB" };
    LabelAndSingleToggleButton hapticFeedback { "Haptic Feedback" };
    LabelAndSingleToggleButton usbCharging { "USB Charging" };
    MidiModeLabelAndButtons midiMode;
    PitchBendLabelAndButtons pitchBend;
    TwoLabelRow serialNumberRow { "Serial Number" };
    TwoLabelRow firmwareVersionRow { "Firmware Version" };
    TwoLabelRow appVersionRow { "App Version" };
    LabelAndSingleButton rescanRow { "Re-scan Kiru 2 device", "SCAN" };
    std::array<HorizontalLine, 6> separators;
    /** The audio selector in the dialog's own style: its names and choices in the regular face
        at 16, as the rows' values are (a name too long for its room smaller, down to 12), instead
        of the look's bold 26 for labels, and its boxes and button grey without an outline, as the
        dialog's SCAN button. */
    class AudioSelectorLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        AudioSelectorLookAndFeel();

        juce::Font getLabelFont (juce::Label&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        juce::Font getPopupMenuFont() override;
    };

    /** The toolkit's audio selector, laid out again whenever its device panel changes height: the
        panel sets its own height when its advanced part opens or closes, and the toolkit's
        selector does not follow it, which left that part outside the selector, cut off. */
    class AudioSelector : public juce::AudioDeviceSelectorComponent
    {
    public:
        using juce::AudioDeviceSelectorComponent::AudioDeviceSelectorComponent;
        void childBoundsChanged (juce::Component*) override;

    private:
        bool layingOut = false;
    };

    AudioSelectorLookAndFeel audioSelectorLookAndFeel;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> audioDeviceSelector;

    /** Called when the audio selector's height changed (its advanced part opened or closed, a
        device came or went) after the column was laid out; the dialog then makes room for it. */
    std::function<void()> onSelectorResized;
    /** How far down the column needs to reach: the rows, the audio selector and a row's room
        below it. */
    int getNeededHeight() const;
    void childBoundsChanged (juce::Component* child) override;

    static constexpr juce::uint32 blockColour = 0xff323232;
    static constexpr int switchHoldMs = 1000;
    static constexpr int usbChargingHoldMs = 10000;
    static constexpr int roomBelowSelector = 45;

private:
    juce::ValueTree deviceTree;
    KiruAppProperties appProperties;
    KiruDeviceProperties deviceProperties;
    CommProperties commProperties;
    FirmwareUpdateProperties firmwareUpdateProperties;
    FirmwareUpdateAccess& firmwareAccess;
    std::function<void()> close;
    bool outOfDate = false;
    DirectoryCounters directoryCounters;
    bool usbMidiForAll = false;
    bool layingOut = false;
    juce::SharedResourcePointer<juce::AudioDeviceManager> audioDeviceManager;

    void bindRows();
    void addRows();
    void showInitialValues();
    bool isSerialLink() const;
};
