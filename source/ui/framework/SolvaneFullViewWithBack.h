#pragma once

#include "ui/framework/SolvaneView.h"

/** A full-screen view with a back button in its top-left corner that goes back one view.
    Subclasses draw in paintContent and lay out their own content in resizedContent. */
class SolvaneFullViewWithBack : public SolvaneView
{
public:
    SolvaneFullViewWithBack (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    bool canGoBack() const override     { return true; }

    void paint (juce::Graphics& g) override;
    /** Places the back button (28 x 28, centred in the top-left 39 x 56), then resizedContent. */
    void resized() override;

    virtual void paintContent (juce::Graphics&) {}
    virtual void resizedContent() {}

    /** The back button's bounds for a view of this size. */
    static juce::Rectangle<int> backButtonBounds (int width, int height);
    /** A centred heading's bounds: the top fifth, less the back button's 39 px column at either
        end, so that the heading stays centred and clear of the button. */
    static juce::Rectangle<int> headingBounds (int width, int height);

protected:
    juce::DrawableButton backButton { "back", juce::DrawableButton::ImageFitted };
};
