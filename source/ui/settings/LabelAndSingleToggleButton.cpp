/*
 * Lays out a label and a switch, and splits the label's area to fit a note while the switch is
 * holding. The switch reports each change of hold through onHoldChanged, which leads to
 * showHoldNote and from there to a new layout.
 */
#include "ui/settings/LabelAndSingleToggleButton.h"

#include <algorithm>

LabelAndSingleToggleButton::LabelAndSingleToggleButton (const juce::String& labelText)
    : label (labelText, juce::Justification::centredLeft, 19.0f)
{
    holdNote.setColour (juce::Label::textColourId, juce::Colour (holdNoteColour));
    holdNote.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
    addChildComponent (holdNote);
    addAndMakeVisible (toggle);
    toggle.onHoldChanged = [this] { showHoldNote(); };
}

LabelAndSingleToggleButton::~LabelAndSingleToggleButton()
{
    // holdNoteText is declared after toggle and is destroyed before it, so the callback that reads
    // it is removed first.
    toggle.onHoldChanged = nullptr;
    toggle.setLookAndFeel (nullptr);
}

void LabelAndSingleToggleButton::layOutLabelAndControl (juce::Rectangle<int> bounds, juce::Component& label, juce::Component& control,
                                                        int controlWidth)
{
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    // In a row 300 x 44 a control 50 wide lands at x 250, y 7, and the label gets 250. In a row
    // only 40 wide the control keeps its 50, centred at x -5, and the label gets no width.
    const auto s = std::min (w, controlWidth);
    control.setBounds (juce::roundToInt (w - s + (s - controlWidth) / 2.0), juce::roundToInt ((h - 30) / 2.0), controlWidth, 30);
    label.setBounds (0, 0, w - s, h);
}

void LabelAndSingleToggleButton::setHoldNote (const juce::String& text)
{
    holdNoteText = text;
    showHoldNote();
}

void LabelAndSingleToggleButton::showHoldNote()
{
    holdNote.setText (holdNoteText, juce::dontSendNotification);
    holdNote.setVisible (toggle.isHolding() && holdNoteText.isNotEmpty());
    // Showing or hiding a child does not lay out its parent, so this is called directly.
    resized();
}

void LabelAndSingleToggleButton::resized()
{
    layOutLabelAndControl (getLocalBounds(), label, toggle);

    if (holdNote.isVisible())
    {
        auto text = label.getBounds();
        // removeFromTop also shrinks text to what is left: of a height of 44 the label takes 24
        // and the note 20.
        label.setBounds (text.removeFromTop (juce::roundToInt (text.getHeight() * 0.55)));
        holdNote.setBounds (text);
    }
}
