/*
 * Binds one grid cell to one preset tree. The constructor fills the cell and starts listening;
 * from then on tree changes update the name and cover directly, while each change also restarts a
 * one-shot timer that ends in refreshSwatch. The swatch is drawn from the preset's mode, the
 * recorded locations and the connection state, all read afresh at each refresh.
 */
#include "ui/library/PresetLibraryTile.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/widgets/ValueTreeImageButtonWithColourSwatch.h"

PresetLibraryTile::PresetLibraryTile (juce::ValueTree tree, juce::ValueTree applicationTree, juce::ValueTree device,
                                      TreeAction onImage, TreeAction onMore)
    : LibraryTileGrid (std::move (applicationTree), std::move (device), nameHeight, std::move (onImage), std::move (onMore)),
      locations (MediaLocations::Ids::PresetLocations, appTree),
      entryTree (tree.hasType (PresetEntry::Ids::treeType) ? tree : juce::ValueTree()),
      entry (entryTree)
{
    commProperties.attachExisting (deviceTree);

    // A tree of another type was replaced by an invalid one, so the cell stays blank and unheard.
    // The destructor's removeListener then has nothing to remove.
    if (! entryTree.isValid())
        return;

    imageButton->buttonTree = entryTree;
    moreButton.buttonTree = entryTree;
    setUpImageButton (*imageButton, entry.getCoverImage());

    setName (entry.getName());
    setUpLabel (*this, nameLabel, entry.getName(), juce::Justification::centredLeft);
    // The label shares the tree's name value and follows it unaided; the listener only has to
    // rename the component.
    nameLabel.getTextValue().referTo (entryTree.getPropertyAsValue (MediaEntry::Ids::name, nullptr));
    nameLabel.setJustificationType (juce::Justification::centredLeft);

    // JUCE keeps listeners per ValueTree object, so this must be the member and not a temporary
    // copy.
    entryTree.addListener (this);
    refreshSwatch();
}

PresetLibraryTile::~PresetLibraryTile()
{
    entryTree.removeListener (this);
}

void PresetLibraryTile::refreshSwatch()
{
    auto& swatch = getSwatchButton();
    const auto uuid = entry.getUuid();

    swatch.swatchColour = KiruMode::getPrimaryColour (KiruMode::fromName (entry.getString (PresetEntry::Ids::mode)));
    // The file itself is checked, so a recorded path whose file has gone shows no mark.
    swatch.showFolderGlyph = locations.getLocalFile (uuid).existsAsFile();
    // A copy on a device that has gone is not one the user can reach: the mark comes back with the
    // device, whose listing records its copies again.
    swatch.showDeviceGlyph = commProperties.getConnectedStatus() == ConnectionStatus::connected
                          && locations.isOnDevice (uuid, commProperties.getHardwareSerialNumber());
    swatch.repaint();
}

void PresetLibraryTile::timerCallback()
{
    // JUCE timers repeat until stopped.
    stopTimer();
    refreshSwatch();
}

void PresetLibraryTile::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Changes in nested trees arrive here too, and they must not be taken for the preset's own
    // name or cover.
    if (changed == entryTree)
    {
        if (property == MediaEntry::Ids::name)
            setName (entry.getName());
        else if (property == MediaEntry::Ids::coverImageRef)
            setUpImageButton (*imageButton, entry.getCoverImage());
    }

    // Starting a running timer resets its countdown: changes at 0, 400 and 900 ms give one refresh
    // at about 1900 ms.
    startTimer (refreshDelayMs);
}
