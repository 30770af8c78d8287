/*
 * Builds one page per play mode and keeps the page that shows, the title, the mode buttons and the
 * ownership pills in step with the device's active mode. A click on a mode button writes the mode
 * to deviceProperties, whose callback is posted to the message thread and then turns the page.
 * findActivePage is the hub: list, viewport, counting and listening go through it and cope with
 * null. The pill counts cover the active page alone; they are recounted on a page turn and
 * adjusted by one when an entry comes or goes. Callbacks are set before listening starts, and the
 * destructor takes the listeners off again.
 */
#include "ui/library/PresetLibraryView.h"

#include "library/MediaEntry.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/framework/ComponentSetUp.h"

PresetLibraryView::ModePage::ModePage (KiruMode::ModeId modeToShow, std::unique_ptr<PresetLibraryTileList> list)
    : mode (modeToShow), tileList (std::move (list)), modeButton (modeToShow)
{
}

PresetLibraryView::PresetLibraryView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : LibraryView (std::move (descriptor), std::move (application), std::move (device))
{
    // The callbacks and the work they post can outlive the view, so they hold this pointer and
    // test it at the moment the work runs, not when it is posted.
    const juce::Component::SafePointer<PresetLibraryView> safe (this);

    commProperties.onConnectedStatus = [safe] (ConnectionStatus)
    {
        runOnMessageThread ([safe] { if (safe != nullptr) safe->updateFilterButtons(); });
    };
    commProperties.setListening (true);

    deviceProperties.onActiveMode = [safe] (KiruMode::ModeId)
    {
        runOnMessageThread ([safe]
        {
            if (safe != nullptr)
            {
                // The page turns first, which recounts the pills for the new list; the filter is
                // read from the header after that.
                safe->updateForActiveMode();
                safe->refilterActivePage();
            }
        });
    };
    deviceProperties.setListening (true);

    searchEditor.setTextToShowWhenEmpty (juce::translate ("Search presets"), juce::Colour (0xffd3d3d3));

    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId mode) { addPage (mode); });

    // Listeners go on once the handles have stopped moving: a moved handle leaves its listeners behind.
    for (auto& page : pages)
        presetListTrees.push_back (page->tileList->getPresetListTree());

    for (auto& tree : presetListTrees)
        tree.addListener (this);

    updateForActiveMode();
    updateFilterButtons();
}

PresetLibraryView::~PresetLibraryView()
{
    // A listener comes off through the handle it was added to, which is why these handles are kept
    // as a member instead of being fetched again from the lists.
    for (auto& tree : presetListTrees)
        tree.removeListener (this);

    commProperties.setListening (false);
    deviceProperties.setListening (false);
}

void PresetLibraryView::addPage (KiruMode::ModeId mode)
{
    const juce::Component::SafePointer<PresetLibraryView> safe (this);

    auto list = std::make_unique<PresetLibraryTileList> (mode, applicationTree, deviceTree,
        [safe] (juce::ValueTree preset)
        {
            if (safe != nullptr)
                safe->navigateTo (safe->makeViewProperties ("class MetadataViewerDialogContent", preset, false));
        },
        [safe] (juce::ValueTree preset)
        {
            if (safe != nullptr)
                safe->navigateTo (safe->makeViewProperties ("Preset List Actions", preset, true));
        });

    auto page = std::make_unique<ModePage> (mode, std::move (list));
    // The button belongs to a page this view owns, so plain this is enough here, while the
    // callbacks handed to the list check a SafePointer.
    page->modeButton.onClick = [this, mode] { deviceProperties.setActiveMode (mode, true); };
    addAndMakeVisible (page->modeButton);
    page->tileList->setVisible (true);
    // False leaves ownership with the page: the viewport must not delete a list that the page's
    // unique_ptr deletes as well.
    page->viewport.setViewedComponent (page->tileList.get(), false);
    setUpViewport (*this, page->viewport, juce::Viewport::ScrollOnDragMode::all);
    page->tileList->onSizedToCells = [safe] { if (safe != nullptr) safe->updateEmptyNote(); };
    pages.push_back (std::move (page));
}

juce::ValueTree PresetLibraryView::makeViewProperties (const juce::String& viewName, const juce::ValueTree& entry, bool overlay)
{
    // An overlay comes in from the bottom, a full view from the left: the details request passes
    // false and the actions request true.
    SolvaneViewProperties request (viewName, overlay ? SolvaneViewProperties::easeBottom : SolvaneViewProperties::easeLeft, overlay);
    const juce::String uuid = entry.getProperty (MediaEntry::Ids::uuid).toString();
    request.setUuid (juce::Uuid (uuid));
    request.setReferenceType ("PresetEntry");
    request.setMode (deviceProperties.getActiveMode());
    return request.getTree();
}

PresetLibraryView::ModePage* PresetLibraryView::findActivePage()
{
    // The mode is read from the device on each call and not cached, so there is no second copy of
    // it to keep in step.
    const auto active = deviceProperties.getActiveMode();

    for (auto& page : pages)
        if (page->mode == active)
            return page.get();

    return nullptr;
}

LibraryTileListBase* PresetLibraryView::getTileList()
{
    auto* page = findActivePage();
    return page != nullptr ? page->tileList.get() : nullptr;
}

juce::Viewport* PresetLibraryView::getViewport()
{
    auto* page = findActivePage();
    return page != nullptr ? &page->viewport : nullptr;
}

// Reaches the active list alone. The other pages keep the filter they had, and refilterActivePage
// brings them up to date when they are turned to.
void PresetLibraryView::applyFilter (const juce::String& combinedText)
{
    if (auto* list = getTileList())
        list->setFilter (combinedText);
}

void PresetLibraryView::updateTitle()
{
    const auto active = deviceProperties.getActiveMode();
    // The name goes in after translation, so a single translated phrase serves every mode and can
    // place the name where its grammar wants it.
    setPageTitle (juce::translate ("XYZ Presets").replace ("XYZ", KiruMode::getInfo (active).singularName));
}

void PresetLibraryView::updateForActiveMode()
{
    updateTitle();
    const auto active = deviceProperties.getActiveMode();

    for (auto& page : pages)
    {
        // No notification: setting the state must not act as a click, which would write the active
        // mode back to the device.
        page->modeButton.setToggleState (page->mode == active, juce::dontSendNotification);
        page->viewport.setVisible (page->mode == active);
    }

    updateFilterButtons();
    updateEmptyNote();
}

void PresetLibraryView::refilterActivePage()
{
    const auto wanted = getPageFilter();

    // The comparison spares a second pass over the list when the page already carries the header's
    // filter.
    if (auto* list = getTileList(); list != nullptr && list->getFilter() != wanted)
        list->setFilter (wanted);
}

void PresetLibraryView::updateFilterButtons()
{
    // Zeroed before the search for a page, so that with no active page both counts are 0 and both
    // flags below are false.
    ownership = {};

    if (auto* page = findActivePage())
        page->tileList->forEachEntry ([this] (juce::ValueTree preset) { countOwnership (preset, 1); });

    // The first flag needs a preset of the user's own, the second needs both kinds: 3 own and 0
    // templates give true and false, 0 and 5 give false twice, 2 and 5 give true twice.
    showOwnershipPills (ownership.userPresets > 0, ownership.userPresets > 0 && ownership.templates > 0);
}

// The change is 1 for an entry that came and -1 for one that went. An entry without the readOnly
// property counts as the user's own.
void PresetLibraryView::countOwnership (const juce::ValueTree& preset, int change)
{
    // Read off the tree: a wrapper per entry cost more than the count.
    auto& count = preset.getProperty (MediaEntry::Ids::readOnly) ? ownership.templates : ownership.userPresets;
    // The count is a reference into ownership, so this writes the chosen member; it stops at 0, so
    // a removal at 0 leaves 0.
    count = juce::jmax (0, count + change);
}

bool PresetLibraryView::isActiveListTree (const juce::ValueTree& tree)
{
    auto* page = findActivePage();
    // Two invalid trees compare equal, so without the validity test a parentless entry could match
    // a list that has no tree.
    return page != nullptr && tree.isValid() && tree == page->tileList->getPresetListTree();
}

void PresetLibraryView::layoutContent (juce::Rectangle<int>& area)
{
    // In an area lower than the strip the strip takes all of it: at a height of 50 the strip gets
    // 50 and the pages 0.
    const auto strip = area.removeFromBottom (juce::jmin (modeStripHeight, area.getHeight()));
    // A quarter of the width per button: at 400 the share is 100, so the first button starts at
    // (100 - 56) / 2 = 22 and the second at 122. Vertically, 12 above and 56 of button leave 12
    // below in a full strip of 80.
    const auto shareWidth = area.getWidth() / 4;
    auto remaining = area.getWidth();
    auto left = area.getX();

    for (auto& page : pages)
    {
        const auto share = juce::jmin (remaining, shareWidth);
        page->modeButton.setBounds (left + (share - modeButtonSize) / 2, strip.getY() + modeButtonTop, modeButtonSize, modeButtonSize);
        left += share;
        remaining -= share;

        // Hidden pages get their bounds too, so turning to one needs no new layout.
        page->viewport.setBounds (area);
        // A margin of 4 on either side: 400 wide gives a list of 392. Below a width of 8 the
        // result is held at 0.
        page->tileList->setBounds (4, 0, juce::jmax (0, area.getWidth() - 8), juce::jmax (0, area.getHeight()));
    }
}

// One entry more or less changes the counts by one: a listing of thousands entering one by one
// would otherwise count the whole list again at each.
void PresetLibraryView::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Changes in a hidden page's list are passed over, because its entries are counted afresh when
    // that page is turned to.
    if (isActiveListTree (parent))
    {
        countOwnership (child, 1);
        showOwnershipPills (ownership.userPresets > 0, ownership.userPresets > 0 && ownership.templates > 0);
    }
}

void PresetLibraryView::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (isActiveListTree (parent))
    {
        // The removed entry still has its properties, so its readOnly value picks the count it was
        // added to.
        countOwnership (child, -1);
        showOwnershipPills (ownership.userPresets > 0, ownership.userPresets > 0 && ownership.templates > 0);
    }
}

void PresetLibraryView::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The callback does not tell the old value, so a changed flag leads to a full recount rather
    // than a shift of one between the counts.
    if (property == MediaEntry::Ids::readOnly && isActiveListTree (tree.getParent()))
        updateFilterButtons();
}
