#pragma once

#include "shell/Ticker.h"
#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/KiruWaitingAnimation.h"

/**
    The busy overlay's panel: an opaque card in the middle (getContentArea), with the waiting
    animation in a square of side min (130, 0.4 x height) at its top and the device tree's
    progressMessage under it (centred, word-wrapped to the card). The card covers what lies under
    the overlay where it draws, so a dialog beneath does not mix with the spinner or the text.
    The text follows every change of progressMessage, from any thread. Nothing in the panel can
    close the dialog: its close action is dropped; a click on the overlay shows, under the text,
    that the overlay goes by itself (showWaitHint).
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

    /** The card: centred, the width of the text's room plus margins (at most cardMaxWidth), as
        high as the spinner, the text and the hint when shown need. */
    juce::Rectangle<float> getContentArea() override;
    /** The spinner's square at the top of the card. */
    juce::Rectangle<float> getSpinnerArea();
    void layoutContent() override;

    /** The answer to a click on the overlay: the line saying that it closes by itself. */
    void showWaitHint();
    bool isShowingWaitHint() const noexcept         { return hintShown; }
    const juce::Rectangle<int>& getHintArea() const noexcept { return hintArea; }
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
    static constexpr float hintHeight = 15.0f;
    static constexpr juce::uint32 cardColour = 0xff262626;
    static constexpr juce::uint32 hintColour = 0xffb4b4b4;
    static constexpr float cardMaxWidth = 320.0f;
    static constexpr float cardMargin = 20.0f;     // inside the card, around what it holds
    static constexpr float windowMargin = 16.0f;   // between the card and the window's sides
    static inline const char* const waitHint = "Please wait: this closes by itself when it is done.";

private:
    KiruWaitingAnimation waitingAnimation;
    KiruDeviceProperties progressSource;
    float progress = 0.1f;
    juce::String text;
    juce::Rectangle<int> textArea, hintArea;
    juce::AttributedString mainText, hintText;
    juce::TextLayout mainLayout, hintLayout;
    bool hintShown = false;
    int layoutCount = 0;
    Ticker ticks { [this] { stepProgress(); } };

    void stepProgress();
    float getSpinnerSide() const;
    float getCardWidth() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProgressDialogContent)
};
