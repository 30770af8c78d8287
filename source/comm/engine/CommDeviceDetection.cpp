// Comm: device detection, the transport status handlers, the disconnect reset and the DFU check.

#include "comm/engine/Comm.h"

#include "shell/VeltLogger.h"

namespace
{
    using State = DeviceDetectionState;

    bool isOneOf (State state, std::initializer_list<State> states)
    {
        return std::find (states.begin(), states.end(), state) != states.end();
    }
}

// The state changes in this file all pass through here, so the link status, the step interval, the
// observer and the stall watchdog cannot drift apart from the state.
void Comm::setDeviceDetectionState (DeviceDetectionState state)
{
    // Several threads change the state; the observer hears the changes in the order they happen.
    const juce::ScopedLock sl (detectionStateLock);

    // The exchange stores the new state and returns the old one in a single step. Setting the
    // state it already has ends here, so the watchdog is not restarted and the observer is not
    // called twice.
    if (deviceDetectionState.exchange (state) == state)
        return;

    // The stall watchdog counts from the moment the link is connected.
    if (state == State::connected)
        stallWatchdog.restart();

    const int status = state == State::connected ? connected
                     : state == State::deviceInDfuMode ? dfuMode
                     : notConnected;

    updateLinkState ([status] (CommProperties& link)
    {
        // Two searching states in a row, such as getList and tryCurrentPort, both map to
        // notConnected, so the property is written only when the value differs.
        if (link.getConnectedStatus() != status)
            link.setConnectedStatus (status, true);
    });

    detectionStepMs = (state == State::getList || state == State::startDfuCheck) ? slowDetectionStepMs : fastDetectionStepMs;

    // The observer runs with detectionStateLock held. It may set the state itself, as the lock is
    // re-entrant, but it must not wait for another thread that wants to set it.
    if (onDeviceDetectionState)
        onDeviceDetectionState (state);

    wakeDetection();
}

void Comm::restartDeviceDetection()
{
    const auto toGetList = [this]
    {
        const auto state = deviceDetectionState.load();

        // These are states that no transport report will move on. In the others, such as
        // waitingForOpenToComplete, a restart would cut across an opening or closing in progress,
        // so they stay as they are.
        if (isOneOf (state, { State::checkDfuMode, State::deviceInDfuMode, State::openingNewComms, State::idle }))
            setDeviceDetectionState (State::getList);
    };

    toGetList();

    if (! enabled.load())
    {
        if (isConnected())
        {
            log ("Comm::setEnabled - UNEXPECTED: deviceDetectionState != DeviceDetectionState::connected");
        }
        else
        {
            enabled = true;
            // This does nothing if the first call already moved the state, because getList is not
            // among the states it accepts.
            toGetList();
        }
    }

    // Set here as well because the state may not have changed above; waitingForOpenToComplete, for
    // example, would otherwise keep its fast interval.
    detectionStepMs = slowDetectionStepMs;
    wakeDetection();
}

void Comm::requestTransportFor (int commType)
{
    auto* wanted = commType == midiCommType ? static_cast<VeltComm*> (&midiTransport) : serialTransport.get();

    if (wanted != currentTransport.load())
    {
        // Only the wish is recorded. doDeviceDetection notices that it differs from
        // currentTransport and does the closing and opening in its own steps.
        requestedTransport = wanted;
        wakeDetection();
    }
}

//==================================================================================================
void Comm::doDeviceDetection()
{
    auto* current = currentTransport.load();
    auto* requested = requestedTransport.load();
    const bool serial = isSerialTransport (current);

    // A switch can interrupt any state except the three that already belong to one. Without that
    // exception each step would set startingCommsSwitch again and close the transport once more.
    if (current != requested
        && ! isOneOf (deviceDetectionState.load(), { State::startingCommsSwitch, State::waitingForCommsSwitchClose, State::openingNewComms }))
    {
        // An open transport has to be closed first, and its closingSuccess report then leads to
        // openingNewComms. A closed one skips that wait. The switch below reads the state afresh,
        // so the new state is handled in this same step.
        setDeviceDetectionState (current->isOpen() ? State::startingCommsSwitch : State::openingNewComms);
    }

    switch (deviceDetectionState.load())
    {
        case State::getList:
            portIndex = 0;

            if (serial)
            {
                serialPorts = options.listSerialPorts();

                if (serialPorts.isEmpty())
                {
                    // With no port to try, the search goes to the DFU check, whose posted restart
                    // brings it back to getList.
                    setDeviceDetectionState (State::startDfuCheck);
                    break;
                }
            }

            setDeviceDetectionState (State::tryCurrentPort);
            portIndex = 0;
            [[fallthrough]];

        case State::tryCurrentPort:
            // The state moves first: the transport may report its open before this step returns.
            setDeviceDetectionState (State::waitingForOpenToComplete);

            // Only serial needs a port name and an open call here. The MIDI transport was opened
            // in openingNewComms, so for MIDI this step just waits for its report.
            if (serial)
            {
                current->setPortName (serialPorts[portIndex]);
                current->open();
            }
            break;

        case State::tryNextPort:
            ++portIndex;

            // With two ports, a failure on index 0 gives 1, which is tried; a failure on index 1
            // gives 2, which is past the end and leads to the DFU check.
            if (portIndex < serialPorts.size())
                setDeviceDetectionState (State::tryCurrentPort);
            else
                setDeviceDetectionState (serial ? State::startDfuCheck : State::getList);
            break;

        case State::startDfuCheck:
            // The state must be checkDfuMode before the thread is signalled: the check ends by
            // posting restartDeviceDetection, which ignores startDfuCheck, and a restart that came
            // too early would be lost.
            setDeviceDetectionState (State::checkDfuMode);
            dfuCheckThread.signal();
            break;

        case State::startingCommsSwitch:
            // The state moves before the close, because closingSuccess counts as part of the
            // switch only in waitingForCommsSwitchClose; in startingCommsSwitch it would be
            // reported as unexpected.
            setDeviceDetectionState (State::waitingForCommsSwitchClose);
            current->close();
            break;

        case State::openingNewComms:
        {
            // Read again rather than taken from the top of the step, so that a request made in the
            // meantime is honoured.
            auto* next = requestedTransport.load();
            currentTransport.exchange (next);

            if (! isSerialTransport (next))
            {
                setDeviceDetectionState (State::waitingForOpenToComplete);
                next->open();
            }
            else
            {
                // Serial has to choose a port first, so it goes round through getList;
                // restartDeviceDetection accepts openingNewComms for this.
                restartDeviceDetection();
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
void Comm::disconnectReset (bool midi, std::optional<DeviceDetectionState> next)
{
    // An empty next leaves the state alone. The serial time-out path relies on this: the state is
    // still connected when closingSuccess arrives, and that report then resets again with getList.
    std::deque<SendEvent> droppedRequests;
    std::deque<BulkTransferRecord> droppedTransfers;

    // Posted first, so that the message thread hears "not connected" once, as before the state's
    // own announcement.
    updateLinkState ([] (CommProperties& link) { link.resetConnection(); });

    // The state leaves "connected" before the queue is emptied: queueRequest reads it under the
    // queue's lock, so nothing queued from here on outlives the reset into the next connection.
    if (next.has_value())
        setDeviceDetectionState (*next);

    {
        // The running request, the queue and the bulk transfers are cleared under one hold of this
        // lock, so another thread that takes it sees them either all before the reset or all
        // after.
        const juce::ScopedLock al (activeSendEventLock);
        resetActiveSendEvent();

        if (midi)
            midiTransport.cancelPendingRequest();

        {
            // The order is activeSendEventLock first, then sendQueueLock. Code that needs both
            // must take them in the same order or risk a deadlock.
            const juce::ScopedLock ql (sendQueueLock);
            droppedRequests.swap (sendQueue);
        }

        droppedTransfers = bulk.resetForDisconnect();
    }

    // Destroyed here, uncalled, outside the locks.
    droppedRequests.clear();
    droppedTransfers.clear();

    bulkTransferWatchdogTimer.stop();

    polls.resetForDisconnect();

    postFirmwareSerialPortName ({});
}

// Returns false when the opening was not expected and leaves the consequence to the caller: the
// serial handler closes the port, the MIDI handler leaves its transport as it is.
bool Comm::askForSystemInfoAfterOpening (DeviceDetectionState state)
{
    if (state != State::waitingForOpenToComplete)
    {
        reportUnexpectedStatus ("openingSuccess", state);
        return false;
    }

    // The state moves before the request is queued, so the answer cannot come while it still says
    // waitingForOpenToComplete.
    setDeviceDetectionState (State::waitingForSystemInfo);
    queueRequestSystemInfo();
    return true;
}

void Comm::reportUnexpectedStatus (const juce::String& statusName, DeviceDetectionState state)
{
    reportCommsError ("unexpected : VeltCommStatus::" + statusName + " received while in Device Detection State: "
                      + deviceDetectionStateName (state));
}

void Comm::onSerialStatus (VeltCommStatus status, std::uint16_t value)
{
    // One reading serves the whole report, so the branch taken and the state named in an error
    // agree even if another thread changes it meanwhile.
    const auto state = deviceDetectionState.load();

    switch (status)
    {
        case VeltCommStatus::openingSuccess:
            if (! askForSystemInfoAfterOpening (state))
            {
                disconnectReset (false, std::nullopt);
                serialTransport->close();
            }
            break;

        case VeltCommStatus::openingFailed:
            if (state != State::tryNextPort)
                setDeviceDetectionState (State::tryNextPort);
            break;

        case VeltCommStatus::closingSuccess:
            // A port that closes before system info has arrived is passed over for the next one. A
            // loss while connected goes back to getList instead, since the list of ports may have
            // changed.
            if (state == State::waitingForOpenToComplete || state == State::waitingForSystemInfo)
                disconnectReset (false, State::tryNextPort);
            else if (state == State::waitingForCommsSwitchClose)
                disconnectReset (false, State::openingNewComms);
            else if (state == State::connected)
                disconnectReset (false, State::getList);
            else
            {
                reportUnexpectedStatus ("closingSuccess", state);
                disconnectReset (false, std::nullopt);
            }
            break;

        case VeltCommStatus::timeout:
            if (state == State::connected)
            {
                // The limit itself is still tolerated: with a limit of 5, the sixth time-out in a
                // row disconnects.
                if (++consecutiveTimeouts > maxConsecutiveTimeouts)
                {
                    consecutiveTimeouts = 0;
                    disconnectReset (false, std::nullopt);   // the close's report moves the state on
                    reportCriticalCommsError ("USB timeout error, disconnecting");
                    serialTransport->close();
                    // packetTimedOut is skipped, because the reset has already dropped the request
                    // it would deal with.
                    break;
                }
            }

            // Reached by each time-out that does not disconnect, including uncounted ones outside
            // the connected state. Only the low byte of value is passed on, so 0x0105 becomes
            // 0x05.
            packetTimedOut ((std::uint8_t) value);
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

void Comm::onMidiStatus (VeltCommStatus status)
{
    const auto state = deviceDetectionState.load();

    switch (status)
    {
        case VeltCommStatus::openingSuccess:
            askForSystemInfoAfterOpening (state);
            break;

        case VeltCommStatus::closingSuccess:
        {
            // Left without a value on purpose: each path that reaches disconnectReset sets it, and
            // the remaining one breaks out first.
            State next;

            if (state == State::waitingForCommsSwitchClose)
                next = State::openingNewComms;
            else if (state == State::waitingForSystemInfo || state == State::connected)
                next = State::waitingForOpenToComplete;   // the transport reopens when the device is back
            else
            {
                reportUnexpectedStatus ("closingSuccess", state);
                break;
            }

            disconnectReset (true, next);
            break;
        }

        case VeltCommStatus::timeout:
        {
            // The request is failed, not dropped: its failure path clears a poll's in-flight byte
            // or ends a bulk transfer, which would otherwise stay put for the whole connection.
            // A MIDI time-out never counts towards the disconnecting six.
            const juce::ScopedLock sl (activeSendEventLock);

            if (activeSendEvent.hasAction())
                activeSendEvent.complete (SendQueueAction::done_error);

            // Cleared only after the failure action has run; the other way round the action would
            // be gone before it could be called.
            resetActiveSendEvent();
            midiTransport.cancelPendingRequest();
            break;
        }

        case VeltCommStatus::idle:
        case VeltCommStatus::openingStart:
        case VeltCommStatus::opening:
        // Unlike serial, MIDI has no list of ports to walk through, so a failed opening leaves the
        // state unchanged.
        case VeltCommStatus::openingFailed:
        case VeltCommStatus::closingStart:
        case VeltCommStatus::closing:
        case VeltCommStatus::closingFailed:
        case VeltCommStatus::legacy:
            break;
    }
}

//==================================================================================================
void Comm::checkDfuMode()
{
    const auto existingFolder = [this] (const juce::String& label)
    {
        const auto root = options.findVolumeByLabel (label);
        return root.isNotEmpty() && juce::File (root).isDirectory();
    };

    const auto logCopy = [] (const juce::String& found, const juce::Result& copied)
    {
        log (found + (copied.wasOk() ? juce::String ("recovery firmware copied.")
                                     : "recovery firmware not copied: " + copied.getErrorMessage()));
    };

    const auto announce = [this] (int status)
    {
        updateLinkState ([status] (CommProperties& link) { link.setConnectedStatus (status, true); });
    };

    // While a firmware update is under way the update volume is left alone, so the recovery image
    // is not copied into the middle of it.
    if (existingFolder (FirmwareRecovery::updateVolumeLabel) && ! firmwareUpdateStarted.load())
    {
        announce (bootloaderMode);
        logCopy ("Bootloader mode detected; ",
                 options.copyRecoveryImage (FirmwareRecovery::updateVolumeLabel, FirmwareRecovery::getMainFirmwareImage()));
    }
    else if (existingFolder (FirmwareRecovery::fallbackVolumeLabel))
    {
        announce (fallbackMode);
        logCopy ("Fallback mode detected; ",
                 options.copyRecoveryImage (FirmwareRecovery::fallbackVolumeLabel, FirmwareRecovery::getSerialLoaderImage()));
    }

    // Posted whether or not a volume was found, as this is what takes the state out of
    // checkDfuMode. The lambda goes through selfReference, so it does nothing if the Comm is gone
    // by the time it runs.
    juce::MessageManager::callAsync ([self = selfReference]
    {
        if (auto* comm = self.get())
            comm->restartDeviceDetection();
    });

    options.cleanUpTempUpdateFolder();
}
