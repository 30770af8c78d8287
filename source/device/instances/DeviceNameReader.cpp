#include "device/instances/DeviceNameReader.h"

#include "comm/state/KiruAppProperties.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongLibrary.h"
#include "shell/VeltLogger.h"

DeviceNameReader::DeviceNameReader (std::function<bool()> mayReadNow)
    : mayRead (std::move (mayReadNow))
{
}

DeviceNameReader::~DeviceNameReader() = default;

void DeviceNameReader::setTrees (juce::ValueTree persistent, juce::ValueTree runtime)
{
    persistentTree = std::move (persistent);
    runtimeTree = std::move (runtime);
}

void DeviceNameReader::renameInPlace (juce::ValueTree entry, const juce::String& name)
{
    auto parent = entry.getParent();

    if (! parent.isValid())
    {
        entry.setProperty (MediaEntry::Ids::name, name, nullptr);
        return;
    }

    parent.removeChild (entry, nullptr);
    entry.setProperty (MediaEntry::Ids::name, name, nullptr);
    insertChildInNameOrder (parent, entry);
}

void DeviceNameReader::visitDeviceOnlyItems (const juce::String& serial,
                                             const std::function<void (juce::ValueTree, MediaLocations&)>& visit)
{
    const auto prefix = MediaLocations::deviceUrlPrefix (serial);
    MediaLocations visitedPresetLocations (MediaLocations::Ids::PresetLocations, persistentTree);
    MediaLocations visitedSongLocations (MediaLocations::Ids::SongLocations, persistentTree);
    // Every item is looked up: one pass over the locations, not one per item.
    visitedPresetLocations.useUuidIndex();
    visitedSongLocations.useUuidIndex();

    // Collected first: a rename moves entries inside the lists being walked.
    std::vector<std::pair<juce::ValueTree, MediaLocations*>> items;

    const auto collect = [&items, &prefix] (const juce::ValueTree& list, MediaLocations& locations)
    {
        for (const auto& entry : list)
            if (entry.getProperty (MediaEntry::Ids::url).toString().startsWith (prefix))
                items.emplace_back (entry, &locations);
    };

    for (const auto& list : runtimeTree.getChildWithName (PresetLibrary::Ids::treeType))
        collect (list, visitedPresetLocations);

    collect (runtimeTree.getChildWithName (SongLibrary::Ids::treeType), visitedSongLocations);

    for (auto& [entry, locations] : items)
        visit (entry, *locations);
}

void DeviceNameReader::refresh()
{
    CommProperties comm;
    comm.attachExisting (runtimeTree);

    if (! comm.isConnected())
        return;

    visitDeviceOnlyItems (comm.getHardwareSerialNumber(), [this] (juce::ValueTree entry, MediaLocations& locations)
    {
        const MediaEntry item (entry);
        const auto urlText = item.getUrlText();
        const auto known = locations.getCopyName (item.getUuid(), juce::URL (urlText));

        if (known.isNotEmpty())
        {
            if (known != item.getName())
                renameInPlace (entry, known);
        }
        else if (seen.insert (urlText).second)
        {
            queue.push_back ({ entry.getType(), item.getUuid(), urlText });
        }
    });

    readNext();
}

void DeviceNameReader::stop()
{
    queue.clear();
    seen.clear();
}

bool DeviceNameReader::linkAllowsReading() const
{
    CommProperties comm;
    comm.attachExisting (runtimeTree);
    KiruAppProperties app;
    app.attachExisting (persistentTree);
    return comm.isConnected() && comm.isUsbConnection (app.getCommType());
}

juce::ValueTree DeviceNameReader::findEntry (const Copy& copy) const
{
    if (copy.type == PresetEntry::Ids::treeType)
    {
        PresetLibrary presets;
        presets.attachExisting (runtimeTree);
        return presets.findPresetByUuid (copy.uuid);
    }

    SongLibrary songs;
    songs.attachExisting (runtimeTree);
    return songs.findByUuid (copy.uuid);
}

void DeviceNameReader::readNext()
{
    while (! reading && ! queue.empty() && (! mayRead || mayRead()) && linkAllowsReading())
    {
        const auto copy = queue.front();
        queue.pop_front();
        const auto entry = findEntry (copy);

        // Copied or gone meanwhile: its entry now has a name of its own, or none.
        if (! entry.isValid() || MediaEntry (entry).getUrlText() != copy.urlText)
            continue;

        if (transfer == nullptr)
        {
            transfer = std::make_unique<DeviceMediaTransfer>();
            transfer->initialise (persistentTree, runtimeTree);
        }

        reading = true;
        transfer->readNameFromDevice (entry, [safe = juce::WeakReference<DeviceNameReader> (this), copy]
                                             (const juce::Result& result, const juce::String& name)
        {
            // Posted: the transfer is still in its own completion, and the next read would start there.
            juce::MessageManager::callAsync ([safe, copy, result, name]
            {
                if (auto* self = safe.get())
                    self->named (copy, result, name);
            });
        });
    }
}

void DeviceNameReader::named (const Copy& copy, const juce::Result& result, const juce::String& name)
{
    reading = false;

    if (result.failed())
    {
        VeltLogger::log ("DeviceNameReader", "no name read from " + copy.urlText + ": " + result.getErrorMessage());
    }
    else
    {
        MediaLocations locations (copy.type == PresetEntry::Ids::treeType ? MediaLocations::Ids::PresetLocations
                                                                          : MediaLocations::Ids::SongLocations,
                                  persistentTree);
        locations.setCopyName (copy.uuid, juce::URL (copy.urlText), name);

        if (auto entry = findEntry (copy); entry.isValid() && MediaEntry (entry).getUrlText() == copy.urlText
                                           && MediaEntry (entry).getName() != name)
            renameInPlace (entry, name);
    }

    readNext();
}
