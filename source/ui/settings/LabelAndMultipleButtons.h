#pragma once

#include "ui/framework/LabelWithRegularFont.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"

#include <memory>
#include <vector>

/**
    A settings row: a name over a band of exclusive choice buttons. The first button starts on.
    A disabled row (no device) shows no button on, rather than a value the device has not given;
    enabled again, it shows its value anew (showValue). Layout: the label the top min (h, 44);
    the band the next min (h - 44, 44), each button w / n wide and 30 high, centred vertically
    in it.
*/
class LabelAndMultipleButtons : public juce::Component
{
public:
    LabelAndMultipleButtons (const juce::String& labelText, const std::vector<juce::String>& buttonTexts);
    ~LabelAndMultipleButtons() override;

    void resized() override;

    int getNumButtons() const noexcept              { return (int) buttons.size(); }
    juce::TextButton& getButton (int index)         { return *buttons[(size_t) index]; }

    /** Turns on the button at the index without notification (once enabled, for a disabled row). */
    void showButton (int index);
    /** The button on; -1 for none. */
    int getShownButton() const;

    void enablementChanged() override;

    static constexpr int radioGroupId = 1801249519;

    LabelWithRegularFont label;

protected:
    /** Shows the row's value once it is enabled: the button last given to showButton here; the
        rows bound to the device read the device's value again. */
    virtual void showValue();

    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    ButtonRowLookAndFeel lookAndFeel;

private:
    int valueButton = 0;        // the button of the last value given

    void turnOn (int index);
};
