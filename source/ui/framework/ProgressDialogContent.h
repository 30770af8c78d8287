#pragma once

#include "shell/Ticker.h"
#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/KiruWaitingAnimation.h"

/**
    The busy overlay's panel: the waiting animation in a square of side min (130, 0.4 x height),
    centred, with the device tree's progressMessage under it (centred, word-wrapped, with a shadow).
    The text follows every change of progressMessage, from any thread. Nothing in the panel can
    close the dialog: its close action is dropped.
*/
class ProgressDialogContent : public SolvaneDialogContent
{
public:
    ProgressDialogContent (std::function<void()> closeAction, juce::ValueTree descriptor,
                           juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~ProgressDialogContent() override;

    /** Stores and lays out a new text; the same text again changes nothing. */
    void setText (const juce::String& text);
    const juce::String& getText() const noexcept    { return text; }

    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;
    void paint (juce::Graphics& g) override;

    float getProgress() const noexcept              { return progress; }
    int getLayoutCount() const noexcept             { return layoutCount; }
    const juce::Rectangle<int>& getTextArea() const noexcept { return textArea; }
    const juce::TextLayout& getMainLayout() const noexcept   { return mainLayout; }
    KiruWaitingAnimation& getWaitingAnimation() noexcept     { return waitingAnimation; }

    /** Replaces the 33 ms progress timer by a manual tick source and returns it (tests): one
        tick, one progress step. */
    ManualTickSource& useManualTicks()              { return ticks.useManualSource(); }

    static constexpr float progressMaximum = 1.0f;
    static constexpr float progressStep = 0.005f;
    static constexpr float textHeight = 17.5f;

private:
    KiruWaitingAnimation waitingAnimation;
    KiruDeviceProperties progressSource;
    float progress = 0.1f;
    juce::String text;
    juce::Rectangle<int> textArea;
    juce::AttributedString mainText, shadowText;
    juce::TextLayout mainLayout, shadowLayout;
    int layoutCount = 0;
    Ticker ticks { [this] { stepProgress(); } };

    void stepProgress();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProgressDialogContent)
};
