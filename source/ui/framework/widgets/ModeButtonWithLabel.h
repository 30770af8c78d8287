#pragma once

#include "ui/framework/widgets/ModeButton.h"

/** A mode button with the part's name (upper case, in its colour) under it, shown while selected.
    The component itself takes no clicks; its button does. */
class ModeButtonWithLabel : public juce::Component
{
public:
    class ModeButtoLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        juce::Font getLabelFont (juce::Label&) override;
    };

    ModeButtonWithLabel (int modeId, std::function<void (juce::String)> onSelect, std::function<void (juce::String)> onReselect);
    ~ModeButtonWithLabel() override;

    /** Switches the button (without notification) and shows the label exactly when selected. */
    void setSelected (bool selected);

    void resized() override;

    ModeButton button;
    juce::Label label;

private:
    ModeButtoLookAndFeel labelLookAndFeel;
};
