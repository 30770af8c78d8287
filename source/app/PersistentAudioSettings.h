#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/**
    Keeps the audio device set-up of the process-wide device manager in "audio.properties" (the
    manager's saved state, root "DEVICESETUP") so that it survives a restart.

    It writes the file whenever the manager reports a change and the manager has a saved state
    (after a restore from a file or an explicit choice); a first start with the default device
    writes nothing. restore reads the file back at start-up: a missing file, text that is not XML
    or a root other than "DEVICESETUP" gives the default device. Message thread only.
*/
class PersistentAudioSettings : public juce::ChangeListener
{
public:
    PersistentAudioSettings();
    ~PersistentAudioSettings() override;

    /** Writes the manager's saved state, if it has one. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The manager's saved state into the file; false when there is none or it cannot be written
        (logged). */
    static bool save (juce::AudioDeviceManager& manager, const juce::File& file);

    /** Opens the manager with two inputs and two outputs and the file's set-up (the default device
        when the file gives none or its device cannot be opened); the manager's error text. */
    static juce::String restore (juce::AudioDeviceManager& manager, const juce::File& file);

private:
    juce::SharedResourcePointer<juce::AudioDeviceManager> deviceManager;
};
