#pragma once

#include "ui/framework/DarkSolvaneDialogContent.h"
#include "ui/settings/HardwareSettingsDialogViewportContent.h"

/** The dark full-page panel of "Hardware Settings": the title "Kiru" and the scrolling column of
    rows (HardwareSettingsDialogViewportContent), whose height follows the rows it shows. */
class HardwareSettingsDialogContent : public DarkSolvaneDialogContent
{
public:
    HardwareSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor, juce::ValueTree applicationTree,
                                   juce::ValueTree deviceTree, FirmwareUpdateAccess& firmwareAccess);
    ~HardwareSettingsDialogContent() override;

    void layoutContent() override;

    /** Escape takes off this dialog alone, whatever its NavigateOut. */

    bool closesOnEscape() const override        { return true; }

    /** 300 + 45 per child of the column plus one, and 60 for each of outOfDate and usbMidiForAll;
        more when the audio selector needs it (its advanced part open). */
    int getColumnHeight() const;

    /** The column laid out again for the audio selector's new height; a selector in view that grew
        is scrolled to its end, so that what it opened shows. */
    void followAudioSelector();

    juce::Label title;
    juce::Viewport viewport;
    HardwareSettingsDialogViewportContent column;
};
