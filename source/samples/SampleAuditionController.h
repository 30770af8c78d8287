#pragma once

#include "audiooutput/EngineAudioOutput.h"
#include "device/KiruMode.h"
#include "engine/EngineAudioSource.h"
#include "midi/MidiIo.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/**
    Plays the device's pads through the program's own engine while a sample is prepared: every
    MIDI message from MidiIo goes to the engine's lead part, or to its bass part while auditioning
    as Bass, and the engine's 48 kHz output plays on the manager's current device through the
    engine's one output path, EngineAudioOutput (its resampler's ratio set from the device's rate
    each time the device starts).

    The sample is always the lead part's instrument (the page imports it there), so Bass goes
    through the engine's lead-to-bass routing, which plays the lead's patch and samples on the
    bass part: the MIDI is always sent to part 0 and the engine moves it to part 2. Switching
    between the two parts sends all-notes-off on the 16 channels to the part left, so no note
    pressed before the switch keeps sounding.

    start, setMode and stop run on the message thread; handleIncomingMidi on MidiIo's MIDI thread,
    which hands the bytes to the engine's MIDI queue.
*/
class SampleAuditionController : public MidiIo::MidiListenerType
{
public:
    static inline const juce::String logSource { "SampleAuditionController" };

    /** The manager and the engine are not owned and must outlive the controller; midi may be
        null (no MIDI hub). */
    SampleAuditionController (juce::AudioDeviceManager& manager, EngineAudioSource& engine, MidiIo* midi);
    ~SampleAuditionController() override;

    /** Starts auditioning as the mode; true when active. False, logged, when the current device
        reports no positive rate or there is none. */
    bool start (KiruMode::ModeId mode);
    void setMode (KiruMode::ModeId mode);
    void stop();

    void handleIncomingMidi (const juce::MidiMessage& message) override;

    bool isActive() const noexcept                  { return active.load(); }
    KiruMode::ModeId getMode() const noexcept       { return mode; }

    /** The ratio set at the last device start (engine frames per device frame). */
    double getResamplingRatio() const               { return output.getResamplingRatio(); }

    /** Times the MIDI was switched between the two parts (tests). */
    int getNumRoutingChanges() const noexcept       { return routingChanges; }

    /** The engine part the device's part plays on: 3, 2, 1, 0 for Drums, Bass, Chords, Lead; -1
        for any other mode. */
    static int enginePartForMode (int mode) noexcept;

private:
    void releaseAllNotes();

    juce::AudioDeviceManager& manager;
    EngineAudioSource& engine;
    MidiIo* midi;
    EngineAudioOutput output;
    std::atomic<bool> active { false };
    std::atomic<bool> routeToBass { false };
    KiruMode::ModeId mode = KiruMode::Invalid;
    int routingChanges = 0;

    JUCE_DECLARE_NON_COPYABLE (SampleAuditionController)
};
