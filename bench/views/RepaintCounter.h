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

    /** Puts the window on screen at the top left at that size, with this counter over it. */
    void putOnScreenOver (juce::Component& window, int width, int height)
    {
        window.setSize (width, height);
        window.addToDesktop (0);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        window.addAndMakeVisible (*this);
        coverParent();
    }

    void paint (juce::Graphics&) override   { ++paints; }

    int paints = 0;
};
