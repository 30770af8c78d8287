#pragma once

#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/SolvaneView.h"

#include <memory>

/**
    A dialog: it dims what lies below with a black background whose alpha the view controller
    animates (0 at construction, 0.8 when shown) and shows one content panel over it. The concrete
    dialog builds its panel with the close action made by makeNavigateOutCallback and installs it
    with setContent; it adds no members of its own.
*/
class SolvaneDialog : public SolvaneView
{
public:
    /** Fills everything with opaque black; only its component alpha makes it see-through. */
    class SemiTransparentBackground : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override   { g.fillAll (juce::Colour (0xff000000)); }
    };

    SolvaneDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SolvaneDialog() override;

    bool canGoBack() const override     { return true; }

    /** Installs the panel (deleting one installed before), visible, over the background. */
    void setContent (std::unique_ptr<SolvaneDialogContent> newContent);
    SolvaneDialogContent* getContent() const noexcept   { return content.get(); }
    SemiTransparentBackground& getBackground() noexcept { return background; }

    void resized() override;

    /** The close action for a NavigateOut index: 0 (and anything unknown) back once, 1 back two
        levels, each only when the dialog can go back; 2 nothing. It finds the controller when it
        runs, and does nothing once the dialog is gone. */
    static std::function<void()> makeNavigateOutCallback (SolvaneDialog& dialog, int navigateOutIndex);

    /** makeNavigateOutCallback with the dialog's own NavigateOut. */
    std::function<void()> makeNavigateOutCallback();
    /** makeNavigateOutCallback with the dialog's own NavigateOutFromCancel. */
    std::function<void()> makeNavigateOutFromCancelCallback();

    static constexpr float shownDimming = 0.8f;

private:
    SemiTransparentBackground background;
    std::unique_ptr<SolvaneDialogContent> content;
};
