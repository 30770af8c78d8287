#pragma once

#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "ui/library/LibraryTileListActionsDialogContent.h"
#include "ui/library/MetadataContentBase.h"

#include <memory>

/** The "Delete Dialog" request for a song or a preset (`Uuid`, `referenceType`, `name`). */
juce::ValueTree makeDeleteDialogRequest (const MediaEntry& entry);

/**
    The action sheet of one preset of one part: View details, Play (or Send to Kiru), Copy from
    Kiru (when the device holds a copy this computer lacks or that differs), Delete. The actions
    and their texts are decided once, when the sheet opens; a connection change only re-enables
    Play and Delete, and a change of the device's part closes the sheet.

    A transfer started here outlives the sheet: the transfer is shared with the callbacks of the
    running operation, and those reach the sheet and the view controller through safe pointers.
*/
class PresetLibraryTileListActionsDialogContent : public LibraryTileListActionsDialogContent
{
public:
    PresetLibraryTileListActionsDialogContent (std::function<void()> closeCallback, juce::ValueTree descriptor,
                                               juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~PresetLibraryTileListActionsDialogContent() override;

    std::vector<juce::Component*> getVisibleButtons() override;
    void showDetails() override;

    /** Enables Delete (a user-owned copy here, or on the connected device) and Play (connected);
        the fresh rating. */
    MetadataContentBase::Availability refreshButtons();

    MetadataContentBase::Availability getActionAvailability() const noexcept  { return availability; }
    juce::Button& getPlayButton() noexcept              { return playButton; }
    juce::Button& getCopyFromDeviceButton() noexcept    { return copyFromDeviceButton; }
    juce::Button& getDeleteButton() noexcept            { return deleteButton; }
    juce::Button& getDetailsButton() noexcept           { return detailsButton; }
    std::shared_ptr<DeviceMediaTransfer> getTransfer() const { return transfer; }

private:
    MetadataContentBase::PresetActionCallbacks makeCallbacks();
    void play (bool useDetail);
    void copyFromDevice();

    KiruMode::ModeId mode;
    MediaLocations locations { MediaLocations::Ids::PresetLocations };
    std::shared_ptr<DeviceMediaTransfer> transfer = std::make_shared<DeviceMediaTransfer>();
    PresetLibrary presetLibrary;
    PresetList presetList;
    PresetEntry entry { KiruMode::ModeId (-1) };
    MetadataContentBase::Availability availability;
};
