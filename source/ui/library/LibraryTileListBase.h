#pragma once

#include "ui/library/LibraryTileBase.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    The scrolling content of a library page: one cell per entry that passes the combined
    search-and-filter text, after the list's fixed tiles, ordered by name (natural order, ignoring
    case) and then by uuid: the same order at every visit, whatever order the entries came in and
    wherever an entry added while the page shows (a copy, a saved edit) was put. The list
    sizes itself to the height its cells need; the page sets only its width.

    The combined text is split at every ",". Tokens beginning with "filter:" are categories, the
    others search terms (leading "#" removed, lower case). Categories combine with OR, terms with
    OR, and the two groups with AND; a group that is absent lets everything through.

    Tiles are made only for the cells in view: those the parent shows of the list (a viewport's
    view area), or the whole list when it has no parent, with half a view's height above and
    below. Cells scrolled more than a view's height away lose their tiles again, unless the tile
    holds the keyboard focus or a pressed mouse button. Fixed tiles stay made. Every change of the
    text deletes all tiles and makes those in view anew. Message thread only.
*/
class LibraryTileListBase : public juce::Component,
                            private juce::AsyncUpdater
{
public:
    using TreeAction = LibraryTileBase::TreeAction;

    LibraryTileListBase (juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                         TreeAction onShowDetails, TreeAction onShowActions);
    ~LibraryTileListBase() override;

    /** Stores the combined text, splits it into categories and search terms, and rebuilds. */
    virtual void setFilter (const juce::String& text);
    /** The height all cells need at the list's current width. */
    virtual float getContentHeight() const = 0;
    /** Where the cell of that index sits in the list at its current size. */
    virtual juce::Rectangle<int> getCellBounds (int index) const = 0;
    /** Adds the tiles that lead the list before any entry. */
    virtual void addFixedTiles() = 0;
    /** Whether the entry belongs to a "filter:" token. */
    virtual bool matchesCategory (const juce::ValueTree& entry, const juce::String& token) const = 0;
    /** Calls the function for every entry of the library, in the library's order. */
    virtual void forEachEntry (const std::function<void (juce::ValueTree)>& visit) const = 0;
    /** Whether the entry matches one search term (trimmed, without "#", lower case). */
    virtual bool matchesSearch (const juce::ValueTree& entry, const juce::String& term) const = 0;
    virtual std::unique_ptr<LibraryTileBase> createTile (juce::ValueTree entry, juce::ValueTree applicationTree,
                                                         juce::ValueTree deviceTree) = 0;

    /** Deletes all tiles, adds the fixed tiles and a cell for every passing entry, lays the page
        out again, then sizes the list and makes the tiles in view. */
    void rebuild();
    bool matchesFilter (const juce::ValueTree& entry) const;
    /** Adds a cell for the entry at its place in the order when it passes; its tile is made once
        it is in view. */
    void addTileIfMatching (juce::ValueTree entry);
    /** The page's order: by name, natural and ignoring case, then by uuid. */
    static bool sortsBefore (const juce::ValueTree& a, const juce::ValueTree& b);
    /** Adds a fixed tile as the next cell: it is never dropped. */
    void addTile (std::unique_ptr<LibraryTileBase> tile);
    /** Deletes every cell showing this very tree (the same shared object, not an equal copy). */
    void removeTileOf (const juce::ValueTree& entry);
    /** Calls the function for every tile made, in cell order, until it returns false. */
    void forEachTile (const std::function<bool (LibraryTileBase&)>& visit);
    /** Sets the highlight of every entry's cell by the test, also of cells without a tile now:
        a tile made later shows what its cell holds. The test is kept: a cell added later, by a
        listing or a rebuild, is highlighted by it too. Fixed tiles are left alone. */
    void highlightCells (std::function<bool (const juce::ValueTree& entry)> shouldHighlight);

    /** Keeps x, y and width, takes the content height, then places the tiles. */
    void resized() override;
    /** Scrolling moves the list inside its viewport: the tiles that came into view are made. */
    void moved() override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;
    /** The same sizing, for the concrete lists after they added or removed one cell. */
    void fitToContent();
    /** fitToContent once the messages already waiting are handled: the cells that a listing
        entering in steps adds by the thousand are sized and laid out once per step, not at
        each (a fit that comes first does it and cancels this one). */
    void fitToContentSoon();
    /** Places the tiles made, makes those of the cells that came into view and drops those far
        out of it. */
    void layoutTiles();

    const juce::String& getFilter() const noexcept      { return filterText; }
    /** The number of cells: the fixed tiles and every passing entry. */
    int getNumTiles() const noexcept                    { return (int) cells.size(); }
    /** The number of cells that show an entry: the passing entries, without the fixed tiles. */
    int getNumEntries() const noexcept;

    /** Called each time the list has sized itself to its cells: after a rebuild, a cell added or
        removed, or a new width. The page says there when no entry passes. */
    std::function<void()> onSizedToCells;
    /** The tile of the cell; null when it is out of view (or out of range). */
    LibraryTileBase* getTile (int index) const;
    /** The entry of the cell; invalid for a fixed tile or out of range. */
    juce::ValueTree getEntry (int index) const;
    /** The part of the list in view, in the list's coordinates: what its parent shows of it, or
        all of it without a parent. */
    juce::Rectangle<int> getShownArea() const;

protected:
    /** The four categories the pills produce, on an entry's tree: "madebyyou" (not read-only),
        "templates" (read-only), "device" (url scheme "kiru"), "offline" (url scheme "cloud");
        any other category holds no entry. */
    static bool isInCategory (const juce::ValueTree& entry, const juce::String& category);
    /** Deletes every tile and forgets every cell (the concrete lists' destructors too). */
    void deleteAllTiles();

    juce::ValueTree appTree;
    juce::ValueTree deviceTree;
    TreeAction onShowDetails;
    TreeAction onShowActions;
    bool inLayout = false;
    juce::String filterText;

private:
    std::function<bool (const juce::ValueTree&)> highlightTest;     // the last highlightCells' test

    struct Cell
    {
        juce::ValueTree entry;                      // invalid for a fixed tile
        std::unique_ptr<LibraryTileBase> tile;      // null while out of view
        bool fixed = false;
        std::optional<bool> highlight;              // set by the list's own highlighting only
    };

    void splitFilter();
    void handleAsyncUpdate() override;
    void makeTile (size_t index, juce::Rectangle<int> bounds);
    void dropTile (size_t index);
    void findTiledCells();
    static bool isInUse (LibraryTileBase& tile);

    // Held by pointer: a cell added in the middle of a long list moves only pointers along.
    using CellPtr = std::unique_ptr<Cell>;
    std::vector<CellPtr> cells;
    std::vector<size_t> tiledCells;                 // the indices of the cells holding a tile, in no order
    bool updatingTiles = false;

    // The filter text's "filter:" tokens (lower case) and its search terms (without "#", lower case).
    juce::StringArray filterCategories, searchTerms;
};
