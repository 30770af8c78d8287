#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    What the player needs of a movie decoder: load a movie, its frame size and the current frame.
    This build carries no decoder; a player without one fails every load (logged).
*/
class VideoDecoder
{
public:
    virtual ~VideoDecoder() = default;

    virtual juce::Result load (const juce::File& movie) = 0;
    /** The frame size of the loaded movie; empty when none is loaded. */
    virtual juce::Rectangle<int> getFrameSize() const = 0;
    virtual juce::Image getCurrentFrame() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
};
