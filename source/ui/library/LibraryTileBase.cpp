#include "ui/library/LibraryTileBase.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/library/LibraryPictures.h"

LibraryTileBase::LibraryTileBase (juce::ValueTree applicationTree, juce::ValueTree device, TreeAction onMore)
    : appTree (std::move (applicationTree)),
      deviceTree (std::move (device))
{
    nameLabel.setJustificationType (juce::Justification::left);
    nameLabel.setLookAndFeel (&nameLookAndFeel);

    // No click function: the tree-bound handler stays the button's onClick.
    setUpButton (*this, moreButton, "...", nullptr);
    moreButton.clickAction = std::move (onMore);

    if (auto glyph = Pictures::createDrawable (LibraryPictures::more))
        moreButton.setImages (glyph.get());
}

LibraryTileBase::~LibraryTileBase()
{
    nameLabel.setLookAndFeel (nullptr);
}

void LibraryTileBase::setHighlighted (bool shouldBeHighlighted)
{
    highlighted = shouldBeHighlighted;
    repaint();
}

void LibraryTileBase::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (highlighted ? highlightColour : 0xff000000));
}

void LibraryTileBase::resized()
{
    layoutTile (getLocalBounds());
}
