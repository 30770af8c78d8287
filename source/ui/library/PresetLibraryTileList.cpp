/*
 * Feeds a tile grid from one mode's preset list and keeps it in step with the device. Three
 * sources drive it after construction: the preset list adds and removes tiles, the device's preset
 * name moves the highlight, and the connection state or serial number refreshes the marks. The
 * callbacks hold the list through a safe pointer, since they can fire or be delivered after it is
 * gone. The remaining overrides tell the base grid which entries exist, how they match a filter
 * and how a tile is made.
 */
#include "ui/library/PresetLibraryTileList.h"

#include "library/PresetEntry.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/library/PresetLibraryTile.h"

PresetLibraryTileList::PresetLibraryTileList (KiruMode::ModeId modeId, juce::ValueTree applicationTree, juce::ValueTree device,
                                              TreeAction details, TreeAction actions)
    : LibraryTileListGrid (std::move (applicationTree), std::move (device), std::move (details), std::move (actions)),
      mode (modeId)
{
    deviceProperties.attachExisting (deviceTree);
    commProperties.attachExisting (deviceTree);
    presetLibrary.attachExisting (deviceTree);

    // The library has to be attached before this lookup, which finds the list by the mode's name
    // and not by its id.
    const auto listTree = presetLibrary.getListForModeName (KiruMode::getName (mode));
    const juce::Component::SafePointer<PresetLibraryTileList> safe (this);

    if (listTree.isValid() && listTree.hasType (PresetList::Ids::treeType))
    {
        presetList.attachExisting (listTree);
        presetList.onPresetAdded = [safe] (juce::ValueTree preset)
        {
            if (safe != nullptr)
            {
                safe->addTileIfMatching (preset);
                safe->fitToContentSoon();
            }
        };
        presetList.onPresetRemoved = [safe] (juce::ValueTree preset)
        {
            if (safe != nullptr)
            {
                safe->removeTileOf (preset);
                safe->fitToContentSoon();
            }
        };
        // Both handlers are set before listening starts, and the rebuild then makes the cells for
        // presets already in the list.
        presetList.setListening (true);
        rebuild();
    }

    // This part may run off the message thread, so it compares only captured values and leaves the
    // component alone. The safe pointer is tested later, inside the posted step.
    deviceProperties.onModePresetName = [safe, modeId] (KiruMode::ModeId changedMode, juce::String name)
    {
        if (changedMode != modeId)
            return;

        runOnMessageThread ([safe, name]
        {
            if (safe != nullptr)
                safe->highlightTilesNamed (name);
        });
    };
    deviceProperties.setListening (true);

    // A tile's mark needs both the connection and the device's serial number, which a device that
    // comes back reports after it is connected.
    const auto refreshMarks = [safe]
    {
        runOnMessageThread ([safe]
        {
            if (safe != nullptr)
                safe->refreshTileMarks();
        });
    };
    commProperties.onConnectedStatus = [refreshMarks] (ConnectionStatus) { refreshMarks(); };
    commProperties.onHardwareSerialNumber = [refreshMarks] (juce::String) { refreshMarks(); };
    commProperties.setListening (true);
}

PresetLibraryTileList::~PresetLibraryTileList()
{
    // Listening ends before the tiles are deleted, so no late change of the list or device can
    // reach a half-destroyed grid.
    commProperties.setListening (false);
    presetList.setListening (false);
    deviceProperties.setListening (false);
    deleteAllTiles();
}

void PresetLibraryTileList::refreshTileMarks()
{
    forEachTile ([] (LibraryTileBase& tile)
    {
        // The base hands out tiles by their base type; only preset tiles have a swatch. Returning
        // true carries on to the next tile.
        if (auto* preset = dynamic_cast<PresetLibraryTile*> (&tile))
            preset->refreshSwatch();

        return true;
    });
}

void PresetLibraryTileList::setFilter (const juce::String& text)
{
    LibraryTileListGrid::setFilter (text);
    highlightTilesNamed (getLoadedPresetName());
}

bool PresetLibraryTileList::matchesCategory (const juce::ValueTree& entry, const juce::String& token) const
{
    // A token without a colon names no category and matches nothing. With "a:b:Bass" the category
    // tested is "Bass".
    if (! token.containsChar (':'))
        return false;

    return isInCategory (entry, token.fromLastOccurrenceOf (":", false, false));
}

void PresetLibraryTileList::forEachEntry (const std::function<void (juce::ValueTree)>& visit) const
{
    presetList.forEachPreset ([&visit] (juce::ValueTree preset)
    {
        visit (std::move (preset));
        return true;
    });
}

bool PresetLibraryTileList::matchesSearch (const juce::ValueTree& entry, const juce::String& term) const
{
    const MediaEntry preset (entry);
    // The term "bass" is looked up as the tag "#bass". A name matches by its beginning in either
    // case, so "Bass Pad" matches and "Deep Bass" does not. The empty term is kept from the name
    // test because every name begins with it.
    return preset.hasTag ("#" + term) || (term.isNotEmpty() && preset.getName().startsWithIgnoreCase (term));
}

std::unique_ptr<LibraryTileBase> PresetLibraryTileList::createTile (juce::ValueTree entry, juce::ValueTree applicationTree,
                                                                    juce::ValueTree device)
{
    // The two actions are copied, not moved, as the next tile needs them again.
    return std::make_unique<PresetLibraryTile> (std::move (entry), std::move (applicationTree), std::move (device),
                                                onShowDetails, onShowActions);
}

void PresetLibraryTileList::visibilityChanged()
{
    // JUCE calls this on hiding as well, hence the visibility test.
    if (isVisible() && commProperties.isConnected())
        highlightTilesNamed (getLoadedPresetName());
}

juce::String PresetLibraryTileList::getLoadedPresetName() const
{
    // Looks only at direct children of the device tree. The mode is stored as a name, so it is
    // converted before the comparison.
    for (const auto& child : deviceTree)
        if (child.hasType (PresetEntry::Ids::treeType) && KiruMode::fromName (getModeProperty (child)) == mode)
            return child.getProperty (MediaEntry::Ids::name).toString();

    return {};
}

void PresetLibraryTileList::highlightTilesNamed (const juce::String& name)
{
    // The name is captured by value because the test is also applied to presets listed later,
    // after this call has returned. An empty name matches only presets whose name is empty or
    // missing.
    highlightCells ([name] (const juce::ValueTree& preset)
    {
        return preset.hasType (PresetEntry::Ids::treeType) && preset.getProperty (MediaEntry::Ids::name).toString() == name;
    });
}
