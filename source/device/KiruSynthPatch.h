#pragma once

#include "device/KiruPatchParameters.h"

/**
    One synth part's sound patch (type "SynthPatch"): the 99 parameters of the synth record. The device
    tree tells its three synth patches apart by "mode" ("Bass", "Chords", "Lead"), which is not a
    parameter: no accessor, no callback; the device tree reads and sets it.

    One int property per parameter holds the device byte (0-255; a signed meaning holds its
    two's-complement byte). Setters store the byte without notifying this wrapper, so the device
    link's own store never echoes to its own callbacks; every other listener hears a change. A
    callback gets the stored value's low 8 bits. A new tree holds every parameter as 0. The wrapper
    listens to its tree from construction.
*/
class KiruSynthPatch : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "SynthPatch" };
        static inline const juce::Identifier mode { "mode" };
        KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_ID)
    };

    static constexpr int numParameters = 0 KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_COUNT);

    KiruSynthPatch();
    ~KiruSynthPatch() override;

    KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_ACCESSORS)

    // Called only when set, on the message thread (docs/device-tree-threads.md).
    KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_CALLBACK)

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> mode { *this, Ids::mode };
    KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_MEMBER)
};
