#include "device/KiruDrumPatch.h"

KiruDrumPatch::KiruDrumPatch()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

KiruDrumPatch::~KiruDrumPatch() = default;

void KiruDrumPatch::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // A patch tree has no children: every change heard is its own.
    (void) (false KIRU_DRUM_PATCH_PARAMETERS (KIRU_PATCH_DISPATCH));
}

void KiruDrumPatch::initialiseNewTree()
{
    KIRU_DRUM_PATCH_PARAMETERS (KIRU_PATCH_DEFAULT)
}
