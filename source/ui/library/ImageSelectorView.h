#pragma once

#include "library/MediaEntry.h"
#include "ui/framework/SolvaneFullViewWithBack.h"

#include <functional>
#include <memory>
#include <vector>

/** One stock image of the selector's grid: the image in a rounded square, lit when hovered. */
class SelectableImage : public juce::Button
{
public:
    explicit SelectableImage (const juce::File& imageFile);

    const juce::File& getFile() const noexcept      { return file; }
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::File file;
    juce::Image image;
};

/** The grid of the stock images ("StockArt..." files) below a folder, in the order the walk
    found them. */
class ImageList : public juce::Component
{
public:
    ImageList (const juce::File& imagesFolder, std::function<void (juce::File)> onImageChosen);

    int getNumImages() const noexcept               { return (int) images.size(); }
    SelectableImage& getImage (int index)           { return *images[(size_t) index]; }
    void resized() override;

    /** The text between the last separator (either kind) and the last "." of a path. */
    static juce::String baseNameOf (const juce::String& path);

    static constexpr float cellSide = 165.0f, cellMargin = 7.5f;

private:
    std::vector<std::unique_ptr<SelectableImage>> images;
};

/**
    "SongImageSelectorView": a song's or preset's cover chosen from the stock images. A choice
    stores the image's bare file name as the entry's cover reference and goes back.

    Opened by the metadata editor, the request carries the editor's working copy, and the choice
    goes there (the editor's Save stores it). Opened without one, the choice goes to the library's
    own tree and, for an item with a writable local file, into that file at once.
*/
class ImageSelectorView : public SolvaneFullViewWithBack
{
public:
    ImageSelectorView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                       const juce::File& imagesFolder);

    void resizedContent() override;
    void chooseImage (const juce::File& file);

    juce::Label& getTitleLabel() noexcept           { return titleLabel; }
    ImageList& getImageList() noexcept              { return imageList; }
    juce::Viewport& getViewport() noexcept          { return viewport; }
    bool hasEntry() const                           { return entry->getTree().isValid(); }

private:
    juce::ValueTree findEntry() const;
    /** The library tree's change written into its file; undone when the file cannot be written. */
    void storeInFile (const juce::String& previousReference);

    std::unique_ptr<MediaEntry> entry;
    bool workingCopy = false;
    juce::Label titleLabel;
    juce::Viewport viewport;
    ImageList imageList;
};

/** The view for "SongImageSelectorView", over the first of the images folders. */
std::unique_ptr<SolvaneView> createImageSelectorView (juce::ValueTree descriptor, juce::ValueTree applicationTree,
                                                      juce::ValueTree deviceTree);
