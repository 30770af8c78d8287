#pragma once

#include <juce_core/juce_core.h>

/**
    What the device link's DFU check needs of the firmware-update side: finding the volume that a
    device in bootloader or fallback mode presents, copying a recovery image onto it, and tidying
    the update service's temporary folder afterwards.

    The lookup finds no volume yet and the images are not part of this build; the firmware-update
    subsystem fills both in.
*/

/** A firmware image that a device in bootloader or fallback mode is made bootable again with. */
struct RecoveryImage
{
    juce::String fileName;
    juce::MemoryBlock data;     // empty while the image is not built in
};

namespace FirmwareRecovery
{
    /** The label of the volume of a device in bootloader mode, and of one in fallback mode. */
    inline const juce::String updateVolumeLabel   { "KIRU2UPDATE" };
    inline const juce::String fallbackVolumeLabel { "KIRU2FALLBK" };

    /** The main firmware, for the update volume. */
    RecoveryImage getMainFirmwareImage();

    /** The serial loader, for the fallback volume. */
    RecoveryImage getSerialLoaderImage();
}

/** The root path of the mounted volume with that label, or the empty text (none is found yet). */
juce::String findVolumeByLabel (const juce::String& label);

/** Writes the image as <volume root>/<file name> onto the volume with that label. Fails, logged,
    when there is no such volume, the image is empty or the file cannot be written. */
juce::Result copyRecoveryImage (const juce::String& label, const RecoveryImage& image);

/** Deletes the temporary folder that the update service unpacks into, when it exists. */
void cleanUpTempUpdateFolder();
