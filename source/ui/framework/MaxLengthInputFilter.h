#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Refuses, whole, any insertion that would make the text longer than the maximum, counted in
    UTF-8 bytes; unlike JUCE's own length filter it never shortens an insertion. */
class MaxLengthInputFilter : public juce::TextEditor::InputFilter
{
public:
    explicit MaxLengthInputFilter (int maximumLength) : maxLength (maximumLength) {}

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

    /** The text that results from replacing `highlighted` of `current` with `input`. */
    static juce::String resultingText (const juce::String& current, juce::Range<int> highlighted, const juce::String& input);

private:
    const int maxLength;
};
