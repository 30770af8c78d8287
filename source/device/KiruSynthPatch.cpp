#include "device/KiruSynthPatch.h"

KiruSynthPatch::KiruSynthPatch()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

KiruSynthPatch::~KiruSynthPatch() = default;

void KiruSynthPatch::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // A patch tree has no children: every change heard is its own.
    (void) (false KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_DISPATCH));
}

void KiruSynthPatch::initialiseNewTree()
{
    // The device tree keys the patch by this; a new patch belongs to no part yet.
    mode.set ({}, true);
    KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_DEFAULT)
}
