#include "ui/library/DeleteDialogContent.h"

#include "device/KiruFileRequest.h"
#include "library/MediaLocations.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongLibrary.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

DeleteDialogContent::DeleteDialogContent (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device,
                                          std::function<void()> okFunction, std::function<void()> cancelFunction)
    : SolvaneOkCancelDialogContent (descriptor, application, std::move (device), std::move (okFunction), std::move (cancelFunction))
{
    directoryCounters.attachExisting (application);

    const auto name = viewProperties.getItemName();
    itemUuid = viewProperties.getUuid();
    isSong = viewProperties.isSongReference();

    // Each template's "XYZ" is replaced once; a name holding "XYZ" itself stays as it is.
    title.setText (juce::String ("Delete XYZ").replace ("XYZ", name), juce::dontSendNotification);
    bodyText.editor.setText (juce::String ("Are you sure you want to delete \"XYZ\"?").replace ("XYZ", name), false);

    okButton.setButtonText ("DELETE");
    okButton.onClick = [this]
    {
        const auto ok = okCallback;
        deleteItem();

        if (ok)
            ok();
    };
}

KiruMode::ModeId DeleteDialogContent::findPresetMode() const
{
    PresetLibrary library;
    library.attachExisting (deviceTree);
    auto found = KiruMode::Invalid;

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        if (found == KiruMode::Invalid && PresetList (library.getListForMode (mode)).containsUuid (itemUuid))
            found = mode;
    });

    return found != KiruMode::Invalid ? found : deviceProperties.getActiveMode();
}

std::pair<juce::String, juce::String> DeleteDialogContent::deviceFolderAndName (const juce::URL& deviceUrl, const juce::String& serial,
                                                                                bool song, KiruMode::ModeId presetMode,
                                                                                const juce::String& fileName)
{
    // "kiru://" + serial + "/Presets/Bass/name": the text is used as stored, encoding and all.
    const auto path = deviceUrl.toString (true).fromFirstOccurrenceOf (MediaLocations::deviceUrlPrefix (serial), false, false);
    if (path.containsChar ('/'))
    {
        const auto folder = path.upToLastOccurrenceOf ("/", false, false);
        const auto name = path.fromLastOccurrenceOf ("/", false, false);

        if (folder.isNotEmpty() && name.isNotEmpty())
            return { "/" + folder, name };
    }

    return { song ? juce::String ("/Songs") : Pathfinder::getDevicePresetsPath ((int) presetMode), fileName };
}

void DeleteDialogContent::deleteItem()
{
    MediaLocations locations (isSong ? MediaLocations::Ids::SongLocations : MediaLocations::Ids::PresetLocations, applicationTree);
    const auto serial = commProperties.getHardwareSerialNumber();
    // Used only when the device URL names no folder: the name a send gives the local file.
    const auto fileName = KiruFileRequest::deviceFileNameFor (locations.getFileName (itemUuid, serial));

    const auto localFile = locations.getLocalFile (itemUuid);

    if (localFile.existsAsFile() && ! localFile.deleteFile())
    {
        VeltLogger::log ("DeleteDialogContent", "ERROR --- Failed to delete media entry: " + localFile.getFullPathName());
        return;
    }

    bool requestAccepted = false;

    if (commProperties.isConnected() && locations.isOnDevice (itemUuid, serial))
    {
        const auto [folder, name] = deviceFolderAndName (locations.getDeviceUrl (itemUuid, serial), serial, isSong,
                                                         isSong ? KiruMode::Invalid : findPresetMode(), fileName);
        requestAccepted = deviceProperties.requestFileDelete (folder, name);
    }

    // The index a manager keeps with this tree follows removed children.
    if (auto entry = locations.findChildByUuid (itemUuid); entry.isValid())
        locations.getTree().removeChild (entry, nullptr);

    if (isSong)
    {
        SongLibrary songs;
        songs.attachExisting (deviceTree);
        songs.removeByUuid (itemUuid);

        if (requestAccepted)
        {
            directoryCounters.setSkipSongDirScan (serial, true);
            deviceProperties.requestSongDirWriteCounter();
        }

        return;
    }

    PresetLibrary presets;
    presets.attachExisting (deviceTree);

    if (! itemUuid.isNull())
        KiruMode::forEachPlayMode ([&presets, this] (KiruMode::ModeId mode)
        {
            if (auto list = presets.getListForMode (mode); list.isValid())
                PresetList (list).removePresetByUuid (itemUuid);
        });

    if (requestAccepted)
    {
        directoryCounters.setSkipPresetDirScan (serial, true);
        deviceProperties.requestPresetDirWriteCounter();
    }
}
