#pragma once

#include "shell/ValueTreeWrapper.h"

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

    juce::String getSerialPortName() const;
    void setSerialPortName (const juce::String& portName);

    bool getFirmwareUpdateStarted() const;
    void setFirmwareUpdateStarted (bool started);

    bool getFirmwareUploadRunning() const;
    void setFirmwareUploadRunning (bool running);

    std::function<void (bool)> onFirmwareUpdateStarted;
    std::function<void (bool)> onFirmwareUploadRunning;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;
};
