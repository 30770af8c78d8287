#pragma once

#include "ui/framework/OkCancelDialogWithContextContent.h"
#include "ui/framework/widgets/ModeButton.h"
#include "ui/framework/widgets/TextButtonWithDrawableOnRight.h"
#include "ui/perform/SavePresetDialogContext.h"

/**
    The panel of the "Save Preset Dialog": the title, a "Preview" button that plays the sound while
    it is held, a name field in place of the body text, three mode buttons (Bass, Chords, Lead;
    the Drums button is made but never shown) and the SAVE and CANCEL buttons of the base, all
    driven by the request's SavePresetDialogContext.

    The mode buttons switch the device's active mode, and every change of it, from the buttons or
    from the device, shows on them; a sample cannot be a drum sound, so the device is moved from
    Drums to Bass whenever it reports Drums while the dialog is open. The buttons are disabled
    while the device is not connected.

    Every name edit is written into the context's description, so the opener's save action reads
    the name the user left. The preview action hears true when the button goes down and false on
    every other state change (release, hover, leave).

    Threads: device-tree and link callbacks are posted to the message thread, guarded against a
    panel gone by then.
*/
class SavePresetDialogContent : public OkCancelDialogWithContextContent
{
public:
    /** The name field: a rounded background of its own colour, no outline. */
    class TextEditorLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    };

    SavePresetDialogContent (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                             std::function<void()> okCloseAction, std::function<void()> cancelCloseAction);
    ~SavePresetDialogContent() override;

    float getTextHeight() override          { return 100.0f; }
    void layoutContent() override;

    /** Shows the mode on the buttons; Drums moves the device to Bass instead. */
    void updateModeButtons (int mode);

    TextButtonWithDrawableOnRight& getPreviewButton() noexcept  { return previewButton; }
    juce::TextEditor& getNameEditor() noexcept                  { return nameEditor; }
    ModeButton& getModeButton (int mode)                        { return modeButtons[juce::jlimit (0, 3, mode)]; }

    static constexpr juce::uint32 nameBackgroundColour = 0xff414141;
    static constexpr float modeButtonSize = 56.0f;

private:
    void updateConnectedState (bool connected);

    TextButtonWithDrawableOnRight previewButton { "previewButton", juce::Justification::centredRight };
    SavePresetDialogContext::PreviewFunction previewFunction;
    TextEditorLookAndFeel textEditorLookAndFeel;
    juce::TextEditor nameEditor;
    std::function<void (juce::String)> selectMode;
    std::function<void (juce::String)> reselectMode;
    ModeButton modeButtons[4];
    SavePresetDialogContext context;
};
