#pragma once

#include "device/KiruCymbalPatch.h"
#include "device/KiruDrumPatch.h"
#include "device/KiruShakerPatch.h"

#include <array>

/**
    The drum part's sound patch (type "KitPatch"): no parameters of its own, nine children, each
    bound to one of the kit's member wrappers: "DrumPatch" with "index" 0-4, "CymbalPatch" with
    "index" 0-2, and one "ShakerPatch" without an index.

    A new kit tree gets its nine children in that order. Binding to an existing kit finds each child
    by type and index, whatever their order; a missing child leaves its wrapper unbound, and children
    of other types are left alone. The kit itself ignores every change it hears (its children's
    wrappers dispatch them).
*/
class KiruKitPatch : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "KitPatch" };
    };

    static constexpr int numDrums = 5;
    static constexpr int numCymbals = 3;

    KiruKitPatch();
    ~KiruKitPatch() override;

    KiruDrumPatch& getDrum (int index)              { return drums[static_cast<size_t> (index)]; }
    KiruCymbalPatch& getCymbal (int index)          { return cymbals[static_cast<size_t> (index)]; }
    KiruShakerPatch& getShaker()                    { return shaker; }

    std::array<KiruDrumPatch, numDrums> drums;
    std::array<KiruCymbalPatch, numCymbals> cymbals;
    KiruShakerPatch shaker;

protected:
    void initialiseNewTree() override;
    void treeAttached() override;
};
