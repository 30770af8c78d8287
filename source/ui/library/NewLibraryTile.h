#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"
#include "ui/library/LibraryTileRow.h"

/**
    The "New Song" row that leads the song list: a "new" button in the place of the cover, and the
    caption. The button carries a fresh song tree (a new uuid per tile, so per rebuild); the tile
    itself stands for no library entry. The whole row is one target: a click on the caption or
    anywhere else in the row does what the button does (a drag that scrolls the list does not).
*/
class NewLibraryTile : public LibraryTileRow
{
public:
    /** Fills the button's bounds as a rounded rectangle (corner 8) in the colour it is given. */
    class BackgroundButtonLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour, bool, bool) override;
    };

    NewLibraryTile (juce::ValueTree applicationTree, juce::ValueTree deviceTree, const juce::String& caption, TreeAction onNewSong);
    ~NewLibraryTile() override;

    /** A new empty "NewEntryComponentDummyTree" on every call: it equals no library tree. */
    juce::ValueTree getTree() const override;
    void layoutTile (juce::Rectangle<int> area) override;
    /** A click anywhere in the row outside the button: the button's action. */
    void mouseUp (const juce::MouseEvent& e) override;

    ValueTreeDrawableButton& getNewButton() noexcept    { return newButton; }

private:
    ValueTreeDrawableButton newButton { true };
    BackgroundButtonLookAndFeel backgroundLookAndFeel;
};
