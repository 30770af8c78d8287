#pragma once

#include "midi/MidiSystem.h"

/** One accepted MIDI device of the MIDI transport, with its port once opened. Releasing the last
    reference closes the port. */
class MidiDeviceListEntry : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiDeviceListEntry>;

    explicit MidiDeviceListEntry (const juce::MidiDeviceInfo& deviceInfo) : info (deviceInfo) {}

    const juce::MidiDeviceInfo info;
    std::unique_ptr<MidiInputPort> midiInput;
    std::unique_ptr<MidiOutputPort> midiOutput;
    bool opened = false;

    /** "name identifier", as the log lines write a device. */
    juce::String describe() const   { return info.name + " " + info.identifier; }
};
