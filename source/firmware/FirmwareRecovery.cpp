/*
 * Puts a firmware image onto the drive a device shows while it waits for recovery, then takes that
 * drive's disappearance as the sign that the device restarted. runRecoveryCopy carries the whole
 * sequence: find the volume, refuse a placeholder, stage the bytes in a temporary folder, copy
 * them across and poll. cleanUpTempUpdateFolder belongs after a copy has returned, since the copy
 * reads the staged file.
 */
#include "firmware/FirmwareRecovery.h"

#include "firmware/EmbeddedFirmware.h"
#include "firmware/PlaceholderImage.h"
#include "firmware/SystemVolumeTable.h"
#include "firmware/VolumeFileCopy.h"
#include "shell/FileReplacement.h"
#include "shell/Pathfinder.h"
#include "shell/SystemFolders.h"
#include "shell/VeltLogger.h"

namespace
{
    const juce::String logSource { "PelundRecoveryUtility" };

    // Built on the first call and shared from then on; the language runs that construction once
    // even when two threads arrive together.
    const VolumeTable& systemVolumes()
    {
        static const SystemVolumeTable table;
        return table;
    }

    // Sleeps, waking early when the calling thread is asked to stop; false when it was.
    bool pause (int ms)
    {
        // A notify ends the wait early too, so a pause may be shorter than ms; the exit flag is
        // read again afterwards to tell a stop from a plain wake.
        if (auto* thread = juce::Thread::getCurrentThread())
        {
            if (! thread->threadShouldExit())
                thread->wait (ms);

            return ! thread->threadShouldExit();
        }

        juce::Thread::sleep (ms);
        return true;
    }

    juce::Result fail (const juce::String& reason, bool logged = false)
    {
        if (logged)
            VeltLogger::log (logSource, reason);

        return juce::Result::fail (reason);
    }
}

namespace FirmwareRecovery
{
    RecoveryImage getMainFirmwareImage()
    {
        return EmbeddedFirmware::executeInPlaceImage();
    }

    RecoveryImage getSerialLoaderImage()
    {
        return EmbeddedFirmware::serialLoaderImage();
    }

    juce::Result runRecoveryCopy (const juce::String& label, const RecoveryImage& image, const CopyOptions& options)
    {
        const auto& volumes = options.volumes != nullptr ? *options.volumes : systemVolumes();
        const auto root = volumes.findVolumeByLabel (label);

        if (! root.isDirectory())
            return fail ("no volume labelled " + label);

        VeltLogger::log (logSource, "About to update firmware at " + label);

        // Tested before staging, so a refused image is written neither to the temporary folder nor
        // to the device.
        if (PlaceholderImage::startsWithMarker (image.data.getData(), image.data.getSize()))
            return fail (image.fileName + " is a placeholder image, not device firmware: not copied", true);

        Pathfinder::ensureDirectoryExists (Pathfinder::getMakerFolder (Pathfinder::documents, "Common"));

        const auto staged = Pathfinder::getTempUpdateFolder().getChildFile (image.fileName);

        if (const auto written = FileReplacement::replaceWithData (staged, image.data.getData(), image.data.getSize()); written.failed())
            return fail ("cannot stage " + staged.getFullPathName() + ": " + FileReplacement::reasonOf (written));

        const auto target = root.getChildFile (image.fileName);

        if (const auto copied = VolumeFileCopy::copyOnto (staged, root, image.fileName); copied.failed())
            return fail ("Failure copying update file to " + target.getFullPathName() + " (" + copied.getErrorMessage() + ")", true);

        // Gone means dropped from the table: the mount folder itself may linger after an unmount.
        for (int poll = 0; poll < options.maxPolls; ++poll)
        {
            if (! pause (options.pollIntervalMs))
                return fail ("stopped while waiting for the device to reboot", true);

            // The look comes after the pause, so poll counts the earlier looks that still found
            // the drive: gone at the third look, it logs 2.
            if (! volumes.isMounted (root))
            {
                VeltLogger::log (logSource, "Device restarted in " + juce::String (poll) + " seconds.");
                return juce::Result::ok();
            }
        }

        // By default 15 looks 1000 ms apart, about 15 s, lead here. The copy has succeeded by
        // then, so the image may be on the drive although the result is a failure.
        return fail ("ERROR: timeout waiting for device to reboot", true);
    }
}

juce::String findVolumeByLabel (const juce::String& label)
{
    const auto root = systemVolumes().findVolumeByLabel (label);
    return root == juce::File() ? juce::String() : root.getFullPathName();
}

juce::Result copyRecoveryImage (const juce::String& label, const RecoveryImage& image)
{
    return FirmwareRecovery::runRecoveryCopy (label, image);
}

void cleanUpTempUpdateFolder()
{
    const auto temporary = SystemFolders::getTemporaryFolder();

    // Without this return the name would be resolved against an empty path, and the recursive
    // delete below could reach an unrelated folder.
    if (temporary == juce::File())
        return;

    const auto folder = temporary.getChildFile ("Update");

    if (folder.isDirectory() && ! folder.deleteRecursively())
        VeltLogger::log (logSource, "cannot delete " + folder.getFullPathName());
}
