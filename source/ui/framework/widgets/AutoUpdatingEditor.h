#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The text field of the tempo settings. Its numeric value is limited to the tempo range and the
    field is rewritten with the whole number it stands for.

    While it does not have the keyboard focus it can follow a value from elsewhere (the song's
    tempo): give it a source and it refreshes its text from it on its timer.
*/
class AutoUpdatingEditor : public juce::TextEditor,
                           private juce::Timer
{
public:
    AutoUpdatingEditor();
    ~AutoUpdatingEditor() override;

    /** The text read as a decimal number, through the tempo field step (limitTempoField). */
    float getNumericValue();

    /** Limits `value` to 40 .. 208, writes its whole-number part into the editor (with a change
        notification) and returns the limited value. */
    static float limitTempoField (juce::TextEditor& editor, float value);

    /** Refreshes the text from `source` every `intervalMs` while the field is not being edited;
        an empty source stops it. */
    void followValue (std::function<juce::String()> source, int intervalMs);

    static constexpr float minimumTempo = 40.0f;
    static constexpr float maximumTempo = 208.0f;

private:
    void timerCallback() override;

    std::function<juce::String()> valueSource;
};
