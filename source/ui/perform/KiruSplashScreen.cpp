/*
 * Centres the logo on a plain background: resized works out the logo's square, and paint fits the
 * picture into it, or draws just the background when there is no picture.
 */
#include "ui/perform/KiruSplashScreen.h"

#include "ui/framework/Pictures.h"

KiruSplashScreen::KiruSplashScreen()
    : juce::SplashScreen ("kiru splash screen", logoSize, logoSize, false),
      logo (Pictures::createDrawable (Pictures::splashLogo))
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);
}

void KiruSplashScreen::resized()
{
    logoArea = { getWidth() / 2 - logoSize / 2, getHeight() / 2 - logoSize / 2, logoSize, logoSize };
}

void KiruSplashScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));

    if (logo != nullptr)
        logo->drawWithin (g, logoArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);
}
