#include "device/instances/PresetSampleFiles.h"

#include "comm/Crc16.h"
#include "device/instances/DeviceListing.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

namespace
{
    void logSampleFiles (const juce::String& text)
    {
        VeltLogger::log ("DeviceMediaTransfer", text);
    }
}

void PresetSampleFiles::initialise (juce::ValueTree persistentTree)
{
    presetLocations.attachExisting (persistentTree);
    sampleLocations.attachExisting (persistentTree);
}

juce::File PresetSampleFiles::findLocalSample (const PresetEntry& preset, const juce::Uuid& sampleUuid)
{
    if (sampleLocations.hasLocalFile (sampleUuid))
        return sampleLocations.getLocalFile (sampleUuid);

    // A sample saved a moment ago (the sample page, an import) is in its pool before the folder
    // watch has filed it: found there by the preset's own names, it is recorded now.
    const auto subfolder = preset.findSampleSubdirectory (sampleUuid);
    const auto fileName = preset.findSampleFile (sampleUuid);
    juce::String pool;

    for (const auto& sound : preset.getSoundPreset().getChildWithName (PresetEntry::Ids::SampleSet))
        if (sound.getProperty (PresetEntry::Ids::fileName).toString() == fileName)
            pool = sound.getProperty ("pool").toString();
    const auto single = [] (const juce::String& name) { return DeviceListing::isSinglePathComponent (name); };

    if (! single (fileName) || (subfolder.isNotEmpty() && ! single (subfolder)) || (pool.isNotEmpty() && ! single (pool)))
        return sampleLocations.getLocalFile (sampleUuid);

    for (const auto location : { Pathfinder::documents, Pathfinder::publicDocuments })
    {
        auto folder = Pathfinder::getSamplePoolsFolder (Pathfinder::getMakerFolder (location, "Common"))
                          .getChildFile (pool.isNotEmpty() ? pool : juce::String ("User"));

        if (subfolder.isNotEmpty())
            folder = folder.getChildFile (subfolder);

        if (const auto file = folder.getChildFile (fileName); file.existsAsFile())
        {
            logSampleFiles ("sample found in its pool before the folder scan filed it: " + file.getFullPathName());
            sampleLocations.addUrl (sampleUuid, juce::URL (file), Crc16().calculateForFile (file));
            return file;
        }
    }

    return sampleLocations.getLocalFile (sampleUuid);
}

std::optional<juce::File> PresetSampleFiles::targetForCopy (const juce::ValueTree& sound, const juce::Uuid& sampleUuid,
                                                            const juce::File& localFolder, const juce::String& deviceId,
                                                            Renames& renames)
{
    const auto fileName = sound.getProperty (PresetEntry::Ids::fileName).toString();
    const auto pool = sound.getProperty ("pool").toString();
    const auto deviceCrc = deviceCrcOf (sampleUuid, deviceId);

    // A sample the computer knows under that name plays in place of the device's unless it is
    // the same sound: a sound of the user's pool that the listing gives another CRC is the user's
    // own, and the device's comes in beside it.
    if (sampleLocations.hasLocalFile (sampleUuid))
    {
        const auto known = sampleLocations.getLocalFile (sampleUuid);

        if ((pool.isNotEmpty() && pool != "User") || ! deviceCrc || *deviceCrc == Crc16().calculateForFile (known))
            return std::nullopt;

        return renamedTarget (localFolder, fileName, known, renames);
    }

    const auto target = localFolder.getChildFile (fileName);

    if (! target.exists())
        return target;

    // A file of that name that is this very sample is only recorded; any other file is the
    // user's and stays: the device's sample comes in under a name of its own.
    if (target.existsAsFile() && deviceCrc == std::optional<std::uint16_t> (Crc16().calculateForFile (target)))
    {
        sampleLocations.addUrl (sampleUuid, juce::URL (target), Crc16().calculateForFile (target));
        return std::nullopt;
    }

    return renamedTarget (localFolder, fileName, target, renames);
}

juce::File PresetSampleFiles::renamedTarget (const juce::File& folder, const juce::String& fileName, const juce::File& kept,
                                             Renames& renames)
{
    const auto freeName = freeSampleFileName (folder, fileName);
    logSampleFiles ("a different file is named " + kept.getFullPathName() + ": the device's sample is copied as " + freeName);
    renames.push_back ({ fileName, freeName });
    return folder.getChildFile (freeName);
}

juce::String PresetSampleFiles::shownNameOf (const juce::ValueTree& sound)
{
    if (const auto name = sound.getProperty ("name").toString().trim(); name.isNotEmpty())
        return name;

    return shownNameOfFile (sound.getProperty (PresetEntry::Ids::fileName).toString());
}

juce::String PresetSampleFiles::shownNameOfFile (const juce::String& fileName)
{
    const auto stem = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    return stem.containsChar ('_') ? stem.upToLastOccurrenceOf ("_", false, false) : stem;
}

std::optional<std::uint16_t> PresetSampleFiles::deviceCrcOf (const juce::Uuid& sampleUuid, const juce::String& deviceId) const
{
    const auto prefix = MediaLocations::deviceUrlPrefix (deviceId);
    std::optional<std::uint16_t> found;

    sampleLocations.forEachLocation ([&] (const juce::Uuid& uuid, const juce::URL& url, std::uint16_t crc)
    {
        if (! found && uuid == sampleUuid && url.toString (true).startsWith (prefix))
            found = crc;
    });

    return found;
}

juce::String PresetSampleFiles::freeSampleFileName (const juce::File& folder, const juce::String& fileName)
{
    // The sample's uuid is the last "_" part of its name: a new one makes a new sample of it.
    // A name without a dot has no extension (JUCE's search would give the whole name for both).
    const auto hasExtension = fileName.containsChar ('.');
    const auto extension = hasExtension ? fileName.fromLastOccurrenceOf (".", true, false) : juce::String();
    const auto stem = hasExtension ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    const auto base = stem.containsChar ('_') ? stem.upToLastOccurrenceOf ("_", false, false) : stem;

    for (;;)
    {
        const auto name = base + "_" + juce::Uuid().toString() + extension;

        if (! folder.getChildFile (name).exists())
            return name;
    }
}

juce::Result PresetSampleFiles::pointPresetAtRenamedSamples (juce::ValueTree presetTree, const Renames& renames)
{
    if (renames.empty())
        return juce::Result::ok();

    for (auto sound : PresetEntry (presetTree).getSoundPreset().getChildWithName (PresetEntry::Ids::SampleSet))
        for (const auto& [from, to] : renames)
            if (sound.getProperty (PresetEntry::Ids::fileName).toString() == from)
                sound.setProperty (PresetEntry::Ids::fileName, to, nullptr);

    // The preset's own file follows, so it names the copies it plays.
    PresetEntry preset (presetTree);
    const auto localFile = presetLocations.getLocalFile (preset.getUuid());

    if (localFile.existsAsFile())
    {
        if (const auto saved = preset.save (localFile); saved.failed())
        {
            logSampleFiles ("the preset could not be pointed at its renamed samples: " + saved.getErrorMessage());
            return juce::Result::fail (preset.getName() + " could not be saved with its samples' new names");
        }

        presetLocations.addUrl (preset.getUuid(), juce::URL (localFile), Crc16().calculateForFile (localFile));
    }

    return juce::Result::ok();
}
