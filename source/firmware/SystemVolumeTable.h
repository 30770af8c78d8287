#pragma once

#include "firmware/VolumeTable.h"

/**
    The system's volumes: every mount of /proc/self/mountinfo whose source is a device node, in
    that file's order, labelled from udev's /dev/disk/by-label links (joined by the device they
    point at) or, where no link names the device, by probing the device with libblkid.

    Both paths can be replaced, for tests. With SOLVANE_VOLUMES_DIR set, the volumes are the folders
    inside that folder instead, each labelled with its name (a test plays the device's drives with
    them); nothing of the system is read then. Reading the table touches only those two places and the
    device nodes that have no by-label link; a node this user may not read gives an empty label.
*/
class SystemVolumeTable : public VolumeTable
{
public:
    explicit SystemVolumeTable (juce::File mountInfo = juce::File ("/proc/self/mountinfo"),
                                juce::File byLabelFolder = juce::File ("/dev/disk/by-label"));

    std::vector<Volume> listVolumes() const override;

    static inline const char* const volumesFolderVariable = "SOLVANE_VOLUMES_DIR";

    /** The folders directly inside `folder`, by name, each a volume labelled with its name. */
    static std::vector<Volume> listFolderVolumes (const juce::File& folder);

    /** The label that libblkid reads from a device node or a file system image; empty when there
        is none or the file cannot be read. */
    static juce::String readVolumeLabel (const juce::File& deviceOrImage);

    /** A mountinfo field with its octal escapes ("\040" for a blank) undone. */
    static juce::String unescapeMountField (const juce::String& field);

    /** A by-label link name with udev's "\x20" escapes undone, read as UTF-8. */
    static juce::String unescapeUdevName (const juce::String& name);

private:
    juce::File mountInfo, byLabelFolder;
};
