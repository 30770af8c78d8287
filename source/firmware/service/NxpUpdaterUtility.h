#pragma once

#include "firmware/VolumeTable.h"
#include "firmware/service/FirmwareUpdaterUtility.h"

/**
    The NXP processor, from ".bin" images and without a tool: in bootloader mode the device shows a
    drive labelled "KIRU2UPDATE", and an image copied onto it is flashed as the device restarts.

    The copy is flushed to the drive and its size read back (VolumeFileCopy); a drive that vanishes
    right after the flushed copy has taken it. Every message goes to onLog.
*/
class NxpUpdaterUtility : public FirmwareUpdaterUtility
{
public:
    /** `volumes`: the table drives are looked up in; none: the system's. Not owned. */
    explicit NxpUpdaterUtility (const VolumeTable* volumes = nullptr);

    bool install (const juce::String& portName, const juce::String& filePath,
                  const std::function<bool()>& shouldStop) override;

    juce::StringArray getFileExtensions() const override    { return { ".bin" }; }
    bool needsBootloaderMode() const override               { return true; }
    bool needsUtilityExecutable() const override            { return false; }

    /** The root of the first drive whose label contains "KIRU2UPDATE", after up to `attempts`
        passes `retryIntervalMs` apart; an empty File when none came. Logs each label seen. A stop
        (`shouldStop` true) ends the search before the next pass: an empty File, nothing logged. */
    juce::File findUpdateVolume (int retryIntervalMs, int attempts, const std::function<bool()>& shouldStop = {});

    /** Copies the file being installed onto the drive; true when it is there. */
    bool copyToVolume (const juce::File& volumeRoot);

    static inline const juce::String volumeLabel { "KIRU2UPDATE" };

private:
    const VolumeTable& volumes;
    juce::String firmwareFile;
};
