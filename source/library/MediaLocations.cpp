/*
 * Records where the copies of each item lie and derives from that what an item's button can offer.
 * The tree holds one Entry per uuid, with a Location child per URL that carries a CRC and
 * sometimes a name; the removing methods drop an Entry together with its last Location. Lookups go
 * through findEntry and compare URL texts. Availability is decided in steps, where the first
 * matching case answers: connection first, then the item's own copies, then a song's presets or a
 * preset's samples, which are looked up in sibling trees under the same parent.
 */
#include "library/MediaLocations.h"

#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/SongEntry.h"
#include "comm/Crc16.h"
#include "comm/state/CommProperties.h"
#include "shell/VeltLogger.h"

#include <algorithm>

namespace
{
    juce::String schemeOf (const juce::String& urlText)
    {
        return urlText.contains ("://") ? urlText.upToFirstOccurrenceOf ("://", false, false) : juce::String();
    }

    juce::String urlTextOf (const juce::ValueTree& location)
    {
        return location.getProperty (MediaLocations::Ids::url).toString();
    }

    std::uint16_t crcOf (const juce::ValueTree& location)
    {
        // A missing CRC reads as 0. The mask brings any stored integer into 0 to 65535, so that -1
        // would read as 65535.
        return static_cast<std::uint16_t> (static_cast<int> (location.getProperty (MediaLocations::Ids::crc, 0)) & 0xffff);
    }

    juce::File localFileOf (const juce::String& urlText)
    {
        const juce::URL url (urlText);
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }

    MediaAvailabilityPair both (MediaAvailability state)     { return { state, state }; }
}

MediaLocations::MediaLocations (const juce::Identifier& locationsType)
    : ValueTreeWrapper (locationsType)
{
}

MediaLocations::MediaLocations (const juce::Identifier& locationsType, juce::ValueTree treeOrParent)
    : MediaLocations (locationsType)
{
    attachExisting (treeOrParent);
}

void MediaLocations::useUuidIndex()
{
    // Until this is called findEntry searches through findChildByUuid. A second call keeps the
    // index already there.
    if (index == nullptr)
        index = std::make_unique<UuidIndex>();
}

void MediaLocations::reserveIndex (int count)
{
    // The count is for entries still to come and is added to those present: 200 children and a
    // count of 50 reserve 250. Without an index, or with a count of zero or less, nothing happens.
    if (index != nullptr && count > 0)
        index->reserve (static_cast<size_t> (tree.getNumChildren() + count));
}

// Gives an invalid tree when the uuid is not recorded. Looping over an invalid tree runs zero
// times, which is why the lookups below need no check of their own.
juce::ValueTree MediaLocations::findEntry (const juce::Uuid& uuid) const
{
    return index != nullptr ? index->find (tree, uuid) : findChildByUuid (uuid);
}

//==================================================================================================
void MediaLocations::addUrl (const juce::Uuid& uuid, const juce::URL& url, std::uint16_t crc)
{
    addUrlText (uuid, url.toString (true), crc);
}

// Locations are matched by exact text, so the text given here has to be the one URL::toString
// (true) produces, query included; otherwise findLocation and removeUrl will not find it again.
void MediaLocations::addUrlText (const juce::Uuid& uuid, const juce::String& urlText, std::uint16_t crc)
{
    // A null uuid would gather unrelated items under one shared entry.
    if (uuid.isNull())
    {
        VeltLogger::log ("MediaLocations", "Attempting to add this URL to MediaLocations but it has no UUID: " + urlText);
        return;
    }

    if (! tree.isValid())
        return;

    const auto makeLocation = [&urlText, crc]
    {
        juce::ValueTree location (Ids::Location);
        location.setProperty (Ids::url, urlText, nullptr);
        location.setProperty (Ids::crc, static_cast<int> (crc), nullptr);
        return location;
    };

    auto entry = findEntry (uuid);

    if (! entry.isValid())
    {
        // The entry is filled before it joins the tree, so listeners there hear of one complete
        // child and never see an entry without a location.
        entry = juce::ValueTree (Ids::Entry);
        entry.setProperty (SharedIds::uuid, uuid.toString(), nullptr);
        entry.appendChild (makeLocation(), nullptr);
        tree.appendChild (entry, nullptr);
        return;
    }

    for (auto existing : entry)
    {
        if (urlTextOf (existing) == urlText)
        {
            // A known URL is never added twice. A different CRC means the content changed, so the
            // name stored by setCopyName no longer counts and is removed; an equal CRC leaves both
            // as they are.
            if (crcOf (existing) != crc)
            {
                existing.setProperty (Ids::crc, static_cast<int> (crc), nullptr);
                existing.removeProperty (SharedIds::name, nullptr);
            }

            return;
        }
    }

    entry.appendChild (makeLocation(), nullptr);
}

juce::ValueTree MediaLocations::findLocation (const juce::Uuid& uuid, const juce::URL& url) const
{
    const auto urlText = url.toString (true);

    for (const auto& location : findEntry (uuid))
        if (urlTextOf (location) == urlText)
            return location;

    return {};
}

void MediaLocations::setCopyName (const juce::Uuid& uuid, const juce::URL& url, const juce::String& name)
{
    // A name is kept only for a copy already recorded, so addUrl has to come first.
    if (auto location = findLocation (uuid, url); location.isValid())
        location.setProperty (SharedIds::name, name, nullptr);
}

juce::String MediaLocations::getCopyName (const juce::Uuid& uuid, const juce::URL& url) const
{
    return findLocation (uuid, url).getProperty (SharedIds::name).toString();
}

void MediaLocations::removeUrl (const juce::Uuid& uuid, const juce::URL& url)
{
    auto entry = findEntry (uuid);

    if (! entry.isValid())
        return;

    const auto urlText = url.toString (true);

    for (const auto& location : entry)
    {
        if (urlTextOf (location) == urlText)
        {
            entry.removeChild (location, nullptr);
            // Removing a child disturbs the iteration, so the loop must end here. One removal is
            // enough, as addUrlText keeps a URL once per entry.
            break;
        }
    }

    if (entry.getNumChildren() == 0)
        tree.removeChild (entry, nullptr);
}

namespace
{
    /** Removes, last to first, every location the test picks, and every entry left empty. */
    void removeLocationsWhere (juce::ValueTree& root, const std::function<bool (const juce::ValueTree&)>& remove)
    {
        // Both loops count down because a removal shifts the later indices; counting up would skip
        // the child after each one removed.
        for (int e = root.getNumChildren(); --e >= 0;)
        {
            auto entry = root.getChild (e);

            for (int l = entry.getNumChildren(); --l >= 0;)
                if (remove (entry.getChild (l)))
                    entry.removeChild (l, nullptr);

            if (entry.getNumChildren() == 0)
                root.removeChild (e, nullptr);
        }
    }
}

void MediaLocations::removeUrlsContaining (const juce::String& text)
{
    // Every text contains the empty text, so without this test all locations would go, local files
    // among them.
    if (text.isEmpty())
    {
        VeltLogger::log ("MediaLocations", "Refusing to remove the copies of an empty device id from " + getType().toString());
        return;
    }

    // The text may match anywhere in a URL, not just at its start.
    removeLocationsWhere (tree, [&text] (const juce::ValueTree& location) { return urlTextOf (location).contains (text); });
}

namespace
{
    // A location with another scheme is never lost in this sense. A "file" URL that yields no path
    // counts as lost, and a folder at the path counts as present.
    bool isLostLocalCopy (const juce::ValueTree& location)
    {
        const auto urlText = urlTextOf (location);

        if (schemeOf (urlText) != "file")
            return false;

        const auto file = localFileOf (urlText);
        return file == juce::File() || ! file.exists();
    }
}

void MediaLocations::removeMissingLocalFiles()
{
    removeLocationsWhere (tree, isLostLocalCopy);
}

// Does for one item what the overload above does for the whole tree, without asking the disk about
// any other item.
void MediaLocations::removeMissingLocalFiles (const juce::Uuid& uuid)
{
    auto entry = findEntry (uuid);

    if (! entry.isValid())
        return;

    for (int l = entry.getNumChildren(); --l >= 0;)
        if (isLostLocalCopy (entry.getChild (l)))
            entry.removeChild (l, nullptr);

    if (entry.getNumChildren() == 0)
        tree.removeChild (entry, nullptr);
}

//==================================================================================================
juce::File MediaLocations::getLocalFile (const juce::Uuid& uuid) const
{
    // The first "file" location answers, whether or not its file still exists; hasLocalFile is
    // what tests the disk.
    for (const auto& location : findEntry (uuid))
        if (schemeOf (urlTextOf (location)) == "file")
            return localFileOf (urlTextOf (location));

    return {};
}

bool MediaLocations::hasLocalFile (const juce::Uuid& uuid) const
{
    const auto file = getLocalFile (uuid);
    return file != juce::File() && file.existsAsFile();
}

juce::URL MediaLocations::getDeviceUrl (const juce::Uuid& uuid, const juce::String& deviceId) const
{
    // The prefix ties the search to one device, so a copy on another device does not count.
    const auto prefix = deviceUrlPrefix (deviceId);

    for (const auto& location : findEntry (uuid))
        if (urlTextOf (location).startsWith (prefix))
            return juce::URL (urlTextOf (location));

    return {};
}

bool MediaLocations::isOnDevice (const juce::Uuid& uuid, const juce::String& deviceId) const
{
    return ! getDeviceUrl (uuid, deviceId).isEmpty();
}

bool MediaLocations::isDeviceCopyInSync (const juce::Uuid& uuid, const juce::String& deviceId) const
{
    const auto prefix = deviceUrlPrefix (deviceId);
    // -1 stands for "no such copy" and lies outside the CRC range, so a recorded CRC of 0 still
    // counts as a copy. An item with just one of the two copies is never in sync. Recorded CRCs
    // are compared; no file is read.
    int localCrc = -1, deviceCrc = -1;

    for (const auto& location : findEntry (uuid))
    {
        const auto urlText = urlTextOf (location);

        if (schemeOf (urlText) == "file")
            localCrc = crcOf (location);
        else if (urlText.startsWith (prefix))
            deviceCrc = crcOf (location);
    }

    return localCrc >= 0 && deviceCrc >= 0 && localCrc == deviceCrc;
}

juce::String MediaLocations::getFileName (const juce::Uuid& uuid, const juce::String& deviceId) const
{
    // The local name wins if the file exists. Otherwise the part after the last "/" of the device
    // URL is used as it stands in the URL, escapes included; with neither copy the name is empty.
    if (hasLocalFile (uuid))
        return getLocalFile (uuid).getFileName();

    const auto deviceText = getDeviceUrl (uuid, deviceId).toString (true);
    return deviceText.fromLastOccurrenceOf ("/", false, false);
}

juce::URL MediaLocations::getFileOrDeviceUrl (const juce::Uuid& uuid, const juce::String& deviceId) const
{
    if (hasLocalFile (uuid))
        return juce::URL (getLocalFile (uuid));

    return getDeviceUrl (uuid, deviceId);
}

void MediaLocations::forEachLocation (const std::function<void (const juce::Uuid&, const juce::URL&, std::uint16_t)>& visit) const
{
    if (! visit)
        return;

    // visit runs while the tree is being walked, so it must not add or remove entries or
    // locations.
    for (const auto& entry : tree)
    {
        const juce::Uuid uuid (entry.getProperty (SharedIds::uuid).toString());

        for (const auto& location : entry)
            visit (uuid, juce::URL (urlTextOf (location)), crcOf (location));
    }
}

std::uint16_t MediaLocations::computeCrc (const juce::URL& url)
{
    // Only a local file can be read here; for any other URL the result is 0, which is not a
    // computed checksum.
    if (! url.isLocalFile())
        return 0;

    Crc16 crc;
    return crc.calculateForFile (url.getLocalFile());
}

//==================================================================================================
juce::ValueTree MediaLocations::getSibling (const juce::Identifier& siblingType) const
{
    // A locations tree of the wanted type is its own answer, so callers need not know which kind
    // they are. Without a parent the result is an invalid tree.
    if (tree.hasType (siblingType))
        return tree;

    return tree.getParent().getChildWithName (siblingType);
}

MediaAvailabilityPair MediaLocations::getAvailability (const juce::ValueTree& commTree, int commType, const juce::ValueTree& entryTree) const
{
    CommProperties comm;
    comm.attachExisting (commTree);

    if (! comm.isConnected())
        return both (MediaAvailability::PleaseConnect);

    const bool usb = comm.isUsbConnection (static_cast<CommType> (commType));
    const auto deviceId = commTree.getProperty (CommProperties::Ids::hardwareSerialNumber).toString();

    if (entryTree.hasType (PresetEntry::Ids::treeType))
        return getPresetAvailability (usb, deviceId, entryTree);

    // Reached by any type other than a preset or a song, and by an invalid tree, which has no
    // type.
    if (! entryTree.hasType (SongEntry::Ids::treeType))
        return both (MediaAvailability::SendToDevice);

    const MediaEntry song (entryTree);
    const auto uuid = song.getUuid();
    const bool local = hasLocalFile (uuid);
    const bool onDevice = isOnDevice (uuid, deviceId);

    if (local && onDevice && isDeviceCopyInSync (uuid, deviceId))
        return both (MediaAvailability::Play);

    if (local && ! onDevice)
        return { usb ? MediaAvailability::SendToDevice : MediaAvailability::PleaseConnectViaUsb, MediaAvailability::FilesMissing };

    // With the copy on the device alone the item can be played at once, however the device is
    // connected.
    if (! local && onDevice)
        return { MediaAvailability::Play, usb ? MediaAvailability::SendToDevice : MediaAvailability::CopyFromDevice };

    // Two cases are left: both copies exist but differ, or neither exists. The song's own copies
    // then give no answer and its presets decide.
    return getSongPresetsAvailability (commTree, commType, entryTree);
}

MediaAvailabilityPair MediaLocations::getPresetAvailability (bool usb, const juce::String& deviceId, const juce::ValueTree& presetTree) const
{
    const PresetEntry preset (presetTree);
    const auto uuid = preset.getUuid();
    const bool local = hasLocalFile (uuid);
    const bool onDevice = isOnDevice (uuid, deviceId);

    if (local && onDevice && isDeviceCopyInSync (uuid, deviceId))
        return both (MediaAvailability::Play);

    // Without any copy of the preset itself, the state of its samples is the answer.
    if (! local && ! onDevice)
        return getSampleAvailability (usb, deviceId, preset.getSampleUuids());

    if (! local)
        return { MediaAvailability::Play, MediaAvailability::CopyFromDevice };

    // A preset without sampled sounds is offered for sending over any connection; with them, the
    // samples decide, as they may need USB.
    if (! onDevice)
        return preset.hasSampledSounds() ? getSampleAvailability (usb, deviceId, preset.getSampleUuids())
                                         : MediaAvailabilityPair { MediaAvailability::SendToDevice, MediaAvailability::FilesMissing };

    // Both copies, and they differ.
    if (usb)
        return { MediaAvailability::PleaseSelectVersion, MediaAvailability::SendToDevice };

    // Reached only without USB. The second answer is Play just when there are no samples or each
    // one is on both sides. Then no sample has to travel and sending is offered; otherwise USB is
    // asked for.
    const auto samples = getSampleAvailability (usb, deviceId, preset.getSampleUuids());
    return { MediaAvailability::PleaseSelectVersion,
             samples.second == MediaAvailability::Play ? MediaAvailability::SendToDevice : MediaAvailability::PleaseConnectViaUsb };
}

MediaAvailabilityPair MediaLocations::getSongPresetsAvailability (const juce::ValueTree& commTree, int commType,
                                                                   const juce::ValueTree& songTree) const
{
    // The presets of a song are rated where presets are recorded, against the run-time library
    // that lives beside the link's state; without one every preset counts as not found.
    const MediaLocations presetLocations (Ids::PresetLocations, getSibling (Ids::PresetLocations));
    PresetLibrary library;
    library.attachExisting (commTree.getParent());

    // If no library is found beside the link's state, the one beside this locations tree is tried.
    if (! library.isBound())
        library.attachExisting (tree.getParent());

    const SongEntry song (songTree);
    // Play is the largest value, so it is the neutral start for taking minimums.
    auto primary = MediaAvailability::Play;
    auto secondary = MediaAvailability::Play;

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId modeId)
    {
        const auto found = library.isBound() ? library.findPresetByUuid (song.getPresetUuid (modeId)) : juce::ValueTree();
        const PresetEntry preset (found);
        const auto answer = presetLocations.getAvailability (commTree, commType, preset.getTree());
        // The two halves are lowered separately and may come from different presets: (Play,
        // CopyFromDevice) and (SendToDevice, FilesMissing) give (SendToDevice, FilesMissing), that
        // is 4 and 2.
        primary = std::min (primary, answer.first);
        secondary = std::min (secondary, answer.second);
    });

    return { primary, secondary };
}

MediaAvailabilityPair MediaLocations::getSampleAvailability (bool usb, const juce::String& deviceId,
                                                             const std::vector<juce::Uuid>& sampleUuids) const
{
    if (sampleUuids.empty())
        return both (MediaAvailability::Play);

    const MediaLocations samples (Ids::SampleLocations, getSibling (Ids::SampleLocations));

    // The first sample not on both sides settles the answer and later ones are not looked at. With
    // A on both sides, B local only and C nowhere, USB gives (SendToDevice, FilesMissing) because
    // of B. Only presence counts; CRCs are not compared.
    for (const auto& uuid : sampleUuids)
    {
        const bool local = samples.hasLocalFile (uuid);
        const bool onDevice = samples.isOnDevice (uuid, deviceId);

        if (local && onDevice)
            continue;

        if (local)
            return { usb ? MediaAvailability::SendToDevice : MediaAvailability::PleaseConnectViaUsb, MediaAvailability::FilesMissing };

        if (onDevice)
            return { MediaAvailability::Play, usb ? MediaAvailability::SendToDevice : MediaAvailability::PleaseConnectViaUsb };

        VeltLogger::log ("MediaLocations", "Missing UUID: " + uuid.toString());
        return both (MediaAvailability::FilesMissing);
    }

    return both (MediaAvailability::Play);
}

//==================================================================================================
std::uint8_t modeFromDevicePresetUrl (const juce::URL& url)
{
    const auto text = url.toString (false);
    const auto afterScheme = text.fromFirstOccurrenceOf ("://", false, false);
    auto path = afterScheme.fromFirstOccurrenceOf ("/", false, false);

    if (path.containsChar ('/'))
        path = path.upToLastOccurrenceOf ("/", false, false);

    // A folder's position in this array is the mode number returned, so the order must not change.
    const juce::String folders[] = { "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" };

    for (std::uint8_t mode = 0; mode < 4; ++mode)
        if ("/" + path == folders[mode])
            return mode;

    // 255 lies outside the modes 0 to 3 and means no match. The comparison is exact, so a preset
    // in a subfolder of "Bass" ends here too.
    return 255;
}
