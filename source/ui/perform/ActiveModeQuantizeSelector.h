#pragma once

#include "device/KiruDeviceProperties.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"

#include <memory>
#include <utility>
#include <vector>

/**
    Three picture buttons, "As Recorded", "Snap to Grid" and "Kiru Groove", for how the device
    quantises what is recorded in the active part (the quantizer values 0, 1 and 2).

    It always shows the quantizer of the part active on the device and follows both a part change
    and a change of that part's quantizer, wherever made. A click writes the value into the active
    part's "ModeSettings" child; the link's wrapper of the device tree sends it.

    Threads: the device tree's callbacks come on the message thread (docs/device-tree-threads.md),
    so they show the selection at once.
*/
class ActiveModeQuantizeSelector : public juce::Component
{
public:
    ActiveModeQuantizeSelector();
    ~ActiveModeQuantizeSelector() override;

    /** Binds to the device tree without creating it (the application tree is not used), installs
        the two callbacks, listens, and shows the active part's current value (0 without its
        "ModeSettings"). */
    void bindToDeviceTree (juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    /** Turns on the button of `value` and off all others, without notification; repaints. */
    void showSelection (int value);

    /** The button of a quantizer value; null for a value outside 0 .. 2. */
    juce::DrawableButton* getButton (int value) const;

    void resized() override;

    static constexpr float selectorDividerLength = 38.0f;
    static constexpr juce::uint32 offTextColour = 0x54ffffff;
    static constexpr juce::uint8 offGlyphAlpha = 0x78;

private:
    KiruDeviceProperties deviceProperties;
    std::vector<std::pair<int, std::unique_ptr<juce::DrawableButton>>> buttons;
    ButtonRowLookAndFeel lookAndFeel;

    void clicked (int value);
};
