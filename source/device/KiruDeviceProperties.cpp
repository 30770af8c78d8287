#include "device/KiruDeviceProperties.h"

KiruDeviceProperties::KiruDeviceProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

KiruMode::ModeId KiruDeviceProperties::getActiveMode() const
{
    return (KiruMode::ModeId) getInt (Ids::activeMode);
}

void KiruDeviceProperties::setActiveMode (int mode, bool notifySelf)
{
    setInt (mode, Ids::activeMode, notifySelf);
}

juce::String KiruDeviceProperties::getProgressMessage() const
{
    return getString (Ids::progressMessage);
}

void KiruDeviceProperties::setProgressMessage (const juce::String& text, bool notifySelf)
{
    setString (text, Ids::progressMessage, notifySelf);
}

void KiruDeviceProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::activeMode)
    {
        if (onActiveMode)
            onActiveMode (getActiveMode());
    }
    else if (property == Ids::progressMessage)
    {
        if (onProgressMessage)
            onProgressMessage (getProgressMessage());
    }
}
