#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A label that calls onClick (when set) on a mouse-up; nothing else happens. */
class ClickableLabel : public juce::Label
{
public:
    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent&) override;
};
