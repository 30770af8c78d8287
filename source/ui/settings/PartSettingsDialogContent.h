#pragma once

#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"
#include "ui/framework/widgets/TextButtonWithDrawableOnRight.h"

/**
    The small menu of the part active on the device when it opened: its quantization, its mix and,
    while its loop holds events, clearing that loop. It closes when the link disconnects or another
    part becomes active; the part it shows never changes.

    The card is at least 200 wide and wide enough for its longest text beside the glyphs, with a
    margin of 15 around its rows.

    It listens to three trees that outlive it (the part's loop, the device tree, the link state)
    and leaves all three in its destructor.
*/
class PartSettingsDialogContent : public SolvaneDialogContent,
                                  public juce::ValueTree::Listener
{
public:
    /** The close button: a blue disc as high as the button. */
    class XButtonLnf : public SolvaneLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool) override;
    };

    PartSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor, juce::ValueTree applicationTree,
                               juce::ValueTree deviceTree, std::function<void()> openQuantizationSettings,
                               std::function<void()> openAudioSettings);
    ~PartSettingsDialogContent() override;

    /** The clear-loop button is shown exactly while the loop's "eventDataCrc" is not "ffffffff"
        (any case); the panel is laid out again. */
    void updateClearLoopButton();
    /** Toggles eraseActiveLoop (not heard by this panel), then closes. */
    void clearLoop();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;
    /** Escape takes off this dialog alone, whatever its NavigateOut. */
    bool closesOnEscape() const override        { return true; }

    int getShownPart() const noexcept   { return shownPart; }
    /** The card's width before the window limits it. */
    int getPanelWidth() const;

    static constexpr int minimumPanelWidth = 200, panelMargin = 15, rowPitch = 63;

    TextButtonWithDrawableOnRight quantizationButton { "quantizationButton", juce::Justification (34) };
    TextButtonWithDrawableOnRight audioSettingsButton { "audioSettingsButton", juce::Justification (34) };
    TextButtonWithDrawableOnRight clearLoopButton { "clearLoopButton", juce::Justification (34) };

private:
    int shownPart = 0;
    XButtonLnf xButtonLookAndFeel;
    juce::ValueTree loopTree;
    juce::ValueTree linkTree;
    juce::ValueTree kiruTree;
};
