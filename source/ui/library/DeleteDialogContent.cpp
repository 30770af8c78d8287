/*
 * Asks whether to delete a song or preset, naming the copies that would go, and carries the
 * deletion out when confirmed. The constructor reads the item from the view properties and builds
 * the question from the copies found at that moment. The OK handler runs deleteItem, then the
 * closing callback, then reports a failure. Deletion goes from the local file to the device copy,
 * the location entry and finally the library lists, and stops at the first step if the file cannot
 * be removed.
 */
#include "ui/library/DeleteDialogContent.h"

#include "device/KiruFileRequest.h"
#include "library/MediaLocations.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongLibrary.h"
#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ViewController.h"
#include "ui/library/MetadataContentBase.h"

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
    // The copies are looked up now, but deleteItem checks again on OK, so a connection made or
    // lost in between changes what is deleted.
    bodyText.editor.setText (makeQuestion (name, findCopies()), false);

    okButton.setButtonText ("DELETE");
    okButton.onClick = [this]
    {
        // Copies: the OK function may delete this panel.
        const auto ok = okCallback;
        // Found while this panel still exists; the pointer turns null if the controller is
        // destroyed meanwhile.
        const juce::Component::SafePointer<ViewController> controller (findViewController());
        const auto failure = juce::String ("Deleting XYZ").replace ("XYZ", viewProperties.getItemName());
        const auto deleted = deleteItem();

        if (ok)
            ok();

        // From here on just the local copies are used, since this panel may be gone. The dialog is
        // closed after a failure too, and the message follows.
        if (deleted.failed() && controller != nullptr)
            controller->navigateTo (MessageDialogProperties::makeErrorRequest (MetadataContentBase::describeFailure (failure, deleted)));
    };
}

float DeleteDialogContent::getTextHeight()
{
    // The lines the text takes across the card, with a little less width than the editor has, so
    // that a line is never counted short.
    juce::AttributedString text;
    text.append (bodyText.editor.getText(), bodyText.editor.getFont());
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (text, panelWidth - 2.0f * innerMargin - 8.0f);
    const auto lineHeight = bodyText.editor.getFont().getHeight();
    // Three lines of a font 20 high need 62; the base class's height remains the minimum.
    return juce::jmax (SolvaneOkCancelDialogContent::getTextHeight(), (float) layout.getNumLines() * lineHeight + 2.0f);
}

DeleteDialogContent::Copies DeleteDialogContent::findCopies() const
{
    const MediaLocations locations (isSong ? MediaLocations::Ids::SongLocations : MediaLocations::Ids::PresetLocations, applicationTree);
    const bool onDevice = ! itemUuid.isNull() && locations.isOnDevice (itemUuid, commProperties.getHardwareSerialNumber());
    const bool connected = commProperties.isConnected();
    // The last two flags exclude each other: a copy on the device is either deletable because it
    // is connected, or kept because it is not. A null uuid gives no copies at all.
    return { ! itemUuid.isNull() && locations.getLocalFile (itemUuid).existsAsFile(), onDevice && connected, onDevice && ! connected };
}

juce::String DeleteDialogContent::makeQuestion (const juce::String& name, const Copies& copies)
{
    // Each template's "XYZ" is replaced once; a name holding "XYZ" itself stays as it is.
    auto question = juce::String ("Are you sure you want to delete \"XYZ\"?").replace ("XYZ", name);

    // Every copy that goes is named: a copy on the device is often all its owner wants to free.
    if (copies.local && copies.onDevice)
        question << "\n" << juce::translate ("This deletes it from this computer and from Kiru.");
    else if (copies.local)
        question << "\n" << juce::translate ("This deletes it from this computer.");
    else if (copies.onDevice)
        question << "\n" << juce::translate ("This deletes it from Kiru.");

    // Continues the line before it. When the device holds the sole copy, it directly follows the
    // question.
    if (copies.deviceKept)
        question << " " << juce::translate ("Kiru keeps its copy: it is not connected.");

    return question;
}

// Finds the play mode whose list holds the preset, falling back to the device's active mode.
// deleteItem needs it for the folder when the device URL names none.
KiruMode::ModeId DeleteDialogContent::findPresetMode() const
{
    PresetLibrary library;
    library.attachExisting (deviceTree);
    auto found = KiruMode::Invalid;

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        // The loop cannot be left early from the lambda, so this check keeps the first match if
        // several lists hold the preset.
        if (found == KiruMode::Invalid && PresetList (library.getListForMode (mode)).containsUuid (itemUuid))
            found = mode;
    });

    return found != KiruMode::Invalid ? found : deviceProperties.getActiveMode();
}

// Splits a stored device URL into the folder and name that a delete request takes. If
// "Presets/Bass/Deep" is left after the prefix, the result is "/Presets/Bass" and "Deep". A URL
// without this serial's prefix leaves an empty path and takes the fallback at the end.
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

        // A path such as "/Deep" or "Songs/" lacks one of the two parts and falls through as well.
        if (folder.isNotEmpty() && name.isNotEmpty())
            return { "/" + folder, name };
    }

    // Songs share one folder, while presets have one for each mode, so presetMode matters just for
    // them.
    return { song ? juce::String ("/Songs") : Pathfinder::getDevicePresetsPath ((int) presetMode), fileName };
}

// Removes the item everywhere it is known. The local file comes first because its failure ends the
// whole deletion while the entry and lists are still intact, so the item stays listed and can be
// tried again.
juce::Result DeleteDialogContent::deleteItem()
{
    MediaLocations locations (isSong ? MediaLocations::Ids::SongLocations : MediaLocations::Ids::PresetLocations, applicationTree);
    const auto serial = commProperties.getHardwareSerialNumber();
    // Used only when the device URL names no folder: the name a send gives the local file.
    const auto fileName = KiruFileRequest::deviceFileNameFor (locations.getFileName (itemUuid, serial));

    const auto localFile = locations.getLocalFile (itemUuid);

    // A file that is already missing is no failure: the entries are still removed.
    if (localFile.existsAsFile() && ! localFile.deleteFile())
    {
        VeltLogger::log ("DeleteDialogContent", "ERROR --- Failed to delete media entry: " + localFile.getFullPathName());
        return juce::Result::fail (localFile.getFullPathName() + " could not be deleted; nothing was removed");
    }

    bool requestAccepted = false;

    if (commProperties.isConnected() && locations.isOnDevice (itemUuid, serial))
    {
        // The URL is read from the location entry, so this has to come before the entry is removed
        // below.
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
            // Happens only when the device accepted the delete request. The skip flag for this
            // serial is set before the counter write is requested, so it is already in place when
            // that request goes out.
            directoryCounters.setSkipSongDirScan (serial, true);
            deviceProperties.requestSongDirWriteCounter();
        }

        return juce::Result::ok();
    }

    PresetLibrary presets;
    presets.attachExisting (deviceTree);

    // Visits every play mode rather than stopping at the first match, since the same uuid may be
    // in several lists. A null uuid identifies no preset, so the lists are left alone.
    if (! itemUuid.isNull())
        KiruMode::forEachPlayMode ([&presets, this] (KiruMode::ModeId mode)
        {
            if (auto list = presets.getListForMode (mode); list.isValid())
                PresetList (list).removePresetByUuid (itemUuid);
        });

    // The same order as for songs, with the preset flag and counter.
    if (requestAccepted)
    {
        directoryCounters.setSkipPresetDirScan (serial, true);
        deviceProperties.requestPresetDirWriteCounter();
    }

    return juce::Result::ok();
}
