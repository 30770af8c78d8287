#pragma once

#include "comm/protocol/Comm.h"
#include "device/KiruDeviceProperties.h"
#include "device/commands/KiruContentTransfers.h"
#include "device/commands/Kiru_ParseFuncs.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

/**
    The device's command layer: turns changes of the device tree into device commands, decodes
    every GET reply back into the tree, runs the connect list once per connection and the polls on
    the engine's timers, and runs the state downloads. The content of the parts (seekers,
    modifiers, loops, curves, user parameters, the patch blocks) moves in bulk transfers through
    the part it holds, KiruContentTransfers; the operations below of those names are its.

    It is the base of the second-generation layer, which reaches the members below.

    Threads: the tree callbacks run on the message thread and only queue. The reply parser, the
    bulk decoders and the local steps run on the link's threads; they decide there and post one
    closure to the message thread (postToMirror) that writes the tree through this layer's own
    mirror, which does not hear it, so a decoded value is never sent back
    (docs/device-tree-threads.md). A reply's closure is posted before its request completes, so a
    local step queued behind it lands after it.

    Size: with this header it is over the house's 1,000 lines, and stays one class because it is
    the command set, read as a table beside the device's protocol: one handler per device-tree
    request, one decoder per GET reply (replyDecoders), the connect list and the state downloads, which interleave
    settings reads with the content pulls. What has a state of its own, the content transfers, is
    a part.
*/
class KiruComm : public Comm,
                 private KiruContentTransfers::Layer
{
public:
    explicit KiruComm (Options options = {});
    ~KiruComm() override;

    /** The link's own wrapper of the device tree (type "Kiru"). */
    KiruDeviceProperties& getDeviceProperties() noexcept     { return deviceProperties; }

    //==============================================================================================
    // The part table. Each maps a KiruMode::ModeId; any other mode gets the table's last column.

    static std::uint8_t deviceIndexForMode (int mode);        // Drums 3 ... Lead 0; other 0
    static std::uint16_t presetNameIdForMode (int mode);      // State 28 ... 25; other 0xFFFF
    static std::uint16_t quantizeIdForMode (int mode);        // Looper 6 ... 3; other 6
    static std::uint16_t tuningIdForMode (int mode);          // State 11 ... 8; other 0xFFFF
    static std::uint16_t volumeAddressForMode (int mode);     // other 0
    static std::uint16_t reverbAddressForMode (int mode);     // other 0
    static std::uint16_t delayAddressForMode (int mode);      // Drums and other 0
    static juce::String defaultTuningNotes (int mode);        // other ""

    // The inverses, for the reply parser: -1 for anything that is no mode's.
    static int modeForQuantizeId (std::uint16_t id);
    static int modeForTuningId (std::uint16_t id);
    static int modeForPresetNameId (std::uint16_t id);
    static int modeForVolumeAddress (std::uint16_t address);
    static int modeForReverbAddress (std::uint16_t address);
    static int modeForDelayAddress (std::uint16_t address);

    /** The mode's LoopData child of the mirror (Bass for any other mode). */
    juce::ValueTree getModeLoopDataTree (int mode);

    //==============================================================================================
    // Settings (SET, dropped while not connected; failures are critical comms errors)

    void queueVibration (int value);
    void queueUsbMode (int value);
    void queueTempo (float tempo);
    void queueSpeakerEnable (int value);
    void queueSetSongName (const juce::String& name);
    void queueSetMetronomeMode (e_metronome_mode value);
    void queueSetDeviceUiLock (int value);
    void queueSetAmpVolume (int value);
    void queueScaleIndex (int value);
    void queueRootNote (int value);
    void queueQuantize (KiruMode::ModeId mode, KiruQuantize::ml_quantizer_mode value);
    void queuePresetName (KiruMode::ModeId mode, const juce::String& name);
    void queuePresetCrcs (const KiruDeviceProperties::CrcList& crcs);
    void queuePitchBendRange (int value);
    void queueModeTuning (KiruMode::ModeId mode, const juce::String& tuning);
    void queueMidiModeCommand (KiruDeviceProperties::MidiMode value);
    void queueEraseSong();
    void queueEraseActiveLoop();
    void queueActiveMode (KiruMode::ModeId mode);

    // Reading them back (GET; some store a default when they fail)
    void queueRequestVibration();
    void queueRequestUsbMode();
    void queueRequestSpeakerEnable();
    void queueRequestPitchBendRange();
    void queueRequestMidiMode();
    void queueRequestMetronomeMode();
    void queueRequestModeReverb (KiruMode::ModeId mode);
    void queueRequestModeDelay (KiruMode::ModeId mode);
    void queueRequestTempo();
    void queueRequestScaleIndex();
    void queueRequestRootNote();
    void queueRequestQuantize (KiruMode::ModeId mode);
    void queueRequestTuning (KiruMode::ModeId mode);
    void queueRequestPresetName (KiruMode::ModeId mode);
    void queueRequestPresetCrcs();

    // Polls: a failure only clears the in-flight byte
    void queueRequestTransportState();
    void queueRequestAmpVolume();
    void queueRequestAnyEventsInLooper();
    void queueRequestBatteryChargePercent();
    void queueRequestLooperCrcs();
    void queuePollTempo();
    void queueRequestModeVolume (KiruMode::ModeId mode);

    // Hand-made actions, queued whatever the link's state
    void queueTransportCommand (std::uint8_t code) override;
    void queueRestartCommand();
    void queueReloadSynthPart();
    void queueGetReloadSynthPartState();
    void queueDfuModeCommand();
    void queueAutoPowerdownSetting (bool enable);
    void queueRequestSongName();
    void queueRequestAutoPowerDown();

    // Local steps: mark a place in the queue and send nothing
    void queueProgressMessage (const juce::String& text);
    void queuePullSongCompleteCallback();
    void queuePullPresetCompleteCallback();
    void queueLoadSongCompleteCallback();
    void queueLoadPresetCompleteCallback();

    // Mixer writes of a mode, through the part batches. The volume is polled: its polls that
    // disagree with a volume written are held back as for the part and the tempo.
    void setModeVolume (KiruMode::ModeId mode, std::uint8_t value);
    void setModeReverb (KiruMode::ModeId mode, std::uint8_t value);
    void setModeDelay (KiruMode::ModeId mode, std::uint8_t value);

    //==============================================================================================
    // Content transfers (KiruContentTransfers)

    using TextList = KiruDeviceProperties::TextList;

    void sendUserConfig (juce::ValueTree userParamsTree)                    { content.sendUserConfig (std::move (userParamsTree)); }
    void queueUserConfig (const std::vector<std::uint8_t>& record)          { content.queueUserConfig (record); }
    void queueIncrementSeekerVersion()                                      { content.queueIncrementSeekerVersion(); }
    void queueIncrementModifierVersion()                                    { content.queueIncrementModifierVersion(); }
    void queueSetSeekerVersion (std::uint8_t version)                       { content.queueSetSeekerVersion (version); }
    void queueSetModifierVersion (std::uint8_t version)                     { content.queueSetModifierVersion (version); }
    void queueSeekerData (KiruMode::ModeId mode, const TextList& records)   { content.queueSeekerData (mode, records); }
    void queueModifierData (KiruMode::ModeId mode, const TextList& records) { content.queueModifierData (mode, records); }
    void queueRequestSeeker (KiruMode::ModeId mode)                         { content.queueRequestSeeker (mode); }
    void queueRequestModifier (KiruMode::ModeId mode)                       { content.queueRequestModifier (mode); }
    void queueLoopMetaData (KiruMode::ModeId mode)                          { content.queueLoopMetaData (mode); }
    void queueLoopData (KiruMode::ModeId mode)                              { content.queueLoopData (mode); }
    void queueRequestLooperMetadata (KiruMode::ModeId mode)                 { content.queueRequestLooperMetadata (mode); }
    void queueRequestLooperEventData (KiruMode::ModeId mode)                { content.queueRequestLooperEventData (mode); }
    void queueBezierCurves (KiruMode::ModeId mode, const juce::String& base64)              { content.queueBezierCurves (mode, base64); }
    void queueGestureCurveAssignments (KiruMode::ModeId mode, const juce::String& base64)   { content.queueGestureCurveAssignments (mode, base64); }
    void queueEventCurveAssignments (KiruMode::ModeId mode, const juce::String& base64)     { content.queueEventCurveAssignments (mode, base64); }
    void queueRequestBezierCurves (KiruMode::ModeId mode)                   { content.queueRequestBezierCurves (mode); }
    void queueRequestGestureCurveAssignments (KiruMode::ModeId mode)        { content.queueRequestGestureCurveAssignments (mode); }
    void queueRequestEventCurveAssignments (KiruMode::ModeId mode)          { content.queueRequestEventCurveAssignments (mode); }

    // The state download
    void requestSongData();
    void requestModeData (KiruMode::ModeId mode);
    void stopAndRequestModeData (KiruMode::ModeId mode);

    /** How long a SET of a polled value holds back disagreeing poll replies after it went out. */
    static constexpr std::uint32_t pollHoldMs = 2000;

protected:
    /** The clock the poll filter measures a SET's age with (the one the engine stamps it with). */
    virtual std::uint32_t pollClockMs() const    { return juce::Time::getMillisecondCounter(); }

    void initialise (juce::ValueTree applicationTree, juce::ValueTree runtimeTree) override;
    void parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion) override;

    /** Installs the parameter senders on the patch trees of the mirror and its updateCommand. */
    void bindParameterSenders();

    /** Queues the read-back of all patch parameters. */
    void queueRequestPatchData()                    { content.queueRequestPatchData(); }

    void registerPollRequests();
    void registerConnectRequests();

    /** Installs a handler on the mirror for each request of the device tree: the scalar
        settings, the triggers and requests, the pushes of loops, modifiers and seekers, and the
        per-mode settings. */
    void bindDeviceProperties();
    void bindSettings();
    void bindTriggers();
    void bindContentChanges();
    void bindModeSettings();

    /** Runs `write` on the message thread with this layer's mirror, unless the layer is gone by
        then. Writes of per-mode settings made there are not sent back to the device. One path for
        every tree write of the link's threads, so they land in the order they were decided. */
    void postToMirror (std::function<void (KiruDeviceProperties&)> write) override;

    /** The poll filter: false when a SET of (group, id) still under way says the polled value is
        stale. Clears the entry's pending mark when the value agrees or the SET has expired. */
    bool acceptPolledValue (const juce::var& polled, std::uint8_t group, std::uint16_t id);

    /** Decodes the reply into the mirror through its target's decoder; false for a (group, id)
        the reply table (Kiru_ParseFuncs) does not have. */
    bool decodeReply (const std::uint8_t* reply, std::uint16_t length);

    using Reply = Kiru_ParseFuncs::Reply;

    /** How the replies of one target are taken: the in-flight byte of the poll that asks for
        them, cleared by any reply whatever it holds (null: not polled, or none for that id), and
        the decoder that stores the value. Run on the link's event thread. */
    struct ReplyDecoder
    {
        Kiru_ParseFuncs::Target target;
        std::atomic<std::uint8_t>* (*inFlight) (KiruComm&, std::uint16_t id);
        void (*decode) (KiruComm&, const Reply&);
    };

    /** The decoders' table, one row per target in the order of Target. */
    static const ReplyDecoder replyDecoders[];
    static const ReplyDecoder& decoderFor (Kiru_ParseFuncs::Target target);

    static void logParseFuncs (const juce::String& text);

    /** A SET of one byte, as the settings table gives it. */
    void queueByteSetting (int setting, int value);

    /** A single request of a GET of (group, id) with an empty payload. */
    void queueGet (const juce::String& name, std::uint8_t group, std::uint16_t id, std::function<void()> onFailure);

    /** Queues a local step: when reached, posts `atStep` to the mirror and ends itself. */
    void queueLocalStep (const juce::String& name, std::function<void (KiruDeviceProperties&)> atStep, bool enablePolling);

    /** Queues an action that sends one packet when reached, and reports `failure` on done_error. */
    void queueSendAction (const juce::String& name, std::uint8_t command, Bytes packet, bool expectsReply, bool checkConnected,
                          std::function<void()> onSuccess, std::function<void()> onError, bool atBack = true);

    KiruDeviceProperties deviceProperties { KiruDeviceProperties::Ids::treeType };
    KiruContentTransfers content { *this, *this, deviceProperties };

    std::atomic<bool> reloadSynthPartRunning { false };
    std::atomic<std::uint8_t> activeModeInFlight { 0 }, ampVolumeInFlight { 0 }, anyEventsInFlight { 0 },
                              batteryInFlight { 0 }, looperCrcsInFlight { 0 }, tempoInFlight { 0 },
                              transportStateInFlight { 0 };
    /** Bass, Chords, Drums, Lead, as the poll list asks for them. */
    std::array<std::atomic<std::uint8_t>, 4> modeVolumeInFlight {};

    /** The mode's volume in-flight byte; none for any other mode. */
    std::atomic<std::uint8_t>* volumeStatusForMode (int mode);

    /** Volumes written per mode (Drums .. Lead), so that a polled volume that reaches the
        message thread after a newer write is not stored over it. */
    std::array<std::atomic<std::uint32_t>, 4> volumeWrites {};
    std::atomic<std::uint32_t>& volumeWritesForMode (int mode)   { return volumeWrites[(size_t) juce::jlimit (0, 3, mode)]; }

    /** Set on the message thread while a decoded value is written, so its binding stays quiet. */
    bool storingDecodedValue = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KiruComm)
    juce::WeakReference<KiruComm> layerReference;   // taken on the message thread by initialise
    JUCE_DECLARE_NON_COPYABLE (KiruComm)
};
