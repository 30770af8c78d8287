/*
 * Plays an audio source on the device manager's current device, resampled from the engine's rate
 * to the device's. The device pulls audio through player, then resampler, then the source; start
 * attaches that chain to the manager and stop detaches it. start needs a current device, so
 * prepareDeviceManager has to come first where the null device is wanted.
 */
#include "engine/output/EngineAudioOutput.h"

#include "engine/output/NullAudioDeviceType.h"
#include "shell/VeltLogger.h"

#include <atomic>

/** Sets the resampler's ratio from the device before the player prepares it. */
class EngineAudioOutput::Player : public juce::AudioSourcePlayer
{
public:
    explicit Player (juce::ResamplingAudioSource& r) : resampler (r) {}

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
        // Engine samples consumed per device sample: at an engineRate of 48000, a 96000 device
        // gives 0.5.
        const double r = deviceRate > 0 ? engineRate / deviceRate : 1.0;
        ratio = r;
        resampler.setResamplingRatio (r);
        // Prepares the resampler, which passes device rate times ratio, that is engineRate, on to
        // its source.
        juce::AudioSourcePlayer::audioDeviceAboutToStart (device);
    }

    std::atomic<double> ratio { 1.0 };

private:
    juce::ResamplingAudioSource& resampler;
};

// source is not owned (false) and must outlive this object.
EngineAudioOutput::EngineAudioOutput (juce::AudioDeviceManager& m, juce::AudioSource& source)
    : manager (m),
      resampler (&source, false, 2),
      player (std::make_unique<Player> (resampler))
{
}

EngineAudioOutput::~EngineAudioOutput()
{
    stop();
}

bool EngineAudioOutput::isNullDeviceRequested()
{
    return juce::SystemStats::getEnvironmentVariable ("SOLVANE_AUDIO_DEVICE", {}).equalsIgnoreCase ("null");
}

juce::String EngineAudioOutput::prepareDeviceManager (juce::AudioDeviceManager& m, bool useNullDevice, double sampleRate, int blockSize)
{
    if (! useNullDevice)
        return {};

    bool registered = false;
    for (auto* type : m.getAvailableDeviceTypes())
        registered = registered || type->getTypeName() == NullAudioDeviceType::typeName;

    if (! registered)
        m.addAudioDeviceType (std::make_unique<NullAudioDeviceType>());

    // The type comes first because the setup's device name is looked up in the current type.
    m.setCurrentAudioDeviceType (NullAudioDeviceType::typeName, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = NullAudioDeviceType::deviceName;
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockSize;
    setup.useDefaultOutputChannels = true;
    setup.useDefaultInputChannels = false;

    auto error = m.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
        VeltLogger::log ("EngineAudioOutput", "Null device: " + error);
    return error;
}

bool EngineAudioOutput::start()
{
    if (running)
        return true;

    if (manager.getCurrentAudioDevice() == nullptr)
    {
        lastError = "no audio output device";
        VeltLogger::log ("EngineAudioOutput", lastError);
        return false;
    }

    lastError = {};
    // Set before attaching, since addAudioCallback prepares the player, and with it the source, at
    // once.
    player->setSource (&resampler);
    manager.addAudioCallback (player.get());
    running = true;
    return true;
}

void EngineAudioOutput::stop()
{
    if (! running)
        return;

    // Detached first, so the device no longer pulls from player when its source goes.
    manager.removeAudioCallback (player.get());
    player->setSource (nullptr);
    running = false;
}

double EngineAudioOutput::getResamplingRatio() const
{
    return player->ratio.load();
}
