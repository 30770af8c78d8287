#pragma once

#include "comm/state/CommProperties.h"
#include "comm/MidiDeviceListEntry.h"
#include "midi/MidiIo.h"
#include "comm/VeltComm.h"

#include <juce_events/juce_events.h>

/**
    The transport that reaches the device over its USB MIDI ports: every packet frame travels as
    one System Exclusive message (VeltCommSysEx), and the device's ordinary MIDI is handed to the
    MIDI hub's listeners, so that the rest of the program keeps hearing it. While open it has the
    device's ports to itself: opening asks the hub to close its ports, closing gives them back.

    Opening starts a scan of the system's MIDI devices every 1500 ms (on the message thread) that
    accepts devices by name (isKnownDevice) and opens them; openingSuccess follows once both an
    input and an output are known, closingSuccess once a requested close or an unplugged device
    has closed them. An unplugged device sends the transport back to scanning for it.

    Every message sent is retried every 1000 ms until any System Exclusive message comes back, the
    request is cancelled, or it has gone out six times: then `timeout` (value 0) is reported.

    Threads: scanning, closing and retries on the message thread; sendPacket on the engine's
    dequeue thread; setResponseReceived and cancelPendingRequest on its event thread; received
    MIDI on the system's MIDI thread. The retry record and the device lists each have a lock.
*/
class VeltCommMidi : public VeltComm,
                     public juce::MidiInputCallback,
                     private juce::Timer
{
public:
    enum MidiState { closedState = 0, closingState = 1, openState = 2, openingState = 3 };

    static constexpr int scanPeriodMs = 1500;
    static constexpr int maxRetries = 5;

    /** On JUCE's MIDI and the process's hub. */
    VeltCommMidi();

    /** On another MIDI system and hub (the hub may be none). */
    VeltCommMidi (std::shared_ptr<MidiSystem> system, MidiIo* hub);

    ~VeltCommMidi() override;

    /** Binds the link state (without creating it) and installs the engine's callbacks. */
    void initialise (juce::ValueTree linkStateTree, VeltCommParser::PacketCallback packetCallback, StatusCallback statusCallback);

    void setPacketCallback (VeltCommParser::PacketCallback callback) override;

    /** From any thread: the hub's ports are taken on the message thread. */
    void open() override;
    bool isOpen() const override;
    void close() override;
    void cancelPendingRequest() override;
    bool isReadyToSend() const override;
    void setResponseReceived (std::uint8_t sequenceNumber) override;
    void sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                     bool expectsReply, int variant) override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** One scan, as the timer makes it (tests call it instead of waiting for the timer). */
    void scanNow()                          { timerCallback(); }

    /** The retry interval; 1000 ms unless a test shortens it. */
    void setRetryIntervalMs (int intervalMs) { retryIntervalMs = intervalMs; }

    MidiState getMidiState() const noexcept { return static_cast<MidiState> (midiState.load()); }
    int getRetryCount() const;

    /** Contains "Veltrano Kiru", none of "Drum", "Bass" and "Chord", and no "USB" unless USB MIDI
        is allowed for all devices (all case-sensitive). */
    static bool isKnownDevice (const juce::String& name, bool allowUsbMidi4All);

private:
    enum class Direction { input, output };

    /** The retry of the last message sent; restarted, never replaced, so that a resend made from
        inside its own callback deletes nothing that is running. */
    class Timeout : public juce::Timer
    {
    public:
        std::function<void()> onFire;
        void timerCallback() override       { stopTimer(); if (onFire) onFire(); }
    };

    void timerCallback() override;
    /** Brings a direction's list up to the system's devices; true when it closed an open one. */
    bool updateDeviceList (Direction direction);
    void openDevice (Direction direction, int index);
    void closeDeviceAt (Direction direction, int index);
    void closeAll (Direction direction);
    void closeInternal (bool giveBackPorts);
    void sendMessage (const juce::MidiMessage& message);
    void resend();
    juce::ReferenceCountedArray<MidiDeviceListEntry>& listOf (Direction direction);
    static void log (const juce::String& message);

    std::shared_ptr<MidiSystem> system;
    MidiIo* hub;
    CommProperties linkState;

    std::atomic<int> midiState { closedState };

    mutable juce::CriticalSection listLock;       // the lists change on the message thread, outputs are used from any
    juce::ReferenceCountedArray<MidiDeviceListEntry> inputs, outputs;
    juce::String lastConnectedText, lastAvailableText;

    mutable juce::CriticalSection retryLock;
    Timeout retryTimeout;
    juce::MidiMessage retryMessage;
    bool hasRetry = false;
    int retryCount = 0;
    std::atomic<int> retryIntervalMs { 1000 };

    juce::CriticalSection parserLock;             // several MIDI inputs may deliver at once

    JUCE_DECLARE_NON_COPYABLE (VeltCommMidi)
};
