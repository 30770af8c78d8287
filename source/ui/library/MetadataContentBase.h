#pragma once

#include "device/instances/DeviceMediaTransfer.h"
#include "library/LibraryContext.h"
#include "library/MediaEntry.h"
#include "library/MediaLocations.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "ui/framework/DarkSolvaneDialogContent.h"

#include <functional>
#include <memory>

/**
    The base of the two dialogs that show one song or preset (the metadata viewer and editor). It
    finds the item the request names (by `Uuid`, in the library `referenceType` says), knows where
    its copies live and rates what the connected device can do with it (`getAvailability`). The
    editor works on a deep copy of the item's tree, the viewer on the library's own tree.

    The dialog listens to the item's tree, its locations and the link state; each dialog decides in
    its valueTreePropertyChanged what a change means. For a song it also holds a song state bound
    by SongManager::bindViewModel, as every holder of song actions does; neither dialog reads it
    yet. Message thread only.
*/
class MetadataContentBase : public DarkSolvaneDialogContent,
                            public juce::ValueTree::Listener
{
public:
    /** What can be done with an item on the connected device (state: the main action, detail:
        the transfer a secondary action would make): 0 not connected, 1 needs USB, 2 files
        missing, 3 two differing versions, 4 send, 5 copy from the device, 6 play. */
    struct Availability
    {
        int state = 0;
        int detail = 0;

        static Availability from (const MediaAvailabilityPair& pair) { return { (int) pair.first, (int) pair.second }; }
        bool operator== (const Availability& other) const noexcept   { return state == other.state && detail == other.detail; }
    };

    /** What performPresetAction reports to its caller. navigate and onDone must be set; the
        transfer callbacks may be empty. onAnswered comes when the user answers a question the
        action asked (which version, which copy): before anything else the answer does, the
        question goes, and with it every dialog it was asked over (the sheet, the viewer), so
        that no sheet decided before the answer stays open for the next click. */
    struct PresetActionCallbacks
    {
        std::function<void()> onTransferStarted;
        std::function<void()> onTransferFinished;
        std::function<void (juce::ValueTree)> navigate;
        std::function<void()> onDone;
        std::function<void()> onAnswered;
    };

    /** The callbacks of a preset action started from a dialog: the progress overlay is the
        dialog's own (it closes the dialog with it), and once the dialog has gone (a question was
        answered) the overlay, the messages and the questions go through the view controller;
        onAnswered closes the question and every dialog under it back to the page; onDone is the
        caller's. */
    static PresetActionCallbacks makeDialogCallbacks (SolvaneDialogContent& content, std::function<void()> onDone);

    MetadataContentBase (std::function<void()> closeCallback, juce::ValueTree descriptor,
                         juce::ValueTree applicationTree, juce::ValueTree deviceTree, bool workOnCopy);
    ~MetadataContentBase() override;

    bool isSong() const;
    bool hasLocalFile() const;
    /** A local file, and neither read-only nor factory content. */
    bool isEditable() const;
    /** The locations' rating; a factory item whose two versions differ is sent without asking. */
    Availability getAvailability() const;

    MediaEntry& getEntry() noexcept                     { return *entry; }
    /** Bound to the device tree for a song; unbound (no root) for a preset. */
    LibraryContext& getSongState() noexcept             { return songState; }
    juce::ValueTree getEntryTree() const                { return entry->getTree(); }
    juce::Uuid getEntryUuid() const                     { return entry->getUuid(); }
    juce::String getEntryName() const                   { return entry->getName(); }
    juce::String getEntryDescription() const            { return entry->getDescription(); }
    juce::String getEntryArtist() const                 { return entry->getArtist(); }
    juce::StringArray getEntryTags() const              { return entry->getTagArray(); }
    juce::Image getEntryCoverImage() const              { return entry->getCoverImage(); }

    /** The close button's 72 x 72 icon with the circle in that colour. */
    static std::unique_ptr<juce::Drawable> makeCloseIcon (juce::Colour circleColour);

    /** Opens the view with a request that carries a SongEntryContext of the item. */
    void openEntryView (const juce::String& viewName);

    /** Runs aboutToClose and the close function, once. */
    void closeDialog();
    /** What the subclass does just before the dialog closes. */
    virtual void aboutToClose() {}
    void onDialogClosing() override                     { aboutToClose(); }
    /** Escape closes the viewer or the editor alone, dropping the editor's edits as its close does. */
    bool closesOnEscape() const override                { return true; }

    /** Acts on the availability's state (or detail, with useDetail) for a preset of the mode: the
        USB message (1), the version question (3), a send (4; the version question for a device
        copy that differs from a user preset), a copy from the device (5), a play (6). The
        transfer is kept alive by the callbacks of the operation it runs. */
    static void performPresetAction (bool useDetail, std::shared_ptr<DeviceMediaTransfer> transfer, int mode,
                                     const juce::Uuid& presetUuid, juce::ValueTree applicationTree,
                                     juce::ValueTree deviceTree, Availability availability,
                                     PresetActionCallbacks callbacks);

    /** "Copy from Kiru" over a local copy that differs from the device's: asks first, in an
        "Ok/Cancel Dialog" (navigate), which copy to keep ("Mine" changes nothing), and for the
        device's, then whether it replaces the local copy or is kept beside it. Keeping both files the device's copy
        beside the local one as a preset of its own (a new uuid, the name with " (Kiru)"). Either
        choice ends in one message dialog that says what came of it. */
    static void copyOverLocalPreset (std::shared_ptr<DeviceMediaTransfer> transfer, int mode, const juce::Uuid& presetUuid,
                                     juce::ValueTree applicationTree, juce::ValueTree deviceTree, PresetActionCallbacks callbacks);

    /** Files the preset copied from the device into `copiedFile` as a new preset of the mode: a
        new uuid, the name with " (Kiru)", its own file in the user's preset folder of the mode,
        recorded in the locations and the library. Returns the new preset's name, or empty
        (logged) when the copy is no preset or cannot be saved. The copied file is deleted. */
    static juce::String keepDevicePresetBeside (const juce::File& copiedFile, int mode, juce::ValueTree applicationTree,
                                                juce::ValueTree deviceTree);

    /** The "MessageDialog" request that asks for a USB link. */
    static juce::ValueTree makeUsbMessageRequest();
    /** A "MessageDialog" request of type "error" with the text. */
    static juce::ValueTree makeErrorMessageRequest (const juce::String& text);
    /** A "MessageDialog" request of type "message" with the text: a short word that an action went through. */
    static juce::ValueTree makeMessageRequest (const juce::String& text);
    /** "<action> failed: <the result's reason>." (or "<action> failed." without one), the text a
        failed action's message dialog shows. */
    static juce::String describeFailure (const juce::String& action, const juce::Result& result);
    /** A failed MediaEntry::save of the file in the user's words: "<path> could not be written:
        <the file system's reason>". */
    static juce::Result saveFailure (const juce::File& file, const juce::Result& saved);
    /** describeFailure with saveFailure: "<action> failed: <path> could not be written: <the file
        system's reason>." */
    static juce::String describeSaveFailure (const juce::String& action, const juce::File& file, const juce::Result& saved);

    /** The end of work done under the progress overlay a dialog content opened: done, the overlay
        closes and takes the content's dialog with it, and the success line, when given, is shown
        over the view under them; failed, the overlay alone goes and the failure is shown over the
        dialog. Nothing when the content is gone. */
    static void endOverlayWork (SolvaneDialogContent* content, const juce::Result& result, const juce::String& failurePrefix,
                                const juce::String& successLine = {});

    /** Duplicates the song (SongLibrary::duplicateSong), closes `from` and every dialog under it
        back to the page, and says there how it went: the copy's name and the folder it went
        into, or why there is no copy. */
    static void duplicateSongAndTell (SolvaneDialogContent& from, const SongLibrary& library, const juce::ValueTree& song);

    /** Moves a preset file copied from the device into the user's preset folder of the mode,
        replacing a file of that name without losing it first. The file's name must be a single
        path component. Returns the new file, or an empty File (logged) on failure. */
    static juce::File movePresetIntoLibrary (const juce::File& copiedFile, int mode);

    static constexpr int closeIconSize = 72;

protected:
    /** A handle that lives as long as the dialog: requests that carry the item's tree by address
        point at it. */
    const juce::ValueTree& getEntryTreeHandle() const noexcept  { return listenedEntry; }
    MediaLocations& getLocations()                      { return isSong() ? songLocations : presetLocations; }
    const MediaLocations& getLocations() const          { return isSong() ? songLocations : presetLocations; }

    std::shared_ptr<DeviceMediaTransfer> transfer;
    LibraryContext songState;
    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    MediaLocations songLocations { MediaLocations::Ids::SongLocations };
    SongLibrary songLibrary;
    PresetLibrary presetLibrary;
    SongEntry songEntry;
    PresetEntry presetEntry { KiruMode::ModeId (-1) };
    std::unique_ptr<MediaEntry> entry;

private:
    // Handles of our own, so the listeners stay with the trees we registered on.
    juce::ValueTree listenedLocations, listenedEntry, listenedComm;
    bool closingDialog = false;
};
