#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "shell/UiProperties.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"
#include "ui/perform/SettingsBlock.h"

/**
    The "Connect Kiru" block: how the program reaches the device, "MIDI" or "SERIAL". A click that
    turns a button on writes the application tree's "commType" (the link follows it); "MIDI" also
    pulses the UI tree's "bluetoothButtonClicked". Neither is on for any other link kind.
*/
class ConnectionButtons : public SettingsBlock
{
public:
    ConnectionButtons (juce::ValueTree applicationTree, juce::ValueTree deviceTree, juce::uint32 backgroundColour);
    ~ConnectionButtons() override;

    /** Turns on the button of a link kind without notification: 0 "SERIAL", 1 "MIDI"; other
        kinds change nothing. */
    void showCommType (CommType type);

    /** "SERIAL" up to 75 wide at the right, "MIDI" up to 105 wide left of it. */
    void layoutContentArea (juce::Rectangle<float> area) override;

    static constexpr int radioGroupId = 1305977891;

    juce::TextButton midiButton;
    juce::TextButton serialButton;

private:
    UiProperties uiProperties;
    KiruAppProperties appProperties;
    CommProperties commProperties;
    ButtonRowLookAndFeel lookAndFeel;

    void midiClicked();
    void serialClicked();
};
