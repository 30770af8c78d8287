#include "ui/library/LibraryTileListBase.h"

#include "library/MediaEntry.h"
#include "ui/library/LibraryView.h"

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
    rebuild();
}

bool LibraryTileListBase::matchesFilter (const juce::ValueTree& entry) const
{
    if (filterText.isEmpty())
        return true;

    const auto tokens = splitTokens (filterText);
    int categories = 0, categoryMatches = 0;

    for (const auto& raw : tokens)
    {
        const auto token = raw.trim().toLowerCase();

        if (token.isNotEmpty() && token.startsWith (categoryPrefix))
        {
            ++categories;
            categoryMatches += matchesCategory (entry, token) ? 1 : 0;
        }
    }

    if (categories > 0 && categoryMatches == 0)
        return false;

    int terms = 0, termMatches = 0;

    for (const auto& raw : tokens)
    {
        auto term = raw.trim();

        while (term.startsWithChar ('#'))
            term = term.substring (1);

        term = term.toLowerCase();

        if (term.isNotEmpty() && ! term.startsWith (categoryPrefix))
        {
            ++terms;
            termMatches += matchesSearch (entry, term) ? 1 : 0;
        }
    }

    return terms == 0 || termMatches > 0;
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
    tiles.clear();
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
