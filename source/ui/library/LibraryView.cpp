/*
 * Runs the header of a library page and turns what the user types and toggles into one filter
 * text. The editor and the pills write their texts to the UI tree; the tree's change callbacks
 * then combine both texts and hand the result to the subclass through applyFilter. Layout goes the
 * other way: the header and pills take their room first, the subclass lays out the remainder, and
 * the note for an empty list is placed last, because it depends on where the viewport ended up.
 */
#include "ui/library/LibraryView.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/library/LibraryPictures.h"
#include "ui/library/LibraryTileListBase.h"

// The constructor, the layout, the filter text and getPill all go through this table, so its order
// is the order on screen, in the filter text and of the pill indices. The array size is fixed in
// the header too.
const LibraryView::FilterPill LibraryView::filterPills[4] = {
    { "Made by you", "madebyyou", &LibraryView::madeByYouButton },
    { "Templates",   "templates", &LibraryView::templatesButton },
    { "Device",      "device",    &LibraryView::deviceButton },
    { "Offline",     "offline",   &LibraryView::offlineButton },
};

void LibraryView::SolvaneTextEditorLnF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 8.0f);
}

LibraryView::LibraryView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneView (std::move (descriptor), std::move (application), std::move (device))
{
    uiProperties.attachExisting (deviceTree);
    // Each callback gets the text that changed and reads the other one from the tree, so
    // applyFilter receives the full combination whichever of the two changed.
    uiProperties.onSearchTextChanged = [this] (const juce::String& text)
    {
        applyCombined (text, uiProperties.getFilterText());
    };
    uiProperties.onFilterTextChanged = [this] (const juce::String& text)
    {
        applyCombined (uiProperties.getSearchText(), text);
    };
    uiProperties.setListening (true);

    setUpTextEditor (*this, searchEditor, {}, [this]
    {
        // The flag makes this page's own wrapper hear the write, and that is what filters the
        // list; a silent write would store the text and leave the list as it was.
        uiProperties.setSearchText (searchEditor.getText(), true);
    }, juce::Justification::centred);
    searchEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff323232));
    searchEditor.setLookAndFeel (&editorLookAndFeel);
    searchEditor.setVisible (false);

    setUpLabel (*this, titleLabel, getTitle(), juce::Justification::centredLeft);

    const auto glyph = Pictures::findByTitle (LibraryPictures::search);
    setUpDrawableButton (*this, searchButton, "search", glyph.data, glyph.size, 4, [this] { searchButtonClicked(); });
    searchButton.setClickingTogglesState (true);

    for (const auto& pill : filterPills)
    {
        auto& button = this->*(pill.button);
        setUpButton (*this, button, juce::translate (pill.caption), [this] { updateFilterText(); });
        button.setClickingTogglesState (true);
    }

    setUpLabel (*this, emptyNote, {}, juce::Justification::centredLeft);
    emptyNote.setLookAndFeel (&emptyNoteLookAndFeel);
    emptyNote.setColour (juce::Label::textColourId, getSecondaryTextColour());
    emptyNote.setMinimumHorizontalScale (1.0f);
    emptyNote.setInterceptsMouseClicks (false, false);
    emptyNote.setVisible (false);
}

LibraryView::~LibraryView()
{
    // JUCE expects no component to use a look-and-feel any more when that is destroyed. Detaching
    // both here keeps the destructor independent of the order in which the members are declared.
    searchEditor.setLookAndFeel (nullptr);
    emptyNote.setLookAndFeel (nullptr);
}

juce::String LibraryView::getEmptyText() const
{
    juce::StringArray pills;

    for (const auto& pill : filterPills)
        if ((this->*(pill.button)).getToggleState())
            pills.add (juce::translate (pill.caption));

    // Trimmed for the wording only: a search of blanks reads as no search here, while the filter
    // gets the text as typed.
    const auto search = searchEditor.getText().trim();
    const auto items = getItemsName();

    if (search.isEmpty() && pills.isEmpty())
        return "No " + items + " yet";

    if (search.isEmpty())
        return "No " + items + " match " + pills.joinIntoString (" or ");

    return "No " + items + " match \"" + search + "\"" + (pills.isEmpty() ? juce::String() : " in " + pills.joinIntoString (" or "));
}

void LibraryView::updateEmptyNote()
{
    auto* list = getTileList();
    auto* viewport = getViewport();
    // Entries are counted, not tiles: a list that shows only its fixed tiles is empty here yet has
    // a height.
    const auto empty = list != nullptr && viewport != nullptr && viewport->isVisible() && list->getNumEntries() == 0;
    emptyNote.setVisible (empty);

    if (! empty)
        return;

    emptyNote.setText (getEmptyText(), juce::dontSendNotification);

    // Under the list's fixed tiles (the "New Song" row), inside the viewport's area.
    const auto area = getLocalArea (viewport->getParentComponent(), viewport->getBounds());
    // The list's height stands for the fixed tiles. With the viewport at 118 and a list 65 high
    // the note starts at 193; with no fixed tiles it starts 15 below the viewport's top.
    const auto top = area.getY() + list->getHeight() + (list->getHeight() > 0 ? 10 : 15);
    emptyNote.setBounds (juce::Rectangle<int> (15, top, juce::jmax (0, getWidth() - 30), 30).getIntersection (area));
}

void LibraryView::setPageTitle (const juce::String& title)
{
    juce::Component::setTitle (title);
    setName (title);
    titleLabel.setText (title, juce::dontSendNotification);
}

void LibraryView::showOwnershipPills (bool madeByYou, bool templates)
{
    if (madeByYouButton.isVisible() == madeByYou && templatesButton.isVisible() == templates)
        return;

    madeByYouButton.setVisible (madeByYou);
    templatesButton.setVisible (templates);
    resized();
}

void LibraryView::searchButtonClicked()
{
    // The button toggles itself before the click arrives, so this is already the new state.
    // Switching the search off also clears the field, and the flag on setText makes the editor
    // report that change instead of dropping the text silently.
    const auto on = searchButton.getToggleState();
    searchEditor.setVisible (on);
    titleLabel.setVisible (! on);

    if (on)
        searchEditor.grabKeyboardFocus();
    else
        searchEditor.setText ({}, true);
}

juce::String LibraryView::getPillFilterText() const
{
    // With "Made by you" and "Device" on, the result is "filter:madebyyou, filter:device". The
    // toggle state alone decides, not whether the pill is visible.
    juce::String text;

    for (const auto& pill : filterPills)
    {
        if (! (this->*(pill.button)).getToggleState())
            continue;

        if (text.isNotEmpty())
            text << ", ";

        text << "filter:" << pill.category;
    }

    return text;
}

void LibraryView::updateFilterText()
{
    uiProperties.setFilterText (getPillFilterText(), true);
}

juce::String LibraryView::getPageFilter() const
{
    // Read from the controls, not from the UI tree, which may hold texts this page has not taken
    // over.
    return combineSearchAndFilter (searchEditor.getText(), getPillFilterText());
}

juce::String LibraryView::combineSearchAndFilter (const juce::String& searchText, const juce::String& filterText)
{
    if (searchText.isEmpty())
        return filterText;

    if (filterText.isEmpty())
        return searchText;

    return searchText + ", " + filterText;
}

void LibraryView::applyCombined (const juce::String& searchText, const juce::String& filterText)
{
    applyFilter (combineSearchAndFilter (searchText, filterText));
}

void LibraryView::resized()
{
    const auto w = getWidth(), h = getHeight();

    searchButton.setBounds (w - 38, 14, 28, 28);
    // The title ends where the search button begins, at w - 38; the editor in its place ends 7
    // earlier.
    titleLabel.setBounds (15, 0, w - 53, headerHeight);
    searchEditor.setBounds (15, 7, juce::jmax (0, w - 60), 42);

    auto contentTop = juce::jmin (headerHeight, h);
    bool anyPill = false;
    int x = 15;

    // Each pill is its text plus its height; when the row is wider than the room between the
    // margins of 15, the pills give up some of that padding alike, down to what their text needs
    // (the text keeps its font), so that the last pill is not cut off at a narrow window.
    int natural = 0, spare = 0, shown = 0;

    for (const auto& pill : filterPills)
        if (auto& button = this->*(pill.button); button.isVisible())
        {
            natural += button.getBestWidthForHeight (pillHeight) + (shown > 0 ? pillGap : 0);
            spare += pillHeight - 2 * pillTextInset;
            ++shown;
        }

    // The share is rounded up so that the pills together give up enough: four pills that are 30
    // too wide lose 8 each, 32 in all. The limit is the spare padding, 10 for each pill, so a
    // still narrower window does not cut into the text.
    const auto cut = shown == 0 ? 0 : (juce::jlimit (0, spare, natural - (w - 30)) + shown - 1) / shown;

    for (const auto& pill : filterPills)
    {
        auto& button = this->*(pill.button);

        if (! button.isVisible())
            continue;

        const auto width = button.getBestWidthForHeight (pillHeight) - juce::jmin (cut, pillHeight - 2 * pillTextInset);
        button.setBounds (x, pillTop, width, pillHeight);
        x += width + pillGap;
        anyPill = true;
    }

    if (anyPill)
        contentTop = juce::jmin (headerHeight + pillRowHeight, h);

    // The subclass has to place its viewport before the note is updated, since the note takes its
    // position from the viewport's bounds.
    juce::Rectangle<int> area (0, contentTop, w, juce::jmax (0, h - contentTop));
    layoutContent (area);
    updateEmptyNote();
}
