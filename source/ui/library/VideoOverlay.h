#pragma once

#include "ui/framework/widgets/KiruWaitingAnimation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The player's controls: a play/pause button, a seek slider and a waiting animation over the
    picture, with a control bar that slides in from the bottom edge. */
class VideoOverlay : public juce::Component,
                     private juce::Timer
{
public:
    VideoOverlay();
    ~VideoOverlay() override;

    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;

    /** 0 hidden .. 1 shown. */
    void setControlBarVisibility (float visibility);
    float getControlBarVisibility() const noexcept      { return visibility; }
    juce::Rectangle<int> getControlBarBounds() const noexcept { return controlBar; }

    juce::DrawableButton& getPlayButton() noexcept      { return playButton; }
    juce::Slider& getSeekSlider() noexcept              { return seekSlider; }
    KiruWaitingAnimation& getWaitingAnimation() noexcept { return waitingAnimation; }

    std::function<void()> onTogglePlay;

private:
    void timerCallback() override;

    juce::DrawableButton playButton { "play", juce::DrawableButton::ImageFitted };
    juce::Slider seekSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    KiruWaitingAnimation waitingAnimation;
    float visibility = 1.0f;
    juce::Rectangle<int> controlBar;
};
