#pragma once

#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"
#include "ui/framework/widgets/SliderCenterLabel.h"

#include <array>

/**
    The mix of the part active on the device: volume, reverb send and delay send (0 .. 255), one
    rotary slider at a time, chosen by "Volume", "Reverb" and "Delay" (no delay for Drums). It
    follows activeMode and the shown part's levels.

    Every slider change only triggers the async update, so a burst of changes is written back once
    per message-loop pass: the three levels into the part's "ModeSettings", then updateCommand 4,
    forced, for the mixer. Its own writes come back through its wrapper's level callbacks; those are
    ignored while the write-back runs, so one change gives one write-back. The write-back raises
    updateCommand once: not again when its level writes already raised it (the edit buffer,
    connected, passes a new volume on to the device with the mixer's update). A write-back still
    pending when the dialog closes is written first.

    Threads: every callback comes on the message thread (docs/device-tree-threads.md).
*/
class AudioSettingsDialogContent : public SolvaneDialogContent,
                                   private juce::AsyncUpdater
{
public:
    AudioSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor,
                                juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~AudioSettingsDialogContent() override;

    enum Page { volumePage = 0, reverbPage = 1, delayPage = 2 };

    /** Title and the three values of the shown part (defaults without its "ModeSettings"). */
    void refreshFromDevice();
    /** Shows the slider of the chosen button; never the delay for Drums. */
    void updatePageVisibility();
    /** The write-back. */
    void writeValuesToDevice();

    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;
    /** Escape takes off this dialog alone, whatever its NavigateOut. */
    bool closesOnEscape() const override        { return true; }
    void onDialogClosing() override;

    int getShownPart() const noexcept               { return shownPart; }
    juce::Slider& getSlider (Page page)             { return sliders[(size_t) page]; }
    SliderCenterLabel& getCentreLabel (Page page)   { return *centreLabels[(size_t) page]; }
    juce::DrawableButton& getButton (Page page)     { return buttons[(size_t) page]; }

    /** "<singular part name> Settings". */
    static juce::String makeTitle (int mode);

    static constexpr int radioGroupId = 535736523;

    juce::Label title;

private:
    std::array<juce::Slider, 3> sliders;
    std::array<std::unique_ptr<SliderCenterLabel>, 3> centreLabels;
    std::array<juce::DrawableButton, 3> buttons {
        juce::DrawableButton { "volumeButton", juce::DrawableButton::ImageAboveTextLabel },
        juce::DrawableButton { "reverbButton", juce::DrawableButton::ImageAboveTextLabel },
        juce::DrawableButton { "delayButton", juce::DrawableButton::ImageAboveTextLabel } };
    ButtonRowLookAndFeel buttonLookAndFeel;
    int shownPart = 0;
    bool writingBack = false;
    bool updateRaisedByLevels = false;   // someone raised updateCommand during the write-back's level writes

    void handleAsyncUpdate() override   { writeValuesToDevice(); }
    void showLevel (Page page, int mode, uint8_t value);
};
