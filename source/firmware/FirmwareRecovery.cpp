#include "firmware/FirmwareRecovery.h"

#include "shell/SystemFolders.h"
#include "shell/VeltLogger.h"

namespace FirmwareRecovery
{
    RecoveryImage getMainFirmwareImage()
    {
        return { "pelund_XiP_BEE_1_0_3_b1766a8.bin", {} };
    }

    RecoveryImage getSerialLoaderImage()
    {
        return { "pelund_SerialLoader_1_0_78e7902.bin", {} };
    }
}

juce::String findVolumeByLabel (const juce::String&)
{
    return {};
}

juce::Result copyRecoveryImage (const juce::String& label, const RecoveryImage& image)
{
    const auto fail = [&] (const juce::String& reason)
    {
        VeltLogger::log ("FirmwareRecovery", "copyRecoveryImage " + image.fileName + " to " + label + ": " + reason);
        return juce::Result::fail (reason);
    };

    const auto root = findVolumeByLabel (label);

    if (root.isEmpty() || ! juce::File (root).isDirectory())
        return fail ("no volume with that label");

    if (image.data.isEmpty())
        return fail ("the image is not part of this build");

    const auto target = juce::File (root).getChildFile (image.fileName);

    if (! target.replaceWithData (image.data.getData(), image.data.getSize()))
        return fail ("cannot write " + target.getFullPathName());

    return juce::Result::ok();
}

void cleanUpTempUpdateFolder()
{
    const auto temporary = SystemFolders::getTemporaryFolder();

    if (temporary == juce::File())
        return;

    const auto folder = temporary.getChildFile ("Update");

    if (folder.isDirectory() && ! folder.deleteRecursively())
        VeltLogger::log ("FirmwareRecovery", "cannot delete " + folder.getFullPathName());
}
