#pragma once

#include "shell/UiProperties.h"
#include "ui/framework/SolvaneView.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/SolvanePillButton.h"

class LibraryTileListBase;

/**
    The base of the library pages: the header (title, search button, search field), the row of
    four category pills, and the rule that turns the search text and the pills into the one text
    the page's tile list filters by. The subclass owns the list and its viewport and lays them out
    in the area left below the header.

    The search and filter texts live in the UI tree ("UI": searchText, filterText), not in the page:
    the page writes them (heard by its own wrapper too) and re-filters on every change of either.
    A new page starts with all pills off, the editor empty and hidden, and its list unfiltered,
    whatever the UI tree holds.

    When no entry passes, one line under the list's fixed tiles says so: "No songs yet" with
    nothing filtered, else what was asked for ("No presets match Offline", "No songs match
    "rain" in Device"). Message thread only.
*/
class LibraryView : public SolvaneView
{
public:
    LibraryView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~LibraryView() override;

    bool canGoBack() const override     { return false; }

    /** A descriptor for a view about one entry: easeBottom and transparent as an overlay, else
        easeLeft; the entry's Uuid and the page's referenceType. */
    virtual juce::ValueTree makeViewProperties (const juce::String& viewName, const juce::ValueTree& entry, bool overlay) = 0;
    /** The current list, or null when the page shows none. */
    virtual LibraryTileListBase* getTileList() = 0;
    /** The viewport of the current list, or null. */
    virtual juce::Viewport* getViewport() = 0;
    virtual void applyFilter (const juce::String& combinedText) = 0;
    virtual void layoutContent (juce::Rectangle<int>& area) = 0;
    /** What the page lists, in the plural and lower case ("songs"). */
    virtual juce::String getItemsName() const = 0;

    /** The line that says the list shows no entry, in its words for the pills and search now. */
    juce::String getEmptyText() const;
    /** Shows that line under the list's fixed tiles when the current list has no entry; hides it
        otherwise. The lists call it each time they have sized themselves. */
    void updateEmptyNote();
    juce::Label& getEmptyNote() noexcept                { return emptyNote; }

    /** The filter text of the pills that are on, in the table's order, written with notifySelf. */
    void updateFilterText();
    /** The filter text of the pills that are on, in the table's order. */
    juce::String getPillFilterText() const;
    /** What the header shows: the search field's text and the pills' filter text, combined. */
    juce::String getPageFilter() const;
    /** The search text, then the filter text, each when not empty, joined by ", ". */
    static juce::String combineSearchAndFilter (const juce::String& searchText, const juce::String& filterText);

    /** The header, the pill row when a pill is visible, then layoutContent with what is left. */
    void resized() override;

    /** The filter pills with their categories, in display and token order. */
    struct FilterPill { const char* caption; const char* category; SolvanePillButton LibraryView::* button; };
    static const FilterPill filterPills[4];

    /** Fills the editor as a rounded rectangle in its background colour, with no outline. */
    class SolvaneTextEditorLnF : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    };

    juce::Label& getTitleLabel() noexcept               { return titleLabel; }
    juce::DrawableButton& getSearchButton() noexcept    { return searchButton; }
    juce::TextEditor& getSearchEditor() noexcept        { return searchEditor; }
    SolvanePillButton& getPill (int index) noexcept     { return this->*(filterPills[index].button); }

    static constexpr int headerHeight = 56, pillRowHeight = 62, pillHeight = 32, pillTop = 71, pillGap = 7;
    /** The room a pill keeps at either end of its text: the button face indents its text by 10. */
    static constexpr int pillTextInset = 11;

protected:
    /** Sets the title of the page: its component name and the label's text. */
    void setPageTitle (const juce::String& title);
    /** Shows or hides the "Made by you" and "Templates" pills, and lays the page out again when
        that changed: the pills after them move, and a pill made visible has no place before. */
    void showOwnershipPills (bool madeByYou, bool templates);

    UiProperties uiProperties;
    juce::Label titleLabel;
    RegularFontLabelLookAndFeel emptyNoteLookAndFeel { 16.0f };
    juce::Label emptyNote;
    juce::DrawableButton searchButton { "searchButton", juce::DrawableButton::ImageFitted };
    SolvaneTextEditorLnF editorLookAndFeel;
    juce::TextEditor searchEditor;
    SolvanePillButton madeByYouButton, templatesButton, deviceButton, offlineButton;

private:
    void applyCombined (const juce::String& searchText, const juce::String& filterText);
    void searchButtonClicked();
};
