#include "ui/library/LibraryTileListActionsDialogContent.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/library/LibraryPictures.h"

LibraryTileListActionsDialogContent::LibraryTileListActionsDialogContent (std::function<void()> closeFunction,
                                                                          juce::ValueTree descriptor,
                                                                          juce::ValueTree application,
                                                                          juce::ValueTree device)
    : SolvaneDialogContent (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device))
{
    const auto glyph = Pictures::findByTitle (LibraryPictures::details);
    setUpDrawableButton (*this, detailsButton, juce::translate ("View details"), glyph.data, glyph.size, 0,
                         [this] { showDetails(); });
    detailsButton.drawUnderline = true;

    closeButton.setVisible (false);
    roundBottomCorners = true;
    cornerRadius = 10.0f;
    repaint();
}

LibraryTileListActionsDialogContent::~LibraryTileListActionsDialogContent() = default;

void LibraryTileListActionsDialogContent::updateLocationFlags (const juce::Uuid& uuid, const MediaLocations& locations)
{
    const auto deviceId = commProperties.getHardwareSerialNumber();
    localCopy = locations.hasLocalFile (uuid);
    onDevice = locations.isOnDevice (uuid, deviceId);

    if (localCopy && onDevice)
        deviceCopyInSync = locations.isDeviceCopyInSync (uuid, deviceId);

    offerCopyFromDevice = localCopy ? (onDevice && ! deviceCopyInSync) : onDevice;
    duplicateButton.setEnabled (localCopy);
    deleteButton.setEnabled (localCopy);
}

juce::Rectangle<float> LibraryTileListActionsDialogContent::getContentArea()
{
    const auto height = (float) (getRowCount() * rowHeight);
    return { (float) (getWidth() - panelWidth - rightGap), ((float) getHeight() - height) / 2.0f, (float) panelWidth, height };
}

void LibraryTileListActionsDialogContent::layoutContent()
{
    auto area = getContentArea().toNearestInt();

    for (auto* row : getVisibleButtons())
        if (row != nullptr)
            row->setBounds (area.removeFromTop (juce::jmin (rowHeight, area.getHeight())));
}
