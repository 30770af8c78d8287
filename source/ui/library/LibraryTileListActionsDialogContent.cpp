/*
 * Works out where copies of an entry live, and sizes, fills and draws a sheet on the dialog's
 * bottom edge. The location flags set which shared rows are enabled and whether a copy from the
 * device is offered. Rows and title both take their place from the content area, whose height
 * follows the subclass's row count, so a change in the rows shown needs another layout.
 */
#include "ui/library/LibraryTileListActionsDialogContent.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/Typefaces.h"
#include "ui/library/LibraryPictures.h"

LibraryTileListActionsDialogContent::LibraryTileListActionsDialogContent (std::function<void()> closeFunction,
                                                                          juce::ValueTree descriptor,
                                                                          juce::ValueTree application,
                                                                          juce::ValueTree device)
    : SolvaneDialogContent (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device))
{
    const auto glyph = Pictures::findByTitle (LibraryPictures::details);
    // The lambda calls the virtual only on a click, so the subclass's override runs although the
    // button is set up in the base constructor.
    setUpDrawableButton (*this, detailsButton, juce::translate ("View details"), glyph.data, glyph.size, 0,
                         [this] { showDetails(); });
    detailsButton.drawUnderline = true;

    closeButton.setVisible (false);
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

    // With a local copy, the device's one is offered only when the two differ; without one, being
    // on the device is enough.
    offerCopyFromDevice = localCopy ? (onDevice && ! deviceCopyInSync) : onDevice;
    duplicateButton.setEnabled (localCopy);
    deleteButton.setEnabled (localCopy);
}

juce::Rectangle<float> LibraryTileListActionsDialogContent::getContentArea()
{
    // Three rows need 52 + 3 * 45 + 12 = 199; in a dialog 400 high the sheet's top is then at 201.
    const auto height = juce::jmin ((float) getHeight(), (float) (titleHeight + getRowCount() * rowHeight + bottomMargin));
    return { 0.0f, (float) getHeight() - height, (float) getWidth(), height };
}

void LibraryTileListActionsDialogContent::layoutContent()
{
    auto area = getContentArea().toNearestInt();
    area.removeFromBottom (juce::jmin (bottomMargin, area.getHeight()));

    // From the bottom up: the last row keeps its place whatever rows show above it.
    auto rows = getVisibleButtons();

    // In a dialog too low the upper rows shrink first: four rows in 150 leave 138 above the
    // margin, so the top row gets 3.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (*row != nullptr)
            (*row)->setBounds (area.removeFromBottom (juce::jmin (rowHeight, area.getHeight())));
}

void LibraryTileListActionsDialogContent::setTitle (const juce::String& name)
{
    title = name;
    // The title is painted, not a child label, so a new name shows only after a repaint.
    repaint();
}

juce::Rectangle<int> LibraryTileListActionsDialogContent::getTitleArea()
{
    auto area = getContentArea().toNearestInt();
    return area.removeFromTop (juce::jmin (titleHeight, area.getHeight())).reduced (textIndent, 0);
}

void LibraryTileListActionsDialogContent::paint (juce::Graphics& g)
{
    SolvaneDialogContent::paint (g);

    // One line: a long name ends in an ellipsis rather than wrapping or shrinking.
    g.setFont (makeBoldFont (titleFontHeight));
    g.setColour (juce::Colour (0xffd3d3d3));
    g.drawFittedText (title, getTitleArea(), juce::Justification::centredLeft, 1, 1.0f);
}
