#pragma once

#include "ui/library/LibraryTileBase.h"

#include <functional>
#include <memory>
#include <vector>

/**
    The scrolling content of a library page: one tile per entry that passes the combined
    search-and-filter text, in the library's own order, after the list's fixed tiles. The list
    sizes itself to the height its tiles need; the page sets only its width.

    The combined text is split at every ",". Tokens beginning with "filter:" are categories, the
    others search terms (leading "#" removed, lower case). Categories combine with OR, terms with
    OR, and the two groups with AND; a group that is absent lets everything through.

    Every change of the text deletes and recreates all tiles. Message thread only.
*/
class LibraryTileListBase : public juce::Component
{
public:
    using TreeAction = LibraryTileBase::TreeAction;

    LibraryTileListBase (juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                         TreeAction onShowDetails, TreeAction onShowActions);
    ~LibraryTileListBase() override;

    /** Stores the combined text, splits it into categories and search terms, and rebuilds. */
    virtual void setFilter (const juce::String& text);
    /** The height all tiles need at the list's current width. */
    virtual float getContentHeight() const = 0;
    virtual void layoutTiles() = 0;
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

    /** Deletes all tiles, adds the fixed tiles and every passing entry's tile, lays the page out
        again, then sizes the list and places its tiles. */
    void rebuild();
    bool matchesFilter (const juce::ValueTree& entry) const;
    void addTileIfMatching (juce::ValueTree entry);
    void addTile (std::unique_ptr<LibraryTileBase> tile);
    /** Deletes every tile showing this very tree (the same shared object, not an equal copy). */
    void removeTileOf (const juce::ValueTree& entry);
    /** Calls the function for every tile among the children, in child order, until it returns false. */
    void forEachTile (const std::function<bool (LibraryTileBase&)>& visit);

    /** Keeps x, y and width, takes the content height, then places the tiles. */
    void resized() override;
    /** The same sizing, for the concrete lists after they added or removed one tile. */
    void fitToContent();

    const juce::String& getFilter() const noexcept      { return filterText; }
    int getNumTiles() const noexcept                    { return (int) tiles.size(); }
    LibraryTileBase* getTile (int index) const;

protected:
    /** The four categories the pills produce, on an entry's tree: "madebyyou" (not read-only),
        "templates" (read-only), "device" (url scheme "kiru"), "offline" (url scheme "cloud");
        any other category holds no entry. */
    static bool isInCategory (const juce::ValueTree& entry, const juce::String& category);
    /** Takes every tile out of the list and deletes it (the concrete lists' destructors too). */
    void deleteAllTiles();

    juce::ValueTree appTree;
    juce::ValueTree deviceTree;
    TreeAction onShowDetails;
    TreeAction onShowActions;
    bool inLayout = false;
    std::vector<std::unique_ptr<LibraryTileBase>> tiles;
    juce::String filterText;

private:
    void splitFilter();

    // The filter text's "filter:" tokens (lower case) and its search terms (without "#", lower case).
    juce::StringArray filterCategories, searchTerms;
};
