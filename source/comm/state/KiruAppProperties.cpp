/*
 * Fills a settings tree with defaults and passes on changes of the link kind. A fresh tree gets
 * its values in initialiseNewTree; an existing one is completed in treeAttached, which leaves the
 * stored values of current keys alone.
 */
#include "comm/state/KiruAppProperties.h"

#include "shell/ValueTreeHelpers.h"

namespace
{
    const juce::Identifier retiredKeys[] {
        "editBufferImage", "LastDrumLoopCrc", "LastBassLoopCrc", "LastChordLoopCrc", "LastLeadLoopCrc"
    };
}

KiruAppProperties::KiruAppProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void KiruAppProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == Ids::commType && onCommTypeChanged)
        onCommTypeChanged (getCommType());
}

void KiruAppProperties::initialiseNewTree()
{
    welcomeScreenActive.writeDefault (true);
    userUuid.set (juce::Uuid().toString(), true);
    commType.writeDefault (false);
}

void KiruAppProperties::treeAttached()
{
    if (! welcomeScreenActive.isStored())
        welcomeScreenActive.writeDefault (true);

    // Only a missing id is generated: an unconditional new Uuid would change the id on each
    // binding.
    if (! userUuid.isStored())
        userUuid.set (juce::Uuid().toString(), true);

    if (! commType.isStored())
        commType.writeDefault (true);

    for (const auto& key : retiredKeys)
        removeTreeProperty (tree, key);
}
