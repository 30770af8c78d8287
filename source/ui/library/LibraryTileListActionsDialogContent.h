#pragma once

#include "library/MediaLocations.h"
#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/TextButtonWithDrawableOnRight.h"

#include <vector>

/**
    The base of the action sheets a tile's "more" button opens: a narrow panel 7 from the right
    edge, centred vertically, one 45-px row per action. It builds the shared rows ("View details"
    is set up here; the subclass sets up the rest and says which rows show), and works out where
    copies of the entry live: on this computer, on the connected device, and whether the two agree.
    Message thread only.
*/
class LibraryTileListActionsDialogContent : public SolvaneDialogContent
{
public:
    LibraryTileListActionsDialogContent (std::function<void()> closeCallback, juce::ValueTree descriptor,
                                         juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~LibraryTileListActionsDialogContent() override;

    virtual int getRowCount()           { return (int) getVisibleButtons().size(); }
    /** The rows, top to bottom. */
    virtual std::vector<juce::Component*> getVisibleButtons() = 0;
    /** Opens the entry's details. */
    virtual void showDetails() = 0;

    /** Sets the four location flags and enables Duplicate and Delete when there is a local copy. */
    void updateLocationFlags (const juce::Uuid& uuid, const MediaLocations& locations);

    /** 200 wide, 7 from the right edge, 45 per row, centred vertically. */
    juce::Rectangle<float> getContentArea() override;
    float getHeightRatio() override     { return 0.4f; }
    void layoutContent() override;

    bool hasLocalCopy() const noexcept          { return localCopy; }
    bool isOnDevice() const noexcept            { return onDevice; }
    bool isDeviceCopyInSync() const noexcept    { return deviceCopyInSync; }
    bool offersCopyFromDevice() const noexcept  { return offerCopyFromDevice; }

    static constexpr int rowHeight = 45, panelWidth = 200, rightGap = 7;

protected:
    TextButtonWithDrawableOnRight detailsButton { "detailsButton", juce::Justification::centredLeft };
    TextButtonWithDrawableOnRight playButton { "playButton", juce::Justification::centredLeft };
    TextButtonWithDrawableOnRight copyFromDeviceButton { "copyFromKiruButton", juce::Justification::centredLeft };
    TextButtonWithDrawableOnRight duplicateButton { "duplicateButton", juce::Justification::centredLeft };
    TextButtonWithDrawableOnRight deleteButton { "deleteButton", juce::Justification::centredLeft };

    bool localCopy = false;
    bool onDevice = false;
    bool deviceCopyInSync = false;
    bool offerCopyFromDevice = false;
};
