/*
 * Configures a JUCE text editor once, in its constructor, for showing text only.
 */
#include "ui/framework/widgets/TransparentReadOnlyTextEditor.h"

#include "ui/framework/Typefaces.h"

TransparentReadOnlyTextEditor::TransparentReadOnlyTextEditor()
    : juce::TextEditor ({}, 0)
{
    setJustification (juce::Justification::topLeft);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    // JUCE applies this font to text added later, so it is set before there is any.
    setFont (makeRegularFont (20.0f));
    setMultiLine (true, true);
    setReadOnly (true);
}
