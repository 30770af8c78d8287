#pragma once

#include "content/TuningEntry.h"
#include "library/SongEntry.h"
#include "ui/framework/SolvaneDialogContent.h"
#include "ui/settings/ButtonMenuViewport.h"
#include "ui/settings/MajorMinorButtons.h"

/**
    The key and scale of the song its request names: a sideways row of the twelve keys and the
    Major / Minor choice, each applied at once with SongManager::applyScaleAndKeyToSong (the song's
    tuning, and the device's tonal presets only when the song is the one on the device). Both
    follow the song's tuning.
*/
class TuningDialogContent : public SolvaneDialogContent
{
public:
    TuningDialogContent (std::function<void()> close, juce::ValueTree descriptor, juce::ValueTree applicationTree,
                         juce::ValueTree deviceTree);
    ~TuningDialogContent() override;

    /** Applies the scale (0 Major, 1 Minor) in the selected key, even when it is already shown. */
    void applyScale (int minor);

    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;
    /** Escape takes off this dialog alone, whatever its NavigateOut. */
    bool closesOnEscape() const override        { return true; }

    juce::Label title;
    std::unique_ptr<ButtonMenuViewport> keyRow;
    MajorMinorButtons scaleButtons;

private:
    TuningEntry tuning;
    SongEntry song;

    void showScale();
};
