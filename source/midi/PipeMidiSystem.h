#pragma once

#include "midi/MidiSystem.h"

#include <atomic>

/**
    A MIDI system with one input and no outputs: raw MIDI bytes read from a named pipe, for
    machines without a sequencer (CI) where a test or a script writes the device's MIDI into the
    pipe. With SOLVANE_MIDI_PIPE naming the pipe, the process-wide hub uses this system (logged
    once), and its one input is listed under the name the hub asks for, so that it is shown as the
    device's input.

    The input's thread "MidiPipeReader" reads the pipe while the port runs, reopening it whenever
    the writer closes it, and hands every complete channel or real-time message to the callback
    (with a null source). System Exclusive and other system messages are dropped, and so is a
    message cut short by the next status byte. Running status is kept.
*/
class PipeMidiSystem : public MidiSystem
{
public:
    static constexpr const char* environmentVariable = "SOLVANE_MIDI_PIPE";

    PipeMidiSystem (juce::File pipe, juce::String inputName);

    /** This system when SOLVANE_MIDI_PIPE names a path, else none. */
    static std::shared_ptr<PipeMidiSystem> fromEnvironment();

    /** The name the one input is listed under from now on. */
    void setInputName (const juce::String& name);
    juce::String getInputIdentifier() const;

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override     { return {}; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override   { return nullptr; }

    /** Turns raw bytes into messages by the rules above; one per input port. */
    class ByteParser
    {
    public:
        /** Feeds one byte; true with `message` set when it completes a message. */
        bool feed (juce::uint8 byte, juce::MidiMessage& message);

    private:
        juce::uint8 status = 0;
        juce::uint8 data[2] {};
        int needed = 0, received = 0;
        bool inSysEx = false;
    };

private:
    const juce::File pipe;
    juce::CriticalSection nameLock;
    juce::String inputName;
};
