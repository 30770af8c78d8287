#pragma once

#include "ui/framework/MaxLengthInputFilter.h"
#include "ui/framework/widgets/AutoUpdatingEditor.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/ValueTreeImageButton.h"
#include "ui/library/MetadataContentBase.h"

#include <memory>
#include <vector>

/**
    Edits one song's or preset's cover, name, artist, description and tags on a deep copy of the
    library's tree; Save writes the copy into the item's file and only then swaps it into the
    library and renews its location's CRC, then closes the editor and every dialog under it (the
    viewer, the action sheet) back to the page. Closing without saving (the close button: the
    editor and the viewer; Escape: the editor alone) drops the edits. Name and
    artist are limited to 62 UTF-8 bytes; Save is disabled while either is empty.

    A failed write changes nothing (file, library, locations), is logged and shown as an error,
    and keeps the dialog open with its edits. An item without a local file, read-only or factory,
    is never written.
*/
class MetadataEditorDialogContent : public MetadataContentBase,
                                    private juce::Timer
{
public:
    /** Bold 16 for the headers; text editors on a rounded background without an outline. */
    class EditorLNF : public BoldFontLabelLookAndFeel
    {
    public:
        EditorLNF() : BoldFontLabelLookAndFeel (16.0f) {}

        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    };

    MetadataEditorDialogContent (std::function<void()> closeCallback, juce::ValueTree descriptor,
                                 juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~MetadataEditorDialogContent() override;

    /** Writes every field's text, then stores the edits (when there are any) and closes. */
    void save();
    void updateTitleAndCover();
    void aboutToClose() override;
    void layoutContent() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Checks the title (what the timer does every 500 ms): Save and the line beside it. */
    void updateSaveButton();

    AutoUpdatingEditor& getEditor (int index)               { return *editors[(size_t) index]; }
    int getNumEditors() const noexcept                      { return (int) editors.size(); }
    juce::TextButton& getSaveButton() noexcept              { return saveButton; }
    /** The line beside Save that names the field it waits for; hidden while Save is enabled. */
    juce::Label& getRequiredLabel() noexcept                { return requiredLabel; }
    ValueTreeImageButton& getCoverButton() noexcept         { return *coverButton; }
    juce::Label& getTitleLabel() noexcept                   { return titleLabel; }
    juce::Component& getRowsHolder() noexcept               { return rowsHolder; }
    int getContentHeight() const noexcept                   { return contentHeight; }
    juce::UndoManager& getUndoManager() noexcept            { return undoManager; }

    static constexpr int maximumTextBytes = 62;
    static constexpr float editorFontHeight = 22.0f;

private:
    void timerCallback() override                           { updateSaveButton(); }
    void addHeaderRow (const juce::String& text);
    void addEditorRow (const juce::Identifier& property, bool limited, int lines);
    void openImageSelector();
    /** Whether the working copy differs from what was opened or last saved. */
    bool hasEdits() const;
    /** Whether the title field holds more than blanks. */
    bool hasTitle() const;

    static constexpr float titleFontHeight = 38.0f;
    static constexpr int requiredSaveWidth = 128;
    RegularFontLabelLookAndFeel titleLookAndFeel { titleFontHeight };
    EditorLNF editorLookAndFeel;
    juce::Label titleLabel;
    juce::Viewport viewport;
    juce::Component rowsHolder;
    juce::TextButton saveButton { "Save" };
    juce::Label requiredLabel;
    std::vector<std::unique_ptr<juce::Component>> rows;
    std::vector<AutoUpdatingEditor*> editors;
    std::vector<std::unique_ptr<MaxLengthInputFilter>> filters;
    ValueTreeImageButton* coverButton = nullptr;
    int contentHeight = 0;
    int nextFocusOrder = 1;
    juce::FlexBox layout;
    juce::UndoManager undoManager;
    juce::ValueTree restoreCopy;
};
