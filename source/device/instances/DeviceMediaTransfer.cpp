#include "device/instances/DeviceMediaTransfer.h"

#include "comm/Crc16.h"
#include "device/instances/DeviceListing.h"
#include "library/PresetEntry.h"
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

    juce::String lastPathPart (const juce::String& text)
    {
        return text.fromLastOccurrenceOf ("/", false, false);
    }

    juce::String withCrLf (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n').replace ("\n", "\r\n");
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

void DeviceMediaTransfer::tellWriteFailed (const juce::File& localFile)
{
    for (auto* transfer : std::vector<DeviceMediaTransfer*> (liveTransfers()))
        if (isLive (transfer))
            transfer->writeFailed (localFile);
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
    directoryCounters.attachExisting (persistentTree);

    commProperties.onUserCallback = [this] (juce::int64 value) { onUserCallback (value); };
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
    {
        // The link empties its queue when it drops, and the marker with it.
        if (isBusy() && status != ConnectionStatus::connected)
            finish (juce::Result::fail ("the device disconnected before the transfer ended"));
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
    if (! isPresetTree (presetTree))
    {
        refuse (what, "no preset given", done);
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
    readTarget = juce::File();
    readFailure = {};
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
    if (isBusy() && localFile == readTarget && outcome.kind != PelundFileFuncs::ReadOutcome::written)
        readFailure = outcome.message.isNotEmpty() ? outcome.message : juce::String ("the read failed");
}

void DeviceMediaTransfer::writeFailed (const juce::File& localFile)
{
    if (! isBusy())
        return;

    for (const auto& write : pendingWrites)
        if (write.localFile == localFile)
            failedWrites.push_back (write);
}

//==================================================================================================
juce::int64 DeviceMediaTransfer::readableSize (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
    {
        log ("not sent, no such file: " + file.getFullPathName());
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
        return 0;
    }

    if (size > PelundFileFuncs::maxFileWriteBytes)
    {
        log ("not sent, the file is larger than the " + juce::String (PelundFileFuncs::maxFileWriteBytes)
             + " bytes one write carries: " + file.getFullPathName());
        return 0;
    }

    return size;
}

bool DeviceMediaTransfer::writeLocalFileToDevice (const juce::String& deviceFolder, const juce::File& localFile, bool deleteFirst)
{
    const auto size = readableSize (localFile);

    if (size <= 0)
        return false;

    const auto fileName = localFile.getFileName();

    if (deleteFirst && ! deviceProperties.requestFileDelete (deviceFolder, fileName))
        return false;

    if (! deviceProperties.requestFileOpenForWrite (deviceFolder, fileName))
        return false;

    pendingWrites.push_back ({ localFile, deviceFolder });
    deviceProperties.requestFileWrite (localFile, juce::String (size));
    deviceProperties.requestFileClose();
    return true;
}

void DeviceMediaTransfer::readDeviceFileToLocal (const juce::String& deviceFolder, const juce::String& fileName, const juce::File& localFile)
{
    // A refused open sends nothing behind it: nothing would land in the local file anyway.
    if (! deviceProperties.requestFileOpenForRead (deviceFolder, fileName))
        return;

    deviceProperties.setFileReadLocalFile (localFile.getFullPathName());
    deviceProperties.requestFileRead();
    deviceProperties.requestFileClose();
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

    std::vector<juce::File> targets;

    for (const auto& sampleUuid : preset.getSampleFileNames())
    {
        if (sampleLocations.hasLocalFile (sampleUuid))
            continue;

        const auto subfolder = preset.findSampleSubdirectory (sampleUuid);
        const auto fileName = preset.findSampleFile (sampleUuid);

        if (! DeviceListing::isSinglePathComponent (fileName) || (subfolder.isNotEmpty() && ! DeviceListing::isSinglePathComponent (subfolder)))
        {
            log ("sample not copied, its name is no single file name: \"" + subfolder + "\" / \"" + fileName + "\"");
            continue;
        }

        const auto localFolder = subfolder.isEmpty() ? userPool : userPool.getChildFile (subfolder);

        if (! Pathfinder::ensureDirectoryExists (localFolder))
            continue;

        const auto target = localFolder.getChildFile (fileName);
        targets.push_back (target);
        readDeviceFileToLocal (subfolder.isEmpty() ? userSamplePool : userSamplePool + "/" + subfolder, fileName, target);
    }

    requestCompletion ([targets]
    {
        const auto missing = std::count_if (targets.begin(), targets.end(), [] (const juce::File& f) { return f.getSize() <= 0; });

        if (missing > 0)
            return juce::Result::fail (juce::String ((int) missing) + " of " + juce::String ((int) targets.size()) + " samples did not arrive");

        return juce::Result::ok();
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
    juce::File localFile;
    juce::String fileName;

    if (intoTemporaryFile)
    {
        fileName = lastPathPart (presetLocations.getDeviceUrl (uuid, commProperties.getHardwareSerialNumber()).toString (false));

        if (! DeviceListing::isSinglePathComponent (fileName))
            return refuse (what, "the preset has no copy on the connected device", done);
    }
    else
    {
        localFile = presetLocations.getLocalFile (uuid);

        if (! localFile.existsAsFile())
            return refuse (what, "the preset has no local copy to replace", done);

        fileName = localFile.getFileName();
    }

    if (! begin (what, presetTree, onStart, done))
        return;

    juce::File target;

    if (intoTemporaryFile)
    {
        // The folder helper makes the file empty; gone, an unanswered read cannot pass for a copy.
        target = Pathfinder::getTempContentFile (fileName);
        target.deleteFile();
        temporaryTarget = target;

        if (target.exists())
            return finish (juce::Result::fail ("cannot clear " + target.getFullPathName()));
    }
    else
    {
        // Hidden and without the preset extension, so the folder scan never files it.
        target = localFile.getSiblingFile ("." + fileName + ".download").getNonexistentSibling (false);
    }

    readTarget = target;
    deviceProperties.setProgressMessage ("Copying " + preset.getName() + " from Kiru");
    readDeviceFileToLocal (Pathfinder::getDevicePresetsPath (mode), fileName, target);

    requestCompletion ([this, uuid, localFile, target, intoTemporaryFile]
    {
        return intoTemporaryFile ? completeCopyIntoTemporary (uuid, target) : completeCopyIntoLocal (uuid, localFile, target);
    });
}

juce::Result DeviceMediaTransfer::checkReceivedPreset (const juce::Uuid& uuid, const juce::File& target, juce::String& text) const
{
    if (readFailure.isNotEmpty())
        return juce::Result::fail (readFailure);

    if (! target.existsAsFile())
        return juce::Result::fail ("nothing was received from the device");

    if (target.getSize() == 0)
        return juce::Result::fail ("the device's copy is empty");

    text = target.loadFileAsString();
    const auto received = MediaEntry::parseFileText (text);

    if (! isPresetTree (received))
        return juce::Result::fail ("the device's copy is no preset");

    if (juce::Uuid (received[MediaEntry::Ids::uuid].toString()) != uuid)
        return juce::Result::fail ("the device's copy is another preset");

    return juce::Result::ok();
}

juce::Result DeviceMediaTransfer::completeCopyIntoTemporary (const juce::Uuid& uuid, const juce::File& target)
{
    juce::String text;
    const auto received = checkReceivedPreset (uuid, target, text);

    if (received.failed())
        target.deleteFile();

    return received;
}

juce::Result DeviceMediaTransfer::completeCopyIntoLocal (const juce::Uuid& uuid, const juce::File& localFile, const juce::File& target)
{
    juce::String text;
    auto result = checkReceivedPreset (uuid, target, text);

    if (result.wasOk())
    {
        const auto content = withCrLf (text);
        juce::TemporaryFile replacement (localFile);
        bool written = false;

        {
            juce::FileOutputStream out (replacement.getFile());
            written = out.openedOk() && out.write (content.toRawUTF8(), content.getNumBytesAsUTF8());
            out.flush();
            written = written && out.getStatus().wasOk();
        }

        if (! written || ! replacement.overwriteTargetFileWithTemporary())
            result = juce::Result::fail ("cannot replace " + localFile.getFullPathName());
    }

    target.deleteFile();

    if (result.failed())
    {
        log ("the local copy stays as it was: " + localFile.getFullPathName());
        return result;
    }

    const juce::URL url (localFile);
    presetLocations.removeUrl (uuid, url);
    presetLocations.addUrl (uuid, url, Crc16().calculateForFile (localFile));
    return result;
}

//==================================================================================================
void DeviceMediaTransfer::sendPresetToDevice (int mode, const juce::ValueTree& presetTree, const juce::String& deviceId,
                                              Start onStart, Done done)
{
    if (! begin ("sendPresetToDevice", presetTree, onStart, done))
        return;

    const PresetEntry preset (presetTree);
    const auto uuid = preset.getUuid();
    const auto localFile = presetLocations.getLocalFile (uuid);
    const auto deviceFolder = Pathfinder::getDevicePresetsPath (mode);

    deviceProperties.setProgressMessage ("Sending " + preset.getName() + " to Kiru");

    std::vector<juce::String> sampleFolders;
    juce::StringArray notSent;

    if (preset.hasSampledSounds())
    {
        for (const auto& sampleUuid : preset.getSampleFileNames())
        {
            if (sampleUuid.isNull() || sampleLocations.isOnDevice (sampleUuid, deviceId))
                continue;

            const auto subfolder = preset.findSampleSubdirectory (sampleUuid);

            if (subfolder.isNotEmpty() && ! DeviceListing::isSinglePathComponent (subfolder))
            {
                log ("sample not sent, its folder is no single name: " + subfolder);
                continue;
            }

            const auto sampleFolder = subfolder.isEmpty() ? userSamplePool : userSamplePool + "/" + subfolder;
            const auto sampleFile = sampleLocations.getLocalFile (sampleUuid);

            // Checked before its folder is made: an unreadable sample asks nothing of the device.
            if (readableSize (sampleFile) <= 0)
            {
                notSent.add (sampleFile.getFileName().isNotEmpty() ? sampleFile.getFileName() : sampleUuid.toString());
                continue;
            }

            if (std::find (sampleFolders.begin(), sampleFolders.end(), sampleFolder) == sampleFolders.end())
            {
                // The user pool itself is always there.
                if (subfolder.isNotEmpty())
                    deviceProperties.requestCreateDirectory (sampleFolder);

                sampleFolders.push_back (sampleFolder);
            }

            if (! writeLocalFileToDevice (sampleFolder, sampleFile, false))
                notSent.add (sampleFile.getFileName());
        }
    }

    const bool onDevice = presetLocations.isOnDevice (uuid, deviceId);
    const bool presetDue = onDevice ? localFile.existsAsFile() && ! presetLocations.isDeviceCopyInSync (uuid, deviceId)
                                    : true;
    const bool presetWritten = presetDue && writeLocalFileToDevice (deviceFolder, localFile, onDevice);

    if (presetDue && ! presetWritten)
        notSent.add (localFile.getFileName().isNotEmpty() ? localFile.getFileName() : preset.getName());

    const auto url = presetLocations.getFileOrDeviceUrl (uuid, commProperties.getHardwareSerialNumber());

    requestCompletion ([this, mode, presetTree, deviceFolder, url, deviceId, sampleFolders, presetWritten, notSent]
    {
        if (! failedWrites.empty())
            return failSend();

        const auto sent = completeSend (mode, presetTree, deviceFolder, url, deviceId, presetWritten, sampleFolders);

        if (sent.wasOk() && ! notSent.isEmpty())
            return juce::Result::fail ("not sent: " + notSent.joinIntoString (", "));

        return sent;
    });
}

juce::Result DeviceMediaTransfer::failSend()
{
    // Nothing of the completion runs: no listing, skip flag or slot load may treat the partial
    // copies as sent. They go, so that no later sync files them as the device's own.
    juce::StringArray names;

    for (const auto& write : failedWrites)
    {
        const auto fileName = write.localFile.getFileName();
        log ("the device's partial copy is deleted: " + write.deviceFolder + "/" + fileName);
        deviceProperties.requestFileDelete (write.deviceFolder, fileName);
        names.add (fileName);
    }

    return juce::Result::fail ("sent only in part: " + names.joinIntoString (", "));
}

juce::Result DeviceMediaTransfer::completeSend (int mode, const juce::ValueTree& presetTree, const juce::String& deviceFolder,
                                                const juce::URL& url, const juce::String& deviceId, bool presetWritten,
                                                const std::vector<juce::String>& sampleFolders)
{
    deviceProperties.requestListDirectory (deviceFolder);

    // A skip flag is consumed by the next changed counter: set without a write of ours, it would
    // swallow a change made on the device itself.
    if (presetWritten)
        directoryCounters.setSkipPresetDirScan (deviceId, true);

    deviceProperties.requestPresetDirWriteCounter();

    if (! sampleFolders.empty())
    {
        for (const auto& folder : sampleFolders)
            deviceProperties.requestListDirectory (folder);

        directoryCounters.setSkipSamplePoolDirScan (deviceId, true);
        deviceProperties.requestSamplePoolDirWriteCounter();
    }

    // The device knows its preset by file name.
    deviceProperties.loadPresetEntryToSlot (mode, presetTree, lastPathPart (url.toString (false)));
    return juce::Result::ok();
}
