#include "comm/protocol/Comm.h"

#include "shell/ByteOrder.h"
#include "shell/VeltLogger.h"
#include "comm/KiruProtocolNames.h"
#include "comm/SerialPort.h"
#include "comm/ThreadStop.h"
#include "comm/VeltCommSerial.h"

namespace
{
    // Bounds of the idle waits: every wake-up that matters is signalled; these only bound how
    // long a lost signal could cost.
    constexpr int dequeueIdleWaitMs = 100;
    constexpr int commsEventIdleWaitMs = 1000;
    constexpr int detectionIdleWaitMs = 1000;

    constexpr const char* noActiveGetEventLine = "Kiru::parseCommandGet - payload received with no active send event";
    constexpr const char* systemInfoRequestName = "queueRequestSystemInfo (With new sig bytes)";
    constexpr const char* serialNumberRequestName = "queueRequestSerialNumber";

    void startNamedThread (juce::Thread& thread, juce::Thread::Priority priority)
    {
        // A priority the system refuses must not leave the link without its thread.
        if (! thread.startThread (priority))
            thread.startThread();
    }

    juce::StringArray systemSerialPorts()
    {
        return SerialPort::listPorts().getAllValues();
    }
}

//==================================================================================================
Comm::Comm (Options optionsToUse)
    : options (std::move (optionsToUse)),
      serialTransport (options.serialTransport != nullptr ? std::move (options.serialTransport)
                                                          : std::unique_ptr<VeltComm> (std::make_unique<VeltCommSerial>())),
      midiTransport (options.midiSystem != nullptr ? options.midiSystem : MidiSystem::getDefault(),
                     options.useMidiHub ? MidiIo::getInstance() : nullptr),
      dfuCheck (linkState, options.findVolumeByLabel, options.copyRecoveryImage, options.cleanUpTempUpdateFolder),
      stallWatchdog (stallTimeoutMs, false, options.stallClock)
{
    if (! options.listSerialPorts)
    {
        if (dynamic_cast<VeltCommSerial*> (serialTransport.get()) != nullptr)
            options.listSerialPorts = systemSerialPorts;
        else
            options.listSerialPorts = [] { return juce::StringArray { "simulator" }; };
    }

    bulk.setPullRateLimit (options.pullRateLimit);

    // After each look the link starts detection over, on the message thread, if it is still there.
    dfuCheck.afterCheck = [this]
    {
        juce::MessageManager::callAsync ([self = selfReference]
        {
            if (auto* comm = self.get())
                comm->restartDeviceDetection();
        });
    };
}

Comm::~Comm()
{
    masterReference.clear();
    stop();

    // Queued entries are destroyed without being called.
    const juce::ScopedLock sl (sendQueueLock);
    sendQueue.clear();
}

void Comm::log (const juce::String& text)
{
    VeltLogger::log ("Comm", text);
}

//==================================================================================================
void Comm::start (juce::ValueTree applicationTree, juce::ValueTree runtimeTree)
{
    jassert (! started);
    started = true;
    selfReference = this;

    bindLinkTrees (applicationTree, runtimeTree);
    connectTransports (runtimeTree);
    startCommandLayer (applicationTree, runtimeTree);
    startTimersAndThreads();
}

void Comm::bindLinkTrees (juce::ValueTree applicationTree, juce::ValueTree runtimeTree)
{
    // The link type, the link state and the firmware-update state. Their callbacks run on the
    // message thread (see the header).
    linkState.onCommTypeChanged = [this] (CommType type) { requestTransportFor (type); };
    linkState.onUserCallbackRequested = [this] (juce::int64 value) { queueUserCallback (value); };
    linkState.onEnabledChanged = [this] (bool enable) { setEnabled (enable); };
    linkState.onUploadRunningChanged = [this] (bool running) { setEnabled (! running); };
    linkState.bind (applicationTree, runtimeTree);
}

void Comm::connectTransports (juce::ValueTree runtimeTree)
{
    // The transports only post what they report, from here on.
    commsEvents.open();

    serialTransport->setStatusCallback ([this] (VeltCommStatus status, std::uint16_t value)
    {
        postCommsEvent ([this, status, value] { detection.onSerialStatus (status, value); });
    });
    serialTransport->setPacketCallback ([this] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
    {
        onPacketReceived (payload, length, sequence);
    });
    serialTransport->setReadyCallback ([this] { wakeDequeue(); });

    midiTransport.setReadyCallback ([this] { wakeDequeue(); });
    midiTransport.initialise (runtimeTree,
                              [this] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
                              {
                                  onPacketReceived (payload, length, sequence);
                              },
                              [this] (VeltCommStatus status, std::uint16_t)
                              {
                                  postCommsEvent ([this, status] { onMidiStatus (status); });
                              });
}

void Comm::startCommandLayer (juce::ValueTree applicationTree, juce::ValueTree runtimeTree)
{
    // Its poll lists, connect-time requests and device-tree callbacks; then the transport the
    // preferred link type asks for.
    highPriorityPollTimer.function = [this] { polls.pollEntries (PollPriority::high); };
    lowPriorityPollTimer.function = [this] { polls.pollEntries (PollPriority::low); };

    initialise (applicationTree, runtimeTree);

    if (const auto preferred = linkState.getPreferredCommType())
        requestTransportFor (*preferred);
}

void Comm::startTimersAndThreads()
{
    stallWatchdog.setTimeout (stallTimeoutMs, false);
    stallWatchdog.restart();

    dequeueThread.function = [this] { dequeueStep(); };
    commsEventThread.function = [this] { commsEventStep(); };
    deviceDetectionThread.function = [this] { detectionStep(); };

    highPriorityPollTimer.startTimer (highPriorityPollPeriodMs);
    lowPriorityPollTimer.startTimer (lowPriorityPollPeriodMs);

    startNamedThread (dequeueThread, juce::Thread::Priority::high);
    startNamedThread (commsEventThread, juce::Thread::Priority::high);
    startNamedThread (deviceDetectionThread, juce::Thread::Priority::normal);
    startNamedThread (dfuCheck.getThread(), juce::Thread::Priority::normal);
}

void Comm::stop()
{
    if (stopped)
        return;

    stopped = true;

    highPriorityPollTimer.stopTimer();
    lowPriorityPollTimer.stopTimer();

    dfuCheck.stop();
    ThreadStop::stopAndWait (deviceDetectionThread);

    // These two wait on the engine's own signals, which a stop's notify does not set.
    ThreadStop::stopAndWait (commsEventThread, [this] { commsEvents.wake(); });
    ThreadStop::stopAndWait (dequeueThread, [this] { dequeueWakeUp.signal(); });

    // From here on nothing the transports report reaches the engine's threads.
    commsEvents.close();

    bulk.getWatchdog().stop();
}

//==================================================================================================
void Comm::setEnabled (bool enable)
{
    if (enable == enabled.load())
        return;

    if (! enable)
    {
        enabled = false;
        getCurrentTransport().close();
        wakeDetection();
        return;
    }

    if (isConnected())
    {
        log ("Comm::setEnabled - UNEXPECTED: deviceDetectionState != DeviceDetectionState::connected");
        return;
    }

    enabled = true;
    restartDeviceDetection();
}

//==================================================================================================
// Threads

void Comm::onPacketReceived (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
{
    // The payload is valid only during this call: the event keeps its own copy.
    postCommsEvent ([this, copy = Bytes (payload, payload + length), sequence]
    {
        parsePacket (copy.data(), (std::uint16_t) copy.size(), sequence);
    });
}

void Comm::commsEventStep()
{
    // What an event changed (a completion, a reset request, an opened port, a continuation
    // queued) may let the next entry go. The one wake-up for all of them, with no lock held;
    // none for an empty queue, whose next entry wakes the thread as it is queued.
    if (commsEvents.runNext (commsEventIdleWaitMs) && getSendQueueSize() > 0)
        dequeueWakeUp.signal();
}

void Comm::wakeDequeue()
{
    // On the comms-event thread the step wakes the dequeue thread after the event: woken now, it
    // would only block on the locks the event still holds.
    if (juce::Thread::getCurrentThread() != &commsEventThread)
        dequeueWakeUp.signal();
}

void Comm::wakeDetection()
{
    // The detection thread's own changes must not cut its step pause short.
    if (juce::Thread::getCurrentThread() != &deviceDetectionThread)
        deviceDetectionThread.notify();
}

void Comm::dequeueStep()
{
    auto* transport = detection.getCurrentTransport();
    bool mayStart = false;

    if (detection.isSerial (transport))
        mayStart = transport->isOpen() && ! isSendEventActive.load() && transport->isReadyToSend();
    else
        mayStart = midiTransport.isReadyToSend();   // a MIDI link that is not ready waits as an idle one does

    if (mayStart)
    {
        SendEvent startedEvent;
        bool took = false;

        {
            const juce::ScopedLock al (activeSendEventLock);
            const juce::ScopedLock ql (sendQueueLock);

            if (! sendQueue.empty() && ! activeSendEvent.hasAction())
            {
                isSendEventActive.exchange (true);
                activeSentSequence = -1;
                activeSendEvent = std::move (sendQueue.front());
                sendQueue.pop_front();
                startedEvent = activeSendEvent;
                took = true;
            }
        }

        if (took)
        {
            stallWatchdog.restart();

            if (startedEvent.action)
                startedEvent.action (SendQueueAction::start);

            return;
        }
    }

    dequeueIdle();
}

void Comm::dequeueIdle()
{
    int waitMs = dequeueIdleWaitMs;

    if (isConnected())
    {
        stallWatchdog.check ([this] (juce::int64) { onStall(); });

        if (const auto due = stallWatchdog.msUntilDue(); due >= 0)
            waitMs = (int) juce::jlimit<juce::int64> (1, dequeueIdleWaitMs, due);
    }
    else
    {
        stallWatchdog.restart();
    }

    dequeueWakeUp.wait (waitMs);
}

void Comm::onStall()
{
    if (isSerialLink())
    {
        reportCriticalCommsError ("Comms has stalled, disconnecting");
        getCurrentTransport().close();
        stallWatchdog.restart();
    }
    else
    {
        reportCommsError ("midi comms has stalled");
    }
}

void Comm::detectionStep()
{
    if (enabled.load())
        detection.step();

    deviceDetectionThread.wait (detection.getWaitAfterStepMs (enabled.load(), detectionIdleWaitMs));
}

//==================================================================================================
// Requests

void Comm::enqueue (Action action, const juce::String& name, bool atBack, int variant)
{
    {
        const juce::ScopedLock sl (sendQueueLock);
        auto event = SendEvent::make (std::move (action), name, variant);

        if (atBack)
            sendQueue.push_back (std::move (event));
        else
            sendQueue.push_front (std::move (event));
    }

    wakeDequeue();
}

size_t Comm::getSendQueueSize() const
{
    const juce::ScopedLock sl (sendQueueLock);
    return sendQueue.size();
}

void Comm::queueRequest (const juce::String& name, std::uint8_t command, std::uint8_t group, std::uint16_t id,
                         Bytes payload, std::function<void()> onStart, std::function<void()> onFailure, int leavePollEntry)
{
    // A request that is not queued is destroyed, uncalled, after the lock is released.
    auto action = makeRequestAction (command, group, id, std::move (payload), std::move (onStart), std::move (onFailure));

    {
        // The state is read under the queue's lock: the disconnect reset leaves "connected" before
        // it empties the queue under the same lock, so a request queued around a disconnect is
        // either emptied with the queue or never queued.
        const juce::ScopedLock sl (sendQueueLock);

        if (! isConnected())
            return;

        if (leavePollEntry == 0)
            if (auto* entry = findHighPriorityPoll (group, id))
                entry->written = true;

        sendQueue.push_back (SendEvent::make (std::move (action), name, 0));
    }

    wakeDequeue();
}

Comm::Action Comm::makeRequestAction (std::uint8_t command, std::uint8_t group, std::uint16_t id, Bytes payload,
                                      std::function<void()> onStart, std::function<void()> onFailure)
{
    return [this, command, group, id, payload = std::move (payload), onStart = std::move (onStart),
            onFailure = std::move (onFailure)] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            if (onStart)
                onStart();

            auto bytes = ByteOrder::parameterHeader (group, id);
            bytes.insert (bytes.end(), payload.begin(), payload.end());
            sendCommand (command, bytes, true, true, 0);

            if (command == KiruProtocol::kiruCommandSet)
                if (auto* entry = findHighPriorityPoll (group, id); entry != nullptr && entry->written.load())
                    entry->writeTime = juce::Time::getMillisecondCounter();
        }
        else if (action == SendQueueAction::done_error)
        {
            if (onFailure)
                onFailure();
        }
    };
}

void Comm::queueGetRequest (const juce::String& name, std::uint8_t group, std::uint16_t id, Bytes payload,
                            std::function<void()> onStart, std::function<void()> onFailure)
{
    queueRequest (name, KiruProtocol::kiruCommandGet, group, id, std::move (payload), std::move (onStart), std::move (onFailure), 1);
}

void Comm::queueSetRequest (const juce::String& name, std::uint8_t group, std::uint16_t id, Bytes payload,
                            std::function<void()> onStart, std::function<void()> onFailure, int leavePollEntry)
{
    queueRequest (name, KiruProtocol::kiruCommandSet, group, id, std::move (payload), std::move (onStart), std::move (onFailure), leavePollEntry);
}

void Comm::queuePollRequest (const juce::String& name, std::uint8_t group, std::uint16_t id, std::atomic<std::uint8_t>* inFlightFlag)
{
    queueRequest (name, KiruProtocol::kiruCommandGet, group, id, {}, {}, [inFlightFlag]
    {
        if (inFlightFlag != nullptr)
            inFlightFlag->exchange (0);
    }, 1);
}

void Comm::queueRequestSystemInfo()
{
    stallWatchdog.restart();

    enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
            sendCommand (KiruProtocol::kiruCommandGet, { KiruProtocol::kiruGroupSystem, 0, KiruProtocol::kSystemParameterInfo }, true, false, 2);
    }, systemInfoRequestName, true, 2);
}

void Comm::queueRequestSerialNumber()
{
    queueGetRequest (serialNumberRequestName, KiruProtocol::kiruGroupSystem, KiruProtocol::kSystemParameterSerialNumber, {}, {},
                     [this] { reportCriticalCommsError ("queueRequestSerialNumber failure"); });
}

void Comm::queueUserCallback (juce::int64 value)
{
    enqueue ([this, value] (SendQueueAction action)
    {
        if (action != SendQueueAction::start)
            return;

        linkState.update ([value] (CommProperties& state) { state.setUserCallback (value); });

        // Nothing is sent: this entry ends itself.
        resetActiveSendEvent();
    }, "queueUserCallback", true, 0);
}

void Comm::sendCommand (std::uint8_t command, const Bytes& payload, bool expectsReply, bool checkConnected, int variantOverride)
{
    auto* transport = detection.getCurrentTransport();

    if (checkConnected && ! isConnected())
    {
        {
            const juce::ScopedLock sl (activeSendEventLock);
            activeSendEvent.clearAfterCompletion = true;
        }

        transport->cancelPendingRequest();
    }

    const int variant = variantOverride == 2 ? 2 : frameVariant.load();

    Bytes packet;
    packet.reserve (payload.size() + 1);
    packet.push_back (command);
    packet.insert (packet.end(), payload.begin(), payload.end());

    // Known before the packet leaves, so that no reply can arrive ahead of it.
    const auto sequence = transport->takeSequenceNumber();
    expectedSequenceNumber = sequence;
    activeSentSequence = sequence;
    transport->sendPacket (packet.data(), (std::uint16_t) packet.size(), sequence, expectsReply, variant);
}

void Comm::resetActiveSendEvent()
{
    {
        const juce::ScopedLock sl (activeSendEventLock);

        if (! isSendEventActive.load())
            return;

        activeSendEvent.clear();
        isSendEventActive = false;
        activeSentSequence = -1;
    }

    wakeDequeue();
}

void Comm::completeActiveSendEvent (SendQueueAction result, juce::StringRef noActiveEventLine)
{
    const juce::ScopedLock sl (activeSendEventLock);

    if (activeSendEvent.hasAction())
        activeSendEvent.complete (result);
    else
        log (juce::String (noActiveEventLine));
}

void Comm::completeGetResponse (std::uint8_t sequence, const Action& completion)
{
    auto& transport = getCurrentTransport();
    transport.setResponseReceived (sequence);

    if (completion)
        completion (SendQueueAction::done_success);

    resetActiveSendEvent();
    transport.cancelPendingRequest();
}

//==================================================================================================
// Replies

void Comm::parsePacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
{
    detection.clearConsecutiveTimeouts();

    if (length == 0)
        return;

    if (payload[0] == KiruProtocol::kiruCommandAck)
        parseCommandAck (payload, length, sequence);
    else if (payload[0] == KiruProtocol::kiruCommandGet)
        parseCommandGet (payload + 1, (std::uint16_t) (length - 1), sequence);
}

void Comm::parseCommandAck (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
{
    const juce::ScopedLock sl (activeSendEventLock);
    auto* transport = detection.getCurrentTransport();

    transport->setResponseReceived (sequence);

    const int error = length >= 3 ? (int) ByteOrder::readBigEndian16 (payload + 1) : 0;
    const auto expected = expectedSequenceNumber.load();
    bool systemInfoRefused = false;

    // Written out only when it is logged: every acknowledgement passes here.
    const auto noActiveEvent = [&]
    {
        return activeSendEvent.hasAction() ? juce::String()
                                           : "Kiru::parseCommandAck - payload received with no active send event. expected seqNum ("
                                                 + juce::String (expected) + "), received: " + juce::String (sequence)
                                                 + " - error code: " + juce::String (error);
    };

    if (sequence != expected)
    {
        if (sequence < expected)
        {
            log ("Kiru::parseCommandAck - received earlier ack. expected (" + juce::String (expected) + "), received: "
                 + juce::String (sequence) + " - error code: " + juce::String (error) + "- > continuing to wait for correct response");
            return;
        }

        log ("Kiru::parseCommandAck - received incorrect ack. expected (" + juce::String (expected) + "), received: "
             + juce::String (sequence) + " - error code: " + juce::String (error));
        completeActiveSendEvent (SendQueueAction::done_error, noActiveEvent());
    }
    else if (answersAnotherRequest (sequence, "Kiru::parseCommandAck"))
    {
        return;
    }
    else if (error != KiruProtocol::kErrorNone)
    {
        const auto name = activeSendEvent.name;
        const auto refusal = "(" + name + ") received ack with error (" + kiruAckErrorName (error) + ")";
        lastAckError = (int) error;     // for the entry's done_error, which runs inside the next call
        completeActiveSendEvent (SendQueueAction::done_error, noActiveEvent());
        lastAckError = 0;

        // The engine's own connect-time requests report their refusal once, themselves: a refused
        // SystemInfo is an unanswered one, and the serial number's failure is its report.
        systemInfoRefused = name == systemInfoRequestName;

        if (systemInfoRefused)
            log (refusal + " - closing the port, detection goes on to the next");
        else if (name == serialNumberRequestName)
            log (refusal);
        else
            reportCommsError (refusal);
    }
    else
    {
        completeActiveSendEvent (SendQueueAction::done_success, noActiveEvent());
    }

    resetActiveSendEvent();
    transport->cancelPendingRequest();

    if (systemInfoRefused)
        closePortIfSystemInfoUnanswered();
}

void Comm::parseCommandGet (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence)
{
    const juce::ScopedLock sl (activeSendEventLock);
    auto* transport = detection.getCurrentTransport();
    const auto expected = expectedSequenceNumber.load();

    if (sequence != expected)
    {
        log ("Kiru::parseCommandGet - parseCommandGet [" + activeSendEvent.describe() + "] - received incorrect response. expected ("
             + juce::String (expected) + "), received: " + juce::String (sequence));

        // A newer number fails nothing yet: the transport still resends the request, and its
        // good answer or its time-out decides, so that a failure is reported only when the
        // request finally fails.
        if (sequence < expected)
            transport->cancelPendingRequest();

        return;
    }

    if (answersAnotherRequest (sequence, "Kiru::parseCommandGet"))
        return;

    const int group = length >= 1 ? reply[0] : -1;
    const int id = length >= 3 ? (int) ByteOrder::readBigEndian16 (reply + 1) : -1;

    if (group == KiruProtocol::kiruGroupSystem && id == KiruProtocol::kSystemParameterInfo)
    {
        if (length != 8)
        {
            reportCriticalCommsError ("Unexpected SystemInfo payload length: " + juce::String ((int) length - 3));
            return;
        }

        const int largestPacket = ByteOrder::readBigEndian16 (reply + 6);

        // A size below the header wraps the block size round; one above the frame's payload
        // overflows the receiving buffer. Either way the device cannot be talked to.
        if (largestPacket < minDevicePacketSize || largestPacket > maxDevicePacketSize)
        {
            reportCriticalCommsError ("Unusable SystemInfo largest packet size: " + juce::String (largestPacket));
            return;
        }

        acceptSystemInfo (reply, sequence);
        return;
    }

    if (group == KiruProtocol::kiruGroupSystem && id == KiruProtocol::kSystemParameterSerialNumber)
    {
        // Acknowledged before the number is posted: whoever sees the number finds no resend due.
        transport->setResponseReceived (sequence);

        juce::String serialNumber;
        if (length > 3)
        {
            const auto* data = reinterpret_cast<const char*> (reply + 3);
            const auto dataLength = (size_t) (length - 3);
            serialNumber = juce::String::fromUTF8 (data, (int) strnlen (data, dataLength));
        }

        linkState.update ([serialNumber] (CommProperties& state) { state.setHardwareSerialNumber (serialNumber); });

        completeActiveSendEvent (SendQueueAction::done_success, noActiveGetEventLine);
        resetActiveSendEvent();
        transport->cancelPendingRequest();
        return;
    }

    parseGetResponse (reply, length, sequence, [this] (SendQueueAction result)
    {
        completeActiveSendEvent (result, noActiveGetEventLine);
    });
}

bool Comm::answersAnotherRequest (std::uint8_t sequence, const char* caller)
{
    // The next request may be taken from the queue a moment before it sends: until then, the
    // expected number is still that of the request before it, which has already ended.
    if (! activeSendEvent.hasAction() || activeSentSequence.load() == (int) sequence)
        return false;

    log (juce::String (caller) + " - answer for " + juce::String (sequence) + " arrived before [" + activeSendEvent.describe()
         + "] was sent - ignored");
    return true;
}

void Comm::acceptSystemInfo (const std::uint8_t* reply, std::uint8_t sequence)
{
    auto* transport = detection.getCurrentTransport();
    const int largestPacket = ByteOrder::readBigEndian16 (reply + 6);

    largestBlockSize = (std::uint16_t) (largestPacket - 8);

    // A cleared event carries no variant: the link keeps the one it has.
    if (activeSendEvent.frameVariant != 0)
        frameVariant = activeSendEvent.frameVariant;

    // The version is posted before the state change posts "connected", so that whoever hears the
    // link come up reads the device's version, not the placeholder of the link that was down.
    const auto version = juce::String::formatted ("%d.%d.%d", (int) reply[3], (int) reply[4], (int) reply[5]);
    linkState.update ([version] (CommProperties& state) { state.setFirmwareVersion (version); });

    if (detection.isSerial (transport))
        linkState.postFirmwareSerialPortName (transport->getPortName());

    transport->setResponseReceived (sequence);

    // A bootloader attempt switched polling off; a device that answers again is polled again,
    // unless an update is under way. Before the state change, so that whoever hears "connected"
    // finds polling as it will be.
    if (! linkState.isFirmwareUpdateStarted())
        polls.setPollingEnabled (true);

    detection.setState (DeviceDetectionState::connected);

    for (auto& callback : onConnectedCallbacks)
        if (callback)
            callback();

    completeActiveSendEvent (SendQueueAction::done_success, noActiveGetEventLine);
    resetActiveSendEvent();
    transport->cancelPendingRequest();
}

void Comm::packetTimedOut (std::uint8_t sequence)
{
    log ("Comm::packetTimedOut with sequence number: " + juce::String (sequence));

    {
        const juce::ScopedLock sl (activeSendEventLock);
        const auto expected = expectedSequenceNumber.load();

        // The time-out of an earlier packet (its request already ended by a stray answer, or the
        // next request taken but not yet sent) must not fail the request that follows it.
        if (sequence == expected && activeSentSequence.load() == sequence)
        {
            if (activeSendEvent.hasAction())
                activeSendEvent.complete (SendQueueAction::done_error);

            resetActiveSendEvent();
        }
        else
        {
            log ("activeSendEvent was not reset because the [" + juce::String (sequence) + "!=" + juce::String (expected)
                 + "] expectedSequenceNumber does not match the sequence number with the timeout status");
        }
    }

    closePortIfSystemInfoUnanswered();
}

void Comm::closePortIfSystemInfoUnanswered()
{
    if (getDeviceDetectionState() == DeviceDetectionState::waitingForSystemInfo && isSerialLink() && getSendQueueSize() == 0)
        getCurrentTransport().close();
}

//==================================================================================================
// Detection's side of the engine: the state's side effects, restarts and the disconnect reset

void Comm::detectionStateChanged (DeviceDetectionState state)
{
    // The stall watchdog counts from the moment the link is connected.
    if (state == DeviceDetectionState::connected)
        stallWatchdog.restart();

    const auto status = state == DeviceDetectionState::connected ? ConnectionStatus::connected
                      : state == DeviceDetectionState::deviceInDfuMode ? ConnectionStatus::dfuMode
                      : ConnectionStatus::notConnected;

    linkState.update ([status] (CommProperties& link)
    {
        if (link.getConnectedStatus() != status)
            link.setConnectedStatus (status, true);
    });

    if (onDeviceDetectionState)
        onDeviceDetectionState (state);

    wakeDetection();
}

void Comm::restartDeviceDetection()
{
    detection.returnToFirstStep();

    if (! enabled.load())
    {
        if (isConnected())
        {
            log ("Comm::setEnabled - UNEXPECTED: deviceDetectionState != DeviceDetectionState::connected");
        }
        else
        {
            enabled = true;
            detection.returnToFirstStep();
        }
    }

    detection.useSlowStep();
    wakeDetection();
}

void Comm::requestTransportFor (CommType commType)
{
    if (detection.requestTransportFor (commType))
        wakeDetection();
}

void Comm::resetLink (bool midi, std::optional<DeviceDetectionState> next)
{
    std::deque<SendEvent> droppedRequests;
    std::deque<BulkTransferRecord> droppedTransfers;

    // Posted first, so that the message thread hears "not connected" once, as before the state's
    // own announcement; the port name goes just before, so that whoever hears it reads no port.
    linkState.postFirmwareSerialPortName ({});
    linkState.update ([] (CommProperties& link) { link.resetConnection(); });

    // The state leaves "connected" before the queue is emptied: queueRequest reads it under the
    // queue's lock, so nothing queued from here on outlives the reset into the next connection.
    if (next.has_value())
        detection.setState (*next);

    {
        const juce::ScopedLock al (activeSendEventLock);
        resetActiveSendEvent();

        if (midi)
            midiTransport.cancelPendingRequest();

        {
            const juce::ScopedLock ql (sendQueueLock);
            droppedRequests.swap (sendQueue);
        }

        droppedTransfers = bulk.resetForDisconnect();
    }

    // Destroyed here, uncalled, outside the locks.
    droppedRequests.clear();
    droppedTransfers.clear();

    bulk.getWatchdog().stop();

    polls.resetForDisconnect();
}

void Comm::onMidiStatus (VeltCommStatus status)
{
    if (status == VeltCommStatus::timeout)
        failActiveRequestAfterMidiTimeout();
    else
        detection.onMidiStatus (status);
}

void Comm::failActiveRequestAfterMidiTimeout()
{
    // The request is failed, not dropped: its failure path clears a poll's in-flight byte or ends
    // a bulk transfer, which would otherwise stay put for the whole connection. A MIDI time-out
    // never counts towards the disconnecting six.
    // The transport's retries end first: the reset below lets the dequeue thread send the next
    // request, whose retries must not be cancelled after it went out.
    midiTransport.cancelPendingRequest();

    const juce::ScopedLock sl (activeSendEventLock);

    if (activeSendEvent.hasAction())
        activeSendEvent.complete (SendQueueAction::done_error);

    resetActiveSendEvent();
}
