#pragma once

#include "device/instances/DeviceMediaTransfer.h"

#include <deque>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

/**
    Gives the items only the connected device holds the names inside their files. A listing names
    files, and a file's name need not carry its item's: the device or another program may have
    written "DeviceLead_<uuid>.veltpreset" for the preset "Device Lead". An item of the preset or
    song library whose URL is a "kiru://" one of the connected device (its stand-in, made from
    the file name) is

        known       when a name was read from that copy before (MediaLocations::getCopyName,
                    kept in "app.properties" with the copy and forgotten when the copy's CRC
                    changes): refresh gives it to the entry at once
        unknown     otherwise: refresh queues the copy, and the copies are read one at a time
                    (DeviceMediaTransfer::readNameFromDevice), each name given to its entry and
                    kept with the copy; the items the open library page shows go first (its
                    tile list names them in the runtime tree's "shownLibraryItems", see
                    setShownItems), the others in the libraries' order

    A renamed entry moves to its place in its list's name order (taken out and put back, so no
    sort of the whole list follows each name). Reads run only while `mayRead` says so (the
    directory sync is idle: a read waits behind no listing and holds up none) and the link is
    USB, as every transfer; a read waits for the one before it, so another transfer waits for
    one file at most. A copy whose read failed is not asked for again in this connection. A
    disconnect drops the queue; the next connection's refresh queues again what is still unknown.

    Message thread only, as the libraries and the transfer.
*/
class DeviceNameReader
{
public:
    /** `mayRead` is asked before each read; refresh is called again when it may have changed. */
    explicit DeviceNameReader (std::function<bool()> mayRead);
    ~DeviceNameReader();

    /** The device type's trees; binds the transfer on its first read. */
    void setTrees (juce::ValueTree persistentTree, juce::ValueTree runtimeTree);

    /** Names the connected device's items whose names are known, queues the others, and starts
        the next read when none runs. */
    void refresh();

    /** Forgets the queue and what was tried: the connection is over. */
    void stop();

    int getQueuedCount() const noexcept         { return (int) waiting.size(); }
    bool isReading() const noexcept             { return reading; }

    /** The items a library page shows, in its order, as the page tells them (the device type's
        runtime tree's "shownLibraryItems": their uuids joined by ","); unchanged items set nothing. */
    static void setShownItems (juce::ValueTree runtimeTree, const std::vector<juce::Uuid>& uuids);
    static inline const juce::Identifier shownItemsId { "shownLibraryItems" };

    /** Gives the entry the name, at its place in its parent's name order. */
    static void renameInPlace (juce::ValueTree entry, const juce::String& name);

private:
    struct Copy
    {
        juce::Identifier type;
        juce::Uuid uuid;
        juce::String urlText;
        juce::ValueTree entry;                  // the stand-in queued
    };

    void visitDeviceOnlyItems (const juce::String& serial, const std::function<void (juce::ValueTree, MediaLocations&)>& visit);
    void readNext();
    /** The next copy to read, the shown ones first; false when none is waiting. */
    bool takeNext (Copy& next);
    void named (const Copy& copy, const juce::Result& result, const juce::String& name);
    juce::ValueTree findEntry (const Copy& copy) const;
    bool linkAllowsReading() const;
    /** The persistent tree's preset or song locations, found through their index. */
    MediaLocations& locationsOf (const juce::Identifier& itemType);

    std::function<bool()> mayRead;
    juce::ValueTree persistentTree, runtimeTree;
    std::unique_ptr<DeviceMediaTransfer> transfer;
    std::unique_ptr<MediaLocations> presetLocations, songLocations;
    std::deque<Copy> queue;                     // in the libraries' order
    std::unordered_map<juce::String, Copy> waiting;     // by URL text: queued and not yet taken
    std::unordered_map<juce::String, juce::String> urlOfUuid;  // uuid text to the URL text queued for it
    std::deque<juce::String> shownWaiting;      // URL texts of waiting copies the page shows, in its order
    juce::var lastShown;                        // the "shownLibraryItems" shownWaiting was made from
    std::set<juce::String> seen;                // URL texts queued or read in this connection
    bool reading = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceNameReader)
    JUCE_DECLARE_NON_COPYABLE (DeviceNameReader)
};
