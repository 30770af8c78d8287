#pragma once

#include "firmware/VolumeTable.h"

#include <juce_core/juce_core.h>

/**
    What the device link's DFU check needs of the firmware-update side: finding the volume that a
    device in bootloader or fallback mode presents, copying a recovery image onto it and waiting for
    the device to take it, and tidying the recovery's temporary folder afterwards.

    These run on the link's "DfuCheckThread" and block it for the copy and up to 15 s of polling.
    Log lines go under "PelundRecoveryUtility". The images the program carries are stand-ins made
    by its build (PlaceholderImage): they are refused, never copied onto a device.
*/

/** A firmware image that a device in bootloader or fallback mode is made bootable again with. */
struct RecoveryImage
{
    juce::String fileName;
    juce::MemoryBlock data;
};

namespace FirmwareRecovery
{
    /** The label of the volume of a device in bootloader mode, and of one in fallback mode. */
    inline const juce::String updateVolumeLabel   { "KIRU2UPDATE" };
    inline const juce::String fallbackVolumeLabel { "KIRU2FALLBK" };

    /** The execute-in-place firmware, for the update volume. */
    RecoveryImage getMainFirmwareImage();

    /** The serial loader, for the fallback volume. */
    RecoveryImage getSerialLoaderImage();

    /** What a recovery copy is done with; the defaults are the system's. */
    struct CopyOptions
    {
        const VolumeTable* volumes = nullptr;   // none: the system's volumes
        int pollIntervalMs = 1000;
        int maxPolls = 15;
    };

    /** Copies the image onto the volume with that label (through <temp>/Update, flushed to the
        drive), then polls up to maxPolls times, pollIntervalMs apart, for the drive to leave the
        volume table: "Device restarted in n seconds." (n the polls before) and success, or
        "ERROR: timeout waiting for device to reboot". A stop of the calling thread ends the polls
        as a failure. No volume, an image that cannot be staged, a stand-in image or a failed copy
        ("Failure copying update file to " + path) fail at once. */
    juce::Result runRecoveryCopy (const juce::String& label, const RecoveryImage& image, const CopyOptions& options = {});
}

/** The root path of the first mounted volume whose label contains `label`, or the empty text. */
juce::String findVolumeByLabel (const juce::String& label);

/** runRecoveryCopy with the system's volumes. */
juce::Result copyRecoveryImage (const juce::String& label, const RecoveryImage& image);

/** Deletes <temp>/Update, which only the recovery uses, when it exists. */
void cleanUpTempUpdateFolder();
