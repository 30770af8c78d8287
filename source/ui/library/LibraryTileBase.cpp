/*
 * Provides the parts library tiles share: a name label, a "..." button that runs a tree action,
 * and a black background with an optional highlight. paint() and resized() take their geometry
 * from getHighlightArea() and layoutTile().
 */
#include "ui/library/LibraryTileBase.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/library/LibraryPictures.h"

namespace
{
    // The static cache is keyed by font height, so tiles asking for the same height can share one
    // look.
    std::shared_ptr<RegularFontLabelLookAndFeel> nameLookAndFeelOfHeight (float height)
    {
        static SharedByKey<RegularFontLabelLookAndFeel, float> looks;
        return looks.get (height, [height] { return std::make_shared<RegularFontLabelLookAndFeel> (height); });
    }
}

LibraryTileBase::LibraryTileBase (juce::ValueTree applicationTree, juce::ValueTree device, float nameFontHeight, TreeAction onMore)
    : appTree (std::move (applicationTree)),
      deviceTree (std::move (device)),
      nameLookAndFeel (nameLookAndFeelOfHeight (nameFontHeight))
{
    nameLabel.setJustificationType (juce::Justification::left);
    nameLabel.setLookAndFeel (nameLookAndFeel.get());

    // No click function: the tree-bound handler stays the button's onClick.
    setUpButton (*this, moreButton, "...", nullptr);
    moreButton.clickAction = std::move (onMore);

    moreButton.setSharedImage (Pictures::getShared (LibraryPictures::more));
}

LibraryTileBase::~LibraryTileBase()
{
    // The label holds the look without owning it, so it must let go before this tile gives up its
    // share.
    nameLabel.setLookAndFeel (nullptr);
}

void LibraryTileBase::setHighlighted (bool shouldBeHighlighted)
{
    highlighted = shouldBeHighlighted;
    repaint();
}

void LibraryTileBase::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    if (highlighted)
    {
        g.setColour (juce::Colour (highlightColour));
        g.fillRect (getHighlightArea());
    }
}

void LibraryTileBase::resized()
{
    layoutTile (getLocalBounds());
}
