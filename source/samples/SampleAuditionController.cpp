/*
 * Turns incoming MIDI into sound from the engine for as long as an audition runs. The active flag
 * gates the work: start sets it once a device with a usable rate is found and the output runs,
 * handleIncomingMidi drops messages without it, and stop clears it near its end. setMode works
 * only in between and switches the bass route when the mode moves to or from Bass. The destructor
 * ends a running audition.
 */
#include "samples/SampleAuditionController.h"

#include "shell/VeltLogger.h"

SampleAuditionController::SampleAuditionController (juce::AudioDeviceManager& m, EngineAudioSource& e, MidiIo* midiHub)
    : manager (m),
      engine (e),
      midi (midiHub),
      output (m, e)
{
}

SampleAuditionController::~SampleAuditionController()
{
    stop();
}

int SampleAuditionController::enginePartForMode (int m) noexcept
{
    return m >= KiruMode::Drums && m <= KiruMode::Lead ? 3 - m : -1;
}

bool SampleAuditionController::start (KiruMode::ModeId newMode)
{
    if (active)
        return true;

    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        VeltLogger::log (logSource, "no audio device to audition on");
        return false;
    }

    const double rate = device->getCurrentSampleRate();
    // Written as a negation so that a NaN rate is turned away too.
    if (! (rate > 0))
    {
        VeltLogger::log (logSource, "Device " + device->getName() + " reports sample rate of " + juce::String (rate));
        return false;
    }

    if (! output.start())
        return false;
    if (midi != nullptr)
        midi->addListener (this);
    // Set before setMode, which returns at once while active is false.
    active = true;
    setMode (newMode);
    return true;
}

void SampleAuditionController::setMode (KiruMode::ModeId newMode)
{
    if (! active)
        return;

    mode = newMode;
    const bool bass = newMode == KiruMode::Bass;
    if (bass != routeToBass.load())
    {
        // The part left lets go of its notes; the other takes the MIDI from the next message on.
        releaseAllNotes();
        routeToBass = bass;
        engine.setRouteLeadToBass (bass);
        ++routingChanges;
    }

    VeltLogger::log (logSource, "auditioning new sample as " + juce::String (KiruMode::getInfo (newMode).singularName));
}

void SampleAuditionController::handleIncomingMidi (const juce::MidiMessage& message)
{
    if (active)
        engine.sendMidi (0, message.getRawData(), message.getRawDataSize());
}

void SampleAuditionController::releaseAllNotes()
{
    for (int channel = 1; channel <= 16; ++channel)
        handleIncomingMidi (juce::MidiMessage::allNotesOff (channel));
}

void SampleAuditionController::stop()
{
    if (! active)
        return;

    if (midi != nullptr)
        midi->removeListener (this);

    // Goes out while active is still true, as handleIncomingMidi would drop it otherwise, and
    // before the bass route is cleared, so it is sent under the route the notes used.
    releaseAllNotes();

    output.stop();
    routeToBass = false;
    engine.setRouteLeadToBass (false);

    mode = KiruMode::Invalid;
    active = false;
    VeltLogger::log (logSource, "exiting audition mode.");
}
