#pragma once

#include <juce_core/juce_core.h>

/**
    The flashing tools the program carries as zip archives, one folder each inside the update
    utilities folder, and the rules they are unpacked by.

    The device instance unpacks all five at start-up; a utility asks ensureExecutable before it
    starts its tool, since the folder is the user's and may have changed since. Folders are made
    0700 and files take the mode stored in their entry (the class library's unzip drops the execute
    bit). Any thread; nothing is shared between calls.
*/
namespace EmbeddedTools
{
    struct Archive
    {
        const char* folder;         // inside the update utilities folder
        bool replaceWhenOlder;      // unpacked afresh after each new build
        const void* data;
        size_t size;
    };

    inline constexpr int numKinds = 5;

    /** Kinds 0 to 4: the ESP32 programmer, dfu-util, the CapSense host, the first generation's
        firmware set and the NXP image; nullptr for any other kind. */
    const Archive* getArchive (int kind);

    /** When the program was built (the date the replace rule compares folders with). */
    juce::Time getBuildTime();

    /** Unpacks one archive held in memory into `targetFolder`:
        - no bytes: "Unable to find utility"; no entries (or no archive): "Zipped FW utility file is empty";
        - with `replaceWhenOlder`, a target folder last changed before `buildTime` is deleted first;
        - a folder that cannot be made: "Could not create " + its path;
        - existing files are overwritten only with `replaceWhenOlder` (else kept, counting as
          unpacked); the first entry that cannot be written, or any that would land outside the
          folder or through a link (checked before anything is written), fails with
          "Could not extract zipped FW utility to " + the folder's path + ": " + the reason. */
    juce::Result unzipEmbeddedArchive (const void* data, size_t size, const juce::File& targetFolder,
                                       bool replaceWhenOlder, juce::Time buildTime = getBuildTime());

    /** Unpacks the archive of that kind into its folder of `utilitiesFolder`; another kind fails
        with "unknown utility requested" and touches nothing. */
    juce::Result extractEmbeddedUtility (int kind, const juce::File& utilitiesFolder);

    /** Makes the file at `relativePath` inside `utilitiesFolder` the one the program carries: when
        it is missing or differs from its archive entry (size or SHA-256), that entry is unpacked
        again in its place, with its stored mode. Fails when no archive holds the path or it cannot
        be written. */
    juce::Result ensureExecutable (const juce::File& utilitiesFolder, const juce::String& relativePath);
}
