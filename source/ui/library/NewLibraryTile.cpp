/*
 * Makes a list row whose click creates a song instead of opening a stored one. The constructor
 * puts a fresh song tree and the caller's action on the button, and mouseUp passes that same tree
 * to that same action, so both ways of clicking give one result. The base row receives empty
 * callbacks because its own buttons are hidden here.
 */
#include "ui/library/NewLibraryTile.h"

#include "library/SongEntry.h"
#include "ui/framework/Pictures.h"
#include "ui/library/LibraryPictures.h"
#include "ui/library/SongLibraryTile.h"

void NewLibraryTile::BackgroundButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                         const juce::Colour& colour, bool, bool)
{
    // The two unused flags are the hover and pressed states, so this fill looks the same in both.
    g.setColour (colour);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 8.0f);
}

NewLibraryTile::NewLibraryTile (juce::ValueTree applicationTree, juce::ValueTree device, const juce::String& caption,
                                TreeAction onNewSong)
    : LibraryTileRow (std::move (applicationTree), std::move (device), SongLibraryTile::nameHeight, {}, {})
{
    newButton.setLookAndFeel (&backgroundLookAndFeel);

    if (const auto glyph = Pictures::getShared (LibraryPictures::newItem))
        newButton.setImages (glyph.get());

    newButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colour (0xff323232));
    newButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0xff323232));

    nameLabel.setText (caption, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    // Clicks on the caption reach the row.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    SongEntry newSong;
    newSong.setName ("New Song");
    newSong.setUuid (juce::Uuid());
    newButton.buttonTree = newSong.getTree();
    newButton.clickAction = std::move (onNewSong);
    addAndMakeVisible (newButton);

    moreButton.setVisible (false);
    imageButton->setVisible (false);
}

NewLibraryTile::~NewLibraryTile()
{
    // The look and feel is declared after the button and so destroyed before it; the button must
    // let go of it first.
    newButton.setLookAndFeel (nullptr);
}

juce::ValueTree NewLibraryTile::getTree() const
{
    return juce::ValueTree ("NewEntryComponentDummyTree");
}

void NewLibraryTile::mouseUp (const juce::MouseEvent& e)
{
    // JUCE also sends mouseUp at the end of a drag, which mouseWasClicked rules out. The action
    // may be empty, so it is tested before the call.
    if (e.mouseWasClicked() && getLocalBounds().contains (e.getPosition()) && newButton.isEnabled() && newButton.clickAction)
        newButton.clickAction (newButton.buttonTree);
}

void NewLibraryTile::layoutTile (juce::Rectangle<int> area)
{
    LibraryTileRow::layoutTile (area);
    // The base must lay out first: the cover button is hidden but still gets its bounds, which the
    // new button copies.
    newButton.setBounds (imageButton->getBounds());
}
