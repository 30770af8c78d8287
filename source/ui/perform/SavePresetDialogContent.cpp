/*
 * Builds the save panel, lays it out and keeps it in step with the device. A mode button only
 * writes the active mode to the device properties; the toggles are set when the change is reported
 * back, so buttons and device take the same path. Name edits go straight into the context, and the
 * link status decides whether the mode buttons can be used.
 */
#include "ui/perform/SavePresetDialogContent.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/Typefaces.h"
#include "ui/perform/RunOnComponent.h"

#include <cmath>

void SavePresetDialogContent::TextEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                               juce::TextEditor& editor)
{
    // The colour is looked up on the editor, so the one the constructor sets on the name field is
    // what gets painted.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 8.0f);
}

// Members are initialised in declaration order, so selectMode and reselectMode must stay declared
// before modeButtons, whose elements take them.
SavePresetDialogContent::SavePresetDialogContent (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device,
                                                  std::function<void()> okCloseAction, std::function<void()> cancelCloseAction)
    : OkCancelDialogWithContextContent (descriptor, std::move (application), std::move (device),
                                        std::move (okCloseAction), std::move (cancelCloseAction)),
      selectMode ([this] (juce::String name) { deviceProperties.setActiveMode (KiruMode::fromName (name), true); }),
      reselectMode ([] (juce::String) {}),
      modeButtons { { KiruMode::Drums, selectMode, reselectMode },
                    { KiruMode::Bass, selectMode, reselectMode },
                    { KiruMode::Chords, selectMode, reselectMode },
                    { KiruMode::Lead, selectMode, reselectMode } }
{
    // Must come before the reads of the preview function and the description below. The base got a
    // copy of the descriptor, not a move, because it is needed again here.
    context.attachExisting (descriptor);

    // The name field takes the body text's place.
    bodyText.setVisible (false);

    const auto play = Pictures::findByTitle ("Glyphs/PlaybackPlay");
    const auto stop = Pictures::findByTitle ("Glyphs/PlaybackStop");
    setUpDrawableButton (*this, previewButton, juce::translate ("Preview"), play.data, play.size, 0, nullptr, stop.data, stop.size);

    // Read once: the opener keeps its function alive only until this panel is built.
    previewFunction = context.getPreviewFunction();

    if (previewFunction)
        previewButton.onStateChange = [this]
        {
            // Calling a local copy keeps the function alive until the call returns, even if the
            // call were to destroy this panel.
            if (auto preview = previewFunction)
                preview (previewButton.getState() == juce::Button::buttonDown);
        };

    nameEditor.setLookAndFeel (&textEditorLookAndFeel);
    nameEditor.setFont (makeRegularFont (17.0f));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (nameBackgroundColour));
    setUpTextEditor (*this, nameEditor, context.getDescription(),
                     [this] { context.setDescription (nameEditor.getText()); },
                     juce::Justification::centredLeft);

    // Mode ids double as array indices, so the initialiser list has to follow the order of the
    // enum. Drums is skipped and never becomes a child.
    for (int mode = KiruMode::Bass; mode <= KiruMode::Lead; ++mode)
        addAndMakeVisible (modeButtons[mode]);

    deviceProperties.onActiveMode = [this] (KiruMode::ModeId mode)
        { runOnComponent (*this, [mode] (SavePresetDialogContent& panel) { panel.updateModeButtons (mode); }); };
    // Listening starts before the first update because, with the device in Drums, that update only
    // writes Bass and relies on the callback to set the toggles.
    deviceProperties.setListening (true);
    updateModeButtons (deviceProperties.getActiveMode());

    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
        { runOnComponent (*this, [status] (SavePresetDialogContent& panel) { panel.updateConnectedState (status == ConnectionStatus::connected); }); };
    commProperties.setListening (true);
}

SavePresetDialogContent::~SavePresetDialogContent()
{
    // Both sources are silenced before the members go, since their callbacks capture this panel.
    deviceProperties.setListening (false);
    commProperties.setListening (false);
    nameEditor.setLookAndFeel (nullptr);
}

void SavePresetDialogContent::updateModeButtons (int mode)
{
    if (mode == KiruMode::Drums)
    {
        // Heard here too: the callback that follows shows Bass.
        deviceProperties.setActiveMode (KiruMode::Bass, true);
        // Returning here leaves the toggles untouched until the Bass report arrives, so Drums is
        // never shown.
        return;
    }

    setModeButtonToggles (mode, modeButtons[KiruMode::Drums], modeButtons[KiruMode::Bass],
                          modeButtons[KiruMode::Chords], modeButtons[KiruMode::Lead]);
}

void SavePresetDialogContent::updateConnectedState (bool connected)
{
    // Only the mode buttons follow the link; the name field and the preview button are left as
    // they are.
    for (int mode = KiruMode::Bass; mode <= KiruMode::Lead; ++mode)
        modeButtons[mode].setEnabled (connected);
}

void SavePresetDialogContent::layoutContent()
{
    OkCancelDialogWithContextContent::layoutContent();

    // The base has just placed the title, and its full row is copied here because the title is
    // narrowed further down while the name field and the mode columns still need the whole width.
    const auto row = title.getBounds().toFloat();
    const auto x = row.getX(), y = row.getY(), w = row.getWidth(), h = row.getHeight();

    // With a row at y 20 and 24 high, the field runs from 54 to 94 and the mode buttons start at
    // 104.
    nameEditor.setBounds (juce::Rectangle<float> (x, y + h + 10.0f, w, 40.0f).toNearestInt());

    // Preview at the title row's right end, as wide as its text and glyph, at least 24 high on
    // the row; the title keeps the rest, 10 before it, instead of running under it.
    const auto text = TextButtonWithDrawableOnRight::textFont().getStringWidthFloat (previewButton.getButtonText());
    // A long translated label is capped at half the row, so the title keeps the other half less
    // the gap.
    const auto previewWidth = juce::jmin (w / 2.0f, std::ceil (text) + (float) TextButtonWithDrawableOnRight::pictureRoom + 2.0f);
    const auto previewHeight = juce::jmax (h, 24.0f);
    // A row 20 high gets a button 24 high that starts 2 above it, so both share a centre line.
    previewButton.setBounds (juce::Rectangle<float> (x + w - previewWidth, y + (h - previewHeight) / 2.0f, previewWidth, previewHeight)
                                 .toNearestInt());
    title.setBounds (juce::Rectangle<float> (x, y, juce::jmax (0.0f, w - previewWidth - 10.0f), h).toNearestInt());

    const auto top = (float) nameEditor.getBottom() + 10.0f;
    auto rest = w;

    for (int mode = KiruMode::Bass; mode <= KiruMode::Lead; ++mode)
    {
        // For a width of 300 the columns are 100 each and the buttons start 22, 122 and 222 from
        // the left edge. The limits keep a column from exceeding what is left or turning negative.
        const auto column = juce::jmin (w / 3.0f, juce::jmax (rest, 0.0f));
        const auto left = x + (w - rest);
        rest -= column;
        const auto bx = left + (column - modeButtonSize) / 2.0f;
        modeButtons[mode].setBounds ((int) std::round (bx), (int) std::round (top),
                                     (int) std::round (modeButtonSize), (int) std::round (modeButtonSize));
    }
}
