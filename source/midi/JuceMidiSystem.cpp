/*
 * Wraps JUCE's MIDI devices in the port interfaces that the rest of the program uses. The open
 * methods turn a device that JUCE opened into a port object owning it, and hand back an empty
 * pointer when JUCE opened none.
 */
#include "midi/JuceMidiSystem.h"

namespace
{
    class JuceInputPort : public MidiInputPort
    {
    public:
        // The pointer must not be null, since start, stop and the destructor use it unchecked;
        // openInput makes a port only after testing it.
        explicit JuceInputPort (std::unique_ptr<juce::MidiInput> inputToUse) : input (std::move (inputToUse)) {}
        ~JuceInputPort() override     { input->stop(); }

        void start() override         { input->start(); }
        void stop() override          { input->stop(); }

    private:
        std::unique_ptr<juce::MidiInput> input;
    };

    class JuceOutputPort : public MidiOutputPort
    {
    public:
        explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> outputToUse) : output (std::move (outputToUse)) {}

        void sendMessageNow (const juce::MidiMessage& message) override  { output->sendMessageNow (message); }

    private:
        std::unique_ptr<juce::MidiOutput> output;
    };
}

std::shared_ptr<MidiSystem> MidiSystem::getDefault()
{
    // Built by the first call and kept for the whole run, so all callers share one object.
    static const auto system = std::make_shared<JuceMidiSystem>();
    return system;
}

juce::Array<juce::MidiDeviceInfo> JuceMidiSystem::getInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiSystem::getOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

// The port comes back not yet started; messages flow only after its start. The callback is held by
// address and must outlive the port.
std::unique_ptr<MidiInputPort> JuceMidiSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (auto input = juce::MidiInput::openDevice (identifier, &callback))
        return std::make_unique<JuceInputPort> (std::move (input));

    return {};
}

std::unique_ptr<MidiOutputPort> JuceMidiSystem::openOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return {};
}
