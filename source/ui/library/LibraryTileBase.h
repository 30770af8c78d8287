#pragma once

#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/ValueTreeImageButton.h"
#include "ui/library/SharedByKey.h"
#include "ui/library/ValueTreeDrawableButton.h"

#include <functional>
#include <memory>
#include <utility>

/**
    One library entry in a tile list: an image, the entry's name and a "more" button. The buttons
    remember the entry's tree and hand it to their actions, so a tile needs no logic of its own to
    say which entry was clicked. Layout subclasses make the image button and place the children;
    concrete tiles bind the buttons to their entry. Message thread only.
*/
class LibraryTileBase : public juce::Component
{
public:
    using TreeAction = std::function<void (juce::ValueTree)>;

    /** nameFontHeight: the name's font height, in the regular typeface. */
    LibraryTileBase (juce::ValueTree applicationTree, juce::ValueTree deviceTree, float nameFontHeight, TreeAction onMore);
    ~LibraryTileBase() override;

    /** The entry tree the tile shows. */
    virtual juce::ValueTree getTree() const = 0;
    /** Places the children inside the rectangle (local coordinates). */
    virtual void layoutTile (juce::Rectangle<int>) {}

    /** Stores the flag and repaints the whole tile. */
    void setHighlighted (bool shouldBeHighlighted);
    bool isHighlighted() const noexcept                 { return highlighted; }

    /** Black, with the highlight area in the accent colour when highlighted. */
    void paint (juce::Graphics& g) override;
    /** Where the highlight shows: the whole tile, by default. */
    virtual juce::Rectangle<int> getHighlightArea() const   { return getLocalBounds(); }
    void resized() override;

    juce::Label& getNameLabel() noexcept                { return nameLabel; }
    ValueTreeDrawableButton& getMoreButton() noexcept   { return moreButton; }
    /** Null until a layout subclass made it. */
    ValueTreeImageButton* getImageButton() noexcept     { return imageButton.get(); }

    static constexpr juce::uint32 highlightColour = 0xff1ebeff;
    /** The frame of the rows' and the grid cells' images. */
    static constexpr float imageCornerSize = 6.0f, imageFrameThickness = 1.3f;

protected:
    /** The image look-and-feel of that type with that frame, one for all tiles that use it: new
        when no tile holds one. Never change the frame on the object returned. */
    template <typename Look>
    static std::shared_ptr<Look> sharedImageLookAndFeel (float cornerSize, float frameThickness)
    {
        static SharedByKey<Look, std::pair<float, float>> looks;

        return looks.get ({ cornerSize, frameThickness }, [=]
        {
            auto look = std::make_shared<Look>();
            look->setCornerSizeAndLineThickness (cornerSize, frameThickness);
            return look;
        });
    }

    juce::ValueTree appTree;
    juce::ValueTree deviceTree;
    // Shared by every tile whose name has the same height.
    const std::shared_ptr<RegularFontLabelLookAndFeel> nameLookAndFeel;
    juce::Label nameLabel;
    ValueTreeDrawableButton moreButton { false };
    std::unique_ptr<ValueTreeImageButton> imageButton;
    bool highlighted = false;
};
