/*
 * Installs an image by finding the update drive among the mounted volumes and copying the file
 * onto it. install stores the path in firmwareFile, searches once, and hands the drive's root to
 * copyToVolume, which refuses placeholders before it writes.
 */
#include "firmware/service/NxpUpdaterUtility.h"

#include "firmware/SystemVolumeTable.h"
#include "firmware/VolumeFileCopy.h"

namespace
{
    const VolumeTable& systemVolumes()
    {
        // Built on first use and kept until the program ends, so the reference held by each
        // utility stays valid.
        static const SystemVolumeTable table;
        return table;
    }
}

NxpUpdaterUtility::NxpUpdaterUtility (const VolumeTable* volumeTable)
    : FirmwareUpdaterUtility ("NXP", {}),
      volumes (volumeTable != nullptr ? *volumeTable : systemVolumes())
{
}

juce::File NxpUpdaterUtility::findUpdateVolume (int retryIntervalMs, int attempts, const std::function<bool()>& shouldStop)
{
    log ("Looking for update drive named " + volumeLabel);

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (shouldStop && shouldStop())
            return {};

        for (const auto& volume : volumes.listVolumes())
        {
            log ("   found: " + volume.label);

            if (volume.label.contains (volumeLabel))
                return volume.root;
        }

        // Also runs after the last failed pass: 3 attempts at 500 ms wait 1500 ms in all.
        pause (retryIntervalMs);
    }

    log ("could not find a volume called : " + volumeLabel);
    return {};
}

bool NxpUpdaterUtility::copyToVolume (const juce::File& volumeRoot)
{
    const auto fileName = VolumeFileCopy::fileNameOf (firmwareFile);
    log ("Copying new nxp file " + fileName + " to " + volumeRoot.getFullPathName());

    if (refusePlaceholder (firmwareFile))
        return false;

    if (const auto copied = VolumeFileCopy::copyOnto (juce::File (firmwareFile), volumeRoot, fileName, &volumes); copied.failed())
    {
        log ("could not copy the new fw file (" + copied.getErrorMessage() + ")");
        return false;
    }

    // Fails only when the drive is still mounted without the file; an unmounted drive counts as
    // success, since the copy above has already reported no error.
    if (volumeRoot.getChildFile (fileName).existsAsFile() || ! volumes.isMounted (volumeRoot))
    {
        log ("Copying new nxp file succeeded");
        return true;
    }

    log ("Could not copy the new nxp file");
    return false;
}

bool NxpUpdaterUtility::install (const juce::String&, const juce::String& filePath, const std::function<bool()>& shouldStop)
{
    if (filePath.isEmpty() || ! juce::File (filePath).exists() || (shouldStop && shouldStop()))
    {
        log (VolumeFileCopy::fileNameOf (filePath) + " does not exist or update was cancelled");
        return false;
    }

    // copyToVolume reads this member, so it must be set first.
    firmwareFile = filePath;
    // One pass without a wait: the drive must already be there. An empty File fails the
    // isDirectory test below.
    const auto root = findUpdateVolume (0, 1);
    return root.isDirectory() && copyToVolume (root);
}
