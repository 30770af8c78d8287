#pragma once

#include "audiooutput/NullAudioDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

/**
    The "Null" device type: one output device and one input device, both a NullAudioDevice built
    with the type's settings. Registered on a device manager only when asked for
    (EngineAudioOutput::prepareDeviceManager, openNullDevice), so it never stands in for a missing
    sound card.
*/
class NullAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static inline const juce::String typeName { "Null" };
    static inline const juce::String deviceName { "Null output" };
    static inline const juce::String inputDeviceName { "Null input" };

    NullAudioDeviceType();
    explicit NullAudioDeviceType (NullAudioDevice::Settings settings);

    /** For the devices made from now on. */
    void setSettings (NullAudioDevice::Settings newSettings)        { settings = std::move (newSettings); }

    void scanForDevices() override                                  {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override               { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** Registers the type on the manager (or gives the registered one the settings), makes it
        current and opens a new device with both outputs and the given inputs (those beyond the
        settings' count are dropped). Returns the manager's error text, empty on success. */
    static juce::String openNullDevice (juce::AudioDeviceManager& manager, NullAudioDevice::Settings settings,
                                        double sampleRate, int blockSize, const juce::BigInteger& activeInputs);

private:
    NullAudioDevice::Settings settings;
};
