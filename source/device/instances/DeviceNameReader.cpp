/*
 * Names the library entries whose URL starts with the connected device's prefix. refresh renames
 * at once each entry whose copy has a stored name and queues the rest, then calls readNext, which
 * starts one read. The read's result is posted to named, which stores and applies the name and
 * calls readNext again, so the chain runs until nothing waits or a condition refuses. The waiting
 * map decides what is still to be read; queue and shownWaiting only give the order and may hold
 * copies already taken. setTrees has to come before refresh, as the lookups go through both trees.
 */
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

    // Taken out before the name changes, so insertChildInNameOrder searches a list without the
    // entry at its old place. The entry handle keeps the node alive while it has no parent.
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

    // The items keep pointers to the two local MediaLocations, which is sound only because every
    // visit runs before this method returns.
    const auto collect = [&items, &prefix] (const juce::ValueTree& list, MediaLocations& locations)
    {
        for (const auto& entry : list)
            if (entry.getProperty (MediaEntry::Ids::url).toString().startsWith (prefix))
                items.emplace_back (entry, &locations);
    };

    // Presets lie one level deeper than songs: the preset library's children are lists, while
    // songs are direct children of theirs. A missing library gives an invalid tree, which has no
    // children to walk.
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
            Copy copy { entry.getType(), item.getUuid(), urlText, entry };
            // Reached once per URL text until stop clears seen, so a repeated refresh queues no
            // copy twice. The queue gets a copy and the uuid is read first, because the last line
            // moves the struct into waiting.
            queue.push_back (copy);
            urlOfUuid[copy.uuid.toString()] = urlText;
            waiting.emplace (urlText, std::move (copy));
        }
    });

    // Copies queued now may be among those shown.
    lastShown = juce::var();
    readNext();
}

MediaLocations& DeviceNameReader::locationsOf (const juce::Identifier& itemType)
{
    // Any type other than the preset's is looked up among the songs.
    const bool isPreset = itemType == PresetEntry::Ids::treeType;
    auto& locations = isPreset ? presetLocations : songLocations;
    const auto tree = persistentTree.getChildWithName (isPreset ? MediaLocations::Ids::PresetLocations : MediaLocations::Ids::SongLocations);

    // Bound again when the locations appeared or were replaced: the index follows one tree.
    if (locations == nullptr || locations->getTree() != tree)
    {
        locations = std::make_unique<MediaLocations> (isPreset ? MediaLocations::Ids::PresetLocations : MediaLocations::Ids::SongLocations,
                                                      persistentTree);
        locations->useUuidIndex();
    }

    return *locations;
}

// A read under way is not cancelled: reading stays true until named runs, and its readNext then
// takes up whatever was queued since.
void DeviceNameReader::stop()
{
    queue.clear();
    waiting.clear();
    urlOfUuid.clear();
    shownWaiting.clear();
    lastShown = juce::var();
    seen.clear();
}

void DeviceNameReader::setShownItems (juce::ValueTree runtime, const std::vector<juce::Uuid>& uuids)
{
    juce::StringArray texts;

    for (const auto& uuid : uuids)
        texts.add (uuid.toString());

    // The uuid texts must have the same form as the keys of urlOfUuid, since takeNext splits this
    // at the commas and looks each one up.
    const auto joined = texts.joinIntoString (",");

    if (runtime.isValid() && runtime[shownItemsId].toString() != joined)
        runtime.setProperty (shownItemsId, joined, nullptr);
}

bool DeviceNameReader::takeNext (Copy& next)
{
    const auto shown = runtimeTree[shownItemsId];

    // Made again only when the page shows other items: a few per read, not the whole queue.
    if (! shown.equalsWithSameType (lastShown))
    {
        // refresh resets this to a void var, which differs from any text, so newly queued copies
        // are matched against an unchanged page too.
        lastShown = shown;
        shownWaiting.clear();

        for (const auto& uuid : juce::StringArray::fromTokens (shown.toString(), ",", ""))
            if (const auto url = urlOfUuid.find (uuid); url != urlOfUuid.end() && waiting.count (url->second) > 0)
                shownWaiting.push_back (url->second);
    }

    // False for a copy taken earlier through the other list. With A, B and C queued and B shown, B
    // goes first; the queue then gives A, skips B and gives C.
    const auto take = [this, &next] (const juce::String& urlText)
    {
        const auto it = waiting.find (urlText);

        if (it == waiting.end())
            return false;

        next = std::move (it->second);
        waiting.erase (it);
        return true;
    };

    while (! shownWaiting.empty())
    {
        const auto urlText = shownWaiting.front();
        shownWaiting.pop_front();

        if (take (urlText))
            return true;
    }

    while (! queue.empty())
    {
        // Copied out, as pop_front destroys the element it comes from.
        const auto urlText = queue.front().urlText;
        queue.pop_front();

        if (take (urlText))
            return true;
    }

    return false;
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
    // The entry queued, while it is still in its list: no walk of the library for it.
    if (copy.entry.getParent().isValid())
        return copy.entry;

    // The queued entry has left its list, so the library is searched for one that now stands for
    // the same uuid.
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
    Copy copy;

    // takeNext comes last because it removes the copy: when an earlier condition refuses, the copy
    // keeps its place for a later call. An empty mayRead counts as yes. The loop repeats only past
    // skipped entries, as a started read sets reading.
    while (! reading && ! waiting.empty() && (! mayRead || mayRead()) && linkAllowsReading() && takeNext (copy))
    {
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
        // The weak reference covers a reader deleted before the result or the posted call arrives.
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
    // Cleared first, or the readNext below would start nothing.
    reading = false;

    if (result.failed())
    {
        VeltLogger::log ("DeviceNameReader", "no name read from " + copy.urlText + ": " + result.getErrorMessage());
    }
    else
    {
        // Stored even when the entry is gone, so a later refresh finds the name without another
        // read.
        locationsOf (copy.type).setCopyName (copy.uuid, juce::URL (copy.urlText), name);

        // Looked up anew, as the entry may have changed during the read; one with another URL
        // keeps its own name.
        if (auto entry = findEntry (copy); entry.isValid() && MediaEntry (entry).getUrlText() == copy.urlText
                                           && MediaEntry (entry).getName() != name)
            renameInPlace (entry, name);
    }

    // Also after a failure, so one unreadable copy does not hold up the others.
    readNext();
}
