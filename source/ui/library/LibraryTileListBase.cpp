#include "ui/library/LibraryTileListBase.h"

#include "library/MediaEntry.h"
#include "ui/library/LibraryView.h"

#include <algorithm>

namespace
{
    const juce::String categoryPrefix { "filter:" };

    juce::StringArray splitTokens (const juce::String& text)
    {
        juce::StringArray tokens;
        tokens.addTokens (text, ",", {});
        return tokens;
    }
}

LibraryTileListBase::LibraryTileListBase (juce::ValueTree applicationTree, juce::ValueTree device,
                                          TreeAction details, TreeAction actions)
    : appTree (std::move (applicationTree)),
      deviceTree (std::move (device)),
      onShowDetails (std::move (details)),
      onShowActions (std::move (actions))
{
}

LibraryTileListBase::~LibraryTileListBase() = default;

void LibraryTileListBase::setFilter (const juce::String& text)
{
    filterText = text;
    splitFilter();
    rebuild();
}

void LibraryTileListBase::splitFilter()
{
    // Split once per text, not once per entry the rebuild tests.
    filterCategories.clearQuick();
    searchTerms.clearQuick();

    for (const auto& raw : splitTokens (filterText))
    {
        const auto token = raw.trim().toLowerCase();

        if (token.isNotEmpty() && token.startsWith (categoryPrefix))
            filterCategories.add (token);

        auto term = raw.trim();

        while (term.startsWithChar ('#'))
            term = term.substring (1);

        term = term.toLowerCase();

        if (term.isNotEmpty() && ! term.startsWith (categoryPrefix))
            searchTerms.add (term);
    }
}

bool LibraryTileListBase::matchesFilter (const juce::ValueTree& entry) const
{
    const auto anyCategory = std::any_of (filterCategories.begin(), filterCategories.end(),
                                          [&] (const juce::String& token) { return matchesCategory (entry, token); });

    if (! filterCategories.isEmpty() && ! anyCategory)
        return false;

    return searchTerms.isEmpty()
        || std::any_of (searchTerms.begin(), searchTerms.end(),
                        [&] (const juce::String& term) { return matchesSearch (entry, term); });
}

bool LibraryTileListBase::isInCategory (const juce::ValueTree& entry, const juce::String& category)
{
    const MediaEntry item (entry);

    if (category == "madebyyou")    return ! item.isReadOnly();
    if (category == "templates")    return item.isReadOnly();
    if (category == "device")       return item.isOnDevice();
    if (category == "offline")      return item.isOnCloud();
    return false;
}

void LibraryTileListBase::rebuild()
{
    deleteAllTiles();
    repaint();

    addFixedTiles();
    forEachEntry ([this] (juce::ValueTree entry) { addTileIfMatching (std::move (entry)); });

    if (auto* page = findParentComponentOfClass<LibraryView>())
        page->resized();

    fitToContent();
}

void LibraryTileListBase::addTileIfMatching (juce::ValueTree entry)
{
    if (matchesFilter (entry))
        addTile (createTile (std::move (entry), appTree, deviceTree));
}

void LibraryTileListBase::addTile (std::unique_ptr<LibraryTileBase> tile)
{
    if (tile == nullptr)
        return;

    addAndMakeVisible (*tile);
    tiles.push_back (std::move (tile));
}

void LibraryTileListBase::deleteAllTiles()
{
    // Taken out from the last child on, each removal is quick; deleted while still children, front
    // to back, each would move all the later ones down the child list.
    for (auto i = getNumChildComponents(); --i >= 0;)
        if (dynamic_cast<LibraryTileBase*> (getChildComponent (i)) != nullptr)
            removeChildComponent (i);

    tiles.clear();
}

void LibraryTileListBase::removeTileOf (const juce::ValueTree& entry)
{
    for (auto i = (int) tiles.size(); --i >= 0;)
        if (tiles[(size_t) i]->getTree() == entry)
            tiles.erase (tiles.begin() + i);

    repaint();
}

void LibraryTileListBase::forEachTile (const std::function<bool (LibraryTileBase&)>& visit)
{
    for (auto* child : getChildren())
        if (auto* tile = dynamic_cast<LibraryTileBase*> (child))
            if (! visit (*tile))
                return;
}

LibraryTileBase* LibraryTileListBase::getTile (int index) const
{
    return juce::isPositiveAndBelow (index, (int) tiles.size()) ? tiles[(size_t) index].get() : nullptr;
}

void LibraryTileListBase::resized()
{
    if (inLayout)
        return;

    fitToContent();
}

void LibraryTileListBase::fitToContent()
{
    // Setting our own height calls resized again; the flag ends that round at once.
    inLayout = true;
    setBounds (getX(), getY(), getWidth(), (int) getContentHeight());
    inLayout = false;
    layoutTiles();
}
