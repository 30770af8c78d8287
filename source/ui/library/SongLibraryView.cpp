/*
 * Puts the list of songs on a page and turns clicks on its tiles into navigation requests. The
 * list calls back through actions bound to the page, and each one wraps the clicked tree in view
 * properties carrying its uuid and hands them to navigateTo. The page also listens to the list's
 * library tree, so a song added or removed leads to a new count and a new choice of ownership
 * pills.
 */
#include "ui/library/SongLibraryView.h"

#include "library/SongEntry.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/SolvaneFullViewWithBack.h"
#include "ui/framework/ViewController.h"

namespace
{
    using TreeAction = LibraryTileBase::TreeAction;

    /** A tile action that calls the page while it exists. */
    template <typename Page, typename Method>
    TreeAction callPage (Page* page, Method method)
    {
        // SafePointer turns null when the page is deleted, so an action called after that does
        // nothing.
        return [safe = juce::Component::SafePointer<Page> (page), method] (juce::ValueTree tree)
        {
            if (safe != nullptr)
                ((*safe).*method) (tree);
        };
    }
}

SongLibraryView::SongLibraryView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : LibraryView (std::move (descriptor), std::move (application), std::move (device)),
      list (applicationTree, deviceTree,
            callPage (this, &SongLibraryView::showDetails),
            callPage (this, &SongLibraryView::showActions),
            callPage (this, &SongLibraryView::newSong))
{
    setPageTitle (juce::translate ("Song Library"));
    searchEditor.setTextToShowWhenEmpty (juce::translate ("Search songs"), juce::Colour (0xffd3d3d3));

    // False keeps ownership here: the list is a member, and a viewport that owned it would delete
    // it as well.
    viewport.setViewedComponent (&list, false);
    setUpViewport (*this, viewport, juce::Viewport::ScrollOnDragMode::all);
    list.onSizedToCells = [this] { updateEmptyNote(); };

    // Listeners belong to a ValueTree handle, not to the data it shares, so this handle has to
    // stay a member for as long as the page listens.
    libraryTree = list.getLibraryTree();
    libraryTree.addListener (this);
    // The listener hears later changes only; the songs already present are counted here.
    updateFilterButtons();

    const auto back = Pictures::findByTitle (Pictures::backArrow);
    // Only while the page is on top: a dialog over the page closes itself.
    setUpDrawableButton (*this, backButton, "<", back.data, back.size, 4, [this]
    {
        if (auto* controller = findViewController(); controller != nullptr && controller->getCurrentView() == this)
            goBack();
    });
}

bool SongLibraryView::closeOnEscape()
{
    goBack();
    return true;
}

void SongLibraryView::resized()
{
    // The base layout has to run first, since the lines below adjust the bounds it gave.
    LibraryView::resized();

    // The header moves right of the back button, as on the other full views.
    const auto back = SolvaneFullViewWithBack::backButtonBounds (getWidth(), getHeight());
    backButton.setBounds (back);
    // At a width of 800 this is 39 + 4 = 43: a title starting at 10 moves to 43 and keeps its
    // right edge, one starting at 60 stays.
    const auto left = juce::jmin (getWidth(), 39) + 4;
    titleLabel.setBounds (titleLabel.getBounds().withLeft (juce::jmax (titleLabel.getX(), left)));
    searchEditor.setBounds (searchEditor.getBounds().withLeft (juce::jmax (searchEditor.getX(), left)));
}

SongLibraryView::~SongLibraryView()
{
    libraryTree.removeListener (this);
}

juce::ValueTree SongLibraryView::makeViewProperties (const juce::String& viewName, const juce::ValueTree& entry, bool overlay)
{
    SolvaneViewProperties request (viewName, overlay ? SolvaneViewProperties::easeBottom : SolvaneViewProperties::easeLeft, overlay);
    request.setUuid (MediaEntry (entry).getUuid());
    request.setReferenceType ("SongEntry");
    return request.getTree();
}

void SongLibraryView::applyFilter (const juce::String& combinedText)
{
    list.setFilter (combinedText);
}

void SongLibraryView::layoutContent (juce::Rectangle<int>& area)
{
    viewport.setBounds (area);
    // Leaves 4 pixels free on both sides: an area 300 wide gives a list of 292.
    list.setBounds (4, 0, juce::jmax (area.getWidth() - 8, 0), juce::jmax (area.getHeight(), 0));
}

void SongLibraryView::updateFilterButtons()
{
    int templates = 0, userSongs = 0;

    list.forEachEntry ([&] (juce::ValueTree song)
    {
        ++(MediaEntry (song).isReadOnly() ? templates : userSongs);
    });

    // With 3 user songs and 2 templates both flags are true; with 5 templates alone both are
    // false.
    showOwnershipPills (userSongs > 0, userSongs > 0 && templates > 0);
}

void SongLibraryView::showDetails (const juce::ValueTree& song)
{
    if (song.isValid() && song.hasType (SongEntry::Ids::treeType))
        navigateTo (makeViewProperties ("class MetadataViewerDialogContent", song, false));
}

void SongLibraryView::showActions (const juce::ValueTree& song)
{
    navigateTo (makeViewProperties ("Song List Actions", song, true));
}

void SongLibraryView::newSong (const juce::ValueTree& song)
{
    navigateTo (makeViewProperties ("New Song Dialog", song, true));
}

void SongLibraryView::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // Changes deeper in the tree arrive here too; only a direct child changes the count.
    if (parent == libraryTree)
        updateFilterButtons();
}

void SongLibraryView::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == libraryTree)
        updateFilterButtons();
}
