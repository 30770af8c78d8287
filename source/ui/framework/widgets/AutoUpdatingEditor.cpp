#include "ui/framework/widgets/AutoUpdatingEditor.h"

#include <cmath>

AutoUpdatingEditor::AutoUpdatingEditor()
    : juce::TextEditor (juce::String())
{
}

AutoUpdatingEditor::~AutoUpdatingEditor()
{
    stopTimer();
}

float AutoUpdatingEditor::getNumericValue()
{
    return limitTempoField (*this, getText().getFloatValue());
}

float AutoUpdatingEditor::limitTempoField (juce::TextEditor& editor, float value)
{
    const auto limited = std::isfinite (value) ? juce::jlimit (minimumTempo, maximumTempo, value) : minimumTempo;
    editor.setText (juce::String ((int) std::trunc (limited)), true);
    return limited;
}

void AutoUpdatingEditor::followValue (std::function<juce::String()> source, int intervalMs)
{
    valueSource = std::move (source);

    if (valueSource)
        startTimer (juce::jmax (intervalMs, 1));
    else
        stopTimer();
}

void AutoUpdatingEditor::timerCallback()
{
    if (valueSource && ! hasKeyboardFocus (true))
        if (const auto text = valueSource(); text != getText())
            setText (text, false);
}
