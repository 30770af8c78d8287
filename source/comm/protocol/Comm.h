#pragma once

#include "comm/protocol/BulkTransferRecord.h"
#include "comm/protocol/CommBulkTransfers.h"
#include "comm/protocol/CommDeviceDetection.h"
#include "comm/protocol/CommDfuCheck.h"
#include "comm/protocol/CommEngineLink.h"
#include "comm/protocol/CommEventQueue.h"
#include "comm/protocol/CommLinkState.h"
#include "comm/protocol/CommOptions.h"
#include "comm/protocol/CommPollsAndWriteBatches.h"
#include "comm/protocol/DeviceDetectionState.h"
#include "comm/LambdaHiResTimer.h"
#include "comm/LambdaThread.h"
#include "comm/MillisecondTimeout.h"
#include "comm/protocol/PollEntry.h"
#include "comm/protocol/SendEvent.h"
#include "comm/VeltCommMidi.h"
#include "comm/WakeUpSignal.h"
#include "comm/WatchdogTimer.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    The device link's protocol engine: every command for the device is a request in its send
    queue; the engine sends one at a time over the current transport, remembers the sequence
    number that carried it, and completes it when the device's acknowledgement or reply with that
    number arrives, or when the transport gives up on it. It finds the device by itself (walking
    the serial ports, or waiting for the MIDI transport), polls it, batches parameter writes, runs
    bulk transfers, and reports comms errors.

    The command layer derives from it: it fills the poll lists and the connect-time requests in
    `initialise`, decodes GET replies in `parseGetResponse`, and builds every command on the queue
    operations below.

    Life: construct, start (once, on the message thread), enable (setEnabled or the link state's
    `enabled`), ..., stop, destroy. A command layer calls stop first in its own destructor, so
    that no engine thread calls into it while it is being taken apart.

    Threads: "dequeueThread" starts queued requests, "commsEventThread" handles everything the
    transports report (acknowledgements, replies, status changes, time-outs) one at a time in
    arrival order, "deviceDetectionThread" walks the detection states, "DfuCheckThread" looks for
    a device in bootloader or fallback mode, and the timers "highPriorityPollTimer" (125 ms) and
    "lowPriorityPollTimer" (1000 ms) queue polls. The idle threads wait on events (a queued
    request, a freed transport, a state change) rather than sleeping in short steps. A request's
    hand-offs (queue to dequeue thread, transport to comms-event thread, comms-event thread back
    to the dequeue thread) are each one wake-up of a thread that then finds no lock held: the
    comms-event step wakes the dequeue thread once after each event, outside every lock, instead
    of each completion, reset or continuation waking it from inside the event.

    Property trees: the engine never touches a tree off the message thread. Every change it makes
    to the link state (CommProperties) and to the firmware-update state is posted to the message
    thread; what it needs to know of a tree on its own threads it keeps in atomic copies that its
    wrappers update there. See docs/device-tree-threads.md, which the command layer follows too.

    Parts: `Comm` keeps its threads, the send queue, the active request and the replies that
    complete it. It owns the parts, each with its own state, its own lock where it has one, and a
    header that says which thread calls what: the bulk transfers (CommBulkTransfers), the device
    detection (CommDeviceDetection: its state, the port list and index, the transport choice), the
    polls and write batches (CommPollsAndWriteBatches: the poll lists too), the comms-event queue
    (CommEventQueue), the link's trees and reports (CommLinkState) and the DFU check
    (CommDfuCheck). The parts that send talk to the engine only through CommEngineLink, detection
    only through its Engine interface; Comm implements both, and no part knows Comm.

    Size: with this header it is over the house's 1,000 lines, and stays one class because what is
    left is one life cycle: a request's start from the queue, its one send, the answer, time-out
    or transport loss that completes it, and the next start, all under activeSendEventLock, with
    the thread steps that drive them and SystemInfo's acceptance, which ends detection. Cut apart,
    that lock and the active request would be shared by two classes.

    Locks (recursive), taken in this order when more than one is held: activeSendEventLock, then
    the bulk part's lock, then sendQueueLock. The comms-event queue's lock, the polls part's lock
    and the detection part's lock are leaves: held only around their own data and never while taking
    another. Detection holds its lock across a state change and the engine's side effects of it,
    which only restart the stall watchdog (lock-free), post the link status and wake threads; the
    disconnect reset runs outside it.
*/
class Comm : private CommEngineLink,
             private CommDeviceDetection::Engine
{
public:
    using Options = CommOptions;

    static constexpr int stallTimeoutMs = 5000;

    /** The detection thread's pause between steps: slow while it lists ports or checks for DFU
        volumes, fast while a step only moves the state on. */
    static constexpr int slowDetectionStepMs = CommDeviceDetection::slowStepMs;
    static constexpr int fastDetectionStepMs = CommDeviceDetection::fastStepMs;
    static constexpr int highPriorityPollPeriodMs = 125;
    static constexpr int lowPriorityPollPeriodMs = 1000;
    static constexpr int maxConsecutiveTimeouts = CommDeviceDetection::maxConsecutiveTimeouts;

    /** The device's largest packet, as SystemInfo gives it, must lie between these: below, no
        parameter write or bulk piece fits; above, the frame's 1024-byte payload overflows. */
    static constexpr int minDevicePacketSize = 16;
    static constexpr int maxDevicePacketSize = 1024 + 7;

    explicit Comm (Options options = {});
    virtual ~Comm();

    //==============================================================================================
    // Life

    /** Binds the link's trees, connects the transports' callbacks, starts the command layer
        (`initialise`, then the transport of the preferred link type) and then the watchdog, the poll
        timers and the four threads, each a named step below. The
        application tree is the device type's child of the persistent root; the runtime tree the
        runtime root. Call once, on the message thread. */
    void start (juce::ValueTree applicationTree, juce::ValueTree runtimeTree);

    /** Stops the timers and threads, waiting for each thread to end (ThreadStop: never killed), and
        drops what the transports report from then on. Idempotent; the destructor calls it too. */
    void stop();

    /** Switches the link on (detection starts over unless connected) or off (the transport closes). */
    void setEnabled (bool enable);

    /** Back to the first detection step, where the state allows it, and enables the link. */
    void restartDeviceDetection() override;

    //==============================================================================================
    // Requests. Callable from any thread.

    using Action = CommEngineLink::Action;
    using Bytes = CommEngineLink::Bytes;

    /** Queues an entry at the back or the front, whatever the link's state. */
    void enqueue (Action action, const juce::String& name, bool atBack, int frameVariant = 0) override;

    /** Inside an entry's done_error for a refusal: the device's error code; 0 in every other
        call (a time-out, a wrong sequence number, a dropped link). Event thread. */
    int getRefusalError() const noexcept        { return lastAckError.load(); }

    /** Queues a GET (command 2) or SET (3) of [group][id hi][id lo] + payload; dropped, with its
        callbacks uncalled, unless connected. leavePollEntry 0 marks the high-priority poll entry
        of the same parameter as written (a poll then must not contradict the SET for a while). */
    void queueRequest (const juce::String& name, std::uint8_t command, std::uint8_t group, std::uint16_t id,
                       Bytes payload, std::function<void()> onStart, std::function<void()> onFailure,
                       int leavePollEntry = 1);

    void queueGetRequest (const juce::String& name, std::uint8_t group, std::uint16_t id, Bytes payload,
                          std::function<void()> onStart, std::function<void()> onFailure);

    void queueSetRequest (const juce::String& name, std::uint8_t group, std::uint16_t id, Bytes payload,
                          std::function<void()> onStart, std::function<void()> onFailure, int leavePollEntry = 1);

    /** A GET without payload whose failure clears the poll's in-flight byte (none: nothing). */
    void queuePollRequest (const juce::String& name, std::uint8_t group, std::uint16_t id,
                           std::atomic<std::uint8_t>* inFlightFlag);

    /** The SystemInfo GET that completes detection, always framed in variant 2. A refusal is
        taken as no answer: the port is closed and detection goes on to the next, with one log
        line. */
    void queueRequestSystemInfo() override;

    /** The serial-number GET a command layer queues on each connection; the reply sets the link
        state's hardwareSerialNumber. A failure is reported once, as a critical comms error, and
        the number is asked for again at the next connection. */
    void queueRequestSerialNumber();

    /** A marker entry: when it leaves the queue, the link state's userCallback is set to `value`. */
    void queueUserCallback (juce::int64 value);

    /** Sends one packet at once, bypassing the queue: [command] + payload, with the transport's
        next sequence number, in variant 2 when variantOverride is 2 and in the link's variant
        otherwise. Called from a queued action's start. */
    void sendCommand (std::uint8_t command, const Bytes& payload, bool expectsReply, bool checkConnected, int variantOverride = 0) override;

    /** Ends the active request so that the next entry may leave the queue. */
    void resetActiveSendEvent() override;

    /** Completes the active request; logs `noActiveEventLine` when there is none. */
    void completeActiveSendEvent (SendQueueAction result, juce::StringRef noActiveEventLine);

    //==============================================================================================
    // What the transports hand over (on the event thread)

    void parsePacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence);
    void packetTimedOut (std::uint8_t sequence) override;

    //==============================================================================================
    // Parameter write batches, one per device part (KiruMode::ModeId 0 to 4)

    static constexpr int numWriteBatches = CommPollsAndWriteBatches::numWriteBatches;

    /** The batch of an audio-engine address: 0x1000-0x10DC 0, 0x2000-0x207F 1, 0x3000-0x307F 2,
        0x4000-0x407F 3, 0x5000-0x5033 4; -1 for any other address. */
    static int writeBatchIndexForAddress (int address)  { return CommPollsAndWriteBatches::writeBatchIndexForAddress (address); }

    /** Appends [address hi][address lo][value] to the address's batch (other addresses are
        ignored) and schedules the batch's drain when connected. */
    void queueAudioEngineSetCommand (std::uint16_t address, std::uint8_t value)  { polls.queueAudioEngineSetCommand (address, value); }

    /** Appends [0][1][part], which asks the device to reload that part, to the part's batch. */
    void queueAudioEngineUpdateSynthPatchCommand (std::uint8_t part)   { polls.queueAudioEngineUpdateSynthPatchCommand (part); }

    /** The drain step of a batch: one SET of group 2 with as many whole writes as fit. */
    void dequeueAudioEngineSetCommands (int batchIndex)                 { polls.dequeueAudioEngineSetCommands (batchIndex); }

    //==============================================================================================
    // Bulk transfers

    /** Queues the record behind every earlier transfer; onStart and onError (may be empty) belong
        to its first piece only. */
    void addBulkTransfer (BulkTransferRecord record, Action onStart, Action onError, const juce::String& name)
    {
        bulk.add (std::move (record), std::move (onStart), std::move (onError), name);
    }

    /** Queues the piece entry of the front transfer. */
    void queueBulkTransfer (bool atBack, Action onStart, Action onError, const juce::String& name)
    {
        bulk.queuePiece (atBack, std::move (onStart), std::move (onError), name);
    }

    /** Removes the front transfer and the received buffers. */
    void finishBulkTransfer()                           { bulk.finish(); }

    //==============================================================================================
    // Errors: logged, and announced through the link state's triggers

    void reportCommsError (const juce::String& text) override           { linkState.reportCommsError (text); }
    void reportCriticalCommsError (const juce::String& text) override   { linkState.reportCriticalCommsError (text); }

    //==============================================================================================
    // Polls

    /** The value that a SET of (group, id) writes, for the reply parser to compare polled values
        with; an id without a high-priority poll entry changes nothing. */
    void setPollExpectedValue (const juce::var& value, std::uint8_t group, std::uint16_t id)  { polls.setPollExpectedValue (value, group, id); }
    juce::var getPollExpectedValue (std::uint8_t group, std::uint16_t id) const              { return polls.getPollExpectedValue (group, id); }

    bool isPollingEnabled() const noexcept              { return polls.isPollingEnabled(); }

    /** Cleared by the command layer before it sends the device into bootloader mode. */
    void setPollingEnabled (bool enable)                { polls.setPollingEnabled (enable); }

    //==============================================================================================
    // State, for the command layer, tools and tests

    DeviceDetectionState getDeviceDetectionState() const noexcept   { return detection.getState(); }
    bool isConnected() const noexcept override          { return getDeviceDetectionState() == DeviceDetectionState::connected; }
    bool isEnabled() const noexcept                     { return enabled.load(); }
    std::uint16_t getLargestBlockSize() const noexcept override  { return largestBlockSize.load(); }
    int getFrameVariant() const noexcept                { return frameVariant.load(); }
    std::uint8_t getExpectedSequenceNumber() const noexcept { return expectedSequenceNumber.load(); }
    int getConsecutiveTimeouts() const noexcept         { return detection.getConsecutiveTimeouts(); }
    bool isSendEventActiveNow() const noexcept          { return isSendEventActive.load(); }
    size_t getSendQueueSize() const;
    size_t getBulkTransferCount() const                 { return bulk.getCount(); }
    bool isWriteBatchScheduled (int batchIndex) const   { return polls.isWriteBatchScheduled (batchIndex); }
    size_t getWriteBatchSize (int batchIndex) const     { return polls.getWriteBatchSize (batchIndex); }

    VeltComm& getCurrentTransport() const noexcept      { return *detection.getCurrentTransport(); }
    VeltComm& getSerialTransport() const noexcept       { return *serialTransport; }
    VeltCommMidi& getMidiTransport() noexcept           { return midiTransport; }
    bool isSerialLink() const noexcept                  { return detection.isSerial (detection.getCurrentTransport()); }

    /** Called on whichever thread changed the detection state, with the new state, in the order of the
        changes (under a lock of its own: it must only record); set before start. */
    std::function<void (DeviceDetectionState)> onDeviceDetectionState;

protected:
    //==============================================================================================
    // The command layer's part

    /** Installs the device-tree callbacks and fills the poll lists (addPoll) and
        onConnectedCallbacks; run by start before any thread. */
    virtual void initialise (juce::ValueTree applicationTree, juce::ValueTree runtimeTree) = 0;

    /** Decodes a GET reply other than SystemInfo and the serial number, on the event thread with
        activeSendEventLock held: `reply` points at the group byte. It ends by calling `completion`
        with done_success, then resetActiveSendEvent and the transport's cancelPendingRequest
        (completeGetResponse does all three). */
    virtual void parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence,
                                   Action completion) = 0;

    /** The reply parser's rows of the bulk exchange (System ids 4, 8, 9, 10, 16, 18): stores the
        status bytes and the pulled data; false for any other reply. */
    bool storeBulkTransferReply (const std::uint8_t* reply, std::uint16_t length)  { return bulk.storeReply (reply, length); }

    /** Tells the transport the reply arrived, completes the request with done_success, resets it
        and cancels the transport's pending request. */
    void completeGetResponse (std::uint8_t sequence, const Action& completion);

    /** The first high-priority entry polling (group, id), or none. */
    PollEntry* findHighPriorityPoll (std::uint8_t group, std::uint16_t id)  { return polls.findHighPriorityPoll (group, id); }

    /** Appends an entry to a poll list; in initialise only (the lists are never resized after). */
    PollEntry& addPoll (PollPriority priority, PollEntry entry)     { return polls.add (priority, std::move (entry)); }

    static void log (const juce::String& text);

    /** Filled by initialise: run in order when SystemInfo is accepted, on the event thread. */
    std::vector<std::function<void()>> onConnectedCallbacks;

    /** Runs `event` on the comms event thread, after every event posted before it (replies and
        transport reports, and the disconnect reset that one of them runs). Dropped once the
        engine stops. */
    void postCommsEvent (std::function<void()> event)   { commsEvents.post (std::move (event)); }

    /** The bulk watchdog; a command layer restarts it in some of its own multi-step exchanges. */
    WatchdogTimer& getBulkTransferWatchdog() noexcept   { return bulk.getWatchdog(); }

private:
    //==============================================================================================
    // The steps of start, in their order
    void bindLinkTrees (juce::ValueTree applicationTree, juce::ValueTree runtimeTree);
    void connectTransports (juce::ValueTree runtimeTree);
    void startCommandLayer (juce::ValueTree applicationTree, juce::ValueTree runtimeTree);
    void startTimersAndThreads();

    void onPacketReceived (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence);

    // Threads
    void dequeueStep();
    void dequeueIdle();
    void onStall();
    void commsEventStep();
    void detectionStep();
    void wakeDequeue();
    void wakeDetection();

    // Requests and replies
    Action makeRequestAction (std::uint8_t command, std::uint8_t group, std::uint16_t id, Bytes payload,
                              std::function<void()> onStart, std::function<void()> onFailure);
    void parseCommandAck (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence);
    void parseCommandGet (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence);
    bool answersAnotherRequest (std::uint8_t sequence, const char* caller);
    void acceptSystemInfo (const std::uint8_t* reply, std::uint8_t sequence);
    void closePortIfSystemInfoUnanswered();

    // Detection's side of the engine (CommDeviceDetection::Engine)
    void detectionStateChanged (DeviceDetectionState state) override;
    void startDfuCheck() override                       { dfuCheck.signal(); }
    void resetLink (bool midi, std::optional<DeviceDetectionState> next) override;
    void onMidiStatus (VeltCommStatus status);
    void failActiveRequestAfterMidiTimeout();
    void requestTransportFor (CommType commType);

    //==============================================================================================
    CommBulkTransfers bulk { *this };

    // Declared before the transports so that they outlive them: the transports' threads may still
    // report while the transports are taken down (the queue shuts its door at stop), and a late
    // signal must reach an event nobody waits on.
    CommEventQueue commsEvents;
    WakeUpSignal dequeueWakeUp;     // what the dequeue thread waits on

    Options options;
    std::unique_ptr<VeltComm> serialTransport;
    VeltCommMidi midiTransport;
    CommDeviceDetection detection { *this, *serialTransport, midiTransport, options.listSerialPorts };

    CommPollsAndWriteBatches polls { *this };

    std::atomic<std::uint16_t> largestBlockSize { 0 };
    std::atomic<int> lastAckError { 0 };        // see getRefusalError

    CommLinkState linkState;
    std::atomic<std::uint8_t> expectedSequenceNumber { 0 };

    LambdaHiResTimer highPriorityPollTimer { "highPriorityPollTimer" };
    LambdaHiResTimer lowPriorityPollTimer { "lowPriorityPollTimer" };

    LambdaThread dequeueThread { "dequeueThread" };
    LambdaThread commsEventThread { "commsEventThread" };
    LambdaThread deviceDetectionThread { "deviceDetectionThread" };

    std::atomic<int> frameVariant { 1 };

    mutable juce::CriticalSection sendQueueLock;
    std::deque<SendEvent> sendQueue;
    juce::CriticalSection activeSendEventLock;
    SendEvent activeSendEvent;
    std::atomic<bool> isSendEventActive { false };
    std::atomic<int> activeSentSequence { -1 };     // the packet the active request sent; -1 before it sends

    CommDfuCheck dfuCheck;
    MillisecondTimeout stallWatchdog;
    std::atomic<bool> enabled { false };

    bool started = false, stopped = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Comm)
    juce::WeakReference<Comm> selfReference;       // made on the message thread, copied by posted calls
    JUCE_DECLARE_NON_COPYABLE (Comm)
};
