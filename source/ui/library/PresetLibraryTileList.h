#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "ui/library/LibraryTileListGrid.h"

/**
    The grid of one play mode's presets: every preset of that mode's list in the library, in list
    order. Categories are read after the token's last ":"; a search term matches a tag's beginning
    or the name's. The preset loaded on the device in this mode is highlighted (exact name): after
    the device reports a new name for the mode, after every filter change, and when the list is
    shown while connected; a preset listed after that is tested by the same name. The tiles' device marks follow the connection. A preset added to or
    taken from the list has its cell at once; the list is sized and laid out again on the next
    message, once for all the presets a step of a listing enters.

    A list whose mode had no preset list when it was built stays empty. The device callbacks may
    come on another thread: they are posted to the message thread and dropped once the list is gone.
*/
class PresetLibraryTileList : public LibraryTileListGrid
{
public:
    PresetLibraryTileList (KiruMode::ModeId mode, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                           TreeAction onShowDetails, TreeAction onShowActions);
    ~PresetLibraryTileList() override;

    void setFilter (const juce::String& text) override;
    void addFixedTiles() override {}
    bool matchesCategory (const juce::ValueTree& entry, const juce::String& token) const override;
    void forEachEntry (const std::function<void (juce::ValueTree)>& visit) const override;
    bool matchesSearch (const juce::ValueTree& entry, const juce::String& term) const override;
    std::unique_ptr<LibraryTileBase> createTile (juce::ValueTree entry, juce::ValueTree applicationTree,
                                                 juce::ValueTree deviceTree) override;

    void visibilityChanged() override;

    /** The name of the first "PresetEntry" child of the device tree in this mode; empty when none. */
    juce::String getLoadedPresetName() const;
    /** Refreshes the marks of every tile made: a tile made later reads them itself. */
    void refreshTileMarks();
    /** Highlights exactly the cells whose preset bears the name (case counts), made or not. */
    void highlightTilesNamed (const juce::String& name);

    KiruMode::ModeId getMode() const noexcept   { return mode; }
    /** The mode's preset list tree; invalid when the library had none for the mode. */
    juce::ValueTree getPresetListTree() const   { return presetList.getTree(); }

private:
    const KiruMode::ModeId mode;
    KiruDeviceProperties deviceProperties { KiruDeviceProperties::Ids::treeType };
    CommProperties commProperties;
    PresetLibrary presetLibrary;
    PresetList presetList;
};
