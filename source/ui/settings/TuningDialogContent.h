#pragma once

#include "content/TuningEntry.h"
#include "content/TuningLibrary.h"
#include "library/SongEntry.h"
#include "ui/framework/SolvaneDialogContent.h"
#include "ui/settings/ButtonMenuViewport.h"
#include "ui/settings/MajorMinorButtons.h"

/**
    The key and scale of the song its request names: a sideways row of the twelve keys and the
    Major / Minor choice, each applied at once with SongManager::applyScaleAndKey (the song's
    tuning and the tonal presets of the device tree). Both follow the song's tuning.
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

    juce::Label title;
    std::unique_ptr<ButtonMenuViewport> keyRow;
    MajorMinorButtons scaleButtons;

private:
    TuningEntry tuning;
    SongEntry song;
    TuningLibrary tuningLibrary;

    void showScale();
};
