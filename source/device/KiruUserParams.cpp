/*
 * Expands one parameter table into the code that dispatches property changes to callbacks and
 * writes the defaults, so a new row needs no edit here.
 */
#include "device/KiruUserParams.h"

KiruUserParams::KiruUserParams()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

KiruUserParams::~KiruUserParams() = default;

void KiruUserParams::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

// The return ends the search at the matching row, even when its callback is unset.
#define KIRU_USER_PARAMETER_DISPATCH(name, Name, Type, Stored, value) \
    if (property == Ids::name) { if (on##Name) on##Name (get##Name()); return; }
    KIRU_USER_PARAMETERS (KIRU_USER_PARAMETER_DISPATCH)
#undef KIRU_USER_PARAMETER_DISPATCH
}

void KiruUserParams::initialiseNewTree()
{
#define KIRU_USER_PARAMETER_DEFAULT(name, Name, Type, Stored, value) name.writeDefault (true);
    KIRU_USER_PARAMETERS (KIRU_USER_PARAMETER_DEFAULT)
#undef KIRU_USER_PARAMETER_DEFAULT
}
