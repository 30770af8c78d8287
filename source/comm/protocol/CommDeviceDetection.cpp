/*
 * Moves the device link through its states: the detection thread calls step(), and where a step
 * must wait for an open, a close or an answer, the transports' reports on the event thread carry
 * the state on. On serial the path runs from getList through tryCurrentPort and
 * waitingForOpenToComplete to waitingForSystemInfo, with tryNextPort after a failure and
 * startDfuCheck once the ports run out. The threads share the atomic state and the current and
 * requested transports; a switch is pending while those two differ.
 */
#include "comm/protocol/CommDeviceDetection.h"

namespace
{
    using State = DeviceDetectionState;

    bool isOneOf (State state, std::initializer_list<State> states)
    {
        return std::find (states.begin(), states.end(), state) != states.end();
    }
}

//==================================================================================================
CommDeviceDetection::CommDeviceDetection (Engine& engine, VeltComm& serialTransport, VeltComm& midiTransport,
                                          const std::function<juce::StringArray()>& listSerialPorts)
    : comm (engine),
      serial (serialTransport),
      midi (midiTransport),
      listPorts (listSerialPorts),
      current (&serialTransport),
      requested (&serialTransport)
{
}

void CommDeviceDetection::setState (State newState)
{
    // Several threads change the state; the engine hears the changes in the order they happen.
    const juce::ScopedLock sl (lock);

    // Compare and store are one operation, so re-entering the same state leaves the pause as it is
    // and tells the engine nothing.
    if (state.exchange (newState) == newState)
        return;

    // The pause is set before the engine is told, because that call may wake the detection thread,
    // which then reads it: 250 ms after entering getList, 1 ms after tryCurrentPort.
    stepMs = (newState == State::getList || newState == State::startDfuCheck) ? slowStepMs : fastStepMs;

    comm.detectionStateChanged (newState);
}

void CommDeviceDetection::returnToFirstStep()
{
    // Other states, such as waitingForSystemInfo or connected, are left alone, so a walk under way
    // or a live link is not thrown back to the port list.
    if (isOneOf (state.load(), { State::checkDfuMode, State::deviceInDfuMode, State::openingNewComms, State::idle }))
        setState (State::getList);
}

int CommDeviceDetection::getWaitAfterStepMs (bool enabled, int idleWaitMs) const noexcept
{
    // A step in these states does nothing until a handler, another thread or a transport switch
    // changes something, and each of those wakes the detection thread.
    const bool waitingForSomeoneElse = isOneOf (state.load(), { State::waitingForOpenToComplete, State::checkDfuMode,
                                                                State::deviceInDfuMode, State::waitingForCommsSwitchClose,
                                                                State::waitingForSystemInfo, State::connected, State::idle });

    // A pending transport switch overrides the idle wait: a connected link normally waits
    // idleWaitMs, but once requested differs from current it gets the short step pause, so that
    // step() soon starts the switch.
    if (! enabled || (waitingForSomeoneElse && current.load() == requested.load()))
        return idleWaitMs;

    return stepMs.load();
}

bool CommDeviceDetection::requestTransportFor (CommType commType)
{
    auto* wanted = commType == CommType::midiCommType ? &midi : &serial;

    if (wanted == current.load())
        return false;

    // Only the wish is recorded here; step() does the closing and opening on the detection thread.
    requested = wanted;
    return true;
}

//==================================================================================================
void CommDeviceDetection::step()
{
    auto* transport = current.load();
    const bool onSerial = isSerial (transport);

    // The three excluded states belong to a switch already under way. Without them,
    // waitingForCommsSwitchClose would be set back to startingCommsSwitch at the next step and the
    // transport closed again.
    if (transport != requested.load()
        && ! isOneOf (state.load(), { State::startingCommsSwitch, State::waitingForCommsSwitchClose, State::openingNewComms }))
    {
        // A transport that is not open needs no close, so the switch goes straight to
        // openingNewComms and does not wait for a closing report.
        setState (transport->isOpen() ? State::startingCommsSwitch : State::openingNewComms);
    }

    switch (state.load())
    {
        case State::getList:
            portIndex = 0;

            if (onSerial)
            {
                serialPorts = listPorts();

                // With no port to try, the break also keeps the fall-through below from opening an
                // empty port name.
                if (serialPorts.isEmpty())
                {
                    setState (State::startDfuCheck);
                    break;
                }
            }

            setState (State::tryCurrentPort);
            portIndex = 0;
            [[fallthrough]];

        case State::tryCurrentPort:
            // The state moves first: the transport may report its open before this step returns.
            setState (State::waitingForOpenToComplete);

            // On MIDI this step only enters the waiting state; the transport's own openingSuccess
            // report moves it on.
            if (onSerial)
            {
                transport->setPortName (serialPorts[portIndex]);
                transport->open();
            }
            break;

        case State::tryNextPort:
            // With three ports, a failure at index 2 makes the index 3, which is past the end, so
            // a serial walk goes on to the DFU check.
            ++portIndex;

            if (portIndex < serialPorts.size())
                setState (State::tryCurrentPort);
            else
                setState (onSerial ? State::startDfuCheck : State::getList);
            break;

        case State::startDfuCheck:
            // The check runs on another thread, so its state is entered first and is in place
            // however soon the look ends.
            setState (State::checkDfuMode);
            comm.startDfuCheck();
            break;

        case State::startingCommsSwitch:
            // The state must move before the close: a closingSuccess that arrived under
            // startingCommsSwitch would be reported as unexpected, and the switch would then wait
            // for a report already spent.
            setState (State::waitingForCommsSwitchClose);
            transport->close();
            break;

        case State::openingNewComms:
        {
            // Read once, so that the transport made current is also the one opened below, even if
            // another request comes in meanwhile.
            auto* next = requested.load();
            current.exchange (next);

            if (! isSerial (next))
            {
                setState (State::waitingForOpenToComplete);
                next->open();
            }
            else
            {
                // Serial has to list its ports before it can open one. Detection also begins here:
                // the initial state is openingNewComms with both pointers on serial, so the first
                // step restarts the walk.
                comm.restartDeviceDetection();
            }
            break;
        }

        case State::invalid:
        case State::waitingForOpenToComplete:
        case State::checkDfuMode:
        case State::deviceInDfuMode:
        case State::waitingForCommsSwitchClose:
        case State::waitingForSystemInfo:
        case State::connected:
        case State::idle:
            break;
    }
}

//==================================================================================================
bool CommDeviceDetection::askForSystemInfoAfterOpening (State now)
{
    // An open counts only while one is awaited. The serial handler uses the false result to close
    // the port again; the MIDI handler ignores it.
    if (now != State::waitingForOpenToComplete)
    {
        reportUnexpectedStatus ("openingSuccess", now);
        return false;
    }

    // Entered before the request is queued, so that the answer cannot come ahead of the state that
    // waits for it.
    setState (State::waitingForSystemInfo);
    comm.queueRequestSystemInfo();
    return true;
}

void CommDeviceDetection::reportUnexpectedStatus (const juce::String& statusName, State now)
{
    comm.reportCommsError ("unexpected : VeltCommStatus::" + statusName + " received while in Device Detection State: "
                           + deviceDetectionStateName (now));
}

void CommDeviceDetection::onSerialStatus (VeltCommStatus status, std::uint16_t value)
{
    const auto now = state.load();

    switch (status)
    {
        case VeltCommStatus::openingSuccess:
            if (! askForSystemInfoAfterOpening (now))
            {
                // No next state is given: the close that follows reports closingSuccess, and that
                // report picks the state from where detection stands.
                comm.resetLink (false, std::nullopt);
                serial.close();
            }
            break;

        case VeltCommStatus::openingFailed:
            if (now != State::tryNextPort)
                setState (State::tryNextPort);
            break;

        case VeltCommStatus::closingSuccess:
            // Where the link stood decides what follows. A port that closes while it is being
            // opened or asked for SystemInfo is passed over for the next one, a close made for a
            // switch lets the new transport open, and a lost connection reads the port list
            // afresh.
            if (now == State::waitingForOpenToComplete || now == State::waitingForSystemInfo)
                comm.resetLink (false, State::tryNextPort);
            else if (now == State::waitingForCommsSwitchClose)
                comm.resetLink (false, State::openingNewComms);
            else if (now == State::connected)
                comm.resetLink (false, State::getList);
            else
            {
                reportUnexpectedStatus ("closingSuccess", now);
                comm.resetLink (false, std::nullopt);
            }
            break;

        case VeltCommStatus::timeout:
            if (now == State::connected)
            {
                // Time-outs one to five in a row go on to packetTimedOut; the sixth makes 6 > 5
                // and disconnects. Outside connected they are passed on uncounted.
                if (++consecutiveTimeouts > maxConsecutiveTimeouts)
                {
                    // Cleared so that the next connection starts its count from zero.
                    consecutiveTimeouts = 0;
                    comm.resetLink (false, std::nullopt);   // the close's report moves the state on
                    comm.reportCriticalCommsError ("USB timeout error, disconnecting");
                    serial.close();
                    // Skips packetTimedOut, since the reset has already emptied the active
                    // request.
                    break;
                }
            }

            // The value carries the packet's sequence, of which the low eight bits are kept:
            // 0x0105 becomes 5.
            comm.packetTimedOut ((std::uint8_t) value);
            break;

        case VeltCommStatus::idle:
        case VeltCommStatus::openingStart:
        case VeltCommStatus::opening:
        case VeltCommStatus::closingStart:
        case VeltCommStatus::closing:
        case VeltCommStatus::closingFailed:
        case VeltCommStatus::legacy:
            break;
    }
}

void CommDeviceDetection::onMidiStatus (VeltCommStatus status)
{
    const auto now = state.load();

    switch (status)
    {
        case VeltCommStatus::openingSuccess:
            askForSystemInfoAfterOpening (now);
            break;

        case VeltCommStatus::closingSuccess:
        {
            // Left without a value because both branches that reach resetLink assign it, and the
            // unexpected case breaks out before it is read.
            State next;

            if (now == State::waitingForCommsSwitchClose)
                next = State::openingNewComms;
            else if (now == State::waitingForSystemInfo || now == State::connected)
                next = State::waitingForOpenToComplete;   // the transport reopens when the device is back
            else
            {
                reportUnexpectedStatus ("closingSuccess", now);
                break;
            }

            comm.resetLink (true, next);
            break;
        }

        case VeltCommStatus::timeout:       // the engine's: it fails the active request
        case VeltCommStatus::idle:
        case VeltCommStatus::openingStart:
        case VeltCommStatus::opening:
        case VeltCommStatus::openingFailed:
        case VeltCommStatus::closingStart:
        case VeltCommStatus::closing:
        case VeltCommStatus::closingFailed:
        case VeltCommStatus::legacy:
            break;
    }
}
