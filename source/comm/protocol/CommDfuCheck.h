#pragma once

#include "comm/protocol/CommLinkState.h"
#include "comm/SignaledThread.h"
#include "firmware/FirmwareRecovery.h"

#include <functional>

/**
    The engine's DFU check: when no serial port answers, detection has it look for the device's
    update and fallback volumes on a thread of its own ("DfuCheckThread"). A device in bootloader
    mode (its update volume, while no firmware update runs) or in fallback mode is announced
    through the link state and given its recovery image, with one log line; after every look the
    update's temporary folder is cleaned up and afterCheck runs.

    Threads: signal from any thread (detection's); the look, afterCheck included, on the check's
    thread; start and stop on the message thread.
*/
class CommDfuCheck
{
public:
    using FindVolume = std::function<juce::String (const juce::String& label)>;
    using CopyImage = std::function<juce::Result (const juce::String& label, const RecoveryImage& image)>;

    /** Empty functions stand for the firmware side's own. */
    CommDfuCheck (CommLinkState& linkState, FindVolume findVolumeByLabel, CopyImage copyRecoveryImage,
                  std::function<void()> cleanUpTempUpdateFolder);

    /** Called on the check's thread after each look, before the clean-up; set before start. */
    std::function<void()> afterCheck;

    /** The check's thread, for the engine to start. */
    juce::Thread& getThread() noexcept                  { return thread; }

    /** Has the thread look once more (looks asked for while it looks fold into one). */
    void signal()                                       { thread.signal(); }

    /** Ends the thread, waiting up to timeoutMs. */
    void stop();

private:
    void check();
    bool hasVolume (const juce::String& label) const;

    CommLinkState& linkState;
    FindVolume findVolumeByLabel;
    CopyImage copyRecoveryImage;
    std::function<void()> cleanUpTempUpdateFolder;
    SignaledThread thread { "DfuCheckThread" };

    JUCE_DECLARE_NON_COPYABLE (CommDfuCheck)
};
