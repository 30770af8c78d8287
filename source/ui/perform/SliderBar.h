#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include <functional>

/**
    The pill under the start view's pages with one text button per page ("PRESETS", "PLAY",
    "SAMPLE"), one of them on. A click turns its button on (one radio group) and reports the
    button's index; the start view slides the bar itself, so that the chosen name ends in the middle.
*/
class SliderBar : public juce::Component
{
public:
    /** No button background; the regular typeface at 18 whatever the button's height. */
    class SliderBarLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    };

    static constexpr int radioGroupId = 1859353242;
    static constexpr juce::uint32 barColour = 0xff323232;
    static constexpr juce::uint32 labelOffColour = 0x78ffffff;
    static constexpr juce::uint32 labelOnColour = 0xff1ebeff;

    /** The page names in page order, which are also the button texts. */
    static const juce::StringArray& getPageNames();

    /** `onPageSelected` receives the index of the clicked button; called only when set. */
    explicit SliderBar (std::function<void (int)> onPageSelected);
    ~SliderBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumButtons() const noexcept                  { return buttons.size(); }
    juce::TextButton* getButton (int index) const       { return buttons[index]; }

private:
    const std::function<void (int)> onPageSelected;
    juce::OwnedArray<juce::TextButton> buttons;
    SliderBarLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (SliderBar)
};
