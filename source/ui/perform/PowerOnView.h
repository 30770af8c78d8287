#pragma once

#include "ui/framework/widgets/DrawableInEllipse.h"
#include "ui/perform/OnboardingView.h"

/** Step 01, "PowerOnView": asks the user to switch the device on; "next" goes to step 02. The
    first view of the program while the welcome screen is active; a navigation root. */
class PowerOnView : public OnboardingView
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff19dcb4;
    static constexpr juce::uint32 discColour = 0x300db59e;

    PowerOnView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    juce::Colour getBackgroundColour() const override   { return juce::Colour (backgroundColour); }
    juce::Component* getIllustration() override         { return &illustration; }

private:
    DrawableInEllipse illustration;
};
