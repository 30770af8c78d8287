/*
 * Gives a text editor its full text height and slides it beneath an overlay, so that the
 * component's bounds act as a window onto the text. A change of the overlay's position calls
 * resized() again, which is where the editor is moved.
 */
#include "ui/framework/widgets/DragScrollableText.h"

DragScrollableText::DragScrollableText()
{
    editor.setMultiLine (true, true);
    editor.setReadOnly (true);
    editor.setCaretVisible (false);
    editor.getProperties().set ("viewportIgnoreDragFlag", true);
    editor.setBorder (juce::BorderSize<int> (-4, -3, -5, 0));
    editor.setJustification (juce::Justification::topLeft);
    editor.setScrollbarsShown (false);

    overlay.setAlwaysOnTop (true);
    overlay.onPositionChanged = [this] { resized(); };

    addAndMakeVisible (editor);
    addAndMakeVisible (overlay);
}

void DragScrollableText::setColours (juce::Colour textColour, juce::Colour backgroundColour)
{
    editor.setColour (juce::TextEditor::textColourId, textColour);
    // The text colour set above applies to text inserted later; text already in the editor has to
    // be recoloured separately.
    editor.applyColourToAllText (textColour);
    editor.setColour (juce::TextEditor::backgroundColourId, backgroundColour);
    editor.setColour (juce::TextEditor::outlineColourId, backgroundColour);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, backgroundColour);
}

void DragScrollableText::resized()
{
    overlay.setBounds (getLocalBounds());

    // The editor must be as wide as the component before its text height is measured.
    if (editor.getWidth() != getWidth())
        editor.setSize (getWidth(), juce::jmax (editor.getHeight(), 1));

    const auto contentHeight = juce::jmax (editor.getTextHeight(), 0);

    // Only the overflow scrolls: a 500 px text in a 200 px component gives the overlay 300. The
    // offset is used directly as the editor's y, so a negative one moves the text up.
    if (contentHeight > getHeight())
    {
        overlay.setContentHeight ((float) (contentHeight - getHeight()));
        editor.setBounds (0, (int) overlay.getScrollOffset(), getWidth(), contentHeight);
    }
    else
    {
        editor.setBounds (0, 0, getWidth(), contentHeight);
    }
}
