#pragma once

#include "ui/framework/LabelWithRegularFont.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"

#include <memory>
#include <vector>

/**
    A settings row: a name over a band of exclusive choice buttons. The first button starts on.
    Layout: the label the top min (h, 44); the band the next min (h - 44, 44), each button w / n
    wide and 30 high, centred vertically in it.
*/
class LabelAndMultipleButtons : public juce::Component
{
public:
    LabelAndMultipleButtons (const juce::String& labelText, const std::vector<juce::String>& buttonTexts);
    ~LabelAndMultipleButtons() override;

    void resized() override;

    int getNumButtons() const noexcept              { return (int) buttons.size(); }
    juce::TextButton& getButton (int index)         { return *buttons[(size_t) index]; }

    /** Turns on the button at the index without notification. */
    void showButton (int index);

    static constexpr int radioGroupId = 1801249519;

    LabelWithRegularFont label;

protected:
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    ButtonRowLookAndFeel lookAndFeel;
};
