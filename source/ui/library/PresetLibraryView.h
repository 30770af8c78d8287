#pragma once

#include "ui/framework/widgets/ModeButton.h"
#include "ui/library/LibraryView.h"
#include "ui/library/PresetLibraryTileList.h"

#include <memory>
#include <vector>

/**
    The preset page ("PRESETS"): one grid of presets per play mode, of which only the device's
    active mode shows, and four mode buttons along the bottom. A mode button does not switch the
    page itself: it writes the device's activeMode, and the page follows the device.

    With an activeMode that is none of the four play modes no page shows: the title is formed from
    that mode's row, every mode button is off, getTileList and getViewport return null, and
    filtering, pill updates and layout leave the lists alone.

    The device-side callbacks are posted to the message thread and dropped once the page is gone.
*/
class PresetLibraryView : public LibraryView,
                          private juce::ValueTree::Listener
{
public:
    struct ModePage
    {
        ModePage (KiruMode::ModeId modeToShow, std::unique_ptr<PresetLibraryTileList> list);

        const KiruMode::ModeId mode;
        std::unique_ptr<PresetLibraryTileList> tileList;
        ModeButton modeButton;
        juce::Viewport viewport;
    };

    PresetLibraryView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~PresetLibraryView() override;

    /** Also carries the plural name of the device's active mode as Mode. */
    juce::ValueTree makeViewProperties (const juce::String& viewName, const juce::ValueTree& entry, bool overlay) override;
    LibraryTileListBase* getTileList() override;
    juce::Viewport* getViewport() override;
    void applyFilter (const juce::String& combinedText) override;
    /** The mode strip is the bottom min (80, height); the pages take the rest. */
    void layoutContent (juce::Rectangle<int>& area) override;
    juce::String getItemsName() const override      { return "presets"; }

    ModePage* findActivePage();
    void updateTitle();
    void updateForActiveMode();
    /** Filters the active page's list by the pills that are on and the search field's text, when
        it is not filtered so already: a page turned to shows what the header says. */
    void refilterActivePage();
    void updateFilterButtons();

    int getNumPages() const noexcept                { return (int) pages.size(); }
    ModePage& getPage (int index)                   { return *pages[(size_t) index]; }

    static constexpr int modeStripHeight = 80, modeButtonSize = 56, modeButtonTop = 12;

private:
    void addPage (KiruMode::ModeId mode);
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    bool isActiveListTree (const juce::ValueTree& tree);
    void countOwnership (const juce::ValueTree& preset, int change);

    std::vector<std::unique_ptr<ModePage>> pages;
    // The active page's presets of the user's own and templates, for the ownership pills.
    struct { int userPresets = 0, templates = 0; } ownership;
    // The handles the view listens through, one per page's preset list.
    std::vector<juce::ValueTree> presetListTrees;
};
