#pragma once

#include <juce_core/juce_core.h>

class VolumeTable;

/**
    Copies a firmware file onto a device's removable drive so that it is really there: the device
    flashes what the drive holds and restarts, often before the system's cache would have been
    written back, so a copy only counts once it has been flushed (fsync of the file, syncfs of the
    drive) and its size read back equals the source's.

    An existing file of that name is replaced. A stand-in image (PlaceholderImage) is refused before
    anything is written. With `volumes` given, a drive that has left the table once the flushed copy
    is done (the device took the file and restarted) counts as success.
*/
namespace VolumeFileCopy
{
    juce::Result copyOnto (const juce::File& source, const juce::File& volumeRoot, const juce::String& fileName,
                          const VolumeTable* volumes = nullptr);

    /** The text after the last "/" or "\" of a path, so that a Windows-style path and this system's
        both give their file name. */
    juce::String fileNameOf (const juce::String& path);

    /** The extension, dot included, of fileNameOf(path): the text from its last "."; empty when the
        name has no dot. Case is kept. */
    juce::String extensionOf (const juce::String& path);
}
