#include "device/KiruShakerPatch.h"

KiruShakerPatch::KiruShakerPatch()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

KiruShakerPatch::~KiruShakerPatch() = default;

void KiruShakerPatch::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // A patch tree has no children: every change heard is its own.
    (void) (false KIRU_SHAKER_PATCH_PARAMETERS (KIRU_PATCH_DISPATCH));
}

void KiruShakerPatch::initialiseNewTree()
{
    KIRU_SHAKER_PATCH_PARAMETERS (KIRU_PATCH_DEFAULT)
}
