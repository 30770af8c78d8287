/*
 * Shows a folder's stock images as a wrapping grid and makes the clicked one the cover of a single
 * entry. The constructor settles which tree that entry wraps, the editor's working copy or the
 * item found in the device tree, and this decides whether a choice may also reach the item's file.
 * A click runs from a SelectableImage through the callback given to ImageList to chooseImage(),
 * which changes the entry, calls storeInFile() when needed and then asks the ViewController to go
 * back.
 */
#include "ui/library/ImageSelectorView.h"

#include "library/MediaLocations.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongEntryContext.h"
#include "library/SongLibrary.h"
#include "shell/Pathfinder.h"
#include "shell/SafeImageReader.h"
#include "shell/VeltLogger.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/ViewController.h"

#include <cmath>

SelectableImage::SelectableImage (const juce::File& imageFile)
    : juce::Button ({}), file (imageFile), image (SafeImageReader::getFromFile (imageFile, "ImageSelectorView"))
{
    // A stock image that cannot be shown (logged by the reader) shows the default cover.
    if (! image.isValid())
        image = MediaEntry::getDefaultCoverImage();
}

void SelectableImage::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The square is centred with integer halves: in a 165 x 100 button the side is 100 and the
    // left edge 82 - 50 = 32.
    const auto side = juce::jmin (getWidth(), getHeight());
    const juce::Rectangle<float> square ((float) (getWidth() / 2 - side / 2), (float) (getHeight() / 2 - side / 2),
                                         (float) side, (float) side);
    juce::Path clip;
    clip.addRoundedRectangle (square, 10.0f);

    // Restores the unclipped state on return; until then the rounded clip trims the corners of the
    // image.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);

    if (image.isValid())
        g.drawImage (image, square, juce::RectanglePlacement::centred);

    if (highlighted)
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    else if (down)
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));

    if (highlighted || down)
        g.fillPath (clip);
}

//==================================================================================================
ImageList::ImageList (const juce::File& folder, std::function<void (juce::File)> onImageChosen)
{
    // Links are followed once each, so a link cycle ends the walk.
    for (const auto& found : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto file = found.getFile();

        // The match is case-sensitive and ignores the extension. A matching file that cannot be
        // read as an image still gets a button, showing the default cover.
        if (! baseNameOf (file.getFullPathName()).startsWith ("StockArt"))
            continue;

        auto image = std::make_unique<SelectableImage> (file);
        // The file and the callback are captured by value, as the button outlives both the loop
        // and the constructor's arguments.
        image->onClick = [onImageChosen, file] { if (onImageChosen) onImageChosen (file); };
        addAndMakeVisible (*image);
        images.push_back (std::move (image));
    }
}

juce::String ImageList::baseNameOf (const juce::String& path)
{
    // A path without a separator gives -1 + 1 = 0, so the whole text is the name. Only the last
    // suffix is dropped: "art/StockArt.one.png" gives "StockArt.one".
    const auto name = path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
    const auto dot = name.lastIndexOfChar ('.');
    return dot < 0 ? name : name.substring (0, dot);
}

void ImageList::resized()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.flexWrap = juce::FlexBox::Wrap::wrap;
    box.alignContent = juce::FlexBox::AlignContent::flexStart;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    // A cell takes 165 plus a margin of 7.5 on both sides, 180 in all. resizedContent() has that
    // 180 written into its row estimate, so the two must change together.
    for (auto& image : images)
        box.items.add (juce::FlexItem (*image).withWidth (cellSide).withHeight (cellSide).withMargin (cellMargin)
                                             .withFlex (0.0f, 1.0f));

    box.performLayout (getLocalBounds());
}

//==================================================================================================
ImageSelectorView::ImageSelectorView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device,
                                      const juce::File& imagesFolder)
    : SolvaneFullViewWithBack (std::move (descriptor), std::move (application), std::move (device)),
      imageList (imagesFolder, [this] (juce::File file) { chooseImage (file); })
{
    const auto hasContext = viewProperties.getTree().getChildWithName (SongEntryContext::Ids::treeType).isValid();
    // A context whose song tree is invalid counts as no working copy, and the entry is then looked
    // up in the library. The entry object is created even when nothing is found, since hasEntry()
    // dereferences it.
    const auto working = hasContext ? SongEntryContext (viewProperties.getTree()).getSongTree() : juce::ValueTree();
    workingCopy = working.isValid();
    entry = std::make_unique<MediaEntry> (workingCopy ? working : findEntry());

    setUpLabel (*this, titleLabel, juce::String ("Edit XYZ").replace ("XYZ", entry->getName()).trimEnd(),
                juce::Justification::left);
    viewport.setViewedComponent (&imageList, false);
    setUpViewport (*this, viewport, juce::Viewport::ScrollOnDragMode::nonHover);
}

juce::ValueTree ImageSelectorView::findEntry() const
{
    const auto uuid = viewProperties.getUuid();

    if (viewProperties.isSongReference())
    {
        SongLibrary songs;
        songs.attachExisting (deviceTree);
        return songs.findByUuid (uuid);
    }

    if (viewProperties.isPresetReference())
    {
        PresetLibrary presets;
        presets.attachExisting (deviceTree);

        // The first list holding the uuid wins. When no list has it, the invalid tree returned
        // below makes hasEntry() false, and a choice then changes nothing.
        for (const auto& list : presets.getTree())
            if (auto found = PresetList (list).findByUuid (uuid); found.isValid())
                return found;
    }

    return {};
}

void ImageSelectorView::chooseImage (const juce::File& file)
{
    if (hasEntry())
    {
        // Read before the change, both to notice a choice of the cover already set, which needs no
        // write, and to have a value to return to if saving fails.
        const auto previous = entry->getCoverImageRef();
        entry->setCoverImageFromFile (file.getFullPathName());

        if (! workingCopy && previous != entry->getCoverImageRef())
            storeInFile (previous);
    }

    // Reached without an entry or after a failed save too, so a click leaves the page whenever
    // there is somewhere to go back to.
    if (canGoBack())
        if (auto* controller = findParentComponentOfClass<ViewController>())
            controller->goBack (false);
}

void ImageSelectorView::storeInFile (const juce::String& previousReference)
{
    const auto isSong = entry->getTree().hasType ("SongEntry");
    MediaLocations locations (isSong ? MediaLocations::Ids::SongLocations : MediaLocations::Ids::PresetLocations, applicationTree);
    const auto uuid = entry->getUuid();
    const auto file = entry->getFile();

    // These items keep the new cover in the tree without a file write; the reference is put back
    // only when a save was tried and failed.
    if (! entry->isLocalFile() || ! locations.hasLocalFile (uuid) || entry->isReadOnly() || entry->isFactory())
        return;

    // On failure the old reference returns to the tree and the media locations stay as they were.
    if (const auto saved = entry->save (file); saved.failed())
    {
        VeltLogger::log ("ImageSelectorView", "Failed saving file: " + file.getFullPathName() + ".\nError Message: " + saved.getErrorMessage());
        entry->setCoverImageRef (previousReference);
        return;
    }

    // Must follow the save, so that the checksum is taken from the file as just written.
    locations.addUrl (uuid, entry->getUrl(), MediaLocations::computeCrc (juce::URL (file)));
}

void ImageSelectorView::resizedContent()
{
    const auto w = getWidth(), h = getHeight();
    const auto top = juce::jmin (h, 56);
    titleLabel.setBounds (juce::jmin (w, 50), 0, w - juce::jmin (w, 50), top);
    viewport.setBounds (0, top, w, h - top);

    const auto count = (double) imageList.getNumImages();
    const auto perRow = (double) w / 180.0;
    // Images per row is kept as a fraction, and one row is added to the rounded result. At a width
    // of 400, 7 images give 7 / 2.22 = 3.15, rounded to 3, so 4 rows and a height of 720. A width
    // of zero skips the division.
    const auto rowsNeeded = perRow > 0.0 ? std::trunc (count / perRow + 0.5) : 0.0;
    const auto height = juce::jmax (0.0, (rowsNeeded + 1.0) * 180.0);
    imageList.setBounds (0, top, w, (int) height);

    // A list longer than the view gets the vertical scrollbar, which takes its width from the
    // view: the list keeps to what is left, or its right edge would hide under the bar.
    if (viewport.getMaximumVisibleWidth() < w)
        imageList.setSize (viewport.getMaximumVisibleWidth(), (int) height);
}

std::unique_ptr<SolvaneView> createImageSelectorView (juce::ValueTree descriptor, juce::ValueTree applicationTree,
                                                      juce::ValueTree deviceTree)
{
    return std::make_unique<ImageSelectorView> (std::move (descriptor), std::move (applicationTree), std::move (deviceTree),
                                                Pathfinder::getImagesFolders().getFirst());
}
