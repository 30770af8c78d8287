#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An open MIDI input port: its messages go to the callback it was opened with, between start
    and stop. Deleting it stops and closes it. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

/** An open MIDI output port; deleting it closes it. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/**
    The system's MIDI: its device lists, and opening a device for input or output. The hub and the
    MIDI transport reach MIDI only through this, so that they can be tested in full with a
    scripted system (JUCE's own goes through the ALSA sequencer, which machines without a sound
    system lack).

    Input callbacks arrive on the system's MIDI thread, with a null source for systems other than
    JUCE's.
*/
class MidiSystem
{
public:
    virtual ~MidiSystem() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;

    /** None when the device cannot be opened. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** JUCE's MIDI, shared by everything that does not ask for another. */
    static std::shared_ptr<MidiSystem> getDefault();
};
