/*
 * Offers a single output device and no inputs, and creates that device on request.
 */
#include "engine/output/NullAudioDeviceType.h"

#include "engine/output/NullAudioDevice.h"

NullAudioDeviceType::NullAudioDeviceType()
    : juce::AudioIODeviceType (typeName)
{
}

juce::StringArray NullAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { deviceName };
}

int NullAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Index 0 matches the one entry of getDeviceNames; -1 means not found.
    return ! asInput && dynamic_cast<NullAudioDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* NullAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    // An empty name selects the one device; other unknown names create nothing.
    if (outputDeviceName.isNotEmpty() && outputDeviceName != deviceName)
        return nullptr;
    return new NullAudioDevice (deviceName, typeName);
}
