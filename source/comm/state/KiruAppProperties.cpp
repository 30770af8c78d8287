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

CommType KiruAppProperties::getCommType() const
{
    return commTypeFromString (getString (Ids::commType));
}

void KiruAppProperties::setCommType (int value)
{
    setString (commTypeToString (value), Ids::commType, false);
}

bool KiruAppProperties::getWelcomeScreenActive() const
{
    return getBool (Ids::WelcomeScreenActive);
}

void KiruAppProperties::setWelcomeScreenActive (bool active)
{
    setBool (active, Ids::WelcomeScreenActive, true);
}

void KiruAppProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == Ids::commType && onCommTypeChanged)
        onCommTypeChanged (getCommType());
}

void KiruAppProperties::initialiseNewTree()
{
    setBool (true, Ids::WelcomeScreenActive, true);
    setString (juce::Uuid().toString(), Ids::UserUUID, true);
    setString (commTypeToString (serialCommType), Ids::commType, false);
}

void KiruAppProperties::treeAttached()
{
    if (! tree.hasProperty (Ids::WelcomeScreenActive))
        setBool (true, Ids::WelcomeScreenActive, true);

    if (! tree.hasProperty (Ids::UserUUID))
        setString (juce::Uuid().toString(), Ids::UserUUID, true);

    if (! tree.hasProperty (Ids::commType))
        setString (commTypeToString (serialCommType), Ids::commType, true);

    for (const auto& key : retiredKeys)
        removeTreeProperty (tree, key);
}
