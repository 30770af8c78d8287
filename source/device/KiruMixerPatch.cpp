#include "device/KiruMixerPatch.h"

KiruMixerPatch::KiruMixerPatch()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

KiruMixerPatch::~KiruMixerPatch() = default;

void KiruMixerPatch::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // A patch tree has no children: every change heard is its own.
    (void) (false KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_DISPATCH));
}

void KiruMixerPatch::initialiseNewTree()
{
    KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_DEFAULT)
}
