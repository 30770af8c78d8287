#pragma once

#include "midi/MidiSystem.h"

#include <juce_events/juce_events.h>

/**
    The process-wide holder of the device's ordinary MIDI ports: it opens the input, output and
    thru ports whose names begin with the wanted names (case-sensitive) whenever such devices are
    present, looks at the system's devices again every 1000 ms, and hands every message from the
    input to its listeners, then to the thru port.

    While the device link uses MIDI, the MIDI transport takes the ports away (closePorts) and
    forwards the device's ordinary MIDI through dispatch; it gives them back with start. The scan
    timer running is the sign that the hub owns the ports.

    Each port it opens or closes is announced as an action message
    state "~" kind "~" name "~" identifier: state "+" or "-", kind "In", "Out" or "Thru".

    Threads: everything but dispatch runs on the message thread; dispatch runs on a MIDI input
    thread, so listeners are called there. The listener list tolerates removal during a walk,
    including a listener removing itself from its own call.
*/
class MidiIo : public juce::MidiInputCallback,
               public juce::ActionBroadcaster,
               public juce::DeletedAtShutdown,
               private juce::Timer
{
public:
    class MidiListenerType
    {
    public:
        virtual ~MidiListenerType() = default;
        virtual void handleIncomingMidi (const juce::MidiMessage& message) = 0;
    };

    static constexpr int scanPeriodMs = 1000;

    /** The one hub (on JUCE's MIDI), made on first use; none while it is being made. */
    static MidiIo* getInstance();

    /** A hub of its own over another MIDI system (tests); getInstance is not affected. */
    explicit MidiIo (std::shared_ptr<MidiSystem> system);
    ~MidiIo() override;

    /** Stores the wanted names and, unless the scan runs already, refreshes at once and starts it. */
    void openPorts (const juce::String& inputName, const juce::String& outputName, const juce::String& thruName);

    /** Stops the scan, closes the three ports and forgets the device lists (the next refresh sees
        every device as new); the names stay. */
    void closePorts();

    /** Unless the scan runs: refreshes the ports and starts the scan. */
    void start();

    bool isScanning() const     { return isTimerRunning(); }

    /** One scan: re-reads the system's devices and opens or closes ports where they changed. */
    void refreshPorts();

    void addListener (MidiListenerType* listener);
    void removeListener (MidiListenerType* listener);

    /** A copy to every listener, the last added first, then the message itself to the thru port. */
    void dispatch (const juce::MidiMessage& message);

    juce::String getInputId() const     { return inputId; }
    juce::String getOutputId() const    { return output.id; }
    juce::String getThruId() const      { return thru.id; }

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    struct OutputPort
    {
        juce::String wantedName, id, name, kind;
        std::unique_ptr<MidiOutputPort> port;
    };

    void timerCallback() override;
    void updateInput();
    void updateOutput (OutputPort& output);
    void announce (bool opened, const juce::String& kind, const juce::String& name, const juce::String& identifier);

    std::shared_ptr<MidiSystem> system;

    juce::Array<juce::MidiDeviceInfo> inputDevices, outputDevices;
    juce::String inputName, inputId;
    std::unique_ptr<MidiInputPort> input;
    OutputPort output, thru;
    juce::CriticalSection thruLock;      // dispatch (MIDI thread) sends on thru while a scan may replace it

    juce::ListenerList<MidiListenerType, juce::Array<MidiListenerType*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE (MidiIo)
};
