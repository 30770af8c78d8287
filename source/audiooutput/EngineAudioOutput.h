#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/**
    Plays a 48 kHz audio source (the engine's) on a shared audio device manager: an
    AudioSourcePlayer behind a ResamplingAudioSource whose ratio, 48000 / the device's rate, is set
    again each time the device starts, so a device that changes rate keeps the pitch.

    SOLVANE_AUDIO_DEVICE=null makes prepareDeviceManager register and open the "Null" device (no
    sound card needed); otherwise the manager keeps its own types, and with no card there is no
    output: start reports it and returns false. SOLVANE_NULL_AUDIO_INPUT (a WAV) gives the Null
    device that WAV's channels as looped inputs and its rate; SOLVANE_NULL_AUDIO_OUTPUT (a WAV path)
    keeps what the device plays.

    Message thread. The source must outlive the output; stop (or destroy) the output before it.
*/
class EngineAudioOutput
{
public:
    static constexpr double engineRate = 48000.0;

    EngineAudioOutput (juce::AudioDeviceManager& manager, juce::AudioSource& source);
    ~EngineAudioOutput();

    /** True when the environment asks for the Null device. */
    static bool isNullDeviceRequested();

    /** With the Null device wanted: registers its type (once), makes it current and opens it at the
        given rate and block size. Returns an error text, empty on success or when not wanted. */
    static juce::String prepareDeviceManager (juce::AudioDeviceManager& manager, bool useNullDevice = isNullDeviceRequested(),
                                              double sampleRate = engineRate, int blockSize = 512);

    /** Attaches to the manager's current device. False, with the reason logged and kept, when the
        manager has no device. */
    bool start();
    void stop();
    bool isRunning() const noexcept             { return running; }
    juce::String getLastError() const           { return lastError; }

    /** The ratio set at the last device start (engine frames per device frame). */
    double getResamplingRatio() const;

private:
    class Player;

    juce::AudioDeviceManager& manager;
    juce::ResamplingAudioSource resampler;
    std::unique_ptr<Player> player;
    bool running = false;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (EngineAudioOutput)
};
