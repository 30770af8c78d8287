#include "ui/library/LibraryTileListBase.h"

#include "device/instances/DeviceNameReader.h"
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
    if (! matchesFilter (entry))
        return;

    // The entries come in the library's name order mostly, so the place is usually the end.
    const auto firstEntry = std::find_if (cells.begin(), cells.end(), [] (const CellPtr& cell) { return ! cell->fixed; });
    const auto place = std::upper_bound (firstEntry, cells.end(), entry,
                                         [] (const juce::ValueTree& added, const CellPtr& cell) { return sortsBefore (added, cell->entry); });
    const auto index = (size_t) (place - cells.begin());
    // A cell added after the highlight was set (the device may name its preset before the library
    // is listed) is tested as the others were.
    std::optional<bool> highlight;

    if (highlightTest)
        highlight = highlightTest (entry);

    cells.insert (place, std::make_unique<Cell> (Cell { std::move (entry), nullptr, false, highlight }));

    for (auto& tiled : tiledCells)
        if (tiled >= index)
            ++tiled;
}

bool LibraryTileListBase::sortsBefore (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // Read off the trees: each cell added takes a dozen of these, and a wrapper costs more than
    // the comparison.
    const auto nameOf = [] (const juce::ValueTree& entry) { return entry.getProperty (MediaEntry::Ids::name).toString(); };

    if (const auto byName = nameOf (a).compareNatural (nameOf (b), false); byName != 0)
        return byName < 0;

    const auto uuidOf = [] (const juce::ValueTree& entry)
    {
        return juce::Uuid (entry.getProperty (MediaEntry::Ids::uuid).toString()).toString();
    };
    return uuidOf (a) < uuidOf (b);
}

int LibraryTileListBase::getNumEntries() const noexcept
{
    return (int) std::count_if (cells.begin(), cells.end(), [] (const CellPtr& cell) { return ! cell->fixed; });
}

void LibraryTileListBase::addTile (std::unique_ptr<LibraryTileBase> tile)
{
    if (tile == nullptr)
        return;

    addAndMakeVisible (*tile);
    tiledCells.push_back (cells.size());
    cells.push_back (std::make_unique<Cell> (Cell { {}, std::move (tile), true, {} }));
}

void LibraryTileListBase::makeTile (size_t index, juce::Rectangle<int> bounds)
{
    auto& cell = *cells[index];
    cell.tile = createTile (cell.entry, appTree, deviceTree);

    if (cell.tile == nullptr)
        return;

    tiledCells.push_back (index);

    if (cell.highlight.has_value())
        cell.tile->setHighlighted (*cell.highlight);

    // Laid out before it is shown: on a window on screen every child placed asks the window
    // system whether the window is minimised.
    cell.tile->setBounds (bounds);
    addAndMakeVisible (*cell.tile);
}

void LibraryTileListBase::dropTile (size_t index)
{
    // Taken out first: its children then leave a tile that is not on screen, which asks nothing.
    auto& cell = *cells[index];
    removeChildComponent (cell.tile.get());
    cell.tile.reset();
    tiledCells.erase (std::remove (tiledCells.begin(), tiledCells.end(), index), tiledCells.end());
}

void LibraryTileListBase::deleteAllTiles()
{
    // Taken out from the last child on, each removal is quick; deleted while still children, front
    // to back, each would move all the later ones down the child list.
    for (auto i = getNumChildComponents(); --i >= 0;)
        if (dynamic_cast<LibraryTileBase*> (getChildComponent (i)) != nullptr)
            removeChildComponent (i);

    cells.clear();
    tiledCells.clear();
}

void LibraryTileListBase::removeTileOf (const juce::ValueTree& entry)
{
    for (size_t i = 0; i < cells.size(); ++i)
        if (! cells[i]->fixed && cells[i]->entry == entry && cells[i]->tile != nullptr)
            dropTile (i);

    cells.erase (std::remove_if (cells.begin(), cells.end(),
                                 [&entry] (const CellPtr& cell) { return ! cell->fixed && cell->entry == entry; }),
                 cells.end());
    findTiledCells();
    repaint();
}

void LibraryTileListBase::findTiledCells()
{
    tiledCells.clear();

    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i]->tile != nullptr)
            tiledCells.push_back (i);
}

void LibraryTileListBase::forEachTile (const std::function<bool (LibraryTileBase&)>& visit)
{
    for (auto& cell : cells)
        if (cell->tile != nullptr)
            if (! visit (*cell->tile))
                return;
}

void LibraryTileListBase::highlightCells (std::function<bool (const juce::ValueTree&)> shouldHighlight)
{
    highlightTest = std::move (shouldHighlight);

    for (auto& cell : cells)
    {
        if (cell->fixed)
            continue;

        cell->highlight = highlightTest (cell->entry);

        if (cell->tile != nullptr)
            cell->tile->setHighlighted (*cell->highlight);
    }
}

LibraryTileBase* LibraryTileListBase::getTile (int index) const
{
    return juce::isPositiveAndBelow (index, (int) cells.size()) ? cells[(size_t) index]->tile.get() : nullptr;
}

juce::ValueTree LibraryTileListBase::getEntry (int index) const
{
    return juce::isPositiveAndBelow (index, (int) cells.size()) ? cells[(size_t) index]->entry : juce::ValueTree();
}

juce::Rectangle<int> LibraryTileListBase::getShownArea() const
{
    if (auto* parent = getParentComponent())
        return getLocalArea (parent, parent->getLocalBounds());

    return getLocalBounds();
}

bool LibraryTileListBase::isInUse (LibraryTileBase& tile)
{
    // Dropping these would end a drag or a click under way, or lose the focus.
    return tile.hasKeyboardFocus (true) || tile.isMouseButtonDown (true);
}

void LibraryTileListBase::resized()
{
    if (inLayout)
        return;

    fitToContent();
}

void LibraryTileListBase::moved()
{
    layoutTiles();
}

void LibraryTileListBase::parentSizeChanged()
{
    layoutTiles();
}

void LibraryTileListBase::parentHierarchyChanged()
{
    // Taken out of its viewport (which goes first in some pages), the list keeps what it has:
    // it would otherwise be all in view.
    if (getParentComponent() != nullptr)
        layoutTiles();
}

void LibraryTileListBase::fitToContentSoon()
{
    triggerAsyncUpdate();
}

void LibraryTileListBase::handleAsyncUpdate()
{
    fitToContent();
}

void LibraryTileListBase::fitToContent()
{
    cancelPendingUpdate();

    // Setting our own height calls resized again; the flag ends that round at once.
    inLayout = true;
    setBounds (getX(), getY(), getWidth(), (int) getContentHeight());
    inLayout = false;
    layoutTiles();

    if (onSizedToCells)
        onSizedToCells();
}

void LibraryTileListBase::layoutTiles()
{
    // A tile made here may lay out its page; the round under way covers that.
    if (updatingTiles)
        return;

    const juce::ScopedValueSetter<bool> updating (updatingTiles, true);

    const auto shown = getShownArea();
    const auto margin = shown.getHeight() / 2;
    const auto makeArea = shown.expanded (0, margin);
    const auto keepArea = shown.expanded (0, 2 * margin);

    // Far out of view: dropped, unless in use. Only the cells holding a tile are looked at: a
    // long list is laid out again at each cell added.
    for (const auto i : std::vector<size_t> (tiledCells))
    {
        auto& cell = *cells[i];

        if (cell.tile != nullptr && ! cell.fixed && ! getCellBounds ((int) i).intersects (keepArea) && ! isInUse (*cell.tile))
            dropTile (i);
    }

    // Cells stand in index order from the top, so those in view are found by halving.
    const auto firstBelowTop = std::partition_point (cells.begin(), cells.end(), [this, &makeArea, base = cells.data()] (const CellPtr& cell)
    {
        return getCellBounds ((int) (&cell - base)).getBottom() <= makeArea.getY();
    }) - cells.begin();

    // The entries in view, then those about to come into it: the device's names are read in
    // that order (DeviceNameReader).
    std::vector<juce::Uuid> inView, nearView;

    for (auto i = (size_t) firstBelowTop; i < cells.size(); ++i)
    {
        const auto bounds = getCellBounds ((int) i);

        if (bounds.getY() >= makeArea.getBottom())
            break;

        if (! bounds.intersects (makeArea))
            continue;

        if (cells[i]->entry.isValid())
            (bounds.intersects (shown) ? inView : nearView).push_back (MediaEntry (cells[i]->entry).getUuid());

        if (cells[i]->tile == nullptr)
            makeTile (i, bounds);
    }

    // Only the page in view tells: the other modes' pages are hidden, not gone.
    bool onShownPage = true;

    for (auto* c = static_cast<juce::Component*> (this); c != nullptr && onShownPage; c = c->getParentComponent())
        onShownPage = c->isVisible();

    if (onShownPage)
    {
        inView.insert (inView.end(), nearView.begin(), nearView.end());
        DeviceNameReader::setShownItems (deviceTree, inView);
    }

    // Making a tile may have changed the cells: every tile there is now goes to its cell.
    for (const auto i : std::vector<size_t> (tiledCells))
        if (i < cells.size() && cells[i]->tile != nullptr)
            cells[i]->tile->setBounds (getCellBounds ((int) i));
}
