#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A transparent component laid over a window's content that counts its paints. The window paints
    every component a dirty region touches, so with the counter covering the window each paint pass
    of the window counts once, whatever part of it was dirty.
*/
class RepaintCounter : public juce::Component
{
public:
    RepaintCounter()
    {
        setOpaque (false);
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
    }

    /** Covers the parent and starts counting from zero. */
    void coverParent()
    {
        setBounds (getParentComponent()->getLocalBounds());
        toFront (false);
        paints = 0;
    }

    void paint (juce::Graphics&) override   { ++paints; }

    int paints = 0;
};
