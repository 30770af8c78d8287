/*
 * Fills in the first onboarding step by handing the base view its picture, arrow target and texts;
 * layout and navigation stay in OnboardingView.
 */
#include "ui/perform/PowerOnView.h"

#include "ui/framework/Pictures.h"
#include "ui/framework/ViewNames.h"

PowerOnView::PowerOnView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : OnboardingView (std::move (descriptor), std::move (application), std::move (device)),
      illustration (Pictures::createDrawable (heroPower), juce::Colour (discColour))
{
    // addAndMakeVisible doesn't take ownership; illustration is a member and lives as long as the
    // view.
    addAndMakeVisible (illustration);
    setUpArrowButton (getForwardButton(), "next", paginationRight,
                      [this] { navigateTo (ViewNames::connectDevice, SolvaneViewProperties::easeRight); });
    setContent ("01", "Power On",
                "Press the blue power button on the side of your Kiru until you see LEDs on the top pads light up.",
                juce::Colours::black);
}
