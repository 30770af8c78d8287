#pragma once

#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/SolvaneView.h"

#include <memory>

/**
    A dialog: it dims what lies below with a black background whose dimming the view controller
    animates (0 at construction, 0.8 when shown) and shows one content panel over it. The concrete
    dialog builds its panel with the close action made by makeNavigateOutCallback and installs it
    with setContent; it adds no members of its own.
*/
class SolvaneDialog : public SolvaneView
{
public:
    /**
        Black over everything at the dimming's opacity (0 to 1, kept as a component alpha keeps
        it: in steps of 1/255).

        It paints the translucent black itself instead of filling opaque black under a component
        alpha: JUCE paints a component with an alpha through a transparency layer, a new image the
        size of the repainted area on every frame of the dimming, and the first frames of the first
        dialog touched that much fresh memory page by page, longer than a frame at the window's
        size. The black's alpha is the one the layer blends with: the same pixels, but for the first
        of each row, which the layer blends one step darker at some levels.
    */
    class SemiTransparentBackground : public juce::Component
    {
    public:
        SemiTransparentBackground();

        void setDimming (float opacity);
        float getDimming() const noexcept   { return (float) level / 255.0f; }

        void paint (juce::Graphics& g) override;

    private:
        juce::uint8 level = 0;
    };

    SolvaneDialog (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SolvaneDialog() override;

    bool canGoBack() const override     { return true; }
    /** Escape's answer, when the panel takes one (SolvaneDialogContent::answerEscape): this
        dialog alone goes. */
    bool closeOnEscape() override;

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
