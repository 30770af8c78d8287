#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The second base of the buttons that act on a tree: a click calls the action with a copy of the
    stored tree. The derived button sets the tree; the action is set with setUpValueTreeButton.
*/
class ValueTreeButton
{
public:
    /** Installs the click handler as the served button's onClick. */
    explicit ValueTreeButton (juce::Button& buttonToServe);
    virtual ~ValueTreeButton() = default;

    juce::Button& getButton() noexcept          { return button; }

    std::function<void (juce::ValueTree)> clickAction;
    juce::ValueTree buttonTree;

private:
    juce::Button& button;
};
