/*
 * Runs a whole firmware install: installUpdate readies the utilities, sorts the files and gives
 * each to installFile, which offers it to the utilities in turn through installWithUtility. The
 * Attempt that comes back steers the run: stopped ends it with a line naming the step, failed
 * skips the files after it. The methods share step, which has to be set before a long wait because
 * logWhereStopped prints it. Connection states are plain numbers: 1 is a live link, 2 the
 * bootloader, and 0 is awaited when the link must let go of the device.
 */
#include "firmware/service/FirmwareInstallSequence.h"

#include "firmware/SystemVolumeTable.h"
#include "firmware/VolumeFileCopy.h"
#include "firmware/service/CapsenseUpdaterUtility.h"
#include "firmware/service/DfuUpdaterUtility.h"
#include "firmware/service/Esp32UpdaterUtility.h"
#include "firmware/service/NxpUpdaterUtility.h"
#include "shell/VeltLogger.h"

#include <memory>
#include <vector>

FirmwareInstallSequence::FirmwareInstallSequence (InstallContext& installContext)
    : FirmwareInstallSequence (installContext, Options())
{
}

FirmwareInstallSequence::FirmwareInstallSequence (InstallContext& installContext, Options installOptions)
    : context (installContext), options (std::move (installOptions))
{
    // Static, so that the pointer kept in options outlives the sequence; it is used only when the
    // caller gives no volume table.
    static const SystemVolumeTable systemVolumes;

    if (options.volumes == nullptr)
        options.volumes = &systemVolumes;
}

juce::String FirmwareInstallSequence::makeInstallLogHeader()
{
    return "\n\n\n" + juce::String::repeatedString ("*", 73) + "\n" + makeLogHeader (SOLVANE_PRODUCT_NAME, SOLVANE_VERSION);
}

juce::String FirmwareInstallSequence::missingDriveText()
{
    // Built from the same two constants that findUpdateVolume is given, so the text follows the
    // real wait. Multiplying first keeps pauses shorter than a second in the sum.
    return "Kiru 2's update drive " + NxpUpdaterUtility::volumeLabel + " did not appear within "
           + juce::String (driveLooks * driveLookPauseMs / 1000) + " s";
}

// Files keep their given order within the two groups.
juce::StringArray FirmwareInstallSequence::sortBinFirst (const juce::StringArray& paths)
{
    juce::StringArray bins, others;

    for (const auto& path : paths)
        (VolumeFileCopy::extensionOf (path) == ".bin" ? bins : others).add (path);

    bins.addArray (others);
    return bins;
}

// Either sign is enough: the connection reports the bootloader, or the update drive is mounted.
// The look comes before the pause, so 20 seconds mean up to 21 looks with 20 pauses between them,
// and the last pause is still followed by a look.
bool FirmwareInstallSequence::waitForBootloader (int seconds)
{
    const auto& volumes = *options.volumes;

    for (int pause = 0;; ++pause)
    {
        if (context.getConnectionState() == 2 || volumes.findVolumeByLabel (NxpUpdaterUtility::volumeLabel).isDirectory())
            return true;

        if (pause >= seconds || context.shouldStop())
            return false;

        // One second, through the context so that a test's clock moves with it.
        context.waitForConnectionState (2, 1);
    }
}

FirmwareInstallSequence::Attempt FirmwareInstallSequence::installWithUtility (FirmwareUpdaterUtility& utility, const juce::String& path)
{
    const auto stop = [this] { return context.shouldStop(); };

    // A file that isn't this utility's counts as installed, so that installFile simply goes on to
    // the next one.
    if (! utility.enabled || ! utility.canHandleFile (path))
        return Attempt::installed;

    context.addLogLine ("Updater: " + utility.name);

    if (! utility.needsBootloaderMode())
    {
        // Off even while disconnected: detection could otherwise open the port being flashed.
        const auto wasConnected = context.getConnectionState() == 1;

        if (wasConnected)
            context.addLogLine ("Shutting down automatic reconnect");

        context.setUploadRunningForced (true);

        if (wasConnected)
        {
            step = "waiting for the link to let go of the device";
            // The result isn't used: the install goes ahead after 20 seconds at the latest, unless
            // the stop check below ends it.
            context.waitForConnectionState (0, 20);
        }
    }
    else
    {
        // The NXP chip shows its bootloader as a drive, so it gets extra checks that the other
        // bootloader utilities don't need.
        auto* nxp = dynamic_cast<NxpUpdaterUtility*> (&utility);

        // Other utilities give the connection one second to report the bootloader before it is
        // requested; for NXP the drive is looked for instead, without that wait.
        if (context.getConnectionState() == 2 || (nxp == nullptr && context.waitForConnectionState (2, 1)))
        {
            context.addLogLine ("Kiru already in DFU Mode");
        }
        else if (nxp != nullptr && options.volumes->findVolumeByLabel (NxpUpdaterUtility::volumeLabel).isDirectory())
        {
            context.addLogLine ("Kiru already in DFU Mode");
        }
        else
        {
            context.addLogLine ("Putting Kiru 2 in bootloader Mode");
            context.requestBootloaderMode();
            step = "waiting for the device to enter its bootloader";

            // Neither wait's result is used here. For NXP the drive search below decides; for the
            // others, install itself succeeds or fails.
            if (nxp != nullptr)
                waitForBootloader (20);
            else
                context.waitForConnectionState (2, 20);
        }

        if (context.shouldStop())
            return Attempt::stopped;

        if (nxp != nullptr)
        {
            step = "looking for the update drive";

            if (! nxp->findUpdateVolume (driveLookPauseMs, driveLooks, stop).isDirectory())
            {
                // A search cut short by a stop also finds no drive, so the stop is ruled out
                // before the drive is reported missing.
                if (context.shouldStop())
                    return Attempt::stopped;

                context.reportError (missingDriveText());
                return Attempt::failed;
            }
        }
    }

    if (context.shouldStop())
        return Attempt::stopped;

    step = "installing " + VolumeFileCopy::fileNameOf (path) + " with the " + utility.name + " utility";

    {
        // Held across all three tries, so a writer of the request lock waits until they are over.
        // It is let go before the error is reported.
        const juce::ScopedReadLock sl (context.getRequestLock());

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (context.shouldStop())
                return Attempt::stopped;

            // The port name is asked for again on each try, so a name that changed in between is
            // picked up.
            if (utility.install (context.getSerialPortName(), path, stop))
                return Attempt::installed;
        }
    }

    // A stop during the third try makes install return false too; without this check it would be
    // reported as an error.
    if (context.shouldStop())
        return Attempt::stopped;

    context.reportError ("Error Installing update - " + utility.name);
    return Attempt::failed;
}

void FirmwareInstallSequence::logWhereStopped()
{
    // step is worded to follow "while", as in "waiting for the device to restart".
    const auto line = "Firmware update canceled while " + step + ".";
    context.addLogLine (line);
    VeltLogger::log ("FirmwareUpdaterService", line);
}

void FirmwareInstallSequence::installUpdate()
{
    context.markInstallAttempted();
    VeltLogger::log ("FirmwareUpdaterService", "Starting Firmware Update at " + context.formatLogTime (juce::Time::getCurrentTime()));
    context.addLogLine (makeInstallLogHeader());
    context.setStatusAndLog ("Downloading Updater Utilities");

    // The utilities live only for this call, so the callbacks that prepareUtilities gives them,
    // which capture this, can't outlast the sequence.
    CapsenseUpdaterUtility capsense;
    Esp32UpdaterUtility esp32;
    DfuUpdaterUtility dfu;
    NxpUpdaterUtility nxp (options.volumes);
    // The STM32's ".hex" images go through dfu-util too, after the NXP image (".bin" files first).
    const Utilities utilities { &capsense, &esp32, &nxp, &dfu };

    // This return and the next come before setUpdateStarted (true), so they have no flags to take
    // back.
    if (! prepareUtilities (utilities))
        return;

    context.setStatusAndLog ("Uploading Firmware");

    // Either a live link or a known port name is enough to go on.
    if (context.getConnectionState() != 1 && context.getSerialPortName().isEmpty())
    {
        context.reportError ("Unable to update - Kiru not connected");
        return;
    }

    const auto files = sortBinFirst (context.getUpdateFiles());
    context.setUpdateStarted (true);

    auto outcome = Attempt::installed;

    for (const auto& path : files)
    {
        outcome = installFile (path, utilities);

        // A temporary file goes after a failure as well as after a success; only a stop leaves it
        // in place.
        if (outcome != Attempt::stopped && context.areFilesTemporary())
            juce::File (path).deleteRecursively();

        // The first failure skips the files after it.
        if (outcome != Attempt::installed)
            break;
    }

    // A failure gets no status here, as it was reported where it happened.
    if (outcome == Attempt::stopped)
        logWhereStopped();
    else if (outcome == Attempt::installed)
        context.setStatusAndLog ("Upload Successful");

    // installWithUtility turns this on and never off, so it is cleared once here, whichever way
    // the loop ended.
    context.setUploadRunningForced (false);
    context.setUpdateStarted (false);
    context.writeLogFile();
}

// Gives each utility its callbacks, timing and tool path; this has to happen before any install.
// Returns false only for a stop, which it has then already logged.
bool FirmwareInstallSequence::prepareUtilities (const Utilities& utilities)
{
    const auto folder = context.getUtilitiesFolder();
    step = "preparing the updater utilities";

    for (auto* utility : utilities)
    {
        if (context.shouldStop())
        {
            logWhereStopped();
            return false;
        }

        utility->onError = [this] (const juce::String& text) { context.reportError (text); };
        utility->onLog = [this] (const juce::String& text) { context.addLogLine (text); };
        // A tool's pacing and the drive search's pauses end with a stop, like every wait here.
        utility->sleepMs = options.sleepMs ? options.sleepMs : [this] (int ms) { context.pause (ms); };
        utility->millisecondCounter = options.millisecondCounter;
        utility->toolTimeoutMs = options.toolTimeoutMs;

        if (utility->needsUtilityExecutable())
        {
            // Without this option toolsFolder is left as the utility has it.
            if (options.checkToolsAgainstCarried)
                utility->toolsFolder = folder;

            const auto executable = utility->relativeExecutablePath.isEmpty() ? juce::File()
                                                                              : folder.getChildFile (utility->relativeExecutablePath);
            utility->executablePath = executable == juce::File() ? juce::String() : executable.getFullPathName();

            // A missing tool is only logged: the run goes on, as the files may not need that
            // utility.
            if (utility->executablePath.isEmpty() || ! executable.exists())
                context.addLogLine ("the updater file for the " + utility->name + " utility does not exist");
        }
    }

    return true;
}

// A failure is remembered but doesn't end the loop, so the remaining utilities still get the file,
// and a later success doesn't clear it. A stop, or a device that doesn't come back, returns at
// once.
FirmwareInstallSequence::Attempt FirmwareInstallSequence::installFile (const juce::String& path, const Utilities& utilities)
{
    auto outcome = Attempt::installed;

    for (auto* utility : utilities)
    {
        const auto attempt = installWithUtility (*utility, path);

        if (attempt == Attempt::stopped)
            return Attempt::stopped;

        if (attempt == Attempt::failed)
        {
            context.addLogLine ("ERROR: " + utility->name + " firmware update failed.");
            outcome = Attempt::failed;
        }

        // The wait follows a failed attempt too, so the next utility starts only once the link is
        // back.
        if (utility->canHandleFile (path) && utility->needsBootloaderMode())
        {
            context.addLogLine ("Waiting for Kiru to restart");
            step = "waiting for the device to restart";

            if (! context.waitForConnectionState (1, 60))
            {
                // The wait also returns false when a stop ends it, and that must not be reported
                // as a lost device.
                if (context.shouldStop())
                    return Attempt::stopped;

                context.reportError ("Unable to reconnect Kiru");
                return Attempt::failed;
            }
        }
    }

    return outcome;
}
