#pragma once

#include "ui/framework/SolvaneView.h"

/** A full-screen view that is a root of navigation (it cannot go back). Subclasses draw in
    paintContent and lay themselves out in resized. */
class SolvaneFullView : public SolvaneView
{
public:
    SolvaneFullView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    bool canGoBack() const override     { return false; }

    /** Fills the view with the theme's background, then paintContent. */
    void paint (juce::Graphics& g) override;

    virtual void paintContent (juce::Graphics&) {}
};
