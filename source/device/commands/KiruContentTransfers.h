#pragma once

#include "comm/protocol/Comm.h"
#include "device/KiruDeviceProperties.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

/**
    The content of the device's parts moved in bulk transfers, for the command layer that holds
    it (KiruComm): the pushes and pulls of the user parameters, seekers, modifiers, loop metadata
    and events, and the three kinds of curves; the patch blocks' pull; the seeker and modifier
    version counters.

    A pull is counted as the reply parser sees its data (countPulledData): it is cut off past its
    size, and a record pull ends once it holds the records the device says it has. A pull whose
    first step fails stores its kind's defaults, with a critical comms error; a record that
    decodes short is padded with zeros on its way out, with one log line per push.

    Threads: the pushes, pulls and version steps are queued from the message thread (the device
    tree's callbacks, where the mirror is read) or from the engine's threads; their decoders run on
    the link's threads and post one closure each to the message thread through the layer's one
    ordered path (Layer::postToMirror), never touching a tree themselves
    (docs/device-tree-threads.md). countPulledData and the known versions are the reply parser's,
    on the event thread.

    It talks to the engine through its public requests (addBulkTransfer, enqueue, sendCommand,
    reportCriticalCommsError) and to the command layer only through Layer.
*/
class KiruContentTransfers
{
public:
    /** What the transfers ask of the command layer that holds them. */
    class Layer
    {
    public:
        virtual ~Layer() = default;

        /** Runs `write` on the message thread with the layer's mirror, in posting order. */
        virtual void postToMirror (std::function<void (KiruDeviceProperties&)> write) = 0;

        /** Queues a transport command of the looper (a loop push stops the transport first). */
        virtual void queueTransportCommand (std::uint8_t code) = 0;
    };

    /** The mirror is read on the message thread only, for the loop pushes. */
    KiruContentTransfers (Comm& engine, Layer& layer, KiruDeviceProperties& mirror);

    //==============================================================================================
    // Pushes

    /** Packs the user-parameter record from a "KiruUserParams" tree (a missing key reads 0). */
    void sendUserConfig (juce::ValueTree userParamsTree);
    void queueUserConfig (const std::vector<std::uint8_t>& record);
    void queueSeekerData (KiruMode::ModeId mode, const KiruDeviceProperties::TextList& records);
    void queueModifierData (KiruMode::ModeId mode, const KiruDeviceProperties::TextList& records);
    void queueLoopMetaData (KiruMode::ModeId mode);
    void queueLoopData (KiruMode::ModeId mode);
    void queueBezierCurves (KiruMode::ModeId mode, const juce::String& base64);
    void queueGestureCurveAssignments (KiruMode::ModeId mode, const juce::String& base64);
    void queueEventCurveAssignments (KiruMode::ModeId mode, const juce::String& base64);

    //==============================================================================================
    // Pulls

    void queueRequestSeeker (KiruMode::ModeId mode);
    void queueRequestModifier (KiruMode::ModeId mode);
    void queueRequestLooperMetadata (KiruMode::ModeId mode);
    void queueRequestLooperEventData (KiruMode::ModeId mode);
    void queueRequestBezierCurves (KiruMode::ModeId mode)             { queueRequestCurves (mode, TYPE_BEZIER); }
    void queueRequestGestureCurveAssignments (KiruMode::ModeId mode)  { queueRequestCurves (mode, TYPE_GESTURE_CURVES); }
    void queueRequestEventCurveAssignments (KiruMode::ModeId mode)    { queueRequestCurves (mode, TYPE_EVENT_CURVES); }

    /** The five patch blocks, into the mirror's patch wrappers; a failed pull changes nothing. */
    void queueRequestPatchData();

    //==============================================================================================
    // Version counters

    /** Reads the device's counter, then writes it back one higher. */
    void queueIncrementSeekerVersion();
    void queueIncrementModifierVersion();
    void queueSetSeekerVersion (std::uint8_t version);
    void queueSetModifierVersion (std::uint8_t version);

    //==============================================================================================
    // The reply parser's side (event thread)

    /** System 16 data of the pull under way. */
    void countPulledData (const std::uint8_t* reply, std::uint16_t length);

    /** A version the device reported, which the next increment counts from. */
    void setKnownSeekerVersion (std::uint8_t version) noexcept     { seekerVersion = version; }
    void setKnownModifierVersion (std::uint8_t version) noexcept   { modifierVersion = version; }

private:
    using Bytes = std::vector<std::uint8_t>;

    /** What the parser counts of the plain pull under way (the bulk queue runs one at a time):
        the data bytes so far, the first block's record count (its byte 3) and the blocks ended. */
    struct PullCount
    {
        juce::String name;
        size_t limit = 0;                   // more than this is refused
        std::atomic<size_t> bytes { 0 };
        std::atomic<int> firstRecordCount { -1 };
        std::atomic<int> blocksEnded { 0 };
        std::atomic<bool> overflowed { false };
    };

    /** Queues a plain pull of at most `total` bytes plus one block, counted by the parser.
        `isComplete` (may be empty) ends it early; `decode` gets the blocks unless it overflowed;
        `onFailure` runs when its first step fails. */
    void addCountedPull (BulkTransferRecord record, std::uint32_t total, const juce::String& name,
                         std::function<bool (const PullCount&)> isComplete, std::function<void (BulkTransferRecord::Blocks)> decode,
                         std::function<void()> onFailure);

    /** A curve block pull of kind TYPE_BEZIER, TYPE_GESTURE_CURVES or TYPE_EVENT_CURVES: the
        block, or the kind's default when the pull's first step fails, becomes the mode's data. */
    void queueRequestCurves (KiruMode::ModeId mode, std::uint16_t kind);

    void queueCurveBlock (KiruMode::ModeId mode, std::uint16_t kind, const juce::String& base64, const juce::String& name);
    void queueRecordPush (KiruMode::ModeId mode, const KiruDeviceProperties::TextList& records, std::uint16_t type,
                          size_t recordSize, std::uint16_t saveCommand, const juce::String& name);
    using StoreRecords = void (KiruDeviceProperties::*) (int, const KiruDeviceProperties::TextList&);
    void queueRecordPull (KiruMode::ModeId mode, std::uint16_t type, size_t recordSize, std::uint32_t total, const juce::String& name,
                          StoreRecords store, KiruDeviceProperties::TextList defaults);
    void queueVersionIncrement (std::uint16_t id, std::atomic<std::uint8_t>& version, const juce::String& name,
                                const juce::String& setName);
    /** The SET of a version counter, at the front of the queue. */
    void queueVersionSet (std::uint16_t id, std::uint8_t version, const juce::String& name);

    Comm& engine;
    Layer& layer;
    KiruDeviceProperties& mirror;

    std::atomic<std::uint8_t> seekerVersion { 0 }, modifierVersion { 0 };

    juce::CriticalSection pullCountLock;
    /** Owned by the running pull's record alone, so the count ends with the record on every way
        out (done, failed, dropped with the queue) and never counts the next pull's bytes. */
    std::weak_ptr<PullCount> pullUnderWay;

    JUCE_DECLARE_NON_COPYABLE (KiruContentTransfers)
};
