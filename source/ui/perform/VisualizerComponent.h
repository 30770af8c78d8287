#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "ui/framework/animation/Animator.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"
#include "ui/perform/ModeVisualizer.h"
#include "ui/perform/PresetComponent.h"

#include <array>
#include <memory>

/**
    The pad display of the perform page: a black area on which four stacked visualizers, one per
    play mode, draw the live state of the pads, with the preset badge on top.

    It owns the four mode trees of the performance tree it is given (built at construction in
    ModeId order, so that child i of "modes" is ModeId i and slot i shows it) and keeps them in step
    with the device: the active mode, each mode's pad notes (the device's tuning text), the MIDI
    mode and the connection. It reads no MIDI: the page's parser writes the same tree.

    Its animator (30 frames a second) runs every animation of the visualizers and of the badge;
    they find it by walking up to this component. Destroying the component cancels them all
    without moving them to their end.

    Device-tree and link-state callbacks run on the message thread (docs/device-tree-threads.md);
    each hands its work to runOnMessageThread, which runs it at once there.
*/
class VisualizerComponent : public juce::Component
{
public:
    enum class Kind { plain, disc };

    /** A play mode's first look in the performance tree. */
    struct ModeRow
    {
        KiruMode::ModeId mode;
        int channel;
        std::array<juce::uint8, 8> notes;
    };

    static const std::array<ModeRow, 4>& getModeRows();

    class VisualizerLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        /** Labels with the component ID "mode" bold at 20, every other label regular at 16. */
        juce::Font getLabelFont (juce::Label& label) override;
    };

    VisualizerComponent (juce::ValueTree deviceTree, juce::ValueTree performanceTree);
    ~VisualizerComponent() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override {}

    /** Front to back: preset badge, Drums, Chords, Lead, Bass. */
    virtual void restackVisualizers();

    void addMode (int index, juce::ValueTree modeTree);
    void installVisualizer (int index, Kind kind);
    juce::Component* getVisualizer (int index) const;
    PresetComponent& getPresetComponent() noexcept      { return *presetComponent; }

    /** 0 to 3: the performance's active mode (resetting the one active until now), then a
        restack. Any other value: nothing. */
    void setActiveMode (int modeId);
    /** Sets the pads' notes from a tuning text ("36,38,..."): token i to pad i, atoi rules. */
    void setPadNotes (int modeId, const juce::String& notes);
    /** midiMode 1 for the device's MPE and single-channel modes, 0 for a channel per part. */
    void setMidiMode (int deviceMidiMode);
    /** Connected: the device's active mode again. Not connected: every mode reset. */
    void connectionChanged (bool connected);

    Animator& getAnimator() noexcept                    { return animator; }
    juce::ValueTree getPerformanceTree() const          { return performanceTree; }

private:
    juce::ValueTree getModeTree (int index) const;

    Animator animator { 30 };
    std::array<std::unique_ptr<ModeVisualizer>, 4> visualizers;
    std::unique_ptr<PresetComponent> presetComponent;
    KiruDeviceProperties deviceProperties;
    CommProperties commProperties;
    juce::ValueTree performanceTree;
    VisualizerLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (VisualizerComponent)
};
