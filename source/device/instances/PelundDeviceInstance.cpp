/*
 * Mirrors the song, preset and sample-pool folders of a connected device in the program's media
 * libraries. createComm starts the link and then binds the trees through which its replies arrive.
 * A serial number opens a sync by asking for three counters, and the handler of each decides
 * whether its folders must be listed. A listing reply goes through processDirectoryListing into
 * the intake, whose steps fill the managers and locations and whose answer then lets the queue
 * move on. Queue, intake and name reader together make up the state of a sync, which isSyncIdle
 * sums up and endSync cuts off.
 */
#include "device/instances/PelundDeviceInstance.h"

#include "device/commands/PelundComm.h"
#include "device/instances/DeviceMediaTransfer.h"
#include "filenames/MediaFileNames.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

namespace
{
    const juce::String instanceLogSource { "PelundDeviceInstance" };

    const juce::String songsFolder { "/Songs" };
    const juce::String samplePoolsFolder { "/SamplePools" };
    // The index is the mode number: presetModeForFolder casts it to KiruMode::ModeId, so a changed
    // order would file presets under the wrong mode.
    const juce::String presetFolders[] { "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" };

    /** The folder above a device path: "/" for a top-level one, the path itself without a "/". */
    juce::String parentFolder (const juce::String& folder)
    {
        // "/SamplePools/User" has its last slash at 12 and gives "/SamplePools"; "/Songs" has it
        // at 0 and gives "/"; "Songs" has none and comes back as it is.
        const auto slash = folder.lastIndexOfChar ('/');

        if (slash < 0)
            return folder;

        return slash == 0 ? juce::String ("/") : folder.substring (0, slash);
    }

    // The match is on the whole path: "/Presets/Bass" is index 1 and gives mode 1, while a path
    // that is not in the table falls through to Drums.
    KiruMode::ModeId presetModeForFolder (const juce::String& folder)
    {
        for (int mode = 0; mode < 4; ++mode)
            if (folder == presetFolders[mode])
                return static_cast<KiruMode::ModeId> (mode);

        return KiruMode::Drums;
    }
}

PelundDeviceInstance::PelundDeviceInstance (CommOptionsSource source)
    : KiruDeviceInstance (std::move (source))
{
}

PelundDeviceInstance::~PelundDeviceInstance()
{
    // The callbacks set in bindDeviceTrees and the name reader's idle check hold a bare `this`, so
    // listening stops here, while the members they reach still exist.
    countersTree.removeListener (this);
    sampleManager.reset();
    deviceProperties.setListening (false);
    commProperties.setListening (false);
}

juce::URL PelundDeviceInstance::makeDeviceUrl (const juce::String& serial, const juce::String& devicePath)
{
    return juce::URL ("kiru://" + serial + (devicePath.startsWithChar ('/') ? devicePath : "/" + devicePath));
}

bool PelundDeviceInstance::isDeviceUrlFor (const juce::URL& url, const juce::String& serial)
{
    // The slash that ends the prefix matters: without it serial "12" would also claim the URLs of
    // serial "123".
    return url.toString (false).startsWith (MediaLocations::deviceUrlPrefix (serial));
}

void PelundDeviceInstance::initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree)
{
    initialiseForType (getTypeId(), std::move (persistentRootTree), std::move (runtimeRootTree));

    directoryCounters.attachOrCreate (persistentTree);

    // A listener belongs to one ValueTree object, so the instance keeps the one it registers on.
    countersTree = directoryCounters.getTree();
    countersTree.addListener (this);
}

void PelundDeviceInstance::createComm()
{
    // The handlers are set while the layer is still local and not started, so the link cannot
    // report anything before there is someone to hear it.
    auto layer = std::make_unique<PelundComm> (makeCommOptions());

    // The views make their own transfers; the link's reports of failed reads and writes reach
    // every one of them on the message thread.
    layer->onFileReadStored = [] (const juce::File& file, const PelundFileFuncs::ReadOutcome& outcome)
    {
        // File and outcome are captured by value because the call runs later, when the references
        // given to the handler may be gone.
        juce::MessageManager::callAsync ([file, outcome] { DeviceMediaTransfer::tellReadStored (file, outcome); });
    };
    layer->onFileWriteFailed = [] (const juce::File& file)
    {
        juce::MessageManager::callAsync ([file] { DeviceMediaTransfer::tellWriteFailed (file); });
    };
    layer->onFileWriteSkipped = [] (const juce::File& file)
    {
        juce::MessageManager::callAsync ([file] { DeviceMediaTransfer::tellWriteFailed (file, false); });
    };
    // Unlike the handlers above, this one needs the instance itself, which may be deleted before
    // the posted call runs; the weak reference then gives null and the report is dropped.
    layer->onDirectoryListingFailed = [safe = juce::WeakReference<PelundDeviceInstance> (this)] (const juce::String& folder)
    {
        juce::MessageManager::callAsync ([safe, folder]
        {
            if (auto* self = safe.get())
                self->onDirectoryListingFailed (folder);
        });
    };

    comm = std::move (layer);
    comm->start (persistentTree, runtimeTree);
    bindDeviceTrees();
}

void PelundDeviceInstance::bindDeviceTrees()
{
    // Both trees exist once the link has started.
    commProperties.attachExisting (runtimeTree);
    deviceProperties.attachExisting (runtimeTree);

    deviceProperties.onFileListDirectoryData = [this] (const juce::String& data) { onDirectoryListing (data); };
    deviceProperties.onPresetDirWriteCounter = [this] (int counter) { onPresetDirWriteCounter (counter); };
    deviceProperties.onSongDirWriteCounter = [this] (int counter) { onSongDirWriteCounter (counter); };
    deviceProperties.onSamplePoolDirWriteCounter = [this] (int counter) { onSamplePoolDirWriteCounter (counter); };
    // Listening starts once the four handlers are in place, so a change cannot arrive while one of
    // them is still unset. The link's wrapper below follows the same order.
    deviceProperties.setListening (true);

    nameReader.setTrees (persistentTree, runtimeTree);

    commProperties.onHardwareSerialNumber = [this] (const juce::String& serial) { onHardwareSerialNumber (serial); };
    commProperties.onConnectedStatus = [this] (ConnectionStatus status) { onConnectedStatus (status); };
    commProperties.setListening (true);
}

void PelundDeviceInstance::createMediaManagers()
{
    KiruDeviceInstance::createMediaManagers();

    // The old manager goes first: assigning the new one directly would build it while the old one
    // still watched the same folders.
    sampleManager.reset();
    sampleManager = std::make_unique<SampleManager> (persistentTree, runtimeTree, threadPool);

    // The pool folders are watched when they exist; the "Common" folders are made.
    for (auto location : { Pathfinder::publicDocuments, Pathfinder::documents })
        sampleManager->addWatchedFolder (Pathfinder::getSamplePoolsFolder (Pathfinder::getMakerFolder (location, "Common")));
}

juce::Identifier PelundDeviceInstance::getTypeId() const
{
    return "PelundType";
}

//==================================================================================================
// Directory sync

void PelundDeviceInstance::onConnectedStatus (ConnectionStatus status)
{
    noteDeviceFound (status);

    // Being connected starts nothing here, as the sync begins when the serial number arrives;
    // every other status ends it.
    if (status != ConnectionStatus::connected)
        endSync();
}

void PelundDeviceInstance::endSync()
{
    // Listings still being entered keep their lines (what the device held) but no longer answer
    // a request of this sync: a later request for the same folder must not take them as its reply.
    listingIntake.detachAll();
    listingQueue.reset();
    nameReader.stop();
}

bool PelundDeviceInstance::isSyncIdle() const noexcept
{
    // A folder whose listing failed and is waiting to be asked for again counts as work too, so
    // the name reader does not take the pause for the end of the sync.
    return listingQueue.isQueueEmpty() && listingQueue.getOutstandingCount() == 0 && listingQueue.getWaitingRetryCount() == 0
           && ! listingIntake.isEntering();
}

void PelundDeviceInstance::onHardwareSerialNumber (const juce::String&)
{
    // For a device of another generation no counter is asked for, so no folder sync starts from
    // here.
    if (commProperties.getConnectedDeviceGeneration() != 2)
        return;

    // A serial number may come without a disconnect before it, so the previous sync is ended here
    // too, before its counters are dropped and new ones asked for.
    endSync();
    forgetReportedCounters();
    deviceProperties.requestSongDirWriteCounter();
    deviceProperties.requestPresetDirWriteCounter();
    deviceProperties.requestSamplePoolDirWriteCounter();
}

void PelundDeviceInstance::forgetReportedCounters()
{
    // The link writes a counter plainly, so a reply equal to the last connection's value would go
    // unheard: a reconnect would then neither announce the known items nor list again a folder
    // whose sync a link drop cut short. Without the values, every reply of this connection is a
    // change. This wrapper does not listen meanwhile: a removal is no reply.
    deviceProperties.setListening (false);

    for (const auto& id : { KiruDeviceProperties::Ids::SongDirWriteCounterPropertyId,
                            KiruDeviceProperties::Ids::PresetDirWriteCounterPropertyId,
                            KiruDeviceProperties::Ids::SamplePoolDirWriteCounterPropertyId })
        deviceProperties.getTree().removeProperty (id, nullptr);

    deviceProperties.setListening (true);
}

// With 41 stored, a reply of 41 announces the known songs. A reply of 42 with the skip flag set
// stores 42 and lists nothing; without the flag it forgets the device's songs, holds 42 as pending
// and lists the folder.
void PelundDeviceInstance::onSongDirWriteCounter (int counter)
{
    VeltLogger::log (instanceLogSource, "got song dir write counter: " + juce::String (counter));
    const auto serial = serialNumber();

    if (counter == directoryCounters.getCounter (serial, DirectoryCounters::Ids::songDir))
    {
        announceDeviceCopies (getSongLocations(), serial, [this] (const DeviceCopy& copy)
        {
            // Checked for each copy, not once at the start: the announcement runs in later steps,
            // and the manager may have changed by then.
            if (songManager != nullptr)
                songManager->fileFound (copy.url, copy.uuid, copy.crc);
        });
    }
    else if (directoryCounters.getSkipSongDirScan (serial))
    {
        VeltLogger::log (instanceLogSource, "skipping song scan");
        // The flag is good for one changed counter; left set, it would also hide the next change,
        // which the program may not have made.
        directoryCounters.setSkipSongDirScan (serial, false);
        directoryCounters.setSongDirCounter (serial, counter);
    }
    else
    {
        // Forgetting comes before setPending because it runs the answers of waiting listings. Were
        // the new counter already pending, the last of those answers could store it before its own
        // folder was listed.
        forgetListedCopies (getSongLocations(), serial);
        listingQueue.setPending (DirectoryListingQueue::Kind::songs, serial, counter);
        listingQueue.listNow (songsFolder);
    }
}

void PelundDeviceInstance::onPresetDirWriteCounter (int counter)
{
    VeltLogger::log (instanceLogSource, "got preset dir write counter: " + juce::String (counter));
    const auto serial = serialNumber();

    if (counter == directoryCounters.getCounter (serial, DirectoryCounters::Ids::presetDir))
    {
        announceDeviceCopies (getPresetLocations(), serial, [this] (const DeviceCopy& copy)
        {
            // A DeviceCopy carries no mode, so it is worked out from the folder in the URL.
            if (presetManager != nullptr)
                presetManager->fileFound (copy.url, copy.uuid, copy.crc, static_cast<KiruMode::ModeId> (modeFromDevicePresetUrl (copy.url)));
        });
    }
    else if (directoryCounters.getSkipPresetDirScan (serial))
    {
        VeltLogger::log (instanceLogSource, "skipping preset scan");
        directoryCounters.setSkipPresetDirScan (serial, false);
        directoryCounters.setPresetDirCounter (serial, counter);
    }
    else
    {
        forgetListedCopies (getPresetLocations(), serial);
        listingQueue.setPending (DirectoryListingQueue::Kind::presets, serial, counter);
        // One folder is asked for at once and the other three queue behind it; the single pending
        // counter stands for all four.
        listingQueue.listNow (presetFolders[0]);

        for (int mode = 1; mode < 4; ++mode)
            listingQueue.enqueue (presetFolders[mode]);
    }
}

void PelundDeviceInstance::onSamplePoolDirWriteCounter (int counter)
{
    VeltLogger::log (instanceLogSource, "got sample pool dir write counter: " + juce::String (counter));
    const auto serial = serialNumber();

    // Nothing is announced for unchanged pools: samples are entered straight into the locations,
    // which still hold them.
    if (counter == directoryCounters.getCounter (serial, DirectoryCounters::Ids::samplePoolDir))
        return;

    if (directoryCounters.getSkipSamplePoolDirScan (serial))
    {
        VeltLogger::log (instanceLogSource, "skipping sample pool scan");
        directoryCounters.setSkipSamplePoolDirScan (serial, false);
        directoryCounters.setSamplePoolDirCounter (serial, counter);
        return;
    }

    forgetListedCopies (getSampleLocations(), serial);
    listingQueue.setPending (DirectoryListingQueue::Kind::samplePools, serial, counter);
    // Only the top folder is named here. The pools and their subfolders join the queue as the
    // listings above them are entered, and the pending counter waits for that whole walk.
    listingQueue.listNow (samplePoolsFolder);
}

void PelundDeviceInstance::forgetListedCopies (MediaLocations& locations, const juce::String& serial)
{
    // Lines still waiting would bring back copies of the device after they were forgotten.
    listingIntake.enterAllNow();
    // The prefix names one device, so local files and the copies on other devices stay known.
    locations.removeUrlsContaining (MediaLocations::deviceUrlPrefix (serial));
}

void PelundDeviceInstance::announceDeviceCopies (MediaLocations& locations, const juce::String& serial,
                                                 std::function<void (const DeviceCopy&)> announce)
{
    // Taken now: the locations may change while the copies are being announced.
    auto copies = std::make_shared<std::vector<DeviceCopy>>();

    locations.forEachLocation ([&copies, &serial] (const juce::Uuid& uuid, const juce::URL& url, std::uint16_t crc)
    {
        if (isDeviceUrlFor (url, serial))
            copies->push_back ({ url, uuid, crc });
    });

    DeviceListingIntake::Listing listing;
    listing.numLines = (int) copies->size();
    // The shared pointer keeps the copies alive until the last step, long after this method has
    // returned.
    listing.enterLine = [copies, announce = std::move (announce)] (int index) { announce ((*copies)[(size_t) index]); };
    // Only the names are refreshed: no listing was asked of the device, so the queue has no reply
    // to account for.
    listing.onAnswered = [this] { nameReader.refresh(); };
    listingIntake.add (std::move (listing));
}

void PelundDeviceInstance::onDirectoryListing (const juce::String& data)
{
    // The link posts the listed folder's path just before its text.
    processDirectoryListing (deviceProperties.getFileListDirectoryPath(), data);
}

void PelundDeviceInstance::onDirectoryListingFailed (const juce::String& folder)
{
    // In turn behind the listings still being entered, as its reply would have been.
    DeviceListingIntake::Listing listing;
    // The listing has no lines, so all it does when its turn comes is give this answer.
    listing.onAnswered = [this, folder]
    {
        listingQueue.listingFailed (folder);
        nameReader.refresh();
    };
    listingIntake.add (std::move (listing));
}

void PelundDeviceInstance::processDirectoryListing (const juce::String& folder, const juce::String& data)
{
    VeltLogger::log (instanceLogSource, "file listing for " + folder);

    struct Received
    {
        std::vector<DeviceListing::Entry> entries;
        bool userPoolSeen = false;
    };

    // Shared because the line steps and the final answer run after this method has returned, and
    // userPoolSeen, set by one, is read by the other.
    auto received = std::make_shared<Received>();
    received->entries = DeviceListing::parse (data);
    const bool isPoolsFolder = folder == samplePoolsFolder;
    // The walk goes two levels down. "/SamplePools/User" has "/SamplePools" as its parent, so only
    // its directories are followed; "/SamplePools/User/Kicks" does not, so its files are taken as
    // samples and its directories are ignored.
    const bool isOnePool = ! isPoolsFolder && parentFolder (folder) == samplePoolsFolder;

    // Entered in steps (DeviceListingIntake); the sort and the reply's bookkeeping follow the last line.
    DeviceListingIntake::Listing listing;
    listing.numLines = (int) received->entries.size();
    // The URLs name the device that listed: a line entered after a disconnect still belongs to it.
    listing.enterLine = [this, received, folder, serial = serialNumber(), isPoolsFolder, isOnePool] (int index)
    {
        const auto& entry = received->entries[(size_t) index];

        if (isPoolsFolder || isOnePool)
        {
            // The pools and their subfolders are walked; files directly in a pool are not samples.
            if (entry.isDirectory)
                listingQueue.enqueue (folder + "/" + entry.name);

            if (isPoolsFolder && entry.isDirectory && entry.name == "User")
                received->userPoolSeen = true;
        }
        else
        {
            processListingLine (serial, folder, entry);
        }
    };
    listing.onEntered = [this]
    {
        presetLibrary.sortAllLists();

        if (songManager != nullptr)
            songManager->sortLibrary();
    };
    listing.onAnswered = [this, received, folder, data, isPoolsFolder]
    {
        // This belongs to the answer and not to the last line: after endSync a listing is still
        // entered but no longer answers, so an old one cannot create a folder on a device
        // connected later. A listing without lines also leads here.
        if (isPoolsFolder && ! received->userPoolSeen)
        {
            VeltLogger::log (instanceLogSource, "Firware didn't list the User sample pool as existing. Here's the listing:\n" + data);
            deviceProperties.requestCreateDirectory (samplePoolsFolder + "/User");
        }

        // The queue is told first, so that the name reader, which asks isSyncIdle, sees a folder
        // just requested as work in progress.
        listingQueue.listingReceived (folder);
        nameReader.refresh();
    };

    listingIntake.add (std::move (listing));
}

void PelundDeviceInstance::processListingLine (const juce::String& serial, const juce::String& folder,
                                               const DeviceListing::Entry& entry)
{
    const auto& name = entry.name;
    const int crc = entry.crc;

    // On macOS "._" files hold metadata and repeat the name of the file they belong to, extension
    // included, so the checks below would take them for real media.
    if (entry.isDirectory || name.startsWith ("._"))
        return;

    // The extension alone decides the kind, and its case counts: "Kick.WAV" matches none. The
    // folder matters only for a preset's mode, so a ".wav" listed in "/Songs" is filed as a
    // sample.
    const bool isPreset = name.endsWith (".veltpreset");
    const bool isSong = name.endsWith (".veltsong");
    const bool isSample = name.endsWith (".wav");

    if (! (isPreset || isSong || isSample))
        return;

    const auto url = makeDeviceUrl (serial, folder + "/" + name);
    const auto uuid = uuidFromFileName (name);

    if (isPreset)
    {
        if (presetManager != nullptr)
            presetManager->fileFound (url, uuid, crc, presetModeForFolder (folder));
    }
    else if (isSong)
    {
        if (name != "DefaultSavedSong.veltsong" && songManager != nullptr)
            songManager->fileFound (url, uuid, crc);
    }
    else
    {
        // Samples bypass the managers, so they are recorded even when no song or preset manager
        // exists.
        getSampleLocations().addUrl (uuid, url, static_cast<std::uint16_t> (crc));
    }
}

void PelundDeviceInstance::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener hears every property below the counters' tree. Only a forceDirScan on a direct
    // child of that tree, one device's node, passes; its value is not read, so any change of it
    // starts a scan.
    if (property != DirectoryCounters::Ids::forceDirScan || ! tree.getParent().hasType (DirectoryCounters::Ids::treeType))
        return;

    if (! listingQueue.isQueueEmpty())
        return;

    listingIntake.enterAllNow();
    // The serial number comes from the node that changed, which decides whose copies are
    // forgotten.
    const auto serial = tree[DirectoryCounters::Ids::serialNumber].toString();
    const auto prefix = MediaLocations::deviceUrlPrefix (serial);
    getSongLocations().removeUrlsContaining (prefix);
    getPresetLocations().removeUrlsContaining (prefix);
    getSampleLocations().removeUrlsContaining (prefix);

    // One folder is asked for now and five are queued: the four preset folders and the pools,
    // whose subfolders join at the end. No setPending goes with them, so these listings bring no
    // new counter to store.
    listingQueue.listNow (songsFolder);

    for (const auto& presets : presetFolders)
        listingQueue.enqueue (presets);

    listingQueue.enqueue (samplePoolsFolder);
}
