/*
 * Offers one output and, when the settings have inputs, one input to a JUCE device manager, and
 * builds a NullAudioDevice from the stored settings on request. openNullDevice ties this together:
 * it registers the type or updates the registered one, closes the current device and asks the
 * manager for a setup by name, which comes back here as a createDevice call.
 */
#include "audiooutput/NullAudioDeviceType.h"

NullAudioDeviceType::NullAudioDeviceType()
    : NullAudioDeviceType (NullAudioDevice::Settings {})
{
}

NullAudioDeviceType::NullAudioDeviceType (NullAudioDevice::Settings s)
    : juce::AudioIODeviceType (typeName),
      settings (std::move (s))
{
}

juce::StringArray NullAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return settings.numInputs > 0 ? juce::StringArray { inputDeviceName } : juce::StringArray {};
    return { deviceName };
}

int NullAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // -1 tells the manager that there is no input device to fall back on.
    return forInput && settings.numInputs <= 0 ? -1 : 0;
}

int NullAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return dynamic_cast<NullAudioDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* NullAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputName)
{
    // Either name may be empty, but not both, and a name that is given has to match. The caller
    // owns the returned device.
    if (outputDeviceName.isNotEmpty() && outputDeviceName != deviceName)
        return nullptr;
    if (inputName.isNotEmpty() && inputName != inputDeviceName)
        return nullptr;
    if (outputDeviceName.isEmpty() && inputName.isEmpty())
        return nullptr;
    return new NullAudioDevice (outputDeviceName.isNotEmpty() ? deviceName : inputDeviceName, typeName, settings);
}

juce::String NullAudioDeviceType::openNullDevice (juce::AudioDeviceManager& manager, NullAudioDevice::Settings settings,
                                                  double sampleRate, int blockSize, const juce::BigInteger& activeInputs)
{
    // Taken now because settings is moved from below.
    const int numInputs = settings.numInputs;
    NullAudioDeviceType* registered = nullptr;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            registered = dynamic_cast<NullAudioDeviceType*> (type);

    if (registered != nullptr)
        registered->setSettings (std::move (settings));
    else
        manager.addAudioDeviceType (std::make_unique<NullAudioDeviceType> (std::move (settings)));

    // The settings reach only a new device.
    manager.closeAudioDevice();
    manager.setCurrentAudioDeviceType (typeName, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = deviceName;
    setup.inputDeviceName = numInputs > 0 ? inputDeviceName : juce::String();
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockSize;
    setup.useDefaultOutputChannels = true;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // Bits of activeInputs from numInputs upwards are not copied: with 2 inputs, bits 0 and 2 give
    // input 0 alone.
    for (int ch = 0; ch < numInputs; ++ch)
        setup.inputChannels.setBit (ch, activeInputs[ch]);

    return manager.setAudioDeviceSetup (setup, true);
}
