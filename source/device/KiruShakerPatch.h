#pragma once

#include "device/KiruPatchParameters.h"

/**
    The kit's shaker (type "ShakerPatch"): 10 parameters; the kit's one shaker child has no "index".

    One int property per parameter holds the device byte (0-255; a signed meaning holds its
    two's-complement byte). Setters store the byte without notifying this wrapper, so the device
    link's own store never echoes to its own callbacks; every other listener hears a change. A
    callback gets the stored value's low 8 bits. A new tree holds every parameter as 0. The wrapper
    listens to its tree from construction.
*/
class KiruShakerPatch : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "ShakerPatch" };
        KIRU_SHAKER_PATCH_PARAMETERS (KIRU_PATCH_ID)
    };

    static constexpr int numParameters = 0 KIRU_SHAKER_PATCH_PARAMETERS (KIRU_PATCH_COUNT);

    KiruShakerPatch();
    ~KiruShakerPatch() override;

    KIRU_SHAKER_PATCH_PARAMETERS (KIRU_PATCH_ACCESSORS)

    // Called only when set, on the message thread (docs/device-tree-threads.md).
    KIRU_SHAKER_PATCH_PARAMETERS (KIRU_PATCH_CALLBACK)

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    KIRU_SHAKER_PATCH_PARAMETERS (KIRU_PATCH_MEMBER)
};
