#pragma once

#include "firmware/FirmwareUpdateProperties.h"
#include "ui/framework/FirmwareUpdateAccess.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/widgets/DrawableInEllipse.h"
#include "ui/perform/FirmwareUpdateButton.h"
#include "ui/perform/OnboardingView.h"

/**
    Step 03, "FirmwareUpdateView": tells that newer firmware is listed and offers the "Firmware
    update available" block in its action area. Pressing the block starts the update when the feed
    still lists newer firmware than the device's; the request opens "Updating Firmware" itself.

    On the smallest window the arrows' band is only 8 px high, so the back arrow overlaps the
    block; that is the layout's rule (every widget keeps its size).
*/
class FirmwareUpdateView : public OnboardingViewCanGoBack
{
public:
    static constexpr juce::uint32 backgroundColour = 0xffffa019;
    static constexpr juce::uint32 discColour = 0x0d000000;
    static constexpr juce::uint32 blockColour = 0x26141414;

    FirmwareUpdateView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                        FirmwareUpdateAccess& firmwareUpdates);

    /** The registry's factory: steps asking the given access. */
    static ViewController::ViewFactory makeFactory (FirmwareUpdateAccess& firmwareUpdates);

    juce::Colour getBackgroundColour() const override   { return juce::Colour (backgroundColour); }
    juce::Component* getIllustration() override         { return &illustration; }
    bool hasActionArea() const override                 { return true; }
    void layoutActionArea() override;

    /** Starts the update when newer firmware is listed; else nothing. */
    void startUpdate();

    FirmwareUpdateButton& getUpdateBlock() noexcept     { return updateBlock; }

private:
    FirmwareUpdateAccess& firmwareUpdates;
    DrawableInEllipse illustration;
    FirmwareUpdateButton updateBlock;
    FirmwareUpdateProperties firmwareProperties;
};
