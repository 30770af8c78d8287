#include "ui/framework/MaxLengthInputFilter.h"

juce::String MaxLengthInputFilter::resultingText (const juce::String& current, juce::Range<int> highlighted, const juce::String& input)
{
    return current.substring (0, highlighted.getStart()) + input + current.substring (highlighted.getEnd());
}

juce::String MaxLengthInputFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    // Names are limited in UTF-8 bytes, as the device stores them, not in characters.
    if ((int) resultingText (editor.getText(), editor.getHighlightedRegion(), newInput).getNumBytesAsUTF8() > maxLength)
        return {};

    return newInput;
}
