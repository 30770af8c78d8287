#pragma once

#include "device/KiruPatchParameters.h"

/**
    One synthesised drum of the kit (type "DrumPatch"): 24 parameters. The kit tells its five drums
    apart by the child key "index" (0-4), which is not a parameter.

    One int property per parameter holds the device byte (0-255; a signed meaning holds its
    two's-complement byte). Setters store the byte without notifying this wrapper, so the device
    link's own store never echoes to its own callbacks; every other listener hears a change. A
    callback gets the stored value's low 8 bits. A new tree holds every parameter as 0. The wrapper
    listens to its tree from construction.
*/
class KiruDrumPatch : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "DrumPatch" };
        KIRU_DRUM_PATCH_PARAMETERS (KIRU_PATCH_ID)
    };

    static constexpr int numParameters = 0 KIRU_DRUM_PATCH_PARAMETERS (KIRU_PATCH_COUNT);

    KiruDrumPatch();
    ~KiruDrumPatch() override;

    KIRU_DRUM_PATCH_PARAMETERS (KIRU_PATCH_ACCESSORS)

    // Called only when set, on the message thread (docs/device-tree-threads.md).
    KIRU_DRUM_PATCH_PARAMETERS (KIRU_PATCH_CALLBACK)

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    KIRU_DRUM_PATCH_PARAMETERS (KIRU_PATCH_MEMBER)
};
