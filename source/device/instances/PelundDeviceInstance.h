#pragma once

#include "device/KiruDeviceProperties.h"
#include "library/DirectoryCounters.h"
#include "device/instances/DeviceListing.h"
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

    A disconnect, or a new serial number, drops the queue, the outstanding listing and the pending
    counters: a listing the link dropped is never answered, and storing its counter would hide the
    folder's files until a forced scan. A forced scan ("forceDirScan" of the device's counters)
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

protected:
    /** Binds the instance's wrappers of the link state and the device tree under the run-time
        tree, and installs the directory-sync callbacks (the second half of createComm). */
    void bindDeviceTrees();

private:
    void onHardwareSerialNumber (const juce::String& serialNumber);
    void onConnectedStatus (ConnectionStatus status);
    /** Drops the counters the last connection reported from the device tree. */
    void forgetReportedCounters();
    void onSongDirWriteCounter (int counter);
    void onPresetDirWriteCounter (int counter);
    void onSamplePoolDirWriteCounter (int counter);
    void onDirectoryListing (const juce::String& data);
    void processDirectoryListing (const juce::String& folder, const juce::String& data);
    void processListingLine (const juce::String& folder, const DeviceListing::Entry& entry);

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
};
