#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/**
    The "Null" device type: one output device, a NullAudioDevice. Registered on a device manager
    only when asked for (EngineAudioOutput::prepareDeviceManager), so it never stands in for a
    missing sound card.
*/
class NullAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static inline const juce::String typeName { "Null" };
    static inline const juce::String deviceName { "Null output" };

    NullAudioDeviceType();

    void scanForDevices() override                                  {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override        { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override               { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;
};
