#pragma once

#include "midi/MidiSystem.h"

/** The system's MIDI through JUCE (the ALSA sequencer on Linux). */
class JuceMidiSystem : public MidiSystem
{
public:
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
};
