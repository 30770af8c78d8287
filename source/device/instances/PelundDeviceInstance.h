#pragma once

#include "device/KiruDeviceProperties.h"
#include "library/DeviceListingIntake.h"
#include "library/DirectoryCounters.h"
#include "device/instances/DeviceListing.h"
#include "device/instances/DeviceNameReader.h"
#include "device/instances/DirectoryListingQueue.h"
#include "device/instances/KiruDeviceInstance.h"
#include "library/SampleManager.h"

#include <memory>

/**
    The device instance of "PelundType", the one the program registers and activates: the first
    generation's instance with a PelundComm link (its file, slot and counter requests), a sample
    manager watching the sample-pool folders, and the mirror of the device's folders in the media
    libraries.

    Directory sync: on each connection of a second-generation device (its serial number arrives)
    the counters the last connection left in the device tree are dropped, so that every reply is
    heard even when it repeats them, and the song, preset and sample-pool directory write
    counters are asked for and each compared with
    the one stored for that serial number in "DirectoryCounters" (saved in "app.properties"). An
    unchanged directory is not listed: the device songs and presets already known from the
    locations are announced to the managers again. A changed one forgets its device copies and is
    listed, folder by folder, one queued folder per listing reply; its counter waits as pending and is
    stored only once the last listing has been answered and nothing more is queued. A skip flag
    (set after the program itself wrote to the device) stores the new counter without listing.

    A listing the link reports failed is answered as failed in its turn: the sync goes on, and
    the counter of its kind is not stored, so the next counter reply or forced scan lists it
    again (a reconnect is not needed).

    A disconnect, or a new serial number, drops the queue, the outstanding listing and the pending
    counters: a listing the link dropped is never answered, and storing its counter would hide the
    folder's files until a forced scan.

    A listing's lines are entered a bounded number per message-thread step (DeviceListingIntake),
    so a folder of a thousand presets does not hold the message thread; the libraries are sorted
    after its last line, and only then does it count as answered (the next folder asked for, the
    counters stored when it was the last). Listings that come meanwhile wait their turn. A
    disconnect or a new serial number lets the lines still waiting be entered but no longer
    answer anything. Before a changed counter or a forced scan forgets the device's copies, every
    waiting line is entered, so none of them brings a forgotten copy back. The known copies an
    unchanged counter announces wait their turn behind the listings and are entered in steps too.

    Once a listing (or an announcement of known copies) is through, the items only the device
    holds get the names inside their files (DeviceNameReader): known ones at once, the others
    read one file at a time while the sync is idle.

    A forced scan ("forceDirScan" of the device's counters)
    lists everything again and stores no counter; it does nothing while folders are still queued.

    Listing lines: the name is the text before the first "  DIR " or "  FILE " marker, the kind the
    marker, the CRC the last field. "." and "..", and names holding "/", are skipped, so a name
    from the device is only ever one path component.

    Threads: every callback here runs on the message thread, where the link posts its tree writes
    (docs/device-tree-threads.md), so the queue and the pending counters need no lock
    (DirectoryListingQueue).
*/
class PelundDeviceInstance : public KiruDeviceInstance,
                             private juce::ValueTree::Listener
{
public:
    explicit PelundDeviceInstance (CommOptionsSource commOptionsSource);
    ~PelundDeviceInstance() override;

    void initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree) override;
    void createComm() override;
    void createMediaManagers() override;
    juce::Identifier getTypeId() const override;

    KiruDeviceProperties& getDeviceProperties() noexcept    { return deviceProperties; }
    DirectoryCounters& getDirectoryCounters() noexcept      { return directoryCounters; }
    SampleManager* getSampleManager() const noexcept        { return sampleManager.get(); }

    /** "kiru://" + serial + path, with a "/" between them when the path has none. */
    static juce::URL makeDeviceUrl (const juce::String& serialNumber, const juce::String& devicePath);
    /** The URL names a copy on that device: it begins with "kiru://" + serial + "/". */
    static bool isDeviceUrlFor (const juce::URL& url, const juce::String& serialNumber);

    const DirectoryListingQueue& getListingQueue() const noexcept       { return listingQueue; }
    DirectoryListingQueue& getListingQueue() noexcept                   { return listingQueue; }

    /** The link's word that the folder's listing ended without its text (PelundComm::
        onDirectoryListingFailed, on the message thread), in turn behind the listings still being
        entered: the folder is asked for again after a pause while the device stays connected
        (DirectoryListingQueue::listingFailed), and the counter of its kind is stored only once
        it was listed. */
    void onDirectoryListingFailed (const juce::String& folder);
    const DeviceListingIntake& getListingIntake() const noexcept        { return listingIntake; }
    const DeviceNameReader& getNameReader() const noexcept              { return nameReader; }

    /** Nothing of the directory sync is queued, asked for or still being entered. */
    bool isSyncIdle() const noexcept;

protected:
    /** Binds the instance's wrappers of the link state and the device tree under the run-time
        tree, and installs the directory-sync callbacks (the second half of createComm). */
    void bindDeviceTrees();

private:
    void onHardwareSerialNumber (const juce::String& serialNumber);
    void onConnectedStatus (ConnectionStatus status);
    /** The sync of this connection is over: nothing outstanding, queued or pending counts any more. */
    void endSync();
    /** Drops the counters the last connection reported from the device tree. */
    void forgetReportedCounters();
    void onSongDirWriteCounter (int counter);
    void onPresetDirWriteCounter (int counter);
    void onSamplePoolDirWriteCounter (int counter);

    struct DeviceCopy
    {
        juce::URL url;
        juce::Uuid uuid;
        std::uint16_t crc = 0;
    };

    /** Enters every waiting listing line (their answers come before the counter reply that
        calls this, as they came before it), then forgets the locations' copies on that device. */
    void forgetListedCopies (MediaLocations& locations, const juce::String& serial);
    /** Hands every copy the locations know on that device to `announce`, in steps. */
    void announceDeviceCopies (MediaLocations& locations, const juce::String& serial,
                               std::function<void (const DeviceCopy&)> announce);
    void onDirectoryListing (const juce::String& data);
    void processDirectoryListing (const juce::String& folder, const juce::String& data);
    void processListingLine (const juce::String& serial, const juce::String& folder, const DeviceListing::Entry& entry);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::String serialNumber() const                   { return commProperties.getHardwareSerialNumber(); }

    KiruDeviceProperties deviceProperties;
    DirectoryCounters directoryCounters;
    juce::ValueTree countersTree;
    std::unique_ptr<SampleManager> sampleManager;
    DirectoryListingQueue listingQueue { directoryCounters, [this] (const juce::String& folder)
                                         {
                                             deviceProperties.requestListDirectory (folder);
                                         } };
    DeviceListingIntake listingIntake;
    DeviceNameReader nameReader { [this] { return isSyncIdle(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PelundDeviceInstance)
};
