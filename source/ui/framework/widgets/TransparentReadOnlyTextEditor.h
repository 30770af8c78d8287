#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The paragraph of an onboarding step: a read-only, word-wrapped text editor without background
    or outline, in the regular typeface at 20. */
class TransparentReadOnlyTextEditor : public juce::TextEditor
{
public:
    TransparentReadOnlyTextEditor();
};
