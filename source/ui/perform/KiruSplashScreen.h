#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

/**
    The logo splash shown at start-up: the 206 x 206 logo centred on dark grey. Its owner sets the
    minimum time it stays (deleteAfterDelay); it deletes itself on the first 50 ms tick after that
    time, or after a mouse click made since it appeared.
*/
class KiruSplashScreen : public juce::SplashScreen
{
public:
    KiruSplashScreen();

    void resized() override;
    void paint (juce::Graphics& g) override;

    const juce::Rectangle<int>& getLogoArea() const noexcept    { return logoArea; }

    static constexpr int logoSize = 206;
    static constexpr juce::uint32 backgroundColour = 0xff2e2e2e;

private:
    std::unique_ptr<juce::Drawable> logo;
    juce::Rectangle<int> logoArea;
};
