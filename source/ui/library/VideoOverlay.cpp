/*
 * Lays out the player's controls and ties the control bar to mouse activity. A mouse move over the
 * overlay sets the visibility to 1 and restarts a three second countdown, whose end sets it to 0;
 * both go through resized, which places the bar by the visibility.
 */
#include "ui/library/VideoOverlay.h"

VideoOverlay::VideoOverlay()
{
    addAndMakeVisible (playButton);
    addAndMakeVisible (seekSlider);
    addChildComponent (waitingAnimation);
    playButton.onClick = [this] { if (onTogglePlay) onTogglePlay(); };
}

VideoOverlay::~VideoOverlay()
{
    stopTimer();
}

void VideoOverlay::setControlBarVisibility (float newVisibility)
{
    visibility = juce::jlimit (0.0f, 1.0f, newVisibility);
    resized();
}

void VideoOverlay::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // For a height of 400 the bar is 60 high; its top is at 340 when fully shown and at 400, just
    // below the edge, when hidden.
    const auto barHeight = juce::jmin (0.15f * h, 130.0f);

    // Slid up from the bottom edge by the visibility.
    controlBar = juce::Rectangle<float> (0.0f, h - barHeight * visibility, w, barHeight).toNearestInt();
    seekSlider.setBounds (controlBar.withSizeKeepingCentre ((int) (0.9f * w), controlBar.getHeight()));

    const auto playSide = juce::jmin (0.2f * h, 150.0f);
    playButton.setBounds (getLocalBounds().toFloat().withSizeKeepingCentre (playSide, playSide).toNearestInt());

    const auto waitSide = juce::jmin (0.4f * h, 200.0f);
    waitingAnimation.setBounds (getLocalBounds().toFloat().withSizeKeepingCentre (waitSide, waitSide).toNearestInt());
}

void VideoOverlay::mouseUp (const juce::MouseEvent& e)
{
    if (! controlBar.contains (e.getPosition()) && onTogglePlay)
        onTogglePlay();
}

void VideoOverlay::mouseMove (const juce::MouseEvent&)
{
    setControlBarVisibility (1.0f);
    startTimer (3000);
}

void VideoOverlay::timerCallback()
{
    // A JUCE timer repeats until stopped; one call is enough here.
    stopTimer();
    setControlBarVisibility (0.0f);
}
