#pragma once

#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/widgets/DrawableInEllipse.h"
#include "ui/perform/OnboardingView.h"

/**
    Step 02, "ConnectDeviceView": asks for the USB cable. Once a device reports its firmware
    version while this step is on top and connected (or connects right after reporting it while
    the step is on top), or when "next" is pressed, it continues: to step 03 when the feed lists
    newer firmware than the device's, else home to the start view.
*/
class ConnectDeviceView : public OnboardingViewCanGoBack
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff5028f5;
    static constexpr juce::uint32 discColour = 0x0d000000;

    ConnectDeviceView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                       FirmwareUpdateAccess& firmwareUpdates);

    /** The registry's factory: steps asking the given access. */
    static ViewController::ViewFactory makeFactory (FirmwareUpdateAccess& firmwareUpdates);

    juce::Colour getBackgroundColour() const override   { return juce::Colour (backgroundColour); }
    juce::Component* getIllustration() override         { return &illustration; }

    /** Step 03 when newer firmware is listed, else the start view. */
    void continueAfterConnect();

private:
    void firmwareVersionChanged();

    FirmwareUpdateAccess& firmwareUpdates;
    DrawableInEllipse illustration;
    bool versionAwaitsConnection = false;   // a version came on top while not connected
};
