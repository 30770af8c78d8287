#pragma once

#include "ui/framework/widgets/VerticalScrollOverlay.h"

/**
    A read-only, word-wrapped text that scrolls by dragging, under a VerticalScrollOverlay that
    takes the mouse and moves the editor beneath it. The owner sets the text on `editor` and then
    lays the component out again.
*/
class DragScrollableText : public juce::Component
{
public:
    DragScrollableText();

    /** Text colour; background, outline and focused outline all take `backgroundColour`. */
    void setColours (juce::Colour textColour, juce::Colour backgroundColour);

    void resized() override;

    VerticalScrollOverlay overlay;
    juce::TextEditor editor;
};
