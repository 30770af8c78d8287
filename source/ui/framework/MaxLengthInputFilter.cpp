#include "ui/framework/MaxLengthInputFilter.h"

juce::String MaxLengthInputFilter::resultingText (const juce::String& current, juce::Range<int> highlighted, const juce::String& input)
{
    return current.substring (0, highlighted.getStart()) + input + current.substring (highlighted.getEnd());
}

juce::String MaxLengthInputFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    if (resultingText (editor.getText(), editor.getHighlightedRegion(), newInput).length() > maxLength)
        return {};

    return newInput;
}
