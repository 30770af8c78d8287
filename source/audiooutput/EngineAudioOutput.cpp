/*
 * Joins an audio source to the current device: the device manager calls the player, the player
 * pulls from the resampler, and the resampler pulls from the source. start and stop attach and
 * detach that chain, and running makes a repeated call do nothing.
 */
#include "audiooutput/EngineAudioOutput.h"

#include "audiooutput/NullAudioDeviceType.h"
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
        // A 44100 Hz device gives about 1.088 and a 96000 Hz one gives 0.5. No device, or a rate
        // of 0, falls back to 1 and avoids the division.
        const double r = deviceRate > 0 ? engineRate / deviceRate : 1.0;
        ratio = r;
        resampler.setResamplingRatio (r);
        // Preparing the resampler passes the device rate times the ratio on to the source, so the
        // ratio must already be set for the source to be told 48000.
        juce::AudioSourcePlayer::audioDeviceAboutToStart (device);
    }

    std::atomic<double> ratio { 1.0 };

private:
    juce::ResamplingAudioSource& resampler;
};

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

    // SOLVANE_NULL_AUDIO_INPUT gives the device inputs, and the rate to run at with them.
    double inputRate = 0.0;
    juce::String inputError;
    auto settings = NullAudioDevice::Settings::fromEnvironment (inputRate, inputError);
    if (inputError.isNotEmpty())
        VeltLogger::log ("EngineAudioOutput", "Null device: " + inputError);

    juce::BigInteger inputs;
    // Opens all inputs, counted before settings is moved away: three channels set bits 0, 1 and 2.
    inputs.setRange (0, settings.numInputs, true);
    const double rate = inputRate > 0 ? inputRate : sampleRate;
    auto error = NullAudioDeviceType::openNullDevice (m, std::move (settings), rate, blockSize, inputs);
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
    // The source is set first because addAudioCallback calls audioDeviceAboutToStart at once for
    // the current device.
    player->setSource (&resampler);
    manager.addAudioCallback (player.get());
    running = true;
    return true;
}

void EngineAudioOutput::stop()
{
    if (! running)
        return;

    // Detached before the source is cleared, so the device no longer calls the player by then.
    manager.removeAudioCallback (player.get());
    player->setSource (nullptr);
    running = false;
}

double EngineAudioOutput::getResamplingRatio() const
{
    return player->ratio.load();
}
