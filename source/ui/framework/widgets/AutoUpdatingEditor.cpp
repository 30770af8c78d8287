#include "ui/framework/widgets/AutoUpdatingEditor.h"

#include <cmath>

AutoUpdatingEditor::AutoUpdatingEditor()
    : juce::TextEditor (juce::String())
{
}

AutoUpdatingEditor::~AutoUpdatingEditor()
{
    stopTimer();
    writeTimer.stopTimer();
    boundValue.removeListener (this);
    removeListener (this);
}

void AutoUpdatingEditor::bindToProperty (juce::ValueTree tree, const juce::Identifier& property, juce::UndoManager* undo)
{
    boundValue.removeListener (this);
    boundTree = std::move (tree);
    // By identifier on purpose: one editor serves any text property of an item, and writes through
    // the caller's undo manager, which the wrappers' typed setters never use.
    boundValue.referTo (boundTree.getPropertyAsValue (property, undo));
    boundValue.addListener (this);
    removeListener (this);
    addListener (this);
    writeTimer.onTimer = [this] { writePendingText(); };

    writing = true;
    setText (boundValue.toString(), false);
    writing = false;
    pendingWrite = false;
}

void AutoUpdatingEditor::writePendingText()
{
    writeTimer.stopTimer();
    pendingWrite = false;

    // Compared, not flagged: the editor tells its listeners of a change only later, by a message.
    if (! hasPendingText())
        return;

    writing = true;
    boundValue = getText();
    writing = false;
}

bool AutoUpdatingEditor::hasPendingText() const
{
    return boundTree.isValid() && boundValue.toString() != getText();
}

void AutoUpdatingEditor::textEditorTextChanged (juce::TextEditor&)
{
    if (writing || ! boundTree.isValid())
        return;

    pendingWrite = true;
    writeTimer.startTimer (writeDelayMs);
}

void AutoUpdatingEditor::valueChanged (juce::Value&)
{
    // A change from elsewhere (an undo, say) shows at once unless the user is mid-edit.
    if (writing || pendingWrite)
        return;

    writing = true;
    setText (boundValue.toString(), false);
    writing = false;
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
