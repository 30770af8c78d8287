#include "device/instances/DeviceMediaTransfer.h"

#include "comm/Crc16.h"
#include "device/KiruFileRequest.h"
#include "device/instances/DeviceListing.h"
#include "filenames/MediaFileNames.h"
#include "library/MediaEntry.h"
#include "library/PresetEntry.h"
#include "library/SongLibrary.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <atomic>

namespace
{
    const juce::String userSamplePool { "/SamplePools/User" };

    // Tokens are never reused in the process: transfer objects share the one userCallback.
    std::atomic<juce::int64> lastToken { 0 };

    bool isPresetTree (const juce::ValueTree& tree)
    {
        return tree.hasType (PresetEntry::Ids::treeType);
    }
}

namespace
{
    // The transfers that exist, for the link's reports (message thread only).
    std::vector<DeviceMediaTransfer*>& liveTransfers()
    {
        static std::vector<DeviceMediaTransfer*> transfers;
        return transfers;
    }

    bool isLive (DeviceMediaTransfer* transfer)
    {
        const auto& live = liveTransfers();
        return std::find (live.begin(), live.end(), transfer) != live.end();
    }
}

DeviceMediaTransfer::DeviceMediaTransfer()
{
    liveTransfers().push_back (this);
}

DeviceMediaTransfer::~DeviceMediaTransfer()
{
    auto& live = liveTransfers();
    live.erase (std::remove (live.begin(), live.end(), this), live.end());
    commProperties.setListening (false);
}

void DeviceMediaTransfer::tellReadStored (const juce::File& localFile, const PelundFileFuncs::ReadOutcome& outcome)
{
    // A copy of the list: hearing it never ends a transfer here, but the list is not ours to keep.
    for (auto* transfer : std::vector<DeviceMediaTransfer*> (liveTransfers()))
        if (isLive (transfer))
            transfer->readStored (localFile, outcome);
}

void DeviceMediaTransfer::tellWriteFailed (const juce::File& localFile, bool devicePartial)
{
    for (auto* transfer : std::vector<DeviceMediaTransfer*> (liveTransfers()))
        if (isLive (transfer))
            transfer->writeFailed (localFile, devicePartial);
}

void DeviceMediaTransfer::log (const juce::String& text)
{
    VeltLogger::log ("DeviceMediaTransfer", text);
}

void DeviceMediaTransfer::initialise (juce::ValueTree persistent, juce::ValueTree runtime)
{
    persistentTree = std::move (persistent);
    runtimeTree = std::move (runtime);

    deviceProperties.attachExisting (runtimeTree);
    commProperties.attachExisting (runtimeTree);
    presetLocations.attachExisting (persistentTree);
    sampleLocations.attachExisting (persistentTree);
    songLocations.attachExisting (persistentTree);
    directoryCounters.attachExisting (persistentTree);
    sampleFiles.initialise (persistentTree);
    received.initialise (persistentTree);

    commProperties.onUserCallback = [this] (juce::int64 value) { onUserCallback (value); };
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
    {
        // The link empties its queue when it drops, and the marker with it.
        if (isBusy() && status != ConnectionStatus::connected)
            finish (juce::Result::fail ("Kiru disconnected before the transfer ended"));
    };
    commProperties.setListening (true);
}

//==================================================================================================
void DeviceMediaTransfer::refuse (const juce::String& what, const juce::String& reason, const Done& onDone)
{
    log (what + " refused: " + reason);

    if (onDone)
        onDone (juce::Result::fail (reason));
}

bool DeviceMediaTransfer::begin (const juce::String& what, const juce::ValueTree& presetTree, Start& onStart, Done& done)
{
    // Checked first: a preset wrapper made on another tree would add a preset to it.
    return beginWith (what, isPresetTree (presetTree) ? juce::String() : juce::String ("no preset given"), onStart, done);
}

bool DeviceMediaTransfer::beginWith (const juce::String& what, const juce::String& refusal, Start& onStart, Done& done)
{
    if (refusal.isNotEmpty())
    {
        refuse (what, refusal, done);
        return false;
    }

    if (isBusy())
    {
        refuse (what, "another transfer is still running", done);
        return false;
    }

    if (! commProperties.isConnected())
    {
        refuse (what, "no device is connected", done);
        return false;
    }

    pendingToken = ++lastToken;
    onDone = std::move (done);
    completion = {};
    received.reset();
    pendingWrites.clear();
    failedWrites.clear();

    if (onStart)
        onStart();

    return true;
}

void DeviceMediaTransfer::finish (const juce::Result& result)
{
    if (result.failed())
        log ("transfer failed: " + result.getErrorMessage());

    pendingToken = 0;
    completion = {};

    // Moved out first: onDone may start the next operation.
    if (auto done = std::exchange (onDone, {}))
        done (result);
}

void DeviceMediaTransfer::requestCompletion (std::function<juce::Result()> completionToRun)
{
    completion = std::move (completionToRun);
    commProperties.requestUserCallback (pendingToken);
}

void DeviceMediaTransfer::onUserCallback (juce::int64 value)
{
    if (! isBusy() || value != pendingToken || ! completion)
        return;

    const auto run = std::exchange (completion, {});
    finish (run());
}

void DeviceMediaTransfer::readStored (const juce::File& localFile, const PelundFileFuncs::ReadOutcome& outcome)
{
    if (isBusy())
        received.readStored (localFile, outcome);
}

void DeviceMediaTransfer::writeFailed (const juce::File& localFile, bool devicePartial)
{
    if (! isBusy())
        return;

    for (auto write : pendingWrites)
    {
        if (write.localFile == localFile)
        {
            write.partial = devicePartial;
            failedWrites.push_back (write);
        }
    }
}

//==================================================================================================
juce::int64 DeviceMediaTransfer::readableSize (const juce::File& file, juce::String* why)
{
    const auto tell = [why, &file] (const juce::String& reason)
    {
        if (why != nullptr)
            *why = (file.getFileName().isNotEmpty() ? file.getFileName() : juce::String ("a file")) + " " + reason;
    };

    if (file == juce::File() || ! file.existsAsFile())
    {
        log ("not sent, no such file: " + file.getFullPathName());
        tell ("is missing on this computer");
        return 0;
    }

    const auto size = file.getSize();

    // The link reads the bytes as they go out; here the file only has to open and reach its last
    // byte. An unreadable file reads as no bytes, so an empty one is not sent either: it would
    // empty the device copy.
    juce::FileInputStream in (file);
    char last = 0;

    if (size <= 0 || ! in.openedOk() || ! in.setPosition (size - 1) || in.read (&last, 1) != 1)
    {
        log ("not sent, the file could not be read whole: " + file.getFullPathName());
        tell (size == 0 ? "is empty" : "could not be read");
        return 0;
    }

    if (size > PelundFileFuncs::maxFileWriteBytes)
    {
        log ("not sent, the file is larger than the " + juce::String (PelundFileFuncs::maxFileWriteBytes)
             + " bytes one write carries: " + file.getFullPathName());
        tell ("is too large to send");
        return 0;
    }

    return size;
}

juce::String DeviceMediaTransfer::checkDeviceFile (const DeviceFile& file)
{
    juce::String why;

    if (readableSize (file.localFile, &why) <= 0)
        return why;

    for (const auto& field : { file.deviceFolder, file.deviceName, file.replacedName, file.writtenName })
    {
        if (const auto refusal = KiruFileRequest::refusalOf (field); refusal.isNotEmpty())
        {
            log ("not sent, the device name \"" + field + "\" " + refusal);
            const bool tooLong = KiruFileRequest::deviceNameBytes (field).size() > (size_t) KiruFileRequest::maxFieldBytes;
            return "the name " + file.localFile.getFileName() + (tooLong ? juce::String (" is too long for Kiru") : " cannot go to Kiru: it " + refusal);
        }
    }

    return {};
}

void DeviceMediaTransfer::writeLocalFileToDevice (const DeviceFile& file)
{
    // Checked before (checkDeviceFile), so the requests below are taken. Nothing is deleted
    // before the write: the copy it replaces goes once it is through (finishReplacements).
    deviceProperties.requestFileOpenForWrite (file.deviceFolder, file.nameWritten());
    pendingWrites.push_back (file);
    deviceProperties.requestFileWrite (file.localFile, juce::String (file.localFile.getSize()));
    deviceProperties.requestFileClose();
}

void DeviceMediaTransfer::writeBeside (DeviceFile& file) const
{
    // Written over its own name, a failed write would leave the device nothing of it.
    if (file.replacedName.isNotEmpty() && file.replacedName == file.deviceName)
        file.writtenName = "sending-" + juce::String::toHexString (pendingToken) + ".part";
}

void DeviceMediaTransfer::finishReplacements()
{
    for (const auto& write : pendingWrites)
    {
        if (write.replacedName.isEmpty())
            continue;

        // Asked in order behind the write: the old copy goes, then the new one takes its name.
        if (write.replacedName != write.nameWritten())
            deviceProperties.requestFileDelete (write.deviceFolder, write.replacedName);

        if (write.nameWritten() != write.deviceName)
            deviceProperties.requestFileRename (write.deviceFolder, write.nameWritten(), write.deviceFolder, write.deviceName);
    }
}

bool DeviceMediaTransfer::readDeviceFileToLocal (const juce::String& deviceFolder, const juce::String& fileName, const juce::File& localFile,
                                                 bool upToRootStartTag)
{
    // A refused open sends nothing behind it: nothing would land in the local file anyway.
    if (! deviceProperties.requestFileOpenForRead (deviceFolder, fileName))
    {
        received.openRefused (localFile, fileName);
        return false;
    }

    deviceProperties.setFileReadLocalFile (localFile.getFullPathName());
    deviceProperties.requestFileRead (upToRootStartTag);
    deviceProperties.requestFileClose();
    return true;
}

//==================================================================================================
void DeviceMediaTransfer::copySamplesFromDevice (const juce::ValueTree& presetTree, Start onStart, Done done)
{
    if (! begin ("copySamplesFromDevice", presetTree, onStart, done))
        return;

    const PresetEntry preset (presetTree);

    if (! preset.hasSampledSounds())
        return finish (juce::Result::ok());

    const auto userPool = Pathfinder::getSamplePoolsSubfolder (Pathfinder::getMakerFolder (Pathfinder::documents, "Common"), "User", true);
    deviceProperties.setProgressMessage ("Copying samples from " + preset.getName());

    // Each sample the preset plays, once, by the name the user knows it by; a sample that cannot
    // be copied is said by that name with why, every one of them, and fails the copy.
    std::vector<std::pair<juce::File, juce::String>> targets;      // the files this copy writes, and their samples
    juce::StringArray notCopied, seen;
    PresetSampleFiles::Renames renames;
    const auto serial = commProperties.getHardwareSerialNumber();
    int samples = 0;

    for (const auto& sound : preset.getSoundPreset().getChildWithName (PresetEntry::Ids::SampleSet))
    {
        const auto fileName = sound.getProperty (PresetEntry::Ids::fileName).toString();
        const auto subfolder = sound.getProperty ("subdirectory").toString();

        if (! sound.hasType ("SampledSound") || fileName.isEmpty() || seen.contains (subfolder + "/" + fileName))
            continue;

        seen.add (subfolder + "/" + fileName);
        ++samples;
        const auto sampleUuid = uuidFromFileName (fileName);
        const auto shownName = PresetSampleFiles::shownNameOf (sound);

        if (! DeviceListing::isSinglePathComponent (fileName) || (subfolder.isNotEmpty() && ! DeviceListing::isSinglePathComponent (subfolder)))
        {
            log ("sample not copied, its name is no single file name: \"" + subfolder + "\" / \"" + fileName + "\"");
            notCopied.add (shownName + " (its name is no file name on this computer)");
            continue;
        }

        const auto localFolder = subfolder.isEmpty() ? userPool : userPool.getChildFile (subfolder);

        if (! Pathfinder::ensureDirectoryExists (localFolder))
        {
            notCopied.add (shownName + " (" + localFolder.getFullPathName() + " cannot be made)");
            continue;
        }

        // The device's own name when its listing gave one, else the name a send gives it.
        const auto sampleDeviceUrl = sampleLocations.getDeviceUrl (sampleUuid, serial);
        const auto deviceName = sampleDeviceUrl.isEmpty() ? KiruFileRequest::deviceFileNameFor (fileName)
                                                          : KiruFileRequest::deviceFileNameOfUrl (sampleDeviceUrl);
        const auto target = sampleFiles.targetForCopy (sound, sampleUuid, localFolder, serial, renames);

        if (! target)
            continue;

        const auto deviceFolder = subfolder.isEmpty() ? userSamplePool : userSamplePool + "/" + KiruFileRequest::deviceFileNameFor (subfolder);

        if (! readDeviceFileToLocal (deviceFolder, deviceName, *target))
        {
            notCopied.add (shownName + " (Kiru cannot be asked for " + deviceName + ": the name " + KiruFileRequest::refusalOf (deviceName) + ")");
            continue;
        }

        targets.emplace_back (*target, shownName);
    }

    requestCompletion ([this, targets, renames, presetTree, notCopied, samples]
    {
        auto failed = notCopied;

        for (const auto& [file, name] : targets)
            if (file.getSize() <= 0)
                failed.add (name + " (nothing arrived from Kiru)");

        if (failed.isEmpty())
            return sampleFiles.pointPresetAtRenamedSamples (presetTree, renames);

        // Nothing of a failed copy stays: the samples that did arrive go again.
        for (const auto& [file, name] : targets)
            file.deleteFile();

        for (const auto& line : failed)
            log ("sample not copied: " + line);

        return juce::Result::fail (juce::String (failed.size()) + " of its " + juce::String (samples) + " samples could not be copied: "
                                   + failed.joinIntoString (", "));
    });
}

//==================================================================================================
void DeviceMediaTransfer::copyPresetFromDevice (int mode, const juce::ValueTree& presetTree, bool intoTemporaryFile,
                                                Start onStart, Done done)
{
    const juce::String what ("copyPresetFromDevice");

    if (! isPresetTree (presetTree))
        return refuse (what, "no preset given", done);

    const PresetEntry preset (presetTree);
    const auto uuid = preset.getUuid();
    const auto deviceUrl = presetLocations.getDeviceUrl (uuid, commProperties.getHardwareSerialNumber());
    juce::File localFile;
    juce::String fileName;      // the device's name of the preset

    if (intoTemporaryFile)
    {
        fileName = KiruFileRequest::deviceFileNameOfUrl (deviceUrl);

        if (deviceUrl.isEmpty() || ! DeviceListing::isSingleDeviceName (fileName)
            || ! DeviceListing::isSinglePathComponent (KiruFileRequest::localFileNameFor (fileName)))
            return refuse (what, "the preset has no copy on the connected device", done);
    }
    else
    {
        localFile = presetLocations.getLocalFile (uuid);

        if (! localFile.existsAsFile())
            return refuse (what, "the preset has no local copy to replace", done);

        fileName = deviceUrl.isEmpty() ? KiruFileRequest::deviceFileNameFor (localFile.getFileName())
                                       : KiruFileRequest::deviceFileNameOfUrl (deviceUrl);
    }

    if (! begin (what, presetTree, onStart, done))
        return;

    juce::File target;

    if (intoTemporaryFile)
    {
        // The folder helper makes the file empty; gone, an unanswered read cannot pass for a copy.
        target = Pathfinder::getTempContentFile (KiruFileRequest::localFileNameFor (fileName));
        target.deleteFile();
        temporaryTarget = target;

        if (target.exists())
            return finish (juce::Result::fail ("cannot clear " + target.getFullPathName()));
    }
    else
    {
        // Hidden and without the preset extension, so the folder scan never files it.
        target = localFile.getSiblingFile ("." + localFile.getFileName() + ".download").getNonexistentSibling (false);
    }

    received.expect (target);
    deviceProperties.setProgressMessage ("Copying " + preset.getName() + " from Kiru");
    readDeviceFileToLocal (Pathfinder::getDevicePresetsPath (mode), fileName, target);

    requestCompletion ([this, uuid, localFile, target, intoTemporaryFile]
    {
        return intoTemporaryFile ? received.completeCopyIntoTemporary (uuid, target) : received.completeCopyIntoLocal (uuid, localFile, target);
    });
}

//==================================================================================================
void DeviceMediaTransfer::sendPresetToDevice (int mode, const juce::ValueTree& presetTree, const juce::String& deviceId,
                                              Start onStart, Done done)
{
    if (! begin ("sendPresetToDevice", presetTree, onStart, done))
        return;

    const PresetEntry preset (presetTree);
    deviceProperties.setProgressMessage ("Sending " + preset.getName() + " to Kiru");

    // Plan and check: every file is planned and checked before the device is asked for anything.
    // A file that cannot go stops the whole send, so no sample lands without its preset, and no
    // slot is assigned a preset that is not there.
    PresetSend send { mode, preset.getUuid(), deviceId, Pathfinder::getDevicePresetsPath (mode) };

    if (const auto why = planSampleWrites (preset, send); why.isNotEmpty())
        return finish (juce::Result::fail (why));

    if (const auto why = planPresetWrite (preset, send); why.isNotEmpty())
        return finish (juce::Result::fail (why));

    // Write.
    writePlannedFiles (send);

    // Complete, once the link is through them: undone when a write failed.
    requestCompletion ([this, presetTree, send]
    {
        if (! failedWrites.empty())
            return failSend();

        finishReplacements();
        recordDeviceCopies (send.presetUuid, send.deviceId);
        return completeSend (presetTree, send);
    });
}

juce::String DeviceMediaTransfer::planSampleWrites (const PresetEntry& preset, PresetSend& send)
{
    if (! preset.hasSampledSounds())
        return {};

    for (const auto& sampleUuid : preset.getSampleFileNames())
    {
        if (sampleUuid.isNull() || sampleLocations.isOnDevice (sampleUuid, send.deviceId))
            continue;

        const auto subfolder = preset.findSampleSubdirectory (sampleUuid);

        if (subfolder.isNotEmpty() && ! DeviceListing::isSinglePathComponent (subfolder))
        {
            log ("sample not sent, its folder is no single name: " + subfolder);
            return "the sample folder " + subfolder + " is no folder name Kiru can take";
        }

        const auto sampleFolder = subfolder.isEmpty() ? userSamplePool
                                                      : userSamplePool + "/" + KiruFileRequest::deviceFileNameFor (subfolder);
        const auto sampleFile = sampleFiles.findLocalSample (preset, sampleUuid);

        if (sampleFile == juce::File())
        {
            log ("sample not sent, no copy of it is known: " + sampleUuid.toString());
            return "a sample of " + preset.getName() + " is neither on this computer nor on Kiru";
        }

        DeviceFile write { sampleFile, sampleFolder, KiruFileRequest::deviceFileNameFor (sampleFile.getFileName()), {}, sampleUuid };

        if (const auto why = checkDeviceFile (write); why.isNotEmpty())
            return why;

        if (std::find (send.sampleFolders.begin(), send.sampleFolders.end(), sampleFolder) == send.sampleFolders.end())
        {
            send.sampleFolders.push_back (sampleFolder);

            // The user pool itself is always there.
            if (subfolder.isNotEmpty())
                send.foldersToMake.push_back (sampleFolder);
        }

        send.writes.push_back (write);
    }

    return {};
}

juce::String DeviceMediaTransfer::planPresetWrite (const PresetEntry& preset, PresetSend& send)
{
    const auto uuid = preset.getUuid();
    const auto localFile = presetLocations.getLocalFile (uuid);
    const auto deviceUrl = presetLocations.getDeviceUrl (uuid, send.deviceId);
    const bool onDevice = ! deviceUrl.isEmpty();
    const auto deviceCopyName = onDevice ? KiruFileRequest::deviceFileNameOfUrl (deviceUrl) : juce::String();
    const bool hasLocal = localFile.existsAsFile();
    send.presetDeviceName = deviceCopyName;

    if (! hasLocal && ! onDevice)
    {
        log ("not sent, the preset has no file: " + preset.getName());
        return preset.getName() + " has no file on this computer";
    }

    if (hasLocal && ! (onDevice && presetLocations.isDeviceCopyInSync (uuid, send.deviceId)))
    {
        DeviceFile write { localFile, send.deviceFolder, KiruFileRequest::deviceFileNameFor (localFile.getFileName()), deviceCopyName,
                           juce::Uuid::null() };

        writeBeside (write);

        if (const auto why = checkDeviceFile (write); why.isNotEmpty())
            return why;

        send.presetDeviceName = write.deviceName;
        send.writes.push_back (write);
    }

    if (const auto refusal = KiruFileRequest::refusalOf (send.presetDeviceName); refusal.isNotEmpty())
    {
        log ("not sent, the device name \"" + send.presetDeviceName + "\" " + refusal);
        return "Kiru cannot take the name of " + preset.getName();
    }

    return {};
}

void DeviceMediaTransfer::writePlannedFiles (const PresetSend& send)
{
    auto foldersToMake = send.foldersToMake;

    for (const auto& write : send.writes)
    {
        // Each new folder is made just before its first sample goes in.
        if (auto made = std::find (foldersToMake.begin(), foldersToMake.end(), write.deviceFolder); made != foldersToMake.end())
        {
            deviceProperties.requestCreateDirectory (write.deviceFolder);
            foldersToMake.erase (made);
        }

        writeLocalFileToDevice (write);
    }
}

juce::Result DeviceMediaTransfer::failSend()
{
    // Nothing of the completion runs: no listing, skip flag or slot load may treat the partial
    // copies as sent. They go, so that no later sync files them as the device's own.
    juce::StringArray names;
    bool kept = false;

    for (const auto& write : failedWrites)
    {
        if (write.partial)
        {
            log ("the device's partial copy is deleted: " + write.deviceFolder + "/" + write.nameWritten());
            deviceProperties.requestFileDelete (write.deviceFolder, write.nameWritten());
        }
        else
        {
            log ("the device could not open " + write.deviceFolder + "/" + write.nameWritten() + " for writing");
        }

        kept = kept || write.replacedName.isNotEmpty();

        // In the user's words: the preset, or the sample by its name without its uuid.
        names.addIfNotAlreadyThere (write.sampleUuid.isNull() ? juce::String ("the preset")
                                                              : "the sample " + PresetSampleFiles::shownNameOfFile (write.localFile.getFileName()));
    }

    return juce::Result::fail ("Kiru did not take " + names.joinIntoString (", ") + (kept ? "; it keeps its earlier copy" : ""));
}

void DeviceMediaTransfer::recordDeviceCopies (const juce::Uuid& presetUuid, const juce::String& deviceId)
{
    const auto prefix = MediaLocations::deviceUrlPrefix (deviceId);

    for (const auto& write : pendingWrites)
    {
        auto& locations = write.sampleUuid.isNull() ? presetLocations : sampleLocations;
        const auto uuid = write.sampleUuid.isNull() ? presetUuid : write.sampleUuid;

        if (write.replacedName.isNotEmpty() && write.replacedName != write.deviceName)
            locations.removeUrl (uuid, juce::URL (prefix + write.deviceFolder.substring (1) + "/" + write.replacedName));

        locations.addUrl (uuid, juce::URL (prefix + write.deviceFolder.substring (1) + "/" + write.deviceName),
                          Crc16().calculateForFile (write.localFile));
    }
}

void DeviceMediaTransfer::sendSongFileToDevice (const juce::ValueTree& songTree, const juce::String& deviceId, Start onStart, Done done)
{
    const auto songFolder = juce::String ("/Songs");
    const auto isSong = songTree.hasType ("SongEntry");
    const MediaEntry song (isSong ? songTree : juce::ValueTree ("SongEntry"));
    const auto localFile = song.getFile();
    const auto refusal = ! isSong ? "no song given"
                                  : (localFile.existsAsFile() && DeviceListing::isSinglePathComponent (localFile.getFileName())
                                         ? "" : "the song has no file of its own to send");

    if (! beginWith ("sendSongFileToDevice", refusal, onStart, done))
        return;

    deviceProperties.setProgressMessage ("Sending " + song.getName() + " to Kiru");
    // Written under its device name, over the device's copy of another name if it has one.
    const auto deviceUrl = songLocations.getDeviceUrl (song.getUuid(), deviceId);
    DeviceFile write { localFile, songFolder, KiruFileRequest::deviceFileNameFor (localFile.getFileName()),
                       deviceUrl.isEmpty() ? juce::String() : KiruFileRequest::deviceFileNameOfUrl (deviceUrl),
                       juce::Uuid::null() };
    writeBeside (write);

    if (const auto why = checkDeviceFile (write); why.isNotEmpty())
    {
        // Nothing was asked of the device: the marker ends the operation with the failure.
        log ("not sent, " + why + ": " + localFile.getFullPathName());
        requestCompletion ([why] { return juce::Result::fail (why); });
        return;
    }

    writeLocalFileToDevice (write);

    requestCompletion ([this, songFolder, deviceId]
    {
        if (! failedWrites.empty())
            return failSend();

        finishReplacements();
        deviceProperties.requestListDirectory (songFolder);
        directoryCounters.setSkipSongDirScan (deviceId, true);
        deviceProperties.requestSongDirWriteCounter();
        return juce::Result::ok();
    });
}

void DeviceMediaTransfer::copySongFromDevice (const juce::ValueTree& songTree, Start onStart, Done done)
{
    const juce::String what ("copySongFromDevice");
    const auto isSong = songTree.hasType ("SongEntry");
    const MediaEntry song (isSong ? songTree : juce::ValueTree ("SongEntry"));
    const auto uuid = song.getUuid();
    const auto deviceUrl = songLocations.getDeviceUrl (uuid, commProperties.getHardwareSerialNumber());
    // The device's name of the song, and the name its copy gets here.
    const auto fileName = KiruFileRequest::deviceFileNameOfUrl (deviceUrl.isEmpty() ? juce::URL (song.getUrlText()) : deviceUrl);
    const auto localName = KiruFileRequest::localFileNameFor (fileName);
    const auto target = SongLibrary::getUserSongsFolder().getChildFile (localName);

    const auto refusal = ! isSong ? "no song given"
                       : ! (song.isOnDevice() || ! deviceUrl.isEmpty()) || ! DeviceListing::isSingleDeviceName (fileName)
                             || ! DeviceListing::isSinglePathComponent (localName)
                             ? "the song has no copy on the connected device"
                       : target.exists() ? "the song's file is already on this computer" : "";

    if (! beginWith (what, refusal, onStart, done))
        return;

    // Hidden and without the song extension, so the folder scan never files it half written.
    const auto download = target.getSiblingFile ("." + localName + ".download").getNonexistentSibling (false);
    received.expect (download);
    deviceProperties.setProgressMessage ("Copying " + song.getName() + " from Kiru");
    readDeviceFileToLocal ("/Songs", fileName, download);

    requestCompletion ([this, uuid, download, target]
    {
        juce::String text;
        auto result = received.checkReceived ("SongEntry", uuid, download, text);

        if (result.wasOk() && ! download.moveFileTo (target))
            result = juce::Result::fail ("cannot move the copy to " + target.getFullPathName());

        download.deleteFile();

        if (result.failed())
            return result;

        copiedSong = target;
        songLocations.addUrl (uuid, juce::URL (target), MediaLocations::computeCrc (juce::URL (target)));
        return juce::Result::ok();
    });
}

void DeviceMediaTransfer::readNameFromDevice (const juce::ValueTree& entryTree, NameDone onNamed)
{
    const auto type = entryTree.getType();
    const bool isPreset = type == PresetEntry::Ids::treeType;
    const MediaEntry entry (entryTree);
    const auto uuid = entry.getUuid();
    const auto serial = commProperties.getHardwareSerialNumber();
    const auto deviceUrl = (isPreset ? presetLocations : songLocations).getDeviceUrl (uuid, serial);
    const auto fileName = KiruFileRequest::deviceFileNameOfUrl (deviceUrl);
    // The folder the listing named: the URL's path between the device's prefix and the name.
    const auto path = deviceUrl.toString (false).fromFirstOccurrenceOf (MediaLocations::deviceUrlPrefix (serial), false, false);
    const auto folder = "/" + path.upToLastOccurrenceOf ("/", false, false);

    const auto refusal = ! (isPreset || entryTree.hasType ("SongEntry")) ? "no preset or song given"
                       : deviceUrl.isEmpty() || ! path.containsChar ('/') || ! DeviceListing::isSingleDeviceName (fileName)
                             ? "the item has no copy on the connected device" : "";

    auto name = std::make_shared<juce::String>();
    Done done = [name, onNamed = std::move (onNamed)] (const juce::Result& result)
    {
        if (onNamed)
            onNamed (result, result.wasOk() ? *name : juce::String());
    };
    Start noStart;

    if (! beginWith ("readNameFromDevice", refusal, noStart, done))
        return;

    // Hidden, with the item's extension so the link takes a text's size limit, and of its own:
    // a copy the user asked for reads into the temporary file of the device's name.
    const auto target = Pathfinder::getTempContentFile ("." + uuid.toString() + (isPreset ? ".veltpreset" : ".veltsong") + ".name");
    target.deleteFile();
    received.expect (target);
    // The name is an attribute of the root element: the rest of the file is not pulled for it.
    readDeviceFileToLocal (folder, fileName, target, true);

    requestCompletion ([this, type, uuid, target, name]
    {
        juce::ValueTree head;
        auto result = received.checkReceivedHead (type, uuid, target, head);
        target.deleteFile();

        if (result.failed())
            return result;

        *name = head.getProperty (MediaEntry::Ids::name).toString();
        return name->trim().isEmpty() ? juce::Result::fail ("the device's copy holds no name") : result;
    });
}

juce::Result DeviceMediaTransfer::completeSend (const juce::ValueTree& presetTree, const PresetSend& send)
{
    const bool presetWritten = std::any_of (pendingWrites.begin(), pendingWrites.end(),
                                            [] (const DeviceFile& write) { return write.sampleUuid.isNull(); });

    deviceProperties.requestListDirectory (send.deviceFolder);

    // A skip flag is consumed by the next changed counter: set without a write of ours, it would
    // swallow a change made on the device itself.
    if (presetWritten)
        directoryCounters.setSkipPresetDirScan (send.deviceId, true);

    deviceProperties.requestPresetDirWriteCounter();

    if (! send.sampleFolders.empty())
    {
        for (const auto& folder : send.sampleFolders)
            deviceProperties.requestListDirectory (folder);

        directoryCounters.setSkipSamplePoolDirScan (send.deviceId, true);
        deviceProperties.requestSamplePoolDirWriteCounter();
    }

    // The device knows its preset by the name it was written under.
    deviceProperties.loadPresetEntryToSlot (send.mode, presetTree, send.presetDeviceName);
    return juce::Result::ok();
}
