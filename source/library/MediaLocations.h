#pragma once

#include "library/MediaAvailability.h"
#include "library/UuidIndex.h"
#include "shell/ValueTreeWrapper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/**
    Where the copies of media items live: per item uuid ("Entry"), the URL and CRC-16 of every
    known copy ("Location": `url`, `crc` 0 to 65535, and for a device copy whose file was read for
    it, the `name` inside that file). Local copies are "file" URLs; copies on a
    device are "kiru://" + the device's serial number + its path there ("/Presets/Drum/...").

    The three trees ("SongLocations", "PresetLocations", "SampleLocations") are children of the
    device type's persistent tree, so they are saved in "app.properties". One Entry per uuid, no
    two Locations of one Entry with the same URL, and an Entry left empty is removed; new entries
    and locations go last, so first-match lookups find the oldest copy. Changes are made without
    undo. A wrapper without a tree does nothing and answers empty. Message thread only.
*/
class MediaLocations : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier SongLocations      { "SongLocations" };
        static inline const juce::Identifier PresetLocations    { "PresetLocations" };
        static inline const juce::Identifier SampleLocations    { "SampleLocations" };
        static inline const juce::Identifier Entry              { "Entry" };
        static inline const juce::Identifier Location           { "Location" };
        static inline const juce::Identifier url                { "url" };
        static inline const juce::Identifier crc                { "crc" };
    };

    /** Unbound wrapper of one of the three location types. */
    explicit MediaLocations (const juce::Identifier& locationsType);
    /** Bound to the tree, or to its child, of that type; creates nothing. */
    MediaLocations (const juce::Identifier& locationsType, juce::ValueTree treeOrParent);

    /** From now on an item is found through an index kept with the tree, not by walking the
        items: for the manager's own locations, which record and look up every file of a scan. */
    void useUuidIndex();
    /** Makes room in the index for `count` more items at once (see UuidIndex::reserve). */
    void reserveIndex (int count);

    /** "kiru://" + id + "/": what a device's copies begin with. */
    static juce::String deviceUrlPrefix (const juce::String& deviceId)  { return "kiru://" + deviceId + "/"; }

    //==============================================================================================
    // Recording and removing

    /** Records a copy: a zero uuid is logged and refused; the same URL again only updates its
        crc (and forgets the name read from the copy when the crc differs: the file changed);
        any other URL is appended (one copy per local folder and per device path). */
    void addUrl (const juce::Uuid& uuid, const juce::URL& url, std::uint16_t crc);
    /** addUrl with the URL's full text, as juce::URL::toString (true) gives it: what the scan
        made on its thread, so that recording a copy parses no URL. */
    void addUrlText (const juce::Uuid& uuid, const juce::String& urlText, std::uint16_t crc);
    /** Keeps the name found inside the recorded copy at the URL; nothing for a copy not recorded. */
    void setCopyName (const juce::Uuid& uuid, const juce::URL& url, const juce::String& name);
    void removeUrl (const juce::Uuid& uuid, const juce::URL& url);
    /** Removes every copy whose URL text contains the text (case counts), in all items. An empty
        text is refused and logged: it would remove every copy, local ones included; to forget a
        device pass deviceUrlPrefix of its id. */
    void removeUrlsContaining (const juce::String& text);
    /** Removes every local copy whose file is gone. */
    void removeMissingLocalFiles();
    /** Removes the item's local copies whose files are gone (and the item when none is left). */
    void removeMissingLocalFiles (const juce::Uuid& uuid);

    //==============================================================================================
    // Queries

    /** The file of the item's first "file" URL; an empty File when none. */
    juce::File getLocalFile (const juce::Uuid& uuid) const;
    /** getLocalFile names an existing regular file. */
    bool hasLocalFile (const juce::Uuid& uuid) const;
    /** The item's first URL beginning with deviceUrlPrefix; an empty URL when none. */
    juce::URL getDeviceUrl (const juce::Uuid& uuid, const juce::String& deviceId) const;
    bool isOnDevice (const juce::Uuid& uuid, const juce::String& deviceId) const;
    /** Both a local and a copy on the device are recorded (the last of each) and their crcs agree. */
    bool isDeviceCopyInSync (const juce::Uuid& uuid, const juce::String& deviceId) const;
    /** The local file's name when it exists, else the last part of the device URL; empty when none. */
    juce::String getFileName (const juce::Uuid& uuid, const juce::String& deviceId) const;
    /** The name read from inside the copy at the URL (setCopyName); empty when none was read for
        the copy as it is now. */
    juce::String getCopyName (const juce::Uuid& uuid, const juce::URL& url) const;
    /** The local file's URL when it exists, else the device URL (empty when neither). */
    juce::URL getFileOrDeviceUrl (const juce::Uuid& uuid, const juce::String& deviceId) const;

    /** Visits every copy of every item, in order (nothing for an empty callback). */
    void forEachLocation (const std::function<void (const juce::Uuid&, const juce::URL&, std::uint16_t)>& visit) const;

    //==============================================================================================
    // What an item's action button offers for the connected device

    /** commTree: the link's "CommProperties"; commType: CommType as int; entryTree: a song or a
        preset. A song whose copies disagree (or that has none) takes, per part, the smallest
        state of its presets, rated against the "PresetLocations" beside this tree with the
        "PresetLibrary" beside the comm tree (the run-time library). */
    MediaAvailabilityPair getAvailability (const juce::ValueTree& commTree, int commType, const juce::ValueTree& entryTree) const;

    /** The preset's samples against the "SampleLocations" beside this tree. */
    MediaAvailabilityPair getSampleAvailability (bool usb, const juce::String& deviceId, const std::vector<juce::Uuid>& sampleUuids) const;

    /** CRC-16 of the whole file of a "file" URL; 0 for any other URL. */
    static std::uint16_t computeCrc (const juce::URL& url);

private:
    juce::ValueTree findEntry (const juce::Uuid& uuid) const;
    juce::ValueTree findLocation (const juce::Uuid& uuid, const juce::URL& url) const;
    juce::ValueTree getSibling (const juce::Identifier& siblingType) const;
    MediaAvailabilityPair getPresetAvailability (bool usb, const juce::String& deviceId, const juce::ValueTree& presetTree) const;
    MediaAvailabilityPair getSongPresetsAvailability (const juce::ValueTree& commTree, int commType, const juce::ValueTree& songTree) const;

    // Lookups leave the tree as it is: the index is a cache.
    mutable std::unique_ptr<UuidIndex> index;
};

/** The mode id of a device preset URL by its folder: "/Presets/Drum" 0, "/Presets/Bass" 1,
    "/Presets/Chord" 2, "/Presets/Lead" 3; 255 for anything else. */
std::uint8_t modeFromDevicePresetUrl (const juce::URL& url);
