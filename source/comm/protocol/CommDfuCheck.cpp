/*
 * Looks for the device's update volume and, failing that, its fallback volume, announces the mode
 * found and copies the matching recovery image. Each signal leads to a check() on the class's own
 * thread, while announcements go through the link state, which applies them on the message thread.
 */
#include "comm/protocol/CommDfuCheck.h"

#include "comm/ThreadStop.h"
#include "shell/VeltLogger.h"

CommDfuCheck::CommDfuCheck (CommLinkState& state, FindVolume findVolume, CopyImage copyImage, std::function<void()> cleanUp)
    : linkState (state),
      findVolumeByLabel (findVolume ? std::move (findVolume) : FindVolume (::findVolumeByLabel)),
      copyRecoveryImage (copyImage ? std::move (copyImage) : CopyImage (::copyRecoveryImage)),
      cleanUpTempUpdateFolder (cleanUp ? std::move (cleanUp) : std::function<void()> (::cleanUpTempUpdateFolder))
{
    thread.function = [this] { check(); };
}

void CommDfuCheck::stop()
{
    // The callback signals the thread, so that one asleep between looks wakes and notices it has
    // to end.
    ThreadStop::stopAndWait (thread, [this] { thread.signal(); });
}

bool CommDfuCheck::hasVolume (const juce::String& label) const
{
    const auto root = findVolumeByLabel (label);
    // An empty root means that no volume carries the label; the directory test also rejects a path
    // that is no longer there.
    return root.isNotEmpty() && juce::File (root).isDirectory();
}

void CommDfuCheck::check()
{
    const auto logCopy = [] (const juce::String& found, const juce::Result& copied)
    {
        VeltLogger::log ("Comm", found + (copied.wasOk() ? juce::String ("recovery firmware copied.")
                                                         : "recovery firmware not copied: " + copied.getErrorMessage()));
    };

    const auto announce = [this] (ConnectionStatus status)
    {
        // The status is captured by value because the change may run after this look has moved on.
        linkState.update ([status] (CommProperties& link) { link.setConnectedStatus (status, true); });
    };

    // While an update runs, its volume is ignored and the look goes on to the fallback volume,
    // which is handled whether or not an update has started.
    if (hasVolume (FirmwareRecovery::updateVolumeLabel) && ! linkState.isFirmwareUpdateStarted())
    {
        announce (ConnectionStatus::bootloaderMode);

        // Looked at again just before the copy: an update may have started since the first look
        // (the drive is then the update's), or the drive gone.
        const bool stillThere = hasVolume (FirmwareRecovery::updateVolumeLabel);
        // Only the chosen branch of this expression is evaluated, so the copy runs just when no
        // update has started and the drive is still there; otherwise the refusal's text goes to
        // the log.
        logCopy ("Bootloader mode detected; ",
                 linkState.isFirmwareUpdateStarted() ? juce::Result::fail ("an update has started")
                 : ! stillThere                      ? juce::Result::fail ("the drive has gone")
                                                     : copyRecoveryImage (FirmwareRecovery::updateVolumeLabel, FirmwareRecovery::getMainFirmwareImage()));
    }
    else if (hasVolume (FirmwareRecovery::fallbackVolumeLabel))
    {
        announce (ConnectionStatus::fallbackMode);
        logCopy ("Fallback mode detected; ",
                 copyRecoveryImage (FirmwareRecovery::fallbackVolumeLabel, FirmwareRecovery::getSerialLoaderImage()));
    }

    // Reached whether or not a volume was found or a copy succeeded.
    if (afterCheck)
        afterCheck();

    cleanUpTempUpdateFolder();
}
