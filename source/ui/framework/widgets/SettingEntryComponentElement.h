#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The base of the elements of a settings row (switches, sliders, value fields). */
class SettingEntryComponentElement : public juce::Component
{
public:
    using juce::Component::Component;

    /** A value the element may report; -1 when it has none. The rows do not ask for it yet. */
    virtual float getElementValue() const   { return -1.0f; }
};
