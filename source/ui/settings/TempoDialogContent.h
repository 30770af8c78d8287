#pragma once

#include "library/SongEntry.h"
#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/DrawableButtonNoBackground.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/PlusMinusButton.h"

/**
    The tempo of the song its request names (a "SongEntryInfo" child whose pointer refers to the
    song's tree), held within 40 .. 208 BPM and shown as a whole number; and, only when that song is
    the device's song, the metronome switch (writes 0 or 1; on for 1 and 2).

    It listens to the song's tree, which outlives it, and leaves it in its destructor. A request
    without a song shows no metronome: only two valid trees can be the same song.
*/
class TempoDialogContent : public SolvaneDialogContent,
                           public juce::ValueTree::Listener
{
public:
    /** The borderless, transparent BPM field. */
    class SolvaneTempoEditor : public juce::TextEditor
    {
    public:
        SolvaneTempoEditor();
    };

    /** The "BPM" label: bold 16. */
    class BpmLabelLnF : public BoldFontLabelLookAndFeel
    {
    public:
        BpmLabelLnF() : BoldFontLabelLookAndFeel (16.0f) {}
    };

    TempoDialogContent (std::function<void()> close, juce::ValueTree descriptor, juce::ValueTree applicationTree,
                        juce::ValueTree deviceTree);
    ~TempoDialogContent() override;

    /** Limits the tempo to 40 .. 208, shows its whole number in the editor and returns it. */
    static float showTempo (juce::TextEditor& editor, float tempo);
    void commitTypedTempo();
    /** The shown tempo, limited and truncated, plus the step (limited again by the listener). */
    void stepTempo (int step);
    void toggleMetronome();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;
    /** Escape takes off this dialog alone, whatever its NavigateOut. */
    bool closesOnEscape() const override        { return true; }

    bool hasMetronome() const noexcept      { return metronomeButton.getParentComponent() == this; }
    juce::ValueTree getSongTree() const     { return songTree; }

    juce::Label title;
    DrawableButtonNoBackground metronomeButton;
    SolvaneTempoEditor editor;
    PlusMinusButton plusButton;
    PlusMinusButton minusButton;
    PlusMinusButton plusTenButton;
    PlusMinusButton minusTenButton;
    juce::Label bpmLabel;

private:
    juce::ValueTree songTree;
    SongEntry song;
    KiruDeviceProperties metronomeProperties;
    BpmLabelLnF bpmLookAndFeel;
};
