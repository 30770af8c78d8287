/*
 * Links the device property tree to the command queue. Bound callbacks turn a tree change into a
 * set request, a read or a multi-step action, using a row of the command tables where there is
 * one, and the queue sends them in turn. Failure fallbacks and completion steps write the tree
 * through postToMirror, which marks the write so that the bindings that check the mark do not send
 * it again. Polls and explicit requests for one value share an in-flight flag. Initialise has to
 * run once before use, since it attaches the tree, binds the callbacks and registers the polls.
 */
#include "device/commands/KiruComm.h"

#include "device/commands/KiruCommandTables.h"
#include "device/commands/Kiru_PatchFuncs.h"

#include "comm/Crc16.h"
#include "comm/KiruProtocolNames.h"
#include "content/Base64Text.h"
#include "content/DefaultContent.h"
#include "content/KeyNames.h"
#include "shell/ByteOrder.h"
#include "shell/VeltLogger.h"

#include <cstdlib>

using namespace KiruCommandTables;

namespace
{
    // Command bytes for the actions that call sendCommand themselves. The table-driven requests go
    // through queueGetRequest and queueSetRequest and do not name a command here.
    constexpr std::uint8_t getCommand = 2, setCommand = 3;

    // Puts the data straight after the parameter header. Without data the result is the bare
    // header, which is what the reads send; a transport command is the header plus one code byte.
    std::vector<std::uint8_t> packet (std::uint8_t group, std::uint16_t id, std::initializer_list<std::uint8_t> data = {})
    {
        auto bytes = ByteOrder::parameterHeader (group, id);
        bytes.insert (bytes.end(), data.begin(), data.end());
        return bytes;
    }
}

//==================================================================================================
KiruComm::KiruComm (Options optionsToUse)
    : Comm (std::move (optionsToUse))
{
}

// Leaving this to the base destructor would be too late: by then the flags and properties of this
// class, which queued actions use through their captured pointer, are already destroyed.
KiruComm::~KiruComm()
{
    // No engine thread may call into this layer while it is taken apart.
    stop();
}

//==================================================================================================
// The part table

std::uint8_t KiruComm::deviceIndexForMode (int mode)     { return modeRow (mode).deviceIndex; }
// Each of these reads one column of the mode's row, so the part-specific ids and addresses stay in
// the table and the requests below work for every part that has a row.
std::uint16_t KiruComm::presetNameIdForMode (int mode)   { return modeRow (mode).presetNameId; }
std::uint16_t KiruComm::quantizeIdForMode (int mode)     { return modeRow (mode).quantizeId; }
std::uint16_t KiruComm::tuningIdForMode (int mode)       { return modeRow (mode).tuningId; }
std::uint16_t KiruComm::volumeAddressForMode (int mode)  { return modeRow (mode).volumeAddress; }
std::uint16_t KiruComm::reverbAddressForMode (int mode)  { return modeRow (mode).reverbAddress; }
std::uint16_t KiruComm::delayAddressForMode (int mode)   { return modeRow (mode).delayAddress; }
juce::String KiruComm::defaultTuningNotes (int mode)     { return modeRow (mode).defaultTuning; }

// These go the other way, from an id or address back to its mode. The pointer to member tells
// findMode which column to search, so each lookup matches only its own kind of number.
int KiruComm::modeForQuantizeId (std::uint16_t id)          { return findMode (&ModeRow::quantizeId, id); }
int KiruComm::modeForTuningId (std::uint16_t id)            { return findMode (&ModeRow::tuningId, id); }
int KiruComm::modeForPresetNameId (std::uint16_t id)        { return findMode (&ModeRow::presetNameId, id); }
int KiruComm::modeForVolumeAddress (std::uint16_t address)  { return findMode (&ModeRow::volumeAddress, address); }
int KiruComm::modeForReverbAddress (std::uint16_t address)  { return findMode (&ModeRow::reverbAddress, address); }
int KiruComm::modeForDelayAddress (std::uint16_t address)   { return findMode (&ModeRow::delayAddress, address); }

// Gives the flag that both the registered volume poll and queueRequestModeVolume pass on, so the
// two routes share one in-flight state per part. A mode outside the four parts gives null.
std::atomic<std::uint8_t>* KiruComm::volumeStatusForMode (int mode)
{
    // The flags are kept in poll order: Bass, Chords, Drums, Lead.
    switch (mode)
    {
        case KiruMode::Bass:    return &modeVolumeInFlight[0];
        case KiruMode::Chords:  return &modeVolumeInFlight[1];
        case KiruMode::Drums:   return &modeVolumeInFlight[2];
        case KiruMode::Lead:    return &modeVolumeInFlight[3];
        default:                return nullptr;
    }
}

juce::ValueTree KiruComm::getModeLoopDataTree (int mode)
{
    return deviceProperties.getLoopData (mode).getTree();
}

//==================================================================================================
// Set-up

void KiruComm::initialise (juce::ValueTree, juce::ValueTree deviceTree)
{
    // Set first because postToMirror copies this reference into each posted write; while it is
    // empty, such a write is dropped.
    layerReference = this;
    // The tree is attached before the callbacks are bound, so the values it starts with cannot
    // reach them and be sent to the device.
    deviceProperties.attachOrCreate (deviceTree);
    bindDeviceProperties();
    bindParameterSenders();
    deviceProperties.setListening (true);
    registerPollRequests();
    registerConnectRequests();
}

// The high list holds the values that follow the device closely: part, transport, tempo, loop
// checksums and the four volumes. Battery and looper events go on the low list.
void KiruComm::registerPollRequests()
{
    const auto add = [this] (PollPriority list, std::atomic<std::uint8_t>* flag, const char* name, std::uint8_t group, std::uint16_t id)
    {
        // The entry and the request it queues get the same flag. The lambda keeps the raw name and
        // flag pointers, so both must live as long as the poll list; the flags do, being members
        // of this layer. The expected value starts at 0, and setPollExpectedValue replaces it when
        // the user changes a polled setting.
        addPoll (list, PollEntry (flag, [this, flag, name, group, id] { queuePollRequest (name, group, id, flag); }, group, id)).expectedValue = 0;
    };

    add (PollPriority::high, &activeModeInFlight, "queueGetActiveMode", group::system, id::systemMode);
    add (PollPriority::high, &transportStateInFlight, pollRows[pollTransportState].name, pollRows[pollTransportState].group, pollRows[pollTransportState].id);
    add (PollPriority::high, &tempoInFlight, pollRows[pollTempo].name, pollRows[pollTempo].group, pollRows[pollTempo].id);
    add (PollPriority::high, &looperCrcsInFlight, pollRows[pollLooperCrcs].name, pollRows[pollLooperCrcs].group, pollRows[pollLooperCrcs].id);

    // The four volume polls share a row name and group and differ only in address and flag.
    // setModeVolume later finds its entry by that same group and address.
    for (auto mode : { KiruMode::Bass, KiruMode::Chords, KiruMode::Drums, KiruMode::Lead })
        add (PollPriority::high, volumeStatusForMode (mode), pollRows[pollModeVolume].name, group::audioEngine, volumeAddressForMode (mode));

    add (PollPriority::low, &batteryInFlight, pollRows[pollBattery].name, pollRows[pollBattery].group, pollRows[pollBattery].id);
    add (PollPriority::low, &anyEventsInFlight, pollRows[pollAnyEvents].name, pollRows[pollAnyEvents].group, pollRows[pollAnyEvents].id);
}

// The requests are appended, not replaced, so a second run would queue each of them twice on every
// connection. Values that registerPollRequests already covers, such as tempo and volume, are left
// out here.
void KiruComm::registerConnectRequests()
{
    onConnectedCallbacks.push_back ([this] { queueRequestSerialNumber(); });
    onConnectedCallbacks.push_back ([this] { queueRequestSongName(); });
    onConnectedCallbacks.push_back ([this] { queueRequestMetronomeMode(); });
    onConnectedCallbacks.push_back ([this] { queueRequestMidiMode(); });
    onConnectedCallbacks.push_back ([this] { queueRequestUsbMode(); });
    onConnectedCallbacks.push_back ([this] { queueRequestPitchBendRange(); });
    onConnectedCallbacks.push_back ([this] { queueRequestSpeakerEnable(); });
    onConnectedCallbacks.push_back ([this] { queueRequestAutoPowerDown(); });
    onConnectedCallbacks.push_back ([this] { queueRequestVibration(); });
    onConnectedCallbacks.push_back ([this] { queueRequestRootNote(); });
    onConnectedCallbacks.push_back ([this] { queueRequestScaleIndex(); });
    onConnectedCallbacks.push_back ([this]
    {
        // One callback handles the parts in turn, so the requests of one part stay together in the
        // queue before those of the next part begin.
        KiruMode::forEachPlayMode ([this] (KiruMode::ModeId mode)
        {
            queueRequestQuantize (mode);

            // The drums are skipped for the delay, here and in requestModeData alike; a new caller
            // of queueRequestModeDelay should keep to that.
            if (mode != KiruMode::Drums)
                queueRequestModeDelay (mode);

            queueRequestModeReverb (mode);
            queueRequestTuning (mode);
            queueRequestPresetName (mode);
        });
    });
}

void KiruComm::bindDeviceProperties()
{
    bindSettings();
    bindTriggers();
    bindContentChanges();
    bindModeSettings();
}

// None of these callbacks checks storingDecodedValue: a change that reaches them is sent, whoever
// wrote it.
void KiruComm::bindSettings()
{
    auto& d = deviceProperties;

    d.onActiveMode = [this] (KiruMode::ModeId mode)
    {
        // The expected value is set before the write is queued, so a poll answer that still
        // carries the old part can be told from a new one. It is the mode number, not the device
        // index that queueActiveMode sends.
        setPollExpectedValue ((int) mode, group::system, id::systemMode);
        queueActiveMode (mode);
    };
    d.onTempo = [this] (float tempo)
    {
        // Expected as the tree's own tempo, not as the scaled integer that queueTempo puts in the
        // packet. It is set ahead of the write for the same reason as the active part.
        setPollExpectedValue ((double) tempo, group::looper, id::looperTempo);
        queueTempo (tempo);
    };
    d.onDeviceUiLock = [this] (bool locked)
    {
        // Off for a lock and an unlock alike; the completion steps switch it on again.
        setPollingEnabled (false);
        queueSetDeviceUiLock (locked ? 1 : 0);
    };
    d.onAmpVolume = [this] (uint8_t value)                      { queueSetAmpVolume (value); };
    d.onAutoPowerDown = [this] (bool enable)                    { queueAutoPowerdownSetting (enable); };
    d.onMetronomeMode = [this] (e_metronome_mode mode)          { queueSetMetronomeMode (mode); };
    d.onMidiMode = [this] (KiruDeviceProperties::MidiMode mode) { queueMidiModeCommand (mode); };
    d.onMobileMidiMode = [this] (bool value)                    { queueUsbMode (value ? 1 : 0); };
    d.onPitchBendRange = [this] (uint8_t value)                 { queuePitchBendRange (value); };
    d.onPresetCrcs = [this] (KiruDeviceProperties::CrcList crcs) { queuePresetCrcs (crcs); };
    d.onQueueProgressMessage = [this] (const juce::String& text) { queueProgressMessage (text); };
    d.onRootNote = [this] (int8_t value)                        { queueRootNote (value); };
    d.onScale = [this] (int8_t value)                           { queueScaleIndex (value); };
    d.onSongName = [this] (juce::String name)                   { queueSetSongName (name); };
    d.onSpeakerEnable = [this] (bool value)                     { queueSpeakerEnable (value ? 1 : 0); };
    d.onTransportCommand = [this] (uint8_t code)                { queueTransportCommand (code); };
    d.onVibration = [this] (bool value)                         { queueVibration (value ? 1 : 0); };
}

void KiruComm::bindTriggers()
{
    auto& d = deviceProperties;

    d.onDfuMode = [this]                        { queueDfuModeCommand(); };
    // Erasing has no command of its own: this and the song erase below end in queueByteSetting
    // with a transport code as the value.
    d.onEraseActiveLoop = [this]                { queueEraseActiveLoop(); };
    d.onEraseSong = [this]                      { queueEraseSong(); };
    d.onRestart = [this]                        { queueRestartCommand(); };
    d.onTriggerReloadSynthPart = [this]         { queueReloadSynthPart(); };
    d.onTriggerIncModifierVersion = [this]      { queueIncrementModifierVersion(); };
    d.onTriggerIncSeekerVersion = [this]        { queueIncrementSeekerVersion(); };
    d.onQueueLoadSongComplete = [this]          { queueLoadSongCompleteCallback(); };
    d.onQueueLoadPresetComplete = [this]        { queueLoadPresetCompleteCallback(); };
    d.onQueuePullPresetComplete = [this]        { queuePullPresetCompleteCallback(); };
    d.onQueueSongPullComplete = [this]          { queuePullSongCompleteCallback(); };
    d.onRequestAmpVolume = [this]               { queueRequestAmpVolume(); };
    d.onRequestBatteryChargePercent = [this]    { queueRequestBatteryChargePercent(); };
    d.onRequestLooperCrcs = [this]              { queueRequestLooperCrcs(); };
    d.onRequestTransportState = [this]          { queueRequestTransportState(); };
    d.onRequestPresetCrcs = [this]              { queueRequestPresetCrcs(); };
    d.onRequestDrumsPresetData = [this]         { stopAndRequestModeData (KiruMode::Drums); };
    d.onRequestBassPresetData = [this]          { stopAndRequestModeData (KiruMode::Bass); };
    d.onRequestChordsPresetData = [this]        { stopAndRequestModeData (KiruMode::Chords); };
    d.onRequestLeadPresetData = [this]          { stopAndRequestModeData (KiruMode::Lead); };
    d.onRequestSongData = [this]                { requestSongData(); };
    // The whole user parameter tree is handed over at once. Changing a single user parameter sends
    // nothing from here; only this trigger does.
    d.onSendUserConfig = [this]                 { sendUserConfig (deviceProperties.getUserParams().getTree()); };
    d.onTriggerStartDeviceDetection = [this]    { restartDeviceDetection(); };
}

void KiruComm::bindContentChanges()
{
    auto& d = deviceProperties;

    // Builds one callback per part. The inner lambda copies the mode, because it is called long
    // after this function has returned.
    const auto loopsChanged = [this] (KiruMode::ModeId mode)
    {
        return [this, mode]
        {
            // Two cases send nothing: a change this layer stored itself, which the device already
            // has, and a change heard while the part has no loop data tree to read from.
            if (! storingDecodedValue && KiruDeviceProperties::getLoopDataForMode (mode, deviceProperties.getTree()).isValid())
            {
                queueLoopMetaData (mode);
                queueLoopData (mode);
            }
        };
    };
    d.onDrumsLoopsChanged = loopsChanged (KiruMode::Drums);
    d.onBassLoopsChanged = loopsChanged (KiruMode::Bass);
    d.onChordsLoopsChanged = loopsChanged (KiruMode::Chords);
    d.onLeadLoopsChanged = loopsChanged (KiruMode::Lead);

    const auto modifiersChanged = [this] (KiruMode::ModeId mode)
    {
        // The records arrive as the callback's argument, so the tree is only checked for being
        // there and its content is not read again. The seeker callbacks below work in the same
        // way.
        return [this, mode] (KiruDeviceProperties::TextList records)
        {
            if (! storingDecodedValue && deviceProperties.getModifiersTree (mode).isValid())
                queueModifierData (mode, records);
        };
    };
    d.onDrumsModifiersChanged = modifiersChanged (KiruMode::Drums);
    d.onBassModifiersChanged = modifiersChanged (KiruMode::Bass);
    d.onChordsModifiersChanged = modifiersChanged (KiruMode::Chords);
    d.onLeadModifiersChanged = modifiersChanged (KiruMode::Lead);

    const auto seekersChanged = [this] (KiruMode::ModeId mode)
    {
        return [this, mode] (KiruDeviceProperties::TextList records)
        {
            if (! storingDecodedValue && deviceProperties.getSeekersTree (mode).isValid())
                queueSeekerData (mode, records);
        };
    };
    d.onDrumsSeekersChanged = seekersChanged (KiruMode::Drums);
    d.onBassSeekersChanged = seekersChanged (KiruMode::Bass);
    d.onChordsSeekersChanged = seekersChanged (KiruMode::Chords);
    d.onLeadSeekersChanged = seekersChanged (KiruMode::Lead);
}

void KiruComm::bindModeSettings()
{
    auto& d = deviceProperties;

    // Per-mode children. A value the link itself decoded is not sent back: the device sent it,
    // and the user may have changed the tree since the poll left.
    d.onVolume = [this] (KiruMode::ModeId mode, uint8_t value)   { if (! storingDecodedValue) setModeVolume (mode, value); };
    d.onReverb = [this] (KiruMode::ModeId mode, uint8_t value)   { if (! storingDecodedValue) setModeReverb (mode, value); };
    d.onDelay = [this] (KiruMode::ModeId mode, uint8_t value)    { if (! storingDecodedValue) setModeDelay (mode, value); };
    // The value is sent only for a change made outside postToMirror. That also covers the 0 that
    // queueRequestQuantize stores when its read fails: it stays in the tree and is not written to
    // the device.
    d.onQuantize = [this] (KiruMode::ModeId mode, KiruQuantize::ml_quantizer_mode value)
    {
        if (! storingDecodedValue)
            queueQuantize (mode, value);
    };
    // Tuning and preset name carry no storingDecodedValue check, so a change that reaches these
    // two callbacks is sent, even one made inside postToMirror.
    d.onModeTuning = [this] (KiruMode::ModeId mode, juce::String tuning)       { queueModeTuning (mode, tuning); };
    d.onModePresetName = [this] (KiruMode::ModeId mode, juce::String name)     { queuePresetName (mode, name); };
    d.onBezierCurves = [this] (KiruMode::ModeId mode, juce::String data)       { if (! storingDecodedValue) queueBezierCurves (mode, data); };
    d.onGestureCurveAssignments = [this] (KiruMode::ModeId mode, juce::String data) { if (! storingDecodedValue) queueGestureCurveAssignments (mode, data); };
    d.onEventCurveAssignments = [this] (KiruMode::ModeId mode, juce::String data)   { if (! storingDecodedValue) queueEventCurveAssignments (mode, data); };
}

void KiruComm::bindParameterSenders()
{
    Kiru_PatchFuncs::bindParameterSenders (deviceProperties, *this);
}

//==================================================================================================
// Posting tree writes

void KiruComm::postToMirror (std::function<void (KiruDeviceProperties&)> write)
{
    // Runs the write later on the message thread, whichever thread calls this. The lambda holds
    // the layer reference and not a bare this, since the layer may be destroyed before the message
    // is delivered; get() then gives null and the write is dropped.
    juce::MessageManager::callAsync ([layer = layerReference, write = std::move (write)]
    {
        if (auto* self = layer.get())
        {
            // Value tree listeners run inside the write itself, so the flag is up exactly while
            // the bound callbacks hear the change. A write that puts off its tree change to a
            // later message would lose this cover. The flag is set and cleared on the message
            // thread only.
            self->storingDecodedValue = true;
            write (self->deviceProperties);
            self->storingDecodedValue = false;
        }
    });
}

void KiruComm::logParseFuncs (const juce::String& text)
{
    VeltLogger::log ("Kiru_ParseFuncs", text);
}

//==================================================================================================
// Request helpers

void KiruComm::queueByteSetting (int setting, int value)
{
    // The setting is an index into setRows and is not range-checked, so the enumerators and the
    // rows must stay in the same order.
    const auto& row = setRows[setting];
    // Only the low eight bits travel. A negative value goes out as its two's-complement byte: -2
    // becomes 254, and the receiver has to read it as signed again.
    queueSetRequest (row.name, row.group, row.id, { static_cast<std::uint8_t> (value & 0xFF) }, {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queueGet (const juce::String& name, std::uint8_t groupId, std::uint16_t parameterId, std::function<void()> onFailure)
{
    queueGetRequest (name, groupId, parameterId, {}, {}, std::move (onFailure));
}

void KiruComm::queueLocalStep (const juce::String& name, std::function<void (KiruDeviceProperties&)> atStep, bool enablePolling)
{
    // Puts a tree write in the send queue as a step of its own, at the back, so it takes its turn
    // after the requests already waiting. This is how a completion or a progress text keeps its
    // place among the transfers it belongs to.
    enqueue ([this, atStep = std::move (atStep), enablePolling] (SendQueueAction action)
    {
        if (action != SendQueueAction::start)
            return;

        // The write is only posted here. Polling may resume and the next queue entry may start
        // before the message thread has carried it out.
        postToMirror (atStep);

        if (enablePolling)
            setPollingEnabled (true);

        // Nothing is sent: the step ends itself.
        resetActiveSendEvent();
    }, name, true);
}

void KiruComm::queueSendAction (const juce::String& name, std::uint8_t command, Bytes bytes, bool expectsReply, bool checkConnected,
                                std::function<void()> onSuccess, std::function<void()> onError, bool atBack)
{
    // The action outlives this call, so it owns its packet and handlers. The lambda is not mutable
    // and its packet stays whole, which means a repeated start would send the same bytes. Either
    // handler may be empty, and then that outcome passes without any step from here.
    enqueue ([this, command, bytes = std::move (bytes), expectsReply, checkConnected,
              onSuccess = std::move (onSuccess), onError = std::move (onError)] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
            sendCommand (command, bytes, expectsReply, checkConnected);
        else if (action == SendQueueAction::done_success && onSuccess)
            onSuccess();
        else if (action == SendQueueAction::done_error && onError)
            onError();
    }, name, atBack);
}

//==================================================================================================
// Settings

void KiruComm::queueVibration (int value)          { queueByteSetting (setVibration, value); }
void KiruComm::queueUsbMode (int value)            { queueByteSetting (setUsbMode, value); }
void KiruComm::queueSpeakerEnable (int value)      { queueByteSetting (setSpeakerEnable, value); }
void KiruComm::queueSetMetronomeMode (e_metronome_mode value)   { queueByteSetting (setMetronomeMode, value); }
void KiruComm::queueSetDeviceUiLock (int value)    { queueByteSetting (setDeviceUiLock, value); }
void KiruComm::queueSetAmpVolume (int value)       { queueByteSetting (setAmpVolume, value); }
void KiruComm::queueScaleIndex (int value)         { queueByteSetting (setScaleIndex, value); }
void KiruComm::queueRootNote (int value)           { queueByteSetting (setRootNote, value); }
void KiruComm::queuePitchBendRange (int value)     { queueByteSetting (setPitchBendRange, value); }
void KiruComm::queueMidiModeCommand (KiruDeviceProperties::MidiMode value)  { queueByteSetting (setMidiMode, value); }
// The value is a transport code, not a setting: both erase commands borrow the one-byte path, and
// the row decides which parameter receives the code.
void KiruComm::queueEraseSong()                    { queueByteSetting (setEraseSong, transportCodeEraseSong); }
void KiruComm::queueEraseActiveLoop()              { queueByteSetting (setEraseActiveLoop, transportCodeEraseActiveLoop); }

void KiruComm::queueTempo (float tempo)
{
    const auto& row = setRows[setTempo];
    Bytes payload;
    // The tempo travels as hundredths in 16 bits, high byte first: 120.5 gives 12050, or 0x2F12,
    // sent as 2F 12. The cast to int cuts and does not round. The largest tempo that fits is
    // 655.35; a higher one would wrap.
    ByteOrder::appendBigEndian16 (payload, static_cast<std::uint16_t> ((int) (tempo * 100.0)));
    queueSetRequest (row.name, row.group, row.id, std::move (payload), {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); }, 0);
}

void KiruComm::queueActiveMode (KiruMode::ModeId mode)
{
    const auto& row = setRows[setActiveMode];
    // The device has its own numbering of the parts, so the mode is translated through the part
    // table. The poll expectation set in bindSettings keeps the untranslated mode.
    queueSetRequest (row.name, row.group, row.id, { deviceIndexForMode (mode) }, {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); }, 0);
}

void KiruComm::queueSetSongName (const juce::String& name)
{
    const auto& row = setRows[setSongName];
    queueSetRequest (row.name, row.group, row.id, nameField (name), {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queuePresetName (KiruMode::ModeId mode, const juce::String& name)
{
    // The row supplies only the name, the group and the failure text. The parameter id depends on
    // the part and comes from the part table, as it does for quantize and tuning below.
    const auto& row = setRows[setPresetName];
    queueSetRequest (row.name, row.group, presetNameIdForMode (mode), nameField (name), {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queueQuantize (KiruMode::ModeId mode, KiruQuantize::ml_quantizer_mode value)
{
    const auto& row = setRows[setQuantize];
    queueSetRequest (row.name, row.group, quantizeIdForMode (mode), { static_cast<std::uint8_t> (value & 0xFF) }, {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queueModeTuning (KiruMode::ModeId mode, const juce::String& tuning)
{
    const auto& row = setRows[setModeTuning];
    queueSetRequest (row.name, row.group, tuningIdForMode (mode), tuningBytes (tuning), {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queuePresetCrcs (const KiruDeviceProperties::CrcList& crcs)
{
    const auto& row = setRows[setPresetCrcs];
    Bytes payload;

    // Each checksum is appended low byte first, unlike the tempo: 0x01020304 goes out as 04 03 02
    // 01. Four checksums make a payload of 16 bytes, in list order.
    for (auto crc : crcs)
        ByteOrder::appendLittleEndian32 (payload, crc);

    queueSetRequest (row.name, row.group, row.id, std::move (payload), {},
                     [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

//==================================================================================================
// Reading settings back

void KiruComm::queueRequestVibration()         { queueGet (getRows[getVibration].name, getRows[getVibration].group, getRows[getVibration].id, {}); }
// The one-line reads pass an empty failure handler, so a failed read is not reported from here and
// the tree keeps the value it had. The reads written out below add a report, a fallback value or
// both.
void KiruComm::queueRequestUsbMode()           { queueGet (getRows[getUsbMode].name, getRows[getUsbMode].group, getRows[getUsbMode].id, {}); }
void KiruComm::queueRequestSpeakerEnable()     { queueGet (getRows[getSpeakerEnable].name, getRows[getSpeakerEnable].group, getRows[getSpeakerEnable].id, {}); }
void KiruComm::queueRequestPitchBendRange()    { queueGet (getRows[getPitchBendRange].name, getRows[getPitchBendRange].group, getRows[getPitchBendRange].id, {}); }
void KiruComm::queueRequestMidiMode()          { queueGet (getRows[getMidiMode].name, getRows[getMidiMode].group, getRows[getMidiMode].id, {}); }

void KiruComm::queueRequestMetronomeMode()
{
    const auto& row = getRows[getMetronomeMode];
    queueGet (row.name, row.group, row.id, [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queueRequestModeReverb (KiruMode::ModeId mode)
{
    const auto& row = getRows[getModeReverb];
    queueGet (row.name, row.group, reverbAddressForMode (mode), [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queueRequestModeDelay (KiruMode::ModeId mode)
{
    const auto& row = getRows[getModeDelay];
    queueGet (row.name, row.group, delayAddressForMode (mode), [this, failure = row.failure] { reportCriticalCommsError (failure); });
}

void KiruComm::queueRequestTempo()
{
    const auto& row = getRows[getTempo];
    // A failed read puts the default tempo in the tree, so that no tempo from before the read
    // stays there as if the device had confirmed it. Scale and root note below follow the same
    // pattern with 0 and C.
    queueGet (row.name, row.group, row.id, [this, failure = row.failure]
    {
        reportCriticalCommsError (failure);
        // Failure handlers do not touch the tree directly but post the write, since tree changes
        // belong on the message thread.
        postToMirror ([] (KiruDeviceProperties& d) { d.setTempo (defaultTempo); });
    });
}

void KiruComm::queueRequestScaleIndex()
{
    const auto& row = getRows[getScaleIndex];
    queueGet (row.name, row.group, row.id, [this, failure = row.failure]
    {
        reportCriticalCommsError (failure);
        postToMirror ([] (KiruDeviceProperties& d) { d.setScale (0); });
    });
}

void KiruComm::queueRequestRootNote()
{
    const auto& row = getRows[getRootNote];
    queueGet (row.name, row.group, row.id, [this, failure = row.failure]
    {
        reportCriticalCommsError (failure);
        postToMirror ([] (KiruDeviceProperties& d) { d.setRootNote ((int8_t) keyNameToPitchClass ("C")); });
    });
}

void KiruComm::queueRequestQuantize (KiruMode::ModeId mode)
{
    const auto& row = getRows[getQuantize];
    queueGet (row.name, row.group, quantizeIdForMode (mode), [this, mode, failure = row.failure]
    {
        reportCriticalCommsError (failure);
        // Written with storingDecodedValue raised, so the onQuantize binding does not send this
        // fallback to the device.
        postToMirror ([mode] (KiruDeviceProperties& d) { d.setQuantize (mode, 0); });
    });
}

void KiruComm::queueRequestTuning (KiruMode::ModeId mode)
{
    const auto& row = getRows[getTuning];
    // The default notes are looked up now and copied into the handler, which then depends only on
    // what it captured.
    queueGet (row.name, row.group, tuningIdForMode (mode), [this, mode, notes = defaultTuningNotes (mode), failure = row.failure]
    {
        reportCriticalCommsError (failure);
        postToMirror ([mode, notes] (KiruDeviceProperties& d) { d.setModeTuning (mode, notes, false); });
    });
}

void KiruComm::queueRequestPresetName (KiruMode::ModeId mode)
{
    const auto& row = getRows[getPresetName];
    // A failed name read is not reported: the part simply shows its mode name followed by
    // "Default". The preset checksums below are just as quiet and fall back to four zeros.
    queueGet (row.name, row.group, presetNameIdForMode (mode), [this, mode]
    {
        postToMirror ([mode] (KiruDeviceProperties& d) { d.setModePresetName (mode, KiruMode::getName (mode) + " Default"); });
    });
}

void KiruComm::queueRequestPresetCrcs()
{
    const auto& row = getRows[getPresetCrcs];
    queueGet (row.name, row.group, row.id, [this]
    {
        postToMirror ([] (KiruDeviceProperties& d) { d.setPresetCrcs ({ 0, 0, 0, 0 }); });
    });
}

//==================================================================================================
// Polls

void KiruComm::queueRequestTransportState()        { queuePollRequest (pollRows[pollTransportState].name, pollRows[pollTransportState].group, pollRows[pollTransportState].id, &transportStateInFlight); }
// Amp volume has an in-flight flag like the polled values but no entry in registerPollRequests, so
// it is read only when its trigger asks for it. The requests around it pass the flag of the
// matching registered poll, which ties both routes to one state.
void KiruComm::queueRequestAmpVolume()             { queuePollRequest (pollRows[pollAmpVolume].name, pollRows[pollAmpVolume].group, pollRows[pollAmpVolume].id, &ampVolumeInFlight); }
void KiruComm::queueRequestAnyEventsInLooper()     { queuePollRequest (pollRows[pollAnyEvents].name, pollRows[pollAnyEvents].group, pollRows[pollAnyEvents].id, &anyEventsInFlight); }
void KiruComm::queueRequestBatteryChargePercent()  { queuePollRequest (pollRows[pollBattery].name, pollRows[pollBattery].group, pollRows[pollBattery].id, &batteryInFlight); }
void KiruComm::queueRequestLooperCrcs()            { queuePollRequest (pollRows[pollLooperCrcs].name, pollRows[pollLooperCrcs].group, pollRows[pollLooperCrcs].id, &looperCrcsInFlight); }
// Unlike queueRequestTempo, this passes no fallback, so a missed poll does not reset the tempo in
// the tree to the default.
void KiruComm::queuePollTempo()                    { queuePollRequest (pollRows[pollTempo].name, pollRows[pollTempo].group, pollRows[pollTempo].id, &tempoInFlight); }

void KiruComm::queueRequestModeVolume (KiruMode::ModeId mode)
{
    queuePollRequest (pollRows[pollModeVolume].name, group::audioEngine, volumeAddressForMode (mode), volumeStatusForMode (mode));
}

//==================================================================================================
// Hand-made actions

void KiruComm::queueTransportCommand (std::uint8_t code)
{
    // A failed command is not reported. It clears the transport state's in-flight flag instead, so
    // a state request still marked as waiting does not stay marked.
    queueSendAction ("queueTransportCommand", setCommand, packet (group::looper, id::looperTransportCommand, { code }), true, true, {},
                     [this] { transportStateInFlight.exchange (0); });
}

void KiruComm::queueRestartCommand()
{
    // The only action here sent with checkConnected false, so a restart can be tried even when the
    // device does not count as connected.
    queueSendAction ("queueRestartCommand", setCommand, packet (group::system, id::systemRestart, { 1 }), true, false, {},
                     [this] { reportCriticalCommsError ("queueRestartCommand failure"); });
}

void KiruComm::queueReloadSynthPart()
{
    // Success means only that the device answered the command. Whether the reload has ended is
    // then found out by queueGetReloadSynthPartState, which asks until the running flag drops.
    queueSendAction ("queueReloadSynthPart", setCommand, packet (group::system, id::systemReloadSynthPart, { 1 }), true, true,
                     [this] { queueGetReloadSynthPartState(); },
                     [this] { reportCriticalCommsError ("queueReloadSynthPart -> SendQueueAction::done_error"); });
}

void KiruComm::queueGetReloadSynthPartState()
{
    // Each round sends one read and, on its answer, decides whether to queue another. If two
    // answers find the flag set and the third finds it clear, three reads go out. The final false
    // queues a round at the front, ahead of the entries already waiting, so later work does not
    // slip in between rounds.
    enqueue ([this] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            sendCommand (getCommand, packet (group::system, id::systemReloadSynthPart), true, true);

            // Only the first round starts the watchdog. Restarting it each time would give every
            // single read a fresh limit, and a reload that never ends would be asked about for
            // ever.
            if (! getBulkTransferWatchdog().isRunning())
                getBulkTransferWatchdog().restart();
        }
        else if (action == SendQueueAction::done_success)
        {
            // The finished case is tested before the timeout, so a reload that ends just as the
            // watchdog expires still counts as done. This code only reads the flag; it has to be
            // up to date by the time the answer is reported as a success.
            if (! reloadSynthPartRunning.load())
                getBulkTransferWatchdog().stop();
            else if (! getBulkTransferWatchdog().hasTimedOut())
                queueGetReloadSynthPartState();
            else
                reportCriticalCommsError ("queueGetReloadSynthPartState -> bulkTransferWatchdogTimer.hasTimedOut ()");
        }
        else
        {
            // The reload has nothing to do with whatever bulk transfer is waiting: leave the bulk
            // queue as it is.
            getBulkTransferWatchdog().stop();
            reportCriticalCommsError ("queueGetReloadSynthPartState -> SendQueueAction::done_error");
        }
    }, "queueGetReloadSynthPartState", false);
}

void KiruComm::queueDfuModeCommand()
{
    enqueue ([this] (SendQueueAction action)
    {
        if (action != SendQueueAction::start)
            return;

        // The device leaves the link for its bootloader: no poll may follow the command.
        setPollingEnabled (false);
        // No reply is awaited, as the device may be gone before it could answer. Nothing in this
        // action switches polling on again.
        sendCommand (setCommand, packet (group::system, id::systemEnterBootloader), false, true);
    }, "queueDfuModeCommand", true);
}

void KiruComm::queueAutoPowerdownSetting (bool enable)
{
    queueSendAction ("queueAutoPowerdownSetting", setCommand,
                     packet (group::system, id::systemAutoPowerDown, { static_cast<std::uint8_t> (enable ? 1 : 0) }), true, true, {},
                     [this] { reportCriticalCommsError ("queueAutoPowerdownSetting failure"); });
}

void KiruComm::queueRequestSongName()
{
    // A failure here goes to reportCommsError and not to the critical variant that the failed
    // settings use: the song name is read for display, and the link can go on without it.
    queueSendAction ("queueRequestSongName", getCommand, packet (group::state, id::stateSongName), true, true, {},
                     [this] { reportCommsError ("queueRequestSongName failure"); });
}

void KiruComm::queueRequestAutoPowerDown()
{
    // Both handlers are empty: a failed read changes nothing in the tree and is not reported from
    // here.
    queueSendAction ("queueRequestAutoPowerDown", getCommand, packet (group::system, id::systemAutoPowerDown), true, true, {}, {});
}

//==================================================================================================
// Local steps

void KiruComm::queueProgressMessage (const juce::String& text)
{
    // Queued and not written at once, so the text shows when the queue gets this far and not when
    // the request is made. Polling is left as it is, because a message in the middle of a transfer
    // must not switch it on early.
    queueLocalStep ("queueProgressMessage", [text] (KiruDeviceProperties& d) { d.setProgressMessage (text); }, false);
}

void KiruComm::queuePullSongCompleteCallback()
{
    // True brings polling back, as in the three completion steps that follow. The step belongs
    // behind the last request of its transfer; queued earlier, it would announce the end and
    // resume polling while data is still on its way.
    queueLocalStep ("queuePullSongCompleteCallback", [] (KiruDeviceProperties& d) { d.triggerSongPullComplete(); }, true);
}

void KiruComm::queuePullPresetCompleteCallback()
{
    queueLocalStep ("queuePullPresetCompleteCallback", [] (KiruDeviceProperties& d) { d.triggerPresetPullComplete(); }, true);
}

void KiruComm::queueLoadSongCompleteCallback()
{
    queueLocalStep ("queueLoadSongCompleteCallback", [] (KiruDeviceProperties& d) { d.triggerLoadSongComplete(); }, true);
}

void KiruComm::queueLoadPresetCompleteCallback()
{
    queueLocalStep ("queueLoadPresetCompleteCallback", [] (KiruDeviceProperties& d) { d.triggerLoadPresetComplete(); }, true);
}

//==================================================================================================
// Mixer writes

void KiruComm::setModeVolume (KiruMode::ModeId mode, std::uint8_t value)
{
    // The volume is polled: a poll answered before this write reaches the device still says the
    // old volume and would set a knob being turned back. Held back as for the part and the tempo;
    // the hold counts from the write's queueing, as the batch has no send of its own to stamp.
    const auto address = volumeAddressForMode (mode);

    // The range runs over the four parts from Drums to Lead, the only modes that have a write
    // counter. The count goes up before the write is queued.
    if (mode >= KiruMode::Drums && mode <= KiruMode::Lead)
        ++volumeWritesForMode (mode);

    // Without a registered poll there is no old answer to hold back, so only the write itself is
    // queued.
    if (auto* entry = findHighPriorityPoll (group::audioEngine, address))
    {
        setPollExpectedValue ((int) value, group::audioEngine, address);
        // The millisecond counter is 32 bits wide and passes through 0 when it wraps, after about
        // 49 days. Taking at least 1 keeps the stamp from being 0; a counter of 0 is stored as 1,
        // a difference of one millisecond.
        entry->writeTime = std::max (1u, juce::Time::getMillisecondCounter());
        entry->written = true;
    }

    // Comes last, so the expected value and the stamp are already in place when the batch goes
    // out.
    queueAudioEngineSetCommand (address, value);
}

// Reverb and delay have no registered poll, so no late poll answer can set them back and they need
// no hold.
void KiruComm::setModeReverb (KiruMode::ModeId mode, std::uint8_t value)   { queueAudioEngineSetCommand (reverbAddressForMode (mode), value); }
void KiruComm::setModeDelay (KiruMode::ModeId mode, std::uint8_t value)    { queueAudioEngineSetCommand (delayAddressForMode (mode), value); }

//==================================================================================================
// The state download

void KiruComm::requestSongData()
{
    // The stop is queued ahead of the reads, so the device is told to stop before it is asked for
    // song data. Everything here only queues: when the function returns, the tree still holds its
    // old values.
    queueTransportCommand (transportCodeStop);
    queueRequestSongName();
    // This is the read with a fallback, not the tempo poll, so a failed download step leaves the
    // default tempo in the tree.
    queueRequestTempo();
    queueRequestRootNote();
    queueRequestScaleIndex();
    queueRequestPatchData();
    queueRequestPresetCrcs();
    // Shares its in-flight flag with the regular checksum poll, so a download and a poll see the
    // same request state.
    queuePollRequest ("queueRequestLooperCrcs", group::state, id::stateLooperCrcs, &looperCrcsInFlight);

    for (auto mode : { KiruMode::Lead, KiruMode::Bass, KiruMode::Chords, KiruMode::Drums })
        requestModeData (mode);
}

// Sets the progress text on the tree directly, without postToMirror, so it has to run on the
// message thread, as it does when called from the property callbacks.
void KiruComm::requestModeData (KiruMode::ModeId mode)
{
    // Heard by this layer's own binding too, which queues the step that shows it.
    deviceProperties.setQueueProgressMessage ("Downloading " + KiruMode::getName (mode));

    queueRequestModeVolume (mode);

    if (mode != KiruMode::Drums)
        queueRequestModeDelay (mode);

    queueRequestModeReverb (mode);
    queueRequestQuantize (mode);
    queueRequestPresetName (mode);
    queueRequestModifier (mode);
    queueRequestSeeker (mode);
    queueRequestLooperMetadata (mode);
    queueRequestLooperEventData (mode);
    queueRequestBezierCurves (mode);
    queueRequestEventCurveAssignments (mode);
    queueRequestGestureCurveAssignments (mode);
    queueRequestTuning (mode);
}

void KiruComm::stopAndRequestModeData (KiruMode::ModeId mode)
{
    // A single part needs its own stop. requestSongData calls requestModeData directly instead,
    // since its one stop at the start serves all four parts.
    queueTransportCommand (transportCodeStop);
    requestModeData (mode);
}
