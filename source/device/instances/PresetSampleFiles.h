#pragma once

#include "library/MediaLocations.h"
#include "library/PresetEntry.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

/**
    The files of a preset's samples on this computer, as a transfer with the device needs them:
    which local file a send takes, which file the device's copy of a sample goes into, and the
    preset pointed at the names its copies got.

    A sample's uuid is the last "_" part of its file name. A copy from the device never
    overwrites a file of the user's, and never leaves the preset playing one in place of the
    device's sound: a file of the sample's name (known to the locations or only found in the
    folder) is kept as the sample only when it is that very sound (its CRC is the one the
    device's listing gave); otherwise the copy comes in under the same name with a new uuid, free
    in the folder. The preset then names the copies it plays: its tree and, when it has one, its
    local file, whose location is renewed with the new CRC. A sample of another pool than the
    user's (the factory's), or one the device's listing gave no CRC for, is taken as the
    computer has it.

    Works on the "PresetLocations" and "SampleLocations" of the device type's persistent tree
    through wrappers of its own. Logs as the transfer it serves ("DeviceMediaTransfer"), so that
    the log reads as one operation. Message thread only.
*/
class PresetSampleFiles
{
public:
    /** The samples a copy renamed: a sample's name in the preset, then the free name its copy got. */
    using Renames = std::vector<std::pair<juce::String, juce::String>>;

    /** Binds to the preset and sample locations in the persistent tree (never creating). */
    void initialise (juce::ValueTree persistentTree);

    /** The sample's local file: the one its locations know, else the file its preset names in
        the user's (or the public) sample pool, which is then recorded; an empty or missing File
        when neither exists. */
    juce::File findLocalSample (const PresetEntry& preset, const juce::Uuid& sampleUuid);

    /** The file the device's copy of the sample (a "SampledSound" of the preset) goes into, in
        localFolder: nothing when the computer holds this very sample already (see above; a file
        found only in the folder is then recorded as its local copy); the file of the sample's
        name when there is none; else a file of a free name (freeSampleFileName), with the rename
        added to `renames`. */
    std::optional<juce::File> targetForCopy (const juce::ValueTree& sound, const juce::Uuid& sampleUuid, const juce::File& localFolder,
                                             const juce::String& deviceId, Renames& renames);

    /** The name a sample is shown by: its "name", else its file name without its uuid. */
    static juce::String shownNameOf (const juce::ValueTree& sound);
    /** A sample file's name without its uuid and extension. */
    static juce::String shownNameOfFile (const juce::String& fileName);

    /** The sample's file name with a new uuid, free in the folder. */
    static juce::String freeSampleFileName (const juce::File& folder, const juce::String& fileName);

    /** Renames the samples of the preset's tree as copied, and saves its local file with them. */
    juce::Result pointPresetAtRenamedSamples (juce::ValueTree presetTree, const Renames& renames);

private:
    /** The CRC the device's listing gave the sample; none when it gave none. */
    std::optional<std::uint16_t> deviceCrcOf (const juce::Uuid& sampleUuid, const juce::String& deviceId) const;
    /** A free name in the folder for the device's copy, the rename recorded and logged. */
    juce::File renamedTarget (const juce::File& folder, const juce::String& fileName, const juce::File& kept, Renames& renames);

    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    MediaLocations sampleLocations { MediaLocations::Ids::SampleLocations };
};
