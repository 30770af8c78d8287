#include "device/KiruCymbalPatch.h"

KiruCymbalPatch::KiruCymbalPatch()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

KiruCymbalPatch::~KiruCymbalPatch() = default;

void KiruCymbalPatch::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // A patch tree has no children: every change heard is its own.
    (void) (false KIRU_CYMBAL_PATCH_PARAMETERS (KIRU_PATCH_DISPATCH));
}

void KiruCymbalPatch::initialiseNewTree()
{
    KIRU_CYMBAL_PATCH_PARAMETERS (KIRU_PATCH_DEFAULT)
}
