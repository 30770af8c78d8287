#pragma once

#include "shell/TreeProperty.h"

#include <functional>

/**
    The firmware-update state that the device link shares with the update service: tree
    "KiruRuntime" under the runtime root, never saved.

    The link writes the serial port on which the device answered (and empties it on disconnect),
    reads whether an update has started (a device in bootloader mode then gets no recovery image)
    and closes while firmware is being uploaded.

    Callbacks are called only when set, on the thread that changed the tree.
*/
class FirmwareUpdateProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType              { "KiruRuntime" };
        static inline const juce::Identifier serialPortName        { "serialPortName" };
        static inline const juce::Identifier firmwareUpdateStarted { "firmwareUpdateStarted" };
        static inline const juce::Identifier firmwareUploadRunning { "firmwareUploadRunning" };
    };

    FirmwareUpdateProperties();

    // Every setter notifies this wrapper too.
    juce::String getSerialPortName() const                  { return serialPortName.get(); }
    void setSerialPortName (const juce::String& portName)   { serialPortName.set (portName, true); }

    bool getFirmwareUpdateStarted() const                   { return firmwareUpdateStarted.get(); }
    void setFirmwareUpdateStarted (bool started)            { firmwareUpdateStarted.set (started, true); }

    bool getFirmwareUploadRunning() const                   { return firmwareUploadRunning.get(); }
    void setFirmwareUploadRunning (bool running)            { firmwareUploadRunning.set (running, true); }

    std::function<void (bool)> onFirmwareUpdateStarted;
    std::function<void (bool)> onFirmwareUploadRunning;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> serialPortName   { *this, Ids::serialPortName };
    TreeProperty<bool> firmwareUpdateStarted    { *this, Ids::firmwareUpdateStarted, false };
    TreeProperty<bool> firmwareUploadRunning    { *this, Ids::firmwareUploadRunning, false };
};
