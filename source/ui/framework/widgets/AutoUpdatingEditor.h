#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The text field of the tempo settings. Its numeric value is limited to the tempo range and the
    field is rewritten with the whole number it stands for.

    While it does not have the keyboard focus it can follow a value from elsewhere (the song's
    tempo): give it a source and it refreshes its text from it on its timer.

    Bound to a property of a tree (the metadata editor's fields), it shows the property's value
    and follows its changes, and writes its whole text into the property, through the undo
    manager, 500 ms after the last keystroke (or at once by writePendingText).
*/
class AutoUpdatingEditor : public juce::TextEditor,
                           private juce::Timer,
                           private juce::TextEditor::Listener,
                           private juce::Value::Listener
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

    /** Binds the text to the property; the text becomes the property's value. */
    void bindToProperty (juce::ValueTree tree, const juce::Identifier& property, juce::UndoManager* undo);
    /** Writes a text typed since the last write into the bound property now. */
    void writePendingText();
    /** Bound, and the text differs from the property. */
    bool hasPendingText() const;

    static constexpr int writeDelayMs = 500;
    static constexpr float minimumTempo = 40.0f;
    static constexpr float maximumTempo = 208.0f;

private:
    void timerCallback() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void valueChanged (juce::Value&) override;

    /** The bound property's own timer: a follower's timer runs all the time. */
    struct WriteTimer : juce::Timer
    {
        std::function<void()> onTimer;
        void timerCallback() override   { stopTimer(); if (onTimer) onTimer(); }
    };

    std::function<juce::String()> valueSource;
    juce::ValueTree boundTree;
    juce::Value boundValue;
    WriteTimer writeTimer;
    bool pendingWrite = false;
    bool writing = false;
};
