#include "ui/perform/SliderBar.h"

#include "ui/framework/Typefaces.h"

juce::Font SliderBar::SliderBarLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeRegularFont (18.0f);
}

const juce::StringArray& SliderBar::getPageNames()
{
    static const juce::StringArray names { "PRESETS", "PLAY", "SAMPLE" };
    return names;
}

SliderBar::SliderBar (std::function<void (int)> onPageSelectedToUse)
    : onPageSelected (std::move (onPageSelectedToUse))
{
    setAlwaysOnTop (true);
    setLookAndFeel (&lookAndFeel);

    for (const auto& name : getPageNames())
    {
        auto* button = buttons.add (std::make_unique<juce::TextButton> (name));
        const auto index = buttons.size() - 1;
        button->onClick = [this, index]
        {
            if (onPageSelected)
                onPageSelected (index);
        };
        button->setRadioGroupId (radioGroupId, juce::dontSendNotification);
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (labelOffColour));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (labelOnColour));
        button->setClickingTogglesState (true);
        addAndMakeVisible (button);
    }

    buttons.getFirst()->setConnectedEdges (juce::Button::ConnectedOnLeft);
    buttons.getLast()->setConnectedEdges (juce::Button::ConnectedOnRight);
    buttons[1]->setToggleState (true, juce::dontSendNotification);
}

SliderBar::~SliderBar()
{
    setLookAndFeel (nullptr);
}

void SliderBar::paint (juce::Graphics& g)
{
    const auto radius = (float) getHeight() / 2.0f;
    g.setColour (juce::Colour (barColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), radius);
}

void SliderBar::resized()
{
    if (buttons.isEmpty())
        return;

    const auto itemWidth = getWidth() / buttons.size();
    auto left = getWidth();
    auto x = 0;

    for (auto* button : buttons)
    {
        const auto width = juce::jmin (itemWidth, left);
        button->setBounds (x, 0, width, getHeight());
        x += width;
        left -= width;
    }
}
