#pragma once

#include "library/DirectoryCounters.h"
#include "ui/framework/SolvaneOkCancelDialogContent.h"

/**
    The panel of the "Delete Dialog": asks whether to delete the song or preset its request names
    (`Uuid`, `referenceType`, `name`, read once here), naming each copy DELETE removes (the one on
    this computer, the one on the connected device), and, on DELETE, removes the item everywhere
    the program knows it, then calls the OK function; CANCEL and a tap outside call the cancel
    function. A deletion that fails is shown over the page the dialog closes to.

    The deletion: the local file first. A file that exists and cannot be deleted is logged
    ("ERROR --- Failed to delete media entry: " and its path) and nothing else changes, since the
    next scan would bring the item back anyway. Then, when the device is connected and holds a
    copy, one delete request naming the folder and file of that copy's URL; the item's media
    locations; its library entries (a song from the song library, a preset from every mode's list).
    The skip flag of that folder's next listing is set, and its write counter asked for, only when
    the device accepted a request: otherwise the flag would swallow the listing of the next real
    change on the device. Message thread only.
*/
class DeleteDialogContent : public SolvaneOkCancelDialogContent
{
public:
    DeleteDialogContent (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                         std::function<void()> okFunction, std::function<void()> cancelFunction);

    bool closesOnEscape() const override    { return true; }
    /** Room for every line of the question: two at least, as every question of the kind has. */
    float getTextHeight() override;

    /** Removes the item as described above (what DELETE runs before the OK function); the
        failure says why, in the user's words. */
    juce::Result deleteItem();

    /** The copies DELETE removes: a local file, the connected device's copy. */
    struct Copies { bool local = false; bool onDevice = false; bool deviceKept = false; };
    Copies findCopies() const;
    /** The question for the item's name and the copies DELETE removes. */
    static juce::String makeQuestion (const juce::String& name, const Copies& copies);

    /** The device folder and file name of the item's copy on the device: those of its device URL,
        else "/Songs" for a song or the preset folder of `presetMode`, with `fileName`. */
    static std::pair<juce::String, juce::String> deviceFolderAndName (const juce::URL& deviceUrl, const juce::String& serial,
                                                                      bool song, KiruMode::ModeId presetMode,
                                                                      const juce::String& fileName);

private:
    /** The play mode whose preset list holds the item; the active mode when none does. */
    KiruMode::ModeId findPresetMode() const;

    juce::Uuid itemUuid;
    bool isSong = false;
    DirectoryCounters directoryCounters;
};
