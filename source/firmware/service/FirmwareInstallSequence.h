#pragma once

#include "firmware/VolumeTable.h"
#include "firmware/service/InstallContext.h"

#include <array>
#include <functional>

class FirmwareUpdaterUtility;

/**
    Puts every file of a job on the chip it belongs to: ".bin" files first (the NXP processor, from
    its bootloader drive), then the CapSense ".cyacd" and ESP32 ".zip" files through their tools on
    the serial port and the STM32's ".hex" files through dfu-util (DfuUpdaterUtility), which needs
    the device in its DFU bootloader like the NXP file. Each file gets up to three attempts with its utility; the first failure skips
    the files after it, which stay on disk.

    Before every serial-port tool the link is switched off (`firmwareUploadRunning` forced true,
    whether or not the device is connected, so that device detection cannot open the port being
    flashed) and, when the device was connected, the sequence waits for it to drop. The link is
    switched on again once at the end.

    For the NXP file the device is asked to restart into its bootloader; its update drive appearing
    counts as bootloader mode (the link reports drives, not that state); a drive that does not
    appear ends the update with that reason (missingDriveText). After the copy the device has 60 s
    to come back.

    A stop ends the sequence at once, whichever wait or tool it comes in (each pause, the drive
    search and a running tool end within about 100 ms; a tool that ignores SIGTERM gets 2 s): no
    error, the flags cleared, one line saying where it stopped (in the update log and the debug
    log), the log written; the job then ends "Upload Canceled". Runs on the service thread and
    blocks it for as long as the tools run.
*/
class FirmwareInstallSequence
{
public:
    /** Replacements for tests; none: the system's. */
    struct Options
    {
        const VolumeTable* volumes = nullptr;
        std::function<void (int)> sleepMs;
        std::function<juce::uint32()> millisecondCounter;
        int toolTimeoutMs = 10 * 60 * 1000;

        /** Whether a tool is put back as the program carries it before it runs. */
        bool checkToolsAgainstCarried = true;
    };

    explicit FirmwareInstallSequence (InstallContext& context);
    FirmwareInstallSequence (InstallContext& context, Options options);

    void installUpdate();

    /** The line the sequence opens its log with: three line feeds, a row of 73 asterisks, then the
        log header of this build's product name and version. */
    static juce::String makeInstallLogHeader();

    /** The reason an NXP file's update ends with when the update drive never appeared. */
    static juce::String missingDriveText();

    /** The drive search: this many looks, a pause of this many ms after each. */
    static constexpr int driveLooks = 30, driveLookPauseMs = 1000;

    /** ".bin" paths before all others (the extension of the name after the last "/" or "\"). */
    static juce::StringArray sortBinFirst (const juce::StringArray& paths);

private:
    enum class Attempt { installed, failed, stopped };

    /** The four utilities in the order a file is offered to them: CapSense, ESP32, NXP, DFU. */
    using Utilities = std::array<FirmwareUpdaterUtility*, 4>;

    /** Binds each utility to this sequence (log, errors, pauses, options) and names its carried
        tool; false, with the stop logged, when a stop comes first. */
    bool prepareUtilities (const Utilities& utilities);

    /** One file offered to every utility in turn; after the one that takes it into a bootloader,
        the device has 60 s to come back. `failed` once a utility failed, even when the others
        went on; `stopped` at once. */
    Attempt installFile (const juce::String& path, const Utilities& utilities);

    Attempt installWithUtility (FirmwareUpdaterUtility& utility, const juce::String& path);
    bool waitForBootloader (int seconds);
    void logWhereStopped();

    InstallContext& context;
    Options options;
    juce::String step;          // what the sequence is doing, for the line a stop leaves
};
