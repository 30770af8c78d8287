/*
 * Edits the title, artist, description, tags and cover of one song or preset in a working copy.
 * The constructor stacks a cover button and captioned text fields in a scrolling column, and each
 * field is bound to a property of the copy's tree through one undo manager. Changes to the tree
 * come back through valueTreePropertyChanged, which refreshes the heading and the cover. Saving
 * moves pending text into the tree, writes the file, then updates library and locations.
 * restoreCopy holds the last saved state: hasEdits compares against it, and aboutToClose puts it
 * back when edits remain.
 */
#include "ui/library/MetadataEditorDialogContent.h"

#include "library/SongEntryContext.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/ViewNames.h"

#include <cmath>

namespace
{
    const juce::String logSource ("MetadataEditorDialogContent");
    const juce::Colour accent (0xff1ebeff);
}

void MetadataEditorDialogContent::EditorLNF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 8.0f);
}

MetadataEditorDialogContent::MetadataEditorDialogContent (std::function<void()> closeFunction, juce::ValueTree descriptor,
                                                          juce::ValueTree application, juce::ValueTree device)
    : MetadataContentBase (std::move (closeFunction), std::move (descriptor), std::move (application), std::move (device), true)
{
    // Taken before any field is bound, so it holds the item as it was when the dialog opened.
    restoreCopy = getEntryTree().createCopy();
    setLookAndFeel (&editorLookAndFeel);

    titleLabel.setLookAndFeel (&titleLookAndFeel);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xbf));
    // A scale of 1 forbids squeezing the letters; layoutContent lowers the font height for a long
    // title instead.
    titleLabel.setMinimumHorizontalScale (1.0f);
    titleLabel.setBorderSize ({});

    layout.flexDirection = juce::FlexBox::Direction::column;
    // With wrapping on, a column shorter than its items would start a second column beside the
    // first. contentHeight, which layoutContent uses as the column's height, must therefore cover
    // the heights and margins of all rows, so whoever adds a row must add to it too.
    layout.flexWrap = juce::FlexBox::Wrap::wrap;
    layout.alignContent = juce::FlexBox::AlignContent::flexStart;
    layout.alignItems = juce::FlexBox::AlignItems::flexStart;
    layout.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    // rows takes ownership at the end of this block; coverButton and the flex item only point at
    // the button. The button needs 315 + 15 = 330 pixels, and 335 are counted.
    auto cover = std::make_unique<ValueTreeImageButton>();
    coverButton = cover.get();
    coverButton->getRoundedLookAndFeel().setCornerSizeAndLineThickness (12.0f, 3.0f);
    coverButton->onClick = [this] { openImageSelector(); };
    rowsHolder.addAndMakeVisible (*coverButton);
    layout.items.add (juce::FlexItem (*coverButton).withHeight (315.0f).withMargin ({ 0.0f, 0.0f, 15.0f, 0.0f }));
    contentHeight += 335;
    rows.push_back (std::move (cover));

    addAndMakeVisible (titleLabel);

    addHeaderRow (isSong() ? "Song Title" : "Preset Title");
    // The name field must be the first editor row, because hasTitle reads editors[0].
    addEditorRow (MediaEntry::Ids::name, true, 1);
    addHeaderRow ("Artist");
    addEditorRow (MediaEntry::Ids::artist, true, 1);
    addHeaderRow ("Description");
    addEditorRow (MediaEntry::Ids::description, false, 2);
    addHeaderRow ("Tags");
    addEditorRow (MediaEntry::Ids::tagList, false, 1);

    saveButton.onClick = [this] { save(); };
    saveButton.setButtonText (juce::translate ("Save"));
    // addEditorRow has counted nextFocusOrder up by now, so the Tab key reaches Save after the
    // last field.
    saveButton.setExplicitFocusOrder (nextFocusOrder);
    saveButton.setColour (juce::TextButton::buttonColourId, accent);
    saveButton.setColour (juce::TextButton::buttonOnColourId, accent);
    addAndMakeVisible (saveButton);

    requiredLabel.setText (juce::translate (isSong() ? "Song Title" : "Preset Title") + " " + juce::translate ("is required"),
                           juce::dontSendNotification);
    requiredLabel.setJustificationType (juce::Justification::centredRight);
    requiredLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xbf));
    requiredLabel.setMinimumHorizontalScale (1.0f);
    // Added hidden; updateSaveButton below shows it when the item opens without a title.
    addChildComponent (requiredLabel);

    viewport.setViewedComponent (&rowsHolder, false);
    setUpViewport (*this, viewport, juce::Viewport::ScrollOnDragMode::nonHover);

    updateTitleAndCover();
    updateSaveButton();
    startTimer (500);

    // Lays out once more after construction, when the message loop gets to it. The safe pointer
    // covers a dialog that is deleted before then.
    juce::Component::SafePointer<MetadataEditorDialogContent> safe (this);
    juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->resized(); });
}

MetadataEditorDialogContent::~MetadataEditorDialogContent()
{
    // The timer and both look-and-feels are let go first, so that no component still refers to a
    // look-and-feel when the members are destroyed.
    stopTimer();
    titleLabel.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void MetadataEditorDialogContent::addHeaderRow (const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (text, juce::translate (text));
    label->setJustificationType (juce::Justification::centredLeft);
    label->setBorderSize ({});
    label->setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    rowsHolder.addAndMakeVisible (*label);

    // Rounded up when added to contentHeight, so that the whole-number total never falls below the
    // fractional heights the flex box adds up.
    const auto height = editorLookAndFeel.getLabelFont (*label).getHeight();
    layout.items.add (juce::FlexItem (*label).withHeight (height).withMargin ({ 0.0f, 0.0f, 15.0f, 0.0f }));
    contentHeight += (int) std::ceil (height + 15.0f);
    rows.push_back (std::move (label));
}

void MetadataEditorDialogContent::addEditorRow (const juce::Identifier& property, bool limited, int lines)
{
    auto editor = std::make_unique<AutoUpdatingEditor>();
    const bool multiLine = lines >= 2;
    editor->setMultiLine (multiLine, true);
    editor->setReturnKeyStartsNewLine (multiLine);
    editor->setExplicitFocusOrder (nextFocusOrder++);
    editor->setJustification (multiLine ? juce::Justification::topLeft : juce::Justification::centredLeft);

    if (limited)
    {
        // The filter stays owned by filters: passing false tells the editor not to delete it.
        filters.push_back (std::make_unique<MaxLengthInputFilter> (maximumTextBytes));
        editor->setInputFilter (filters.back().get(), false);
    }

    editor->setFont (juce::Font (getRegularTypeface()).withHeight (editorFontHeight));
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff323232));
    const auto top = multiLine ? 15 : 0;
    editor->setBorder ({ top, 15, 0, 15 });
    editor->bindToProperty (getEntryTree(), property, &undoManager);
    // Escape in a field closes the editor as everywhere else instead of stopping at the field.
    editor->setEscapeAndReturnKeysConsumed (false);
    rowsHolder.addAndMakeVisible (*editor);

    // Two font heights per line, with the top border counted in. At a font height of 20, one line
    // gives 20 * 2 = 40, and a two-line field gives (20 + 15) * 2 * 2 = 140.
    const auto height = (editorFontHeight + (float) top + 0.0f) * 2.0f * (float) lines;
    layout.items.add (juce::FlexItem (*editor).withHeight (height).withMargin ({ 0.0f, 0.0f, 15.0f, 0.0f }));
    contentHeight += (int) std::ceil (height + 15.0f);
    editors.push_back (editor.get());
    rows.push_back (std::move (editor));
}

void MetadataEditorDialogContent::updateTitleAndCover()
{
    const auto title = juce::String ("Edit XYZ").replace ("XYZ", getEntryName());

    // The layout fits the font to the text, so a new title needs a new layout; an unchanged one
    // skips it, as when only the artist was edited.
    if (title != titleLabel.getText())
    {
        titleLabel.setText (title, juce::dontSendNotification);
        resized();
    }

    setUpImageButton (*coverButton, getEntryCoverImage());
}

void MetadataEditorDialogContent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Neither the tree nor the property is looked at, since the refresh reads name and cover
    // afresh. The safe pointer guards against the dialog going away before the call runs.
    juce::Component::SafePointer<MetadataEditorDialogContent> safe (this);
    runOnMessageThread ([safe] { if (safe != nullptr) safe->updateTitleAndCover(); });
}

bool MetadataEditorDialogContent::hasTitle() const
{
    // The field's own text: a cleared field disables Save before its text reaches the tree.
    return editors[0]->getText().trim().isNotEmpty();
}

void MetadataEditorDialogContent::updateSaveButton()
{
    const bool titled = hasTitle();
    saveButton.setEnabled (titled);

    // The line should show exactly when the title is missing, so equal values mean it is out of
    // step: a title present (true) and the line visible (true) hides it and lays out again.
    if (requiredLabel.isVisible() == titled)
    {
        requiredLabel.setVisible (! titled);
        resized();
    }
}

void MetadataEditorDialogContent::openImageSelector()
{
    // The selector writes its choice into this working copy, so Save stores it and a close drops it.
    auto request = SongEntryContext::makeViewTree (ViewNames::songImageSelector, getEntryUuid(), getEntryTreeHandle(),
                                                   SolvaneViewProperties::goBackOnce);
    SolvaneViewProperties view (request);
    view.setTransition (SolvaneViewProperties::easeLeft);
    view.setTransparent (false);
    view.setReferenceType (getEntryTree().getType().toString());
    navigateTo (request);
}

bool MetadataEditorDialogContent::hasEdits() const
{
    // The cover is chosen without the undo manager, so the copy itself is compared.
    return undoManager.canUndo() || ! getEntryTree().isEquivalentTo (restoreCopy);
}

// The order matters: pending text must reach the tree before hasEdits is asked, or the last typed
// words could be missed and the dialog closed without saving.
void MetadataEditorDialogContent::save()
{
    // Save is disabled without a title; a call that comes all the same (the keyboard) does nothing.
    if (! hasTitle())
        return updateSaveButton();

    for (auto* editor : editors)
        editor->writePendingText();

    // Done with the item: the user goes back to the page, past the viewer and the sheet it was
    // opened through.

    if (! hasEdits())
        return closeToPage();

    const auto file = entry->getFile();

    if (entry->isReadOnly() || entry->isFactory() || ! entry->isLocalFile() || file == juce::File())
    {
        VeltLogger::log (logSource, "Not saving \"" + getEntryName() + "\": it has no local file of its own to write");
        return closeToPage();
    }

    const auto url = entry->getUrl();
    const auto uuid = getEntryUuid();
    auto& locations = getLocations();

    // The file first: the library and the locations change only once it is written.
    if (const auto saved = entry->save (file); saved.failed())
    {
        // The dialog stays open with restoreCopy and the undo history untouched, so the user can
        // try again, and closing still drops the edits.
        VeltLogger::log (logSource, "Failed saving file: " + file.getFullPathName() + ".\nError Message: " + saved.getErrorMessage());
        navigateTo (makeErrorMessageRequest (describeSaveFailure ("Saving " + getEntryName(), file, saved)));
        return;
    }

    if (isSong())
    {
        // The entry is taken out and added again under the same uuid and URL. The checksum is
        // computed after the write because it must match the file's new content.
        songLibrary.removeByUuid (uuid);
        locations.removeUrl (uuid, url);
        locations.addUrl (uuid, url, MediaLocations::computeCrc (juce::URL (file)));
        songLibrary.addSong (getEntryTree());
        songLibrary.sortSongs();
    }
    else
    {
        presetLibrary.removePreset (presetEntry);
        locations.removeUrl (uuid, url);
        locations.addUrl (uuid, url, MediaLocations::computeCrc (juce::URL (file)));
        presetLibrary.addPresetFromFolder (presetEntry);
        presetLibrary.sortAllLists();
    }

    // The saved state becomes the new baseline before closing. Without these two steps hasEdits
    // would stay true and aboutToClose would put the old values back into the tree.
    restoreCopy = getEntryTree().createCopy();
    undoManager.clearUndoHistory();
    closeToPage();
}

void MetadataEditorDialogContent::aboutToClose()
{
    stopTimer();

    if (hasEdits())
        getEntryTree().copyPropertiesAndChildrenFrom (restoreCopy, nullptr);
}

void MetadataEditorDialogContent::layoutContent()
{
    const auto w = getWidth(), h = getHeight();
    closeButton.setBounds (13, 13, closeIconSize, closeIconSize);

    // The close button ends at 13 + 72 = 85, so the title starts at 100 and, in a dialog 800 wide,
    // gets 685.
    const auto titleX = closeButton.getRight() + 15;
    const auto titleWidth = juce::jmax (0, w - titleX - 15);
    titleLabel.setBounds (titleX, closeButton.getY(), titleWidth, closeButton.getHeight());
    // A long title gives up some of its height before it is elided.
    titleLookAndFeel.fontHeight = heightToFit (makeRegularFont (titleFontHeight), titleLabel.getText(), (float) titleWidth, 24.0f);

    // The rows scroll below the band of the close button and the title, not under them.
    juce::Rectangle<int> inner (15, 15, juce::jmax (0, w - 30), juce::jmax (0, h - 30));
    auto saveRow = inner.removeFromBottom (juce::jmin (50, inner.getHeight()));

    // While a title is missing, Save gives the row's left part to the line that says so.
    if (requiredLabel.isVisible())
    {
        saveButton.setBounds (saveRow.removeFromRight (juce::jmin (saveRow.getWidth(), requiredSaveWidth)));
        saveRow.removeFromRight (juce::jmin (saveRow.getWidth(), 15));
        requiredLabel.setBounds (saveRow);
    }
    else
    {
        saveButton.setBounds (saveRow);
    }

    inner.removeFromBottom (juce::jmin (15, inner.getHeight()));
    // Brings the top of the rows to 100, which is 15 below the close button. In a dialog 600 high,
    // Save takes 535 to 585 and the rows show between 100 and 520.
    inner.removeFromTop (juce::jmin (closeButton.getBottom() + 15 - inner.getY(), inner.getHeight()));
    viewport.setBounds (inner);

    auto width = viewport.getWidth();

    // Rows taller than the viewport bring up the scroll bar, so they give up its thickness and a
    // gap of 15.
    if (contentHeight > viewport.getHeight())
        width = juce::jmax (0, width - viewport.getScrollBarThickness() - 15);

    const auto height = juce::jmax (0, contentHeight);

    // Items aligned to flexStart are not stretched across the column, so each gets the current
    // width on every layout.
    for (auto& item : layout.items)
        item.width = (float) width;

    layout.performLayout (juce::Rectangle<int> (0, 0, width, height));
    rowsHolder.setBounds (0, 0, width, height);
}
