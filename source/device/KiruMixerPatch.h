#pragma once

#include "device/KiruPatchParameters.h"

/**
    The mixer patch (type "MixerPatch"): 25 parameters. Part 1 is Lead, part 2 Chords, part 3 Bass;
    FxA is a part's reverb send and FxB its delay send; the drums have a level and a reverb send.
    The mixer record names its fields differently (see KiruPatchTables::mixerFieldNames).

    One int property per parameter holds the device byte (0-255; a signed meaning holds its
    two's-complement byte). Setters store the byte without notifying this wrapper, so the device
    link's own store never echoes to its own callbacks; every other listener hears a change. A
    callback gets the stored value's low 8 bits. A new tree holds every parameter as 0. The wrapper
    listens to its tree from construction.
*/
class KiruMixerPatch : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "MixerPatch" };
        KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_ID)
    };

    static constexpr int numParameters = 0 KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_COUNT);

    KiruMixerPatch();
    ~KiruMixerPatch() override;

    KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_ACCESSORS)

    // Called only when set, on the message thread (docs/device-tree-threads.md).
    KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_CALLBACK)

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_MEMBER)
};
