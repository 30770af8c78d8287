#pragma once

#include "comm/protocol/DeviceDetectionState.h"
#include "comm/VeltComm.h"
#include "comm/VeltCommStatus.h"

#include <atomic>
#include <functional>
#include <optional>

/**
    The engine's device detection: where it stands, the serial ports it walks and the one it is
    at, which transport the link runs on and which one it is asked to switch to, and how the
    transports' open and close reports move it on. A serial link lists the ports, opens them one
    by one and asks each for SystemInfo; with none left it has the DFU check look for a device in
    bootloader or fallback mode, then reads the list again. A MIDI link waits for its transport
    to find the device.

    Threads: step on the detection thread, which alone touches the port list and index;
    onSerialStatus and onMidiStatus on the event thread; setState on whichever engine thread
    changes the state (the event thread at SystemInfo and at the disconnect reset, the message
    thread through restart); requestTransportFor on the message thread; the getters anywhere.

    One lock (recursive) is held across a state change and its detectionStateChanged call, so that
    the engine hears the changes in the order they happen. It is a leaf: that call only records,
    posts and wakes, and nothing else calls out while it is held.

    It talks to the engine only through the Engine interface below, which Comm implements.
*/
class CommDeviceDetection
{
public:
    using State = DeviceDetectionState;

    /** What detection asks of the engine. */
    class Engine
    {
    public:
        virtual ~Engine() = default;

        /** The state has changed to `state`; called under detection's lock (see the lock rule),
            so it only records, posts and wakes. */
        virtual void detectionStateChanged (State state) = 0;

        /** The opened transport is asked for SystemInfo (Comm::queueRequestSystemInfo). */
        virtual void queueRequestSystemInfo() = 0;

        /** A time-out of the serial transport that did not disconnect (Comm::packetTimedOut). */
        virtual void packetTimedOut (std::uint8_t sequence) = 0;

        /** Back to the first step, the link enabled (Comm::restartDeviceDetection). */
        virtual void restartDeviceDetection() = 0;

        /** Has the DFU check thread look for the device's volumes. */
        virtual void startDfuCheck() = 0;

        /** The disconnect reset: empties the queue and the active request (MIDI: and the
            transport's pending one), then enters `next` when given. */
        virtual void resetLink (bool midi, std::optional<State> next) = 0;

        virtual void reportCommsError (const juce::String& text) = 0;
        virtual void reportCriticalCommsError (const juce::String& text) = 0;
    };

    /** More time-outs in a row than this on a connected serial link disconnect it. */
    static constexpr int maxConsecutiveTimeouts = 5;

    /** The detection thread's pause between steps: slow while it lists ports or checks for DFU
        volumes, fast while a step only moves the state on. */
    static constexpr int slowStepMs = 250;
    static constexpr int fastStepMs = 1;

    CommDeviceDetection (Engine& engine, VeltComm& serialTransport, VeltComm& midiTransport,
                         const std::function<juce::StringArray()>& listSerialPorts);

    //==============================================================================================
    State getState() const noexcept                     { return state.load(); }

    /** Enters `newState`; a state it is already in changes nothing. */
    void setState (State newState);

    /** Back to listing the ports, from a state that waits for nothing but a new start. */
    void returnToFirstStep();

    /** One step of the walk (detection thread). A transport switch that was asked for starts
        first, unless one is under way. */
    void step();

    /** How long the detection thread waits after a step: its pause, or the idle bound when the
        step waits on someone else (each of whom wakes it). */
    int getWaitAfterStepMs (bool enabled, int idleWaitMs) const noexcept;

    /** The next step comes after the slow pause (a new start). */
    void useSlowStep() noexcept                         { stepMs = slowStepMs; }

    //==============================================================================================
    // The transports

    VeltComm* getCurrentTransport() const noexcept      { return current.load(); }
    bool isSerial (const VeltComm* transport) const noexcept  { return transport == &serial; }

    /** Asks for the link to run on the transport of `commType` (the MIDI one for a MIDI link,
        else the serial one); detection closes the current one first. True when that is another
        transport than the current one. */
    bool requestTransportFor (CommType commType);

    //==============================================================================================
    // The transports' reports (event thread)

    /** Opened: SystemInfo is asked for; failed: the next port; closed: the reset and the state
        that follows from where detection stood; a time-out counts towards the disconnecting
        one, then is the engine's. */
    void onSerialStatus (VeltCommStatus status, std::uint16_t value);

    /** Opened and closed as for the serial link, except that a closed MIDI link waits for its
        transport to find the device again. Its time-outs are the engine's alone. */
    void onMidiStatus (VeltCommStatus status);

    int getConsecutiveTimeouts() const noexcept         { return consecutiveTimeouts.load(); }

    /** Any packet from the device starts the count of time-outs again. */
    void clearConsecutiveTimeouts() noexcept            { consecutiveTimeouts = 0; }

private:
    bool askForSystemInfoAfterOpening (State current);
    void reportUnexpectedStatus (const juce::String& statusName, State current);

    Engine& comm;
    VeltComm& serial;
    VeltComm& midi;
    const std::function<juce::StringArray()>& listPorts;

    juce::CriticalSection lock;
    std::atomic<State> state { State::openingNewComms };
    std::atomic<VeltComm*> current, requested;
    std::atomic<int> stepMs { slowStepMs };
    std::atomic<std::int32_t> consecutiveTimeouts { 0 };

    juce::StringArray serialPorts;      // the detection thread's own
    int portIndex = 0;

    JUCE_DECLARE_NON_COPYABLE (CommDeviceDetection)
};
