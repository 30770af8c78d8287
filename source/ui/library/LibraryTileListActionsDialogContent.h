#pragma once

#include "library/MediaLocations.h"
#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/TextButtonWithDrawableOnRight.h"

#include <vector>

/**
    The base of the action sheets a tile's "more" button opens: a sheet that rises from the bottom
    of the window across its width, as the program's other sheets do, headed by the entry's name
    (one line, elided when long), one 45-px row per action. The rows stand on the sheet's bottom
    edge, so the last one (Delete) lies at the same place whatever rows show above it. It builds
    the shared rows ("View details" is set up here; the subclass sets up the rest, says which rows
    show and names the entry), and works out where copies of the entry live: on this computer, on
    the connected device, and whether the two agree. Escape, a tap outside the sheet or an action
    that ends closes it. Message thread only.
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

    /** The full width at the bottom: the title, 45 per row and a bottom margin, never higher than
        the dialog. */
    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;
    bool closesOnEscape() const override        { return true; }

    /** The entry's name the sheet shows at its top. */
    void setTitle (const juce::String& name);
    const juce::String& getTitle() const noexcept   { return title; }
    /** Where the title is drawn, one line, in the dialog's coordinates. */
    juce::Rectangle<int> getTitleArea();
    void paint (juce::Graphics& g) override;

    bool hasLocalCopy() const noexcept          { return localCopy; }
    bool isOnDevice() const noexcept            { return onDevice; }
    bool isDeviceCopyInSync() const noexcept    { return deviceCopyInSync; }
    bool offersCopyFromDevice() const noexcept  { return offerCopyFromDevice; }

    static constexpr int rowHeight = 45, titleHeight = 52, bottomMargin = 12, textIndent = 15;
    static constexpr float titleFontHeight = 17.0f;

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

private:
    juce::String title;
};
