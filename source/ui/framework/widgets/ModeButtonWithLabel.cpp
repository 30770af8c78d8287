#include "ui/framework/widgets/ModeButtonWithLabel.h"

#include "device/KiruMode.h"
#include "ui/framework/Typefaces.h"

juce::Font ModeButtonWithLabel::ModeButtoLookAndFeel::getLabelFont (juce::Label&)
{
    return makeBoldFont (14.0f);
}

ModeButtonWithLabel::ModeButtonWithLabel (int modeId, std::function<void (juce::String)> onSelect,
                                          std::function<void (juce::String)> onReselect)
    : button (modeId, std::move (onSelect), std::move (onReselect))
{
    setInterceptsMouseClicks (false, true);

    label.setLookAndFeel (&labelLookAndFeel);
    // The part's own name, as the preset badge and the library pages word it.
    label.setText (juce::String (KiruMode::getInfo (modeId).pluralName).toUpperCase(), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, KiruMode::getPrimaryColour (modeId));

    addAndMakeVisible (button);
    addChildComponent (label);
}

ModeButtonWithLabel::~ModeButtonWithLabel()
{
    label.setLookAndFeel (nullptr);
}

void ModeButtonWithLabel::setSelected (bool selected)
{
    if (button.getToggleState() != selected)
        button.setToggleState (selected, juce::dontSendNotification);

    // A press has already switched the button on by itself; the label still has to follow.
    label.setVisible (selected);
}

void ModeButtonWithLabel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto labelHeight = juce::jmin (h, 14);

    label.setBounds (0, h - labelHeight, w, labelHeight);
    button.setBounds (0, 0, w, h - labelHeight - juce::jmin (h - labelHeight, 5));
}
