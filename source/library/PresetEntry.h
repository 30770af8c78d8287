#pragma once

#include "library/MediaEntry.h"
#include "device/KiruMode.h"

#include <vector>

/**
    One sound preset: a media entry of type "PresetEntry" whose "mode" names its play mode and
    whose children hold its content: tuning, sound ("SoundPreset" with its patch and, for sampled
    sounds, a "SampleSet"), modifiers, seekers, three curve entries and patterns.

    Children are found by type, so files whose children stand in another order (factory files do)
    read the same. Every accessor hands out the child tree itself, or an invalid tree when it is
    missing; none creates anything.
*/
class KiruDeviceProperties;

class PresetEntry : public MediaEntry
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType                     { "PresetEntry" };
        static inline const juce::Identifier mode                         { "mode" };
        static inline const juce::Identifier SoundPreset                  { "SoundPreset" };
        static inline const juce::Identifier SampleSet                    { "SampleSet" };
        static inline const juce::Identifier SampledSound                 { "SampledSound" };
        static inline const juce::Identifier fileName                     { "fileName" };
        static inline const juce::Identifier subdirectory                 { "subdirectory" };
        static inline const juce::Identifier TuningEntry                  { "TuningEntry" };
        static inline const juce::Identifier ModifierList                 { "ModifierList" };
        static inline const juce::Identifier SeekerList                   { "SeekerList" };
        static inline const juce::Identifier BezierCurvesEntry            { "BezierCurvesEntry" };
        static inline const juce::Identifier GestureCurveAssignmentsEntry { "GestureCurveAssignmentsEntry" };
        static inline const juce::Identifier EventCurveAssignmentsEntry   { "EventCurveAssignmentsEntry" };
        static inline const juce::Identifier KitPatch                     { "KitPatch" };
        static inline const juce::Identifier SynthPatch                   { "SynthPatch" };
    };

    /** A complete new preset for the mode, with the zero uuid: a kit with percussion tuning for
        Drums, a synth patch with tonal tuning for every other id. */
    explicit PresetEntry (KiruMode::ModeId modeId);

    /** Wraps the tree when it is a preset, else its first preset child; else a new empty preset
        tree (appended to the given tree when that is valid). */
    explicit PresetEntry (juce::ValueTree treeToWrap);

    /** The tree of the stand-in of a preset only a device holds: every item's defaults with the given
        identity, mode "Invalid", and no content (no sound, tuning, records or patterns). What the
        device's copy holds is known only once it is copied; a made-up default patch would stand
        for nothing, and the default patches of a device's ten thousand presets would take
        180 MB. */
    static juce::ValueTree makeDeviceStandIn (const juce::URL& url, const juce::Uuid& uuid, const juce::String& name);

    /** Whether the tree carries a preset's content ("SoundPreset"): a device stand-in does not. */
    bool hasContent() const                             { return getSoundPreset().isValid(); }

    KiruMode::ModeId getMode() const                    { return KiruMode::fromName (mode.get()); }
    /** The part table's plural name ("Invalid" for an id outside the table). */
    void setMode (KiruMode::ModeId modeId)              { mode.set (KiruMode::getName (modeId), true); }

    juce::ValueTree getSoundPreset() const              { return tree.getChildWithName (Ids::SoundPreset); }
    juce::ValueTree getTuningEntry() const              { return tree.getChildWithName (Ids::TuningEntry); }
    juce::ValueTree getModifierList() const             { return tree.getChildWithName (Ids::ModifierList); }
    juce::ValueTree getSeekerList() const               { return tree.getChildWithName (Ids::SeekerList); }
    juce::ValueTree getBezierCurves() const             { return tree.getChildWithName (Ids::BezierCurvesEntry); }
    juce::ValueTree getGestureCurveAssignments() const  { return tree.getChildWithName (Ids::GestureCurveAssignmentsEntry); }
    juce::ValueTree getEventCurveAssignments() const    { return tree.getChildWithName (Ids::EventCurveAssignmentsEntry); }

    /** The kit for a Drums preset, else the synth patch (also for mode -1). */
    juce::ValueTree getSoundPatch() const;

    //==============================================================================================
    // Samples: the "SampledSound" children of "SoundPreset" > "SampleSet", each naming its pool
    // file in "fileName" (name, "_", the sample's uuid, ".wav").

    bool hasSampledSounds() const;
    /** One uuid per child of the sample set, in order; the zero uuid for a name without one. */
    std::vector<juce::Uuid> getSampleFileNames() const;
    std::vector<juce::Uuid> getSampleUuids() const      { return getSampleFileNames(); }
    /** The fileName of the first sample whose file name carries the uuid; empty when none. */
    juce::String findSampleFile (const juce::Uuid& sampleUuid) const;
    /** The subdirectory of that sample; empty when none (or when it records none). */
    juce::String findSampleSubdirectory (const juce::Uuid& sampleUuid) const;

    //==============================================================================================
    void removeModifierList();
    void addChild (juce::ValueTree child)               { tree.appendChild (child, nullptr); }

private:
    juce::ValueTree getSampleSet() const                { return getSoundPreset().getChildWithName (Ids::SampleSet); }
    juce::ValueTree findSample (const juce::Uuid& sampleUuid) const;

    TreeProperty<juce::String> mode { *this, Ids::mode };
};

/** KiruDeviceProperties::loadPresetEntryToSlot with the preset's tree. */
void loadPresetEntryToSlot (KiruDeviceProperties& device, int mode, const PresetEntry& preset, const juce::String& presetFileName);
