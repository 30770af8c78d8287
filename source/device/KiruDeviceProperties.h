#pragma once

#include "content/KiruLoopData.h"
#include "device/KiruKitPatch.h"
#include "device/KiruMixerPatch.h"
#include "device/KiruMode.h"
#include "device/KiruSynthPatch.h"
#include "device/KiruUserParams.h"
#include "device/PelundLoadedPresets.h"
#include "device/PelundLoadedSongs.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

/** The device's metronome setting. */
enum e_metronome_mode : int
{
    metronomeOff = 0,
    metronomeOn1 = 1,
    metronomeOn2 = 2
};

namespace KiruQuantize
{
    /** How a part's recorded notes are placed in time. */
    enum ml_quantizer_mode : int
    {
        asRecorded = 0,
        snapToGrid = 1,
        groove     = 2
    };
}

/**
    The mirror of the connected device (tree type "Kiru"): every scalar setting, the request and
    completion pulses between the views and the device link, the file requests, the slot
    assignments, and as children the sound patches, the user parameters, the loops and one set of
    per-mode children per play mode (Drums, Bass, Chords, Lead; told apart by their mode key, the
    part's plural name).

    Components never call the link: they write a property here through their own wrapper, and the
    link's wrapper, on the same tree, hands the change to the callback the command layer installed.
    Every owner binds its wrapper to the one tree; only the link's mirror attaches with creation.

    Threads: every write and every dispatch of this tree runs on the message thread
    (docs/device-tree-threads.md); the dispatcher asserts it in debug builds.

    Writing styles of the requests: plain (heard when the value changed), forced (heard once by
    every listener even when unchanged; see setForced) and toggled (always a change). Unless stated,
    the writing wrapper does not hear its own request.

    Size: with this header it is over the house's 1,000 lines, and stays one class because it is
    the catalogue of one tree: each of the device's settings, requests and completions is declared
    once here (its identifier, its typed property, its getter or request, its callback and its row
    in the dispatcher), so its length follows the device's settings. The children with rules of
    their own (patches, user parameters, the slot lists) are wrappers of their own.
*/
class KiruDeviceProperties : public ValueTreeWrapper
{
public:
    /** The device's MIDI output: a channel per part, MPE, or one channel. */
    enum MidiMode : int
    {
        midiPerPart = 0,
        midiMpe     = 1,
        midiSingle  = 2
    };

    struct Ids
    {
        static inline const juce::Identifier treeType { "Kiru" };

#define KIRU_DEVICE_ID(name) static inline const juce::Identifier name { #name };
        // Device settings and state
        KIRU_DEVICE_ID (activeMode) KIRU_DEVICE_ID (ampVolume) KIRU_DEVICE_ID (anyEventsInLooper) KIRU_DEVICE_ID (autoPowerDown)
        KIRU_DEVICE_ID (batteryChargePercent) KIRU_DEVICE_ID (deviceUiLock) KIRU_DEVICE_ID (metronomeMode) KIRU_DEVICE_ID (midiMode)
        KIRU_DEVICE_ID (mobileMidiMode) KIRU_DEVICE_ID (modified) KIRU_DEVICE_ID (pitchBendRange) KIRU_DEVICE_ID (presetCrcs)
        KIRU_DEVICE_ID (rootNote) KIRU_DEVICE_ID (scale) KIRU_DEVICE_ID (songName) KIRU_DEVICE_ID (speakerEnable)
        KIRU_DEVICE_ID (tempo) KIRU_DEVICE_ID (transportState) KIRU_DEVICE_ID (transportCommand) KIRU_DEVICE_ID (vibration)
        KIRU_DEVICE_ID (updateCommand) KIRU_DEVICE_ID (progressMessage) KIRU_DEVICE_ID (queueProgressMessage)
        // File requests and results
        KIRU_DEVICE_ID (fileCopyFile) KIRU_DEVICE_ID (fileClose) KIRU_DEVICE_ID (fileCreateDirectory) KIRU_DEVICE_ID (fileDeleteDirectory)
        KIRU_DEVICE_ID (fileDeleteFile) KIRU_DEVICE_ID (fileGetFileCrc) KIRU_DEVICE_ID (fileListDirectory) KIRU_DEVICE_ID (fileListDirectoryData)
        KIRU_DEVICE_ID (fileListDirectoryPath) KIRU_DEVICE_ID (fileOpenForRead) KIRU_DEVICE_ID (fileOpenForWrite) KIRU_DEVICE_ID (fileRead)
        KIRU_DEVICE_ID (fileWrite) KIRU_DEVICE_ID (fileRenameDirectory) KIRU_DEVICE_ID (fileRenameFile) KIRU_DEVICE_ID (fileReadSetLocalFile)
        KIRU_DEVICE_ID (fileWriteLocalFile)
        // Slots and directory write counters
        KIRU_DEVICE_ID (AssignSongToSlotProperty) KIRU_DEVICE_ID (SetSelectedSongSlotProperty)
        KIRU_DEVICE_ID (AssignDrumPresetToSlotProperty) KIRU_DEVICE_ID (AssignBassPresetToSlotProperty)
        KIRU_DEVICE_ID (AssignChordPresetToSlotProperty) KIRU_DEVICE_ID (AssignLeadPresetToSlotProperty)
        KIRU_DEVICE_ID (SelectDrumPresetSlotProperty) KIRU_DEVICE_ID (SelectBassPresetSlotProperty)
        KIRU_DEVICE_ID (SelectChordPresetSlotProperty) KIRU_DEVICE_ID (SelectLeadPresetSlotProperty)
        KIRU_DEVICE_ID (RequestSongDirWriteCounterPropertyId) KIRU_DEVICE_ID (RequestPresetDirWriteCounterPropertyId)
        KIRU_DEVICE_ID (RequestSamplePoolDirWriteCounterPropertyId) KIRU_DEVICE_ID (SongDirWriteCounterPropertyId)
        KIRU_DEVICE_ID (PresetDirWriteCounterPropertyId) KIRU_DEVICE_ID (SamplePoolDirWriteCounterPropertyId)
        // Requests to the link
        KIRU_DEVICE_ID (requestAmpVolume) KIRU_DEVICE_ID (requestAnyEventsInLooper) KIRU_DEVICE_ID (requestBatteryChargePercent)
        KIRU_DEVICE_ID (requestDrumsPresetData) KIRU_DEVICE_ID (requestBassPresetData) KIRU_DEVICE_ID (requestChordsPresetData)
        KIRU_DEVICE_ID (requestLeadPresetData) KIRU_DEVICE_ID (requestLooperCrcs) KIRU_DEVICE_ID (requestPresetCrcs)
        KIRU_DEVICE_ID (requestSongData) KIRU_DEVICE_ID (requestTransportState) KIRU_DEVICE_ID (sendUserConfig) KIRU_DEVICE_ID (restart)
        KIRU_DEVICE_ID (dfuMode) KIRU_DEVICE_ID (triggerReloadSynthPart) KIRU_DEVICE_ID (triggerStartDeviceDetection)
        KIRU_DEVICE_ID (eraseActiveLoop) KIRU_DEVICE_ID (eraseSong) KIRU_DEVICE_ID (triggerIncModifierVersion)
        KIRU_DEVICE_ID (triggerIncSeekerVersion) KIRU_DEVICE_ID (queueLoadSongComplete) KIRU_DEVICE_ID (queueLoadPresetComplete)
        KIRU_DEVICE_ID (queueSongPullComplete) KIRU_DEVICE_ID (queuePullPresetComplete)
        // Change notices, one per part and kind
        KIRU_DEVICE_ID (drumsLoopsChanged) KIRU_DEVICE_ID (bassLoopsChanged) KIRU_DEVICE_ID (chordsLoopsChanged) KIRU_DEVICE_ID (leadLoopsChanged)
        KIRU_DEVICE_ID (drumsModifiersChanged) KIRU_DEVICE_ID (bassModifiersChanged) KIRU_DEVICE_ID (chordsModifiersChanged)
        KIRU_DEVICE_ID (leadModifiersChanged) KIRU_DEVICE_ID (drumsSeekersChanged) KIRU_DEVICE_ID (bassSeekersChanged)
        KIRU_DEVICE_ID (chordsSeekersChanged) KIRU_DEVICE_ID (leadSeekersChanged) KIRU_DEVICE_ID (drumsPatternsChanged)
        KIRU_DEVICE_ID (bassPatternsChanged) KIRU_DEVICE_ID (chordsPatternsChanged) KIRU_DEVICE_ID (leadPatternsChanged)
        // Completion pulses
        KIRU_DEVICE_ID (triggerLoadSongComplete) KIRU_DEVICE_ID (triggerLoadPresetComplete) KIRU_DEVICE_ID (songPullComplete)
        KIRU_DEVICE_ID (presetPullComplete) KIRU_DEVICE_ID (triggerSaveComplete)
        // Per-mode children, their mode keys and properties
        KIRU_DEVICE_ID (ModeSettings) KIRU_DEVICE_ID (mode) KIRU_DEVICE_ID (quantize) KIRU_DEVICE_ID (delay) KIRU_DEVICE_ID (reverb)
        KIRU_DEVICE_ID (volume) KIRU_DEVICE_ID (modeTuning) KIRU_DEVICE_ID (tuning) KIRU_DEVICE_ID (modePresetName) KIRU_DEVICE_ID (name)
        KIRU_DEVICE_ID (Patterns) KIRU_DEVICE_ID (patternMode) KIRU_DEVICE_ID (patternData) KIRU_DEVICE_ID (patternDuration)
        KIRU_DEVICE_ID (EventCurveAssignments) KIRU_DEVICE_ID (eventCurveAssignmentsMode) KIRU_DEVICE_ID (eventCurveAssignmentsData)
        KIRU_DEVICE_ID (GestureCurveAssignments) KIRU_DEVICE_ID (gestureCurveAssignmentsMode) KIRU_DEVICE_ID (gestureCurveAssignmentsData)
        KIRU_DEVICE_ID (BezierCurves) KIRU_DEVICE_ID (bezierCurvesMode) KIRU_DEVICE_ID (bezierCurvesData)
        KIRU_DEVICE_ID (Seekers) KIRU_DEVICE_ID (seekerMode) KIRU_DEVICE_ID (Seeker) KIRU_DEVICE_ID (seekerData)
        KIRU_DEVICE_ID (Modifiers) KIRU_DEVICE_ID (modifierMode) KIRU_DEVICE_ID (Modifier) KIRU_DEVICE_ID (modifierData)
#undef KIRU_DEVICE_ID
    };

    using Bytes = std::vector<uint8_t>;
    using CrcList = std::vector<uint32_t>;
    using TextList = std::vector<juce::String>;
    using PatternList = std::vector<std::pair<int, juce::String>>;

    /** Unbound, tree type "Kiru"; bind it with attach. */
    KiruDeviceProperties();
    explicit KiruDeviceProperties (const juce::Identifier& treeType);
    ~KiruDeviceProperties() override;

    //==============================================================================================
    // Embedded wrappers, bound to the device tree's children

    KiruSynthPatch& getSynthPatch (int mode);       // Chords for 2, Lead for 3, Bass for any other
    KiruLoopData& getLoopData (int mode);           // Drums 0, Chords 2, Lead 3, Bass any other
    KiruKitPatch& getKitPatch()                     { return kitPatch; }
    KiruMixerPatch& getMixerPatch()                 { return mixerPatch; }
    KiruUserParams& getUserParams()                 { return userParams; }
    PelundLoadedSongs& getLoadedSongs()             { return loadedSongs; }
    PelundLoadedPresets& getLoadedPresets()         { return loadedPresets; }

    //==============================================================================================
    // Per-mode children: the first child of the type whose mode key is the part's plural name;
    // invalid when there is none (Mixer, Invalid, or a tree attached without them).

    juce::ValueTree getModeSettings (int mode) const;
    static juce::ValueTree getLoopDataForMode (int mode, juce::ValueTree parent);
    juce::ValueTree getModifiersTree (int mode) const;
    juce::ValueTree getSeekersTree (int mode) const;
    juce::ValueTree findModeChild (const juce::Identifier& childType, const juce::Identifier& modeKey, int mode) const;

    // These four write the child directly: every listener hears a change, the caller's wrapper
    // included, and nobody hears an unchanged value. No child: nothing.
    int getQuantize (int mode) const;
    void setQuantize (int mode, int value);
    void setQuantizeMode (int mode, KiruQuantize::ml_quantizer_mode quantizeMode);
    uint8_t getVolume (int mode) const;             // 200 without the child
    uint8_t getReverb (int mode) const;             // the mode's default without the child
    uint8_t getDelay (int mode) const;              // the mode's default without the child
    void setVolume (int mode, uint8_t value);
    void setReverb (int mode, uint8_t value);
    void setDelay (int mode, uint8_t value);

    // These follow the wrapper's rules (onlyNotifyOnChange, notify-self).
    juce::String getModeTuning (int mode) const;
    void setModeTuning (int mode, const juce::String& tuning, bool notifySelf);
    juce::String getModePresetName (int mode) const;
    void setModePresetName (int mode, const juce::String& presetName);     // never heard by this wrapper

    /** The preset's name, then (but for Drums) the default delay, the default reverb, volume 200. */
    void applyPresetToMode (const juce::String& presetName, int mode);

    static uint8_t defaultDelayForMode (int mode);  // Drums 0, Bass 50, Chords 50, Lead 100, other 0
    static uint8_t defaultReverbForMode (int mode); // Drums 255, Bass 100, Chords 100, Lead 129, other 0

    //==============================================================================================
    // Seekers, modifiers and curves: base64 texts of the device's records and blocks, held as sent.

    /** Replaces the mode's records (removing the last one until none is left, then appending one
        per text) and toggles its changed notice; no container: nothing, no toggle. */
    void setSeekers (int mode, const TextList& records);
    void setModifiers (int mode, const TextList& records);
    TextList getSeekerRecords (int mode) const;
    TextList getModifierRecords (int mode) const;
    static TextList getDefaultSeekerRecords (int mode);
    static TextList getDefaultModifierRecords (int mode);

    juce::String getBezierCurves (int mode) const;
    void setBezierCurves (int mode, const juce::String& data);
    juce::String getGestureCurveAssignments (int mode) const;
    void setGestureCurveAssignments (int mode, const juce::String& data);
    juce::String getEventCurveAssignments (int mode) const;
    void setEventCurveAssignments (int mode, const juce::String& data);

    void toggleSeekersChanged (int mode);           // modes outside 0-3: nothing
    void toggleModifiersChanged (int mode);

    //==============================================================================================
    // Settings (plain writes, not heard by this wrapper unless stated)

    float getTempo() const                          { return tempo.get(); }
    void setTempo (float bpm)                       { tempo.set (bpm, false); }
    int getScale() const                            { return scale.get(); }
    void setScale (int8_t value)                    { scale.set (value, false); }
    int getRootNote() const                         { return rootNote.get(); }
    void setRootNote (int8_t value)                 { rootNote.set (value, false); }
    juce::String getSongName() const                { return songName.get(); }
    void setSongName (const juce::String& name)     { songName.set (name, false); }
    KiruMode::ModeId getActiveMode() const          { return activeMode.get(); }
    void setActiveMode (int mode, bool notifySelf)  { activeMode.set ((KiruMode::ModeId) mode, notifySelf); }
    int getTransportState() const                   { return transportState.get(); }
    void setTransportState (uint8_t value)          { transportState.set (value, false); }
    int getPitchBendRange() const                   { return pitchBendRange.get(); }
    void setPitchBendRange (uint8_t value)          { pitchBendRange.set (value, false); }
    MidiMode getMidiMode() const                    { return midiMode.get(); }
    void setMidiMode (int value)                    { midiMode.set ((MidiMode) value, false); }
    e_metronome_mode getMetronomeMode() const       { return metronomeMode.get(); }
    void setMetronomeMode (int value)               { metronomeMode.set ((e_metronome_mode) value, false); }
    int getBatteryChargePercent() const             { return batteryChargePercent.get(); }
    void setBatteryChargePercent (uint8_t value)    { batteryChargePercent.set (value, false); }
    int getAmpVolume() const                        { return ampVolume.get(); }
    void setAmpVolume (int value)                   { ampVolume.set (value, false); }
    bool getAutoPowerDown() const                   { return autoPowerDown.get() != 0; }
    void setAutoPowerDown (uint8_t value)           { autoPowerDown.set (value, false); }
    bool getAnyEventsInLooper() const               { return anyEventsInLooper.get(); }
    void setAnyEventsInLooper (bool value)          { anyEventsInLooper.set (value, false); }
    bool getVibration() const                       { return vibration.get(); }
    void setVibration (bool value)                  { vibration.set (value, false); }
    bool getMobileMidiMode() const                  { return mobileMidiMode.get(); }
    void setMobileMidiMode (bool value)             { mobileMidiMode.set (value, false); }
    bool getSpeakerEnable() const                   { return speakerEnable.get(); }
    void setSpeakerEnable (bool value)              { speakerEnable.set (value, false); }
    bool getDeviceUiLock() const                    { return deviceUiLock.get(); }
    void setDeviceUiLock (bool locked)              { deviceUiLock.set (locked, false); }
    bool isModified() const                         { return modified.get(); }
    void clearModified()                            { modified.set (false, false); }
    int getTransportCommand() const                 { return transportCommand.get(); }

    /** The text the progress overlay shows; the long-running work keeps it current (forced). */
    juce::String getProgressMessage() const         { return progressMessage.get(); }
    void setProgressMessage (const juce::String& text)          { setForced (progressMessage, text, false); }
    juce::String getQueueProgressMessage() const    { return queueProgressMessage.get(); }
    void setQueueProgressMessage (const juce::String& text)     { setForced (queueProgressMessage, text, true); }

    /** Unsigned decimal values joined by ","; an empty field reads 0, the empty text no values. */
    CrcList getPresetCrcs() const;
    void setPresetCrcs (const CrcList& crcs);

    /** The fileWrite text decoded strictly; an invalid text gives no bytes and one log line. */
    Bytes getFileWriteData() const;
    /** A write of the first byteCount bytes of a local file into the device's open file. The
        tree holds it as "fileWriteLocalFile" text: the count, "|" and the full path, which may
        hold "|" itself. It names the file and the count only: the link reads the bytes on its own
        threads as they go out, so neither the request nor the tree ever holds the content. */
    struct FileWriteRequest
    {
        juce::File localFile;           // none when the text names no absolute path
        juce::int64 byteCount = 0;      // never below 0

        juce::String toText() const;

        /** The count is the text before the first "|" (a lenient integer), the path the rest; a
            text without "|" is no file and no bytes. */
        static FileWriteRequest fromText (const juce::String& text);
    };

    /** The last requestFileWrite; no file when the text names none. */
    FileWriteRequest getFileWriteLocalFile() const;

    int getAssignSongToSlot() const                 { return assignSongToSlotProperty.get(); }
    int getAssignPresetToSlot (int mode) const      { return assignPresetSlotProperties[partIndex (mode)].get(); }
    juce::String getFileCopyFile() const            { return fileCopyFile.get(); }
    juce::String getFileCreateDirectory() const     { return fileCreateDirectory.get(); }
    juce::String getFileDeleteDirectory() const     { return fileDeleteDirectory.get(); }
    juce::String getFileDeleteFile() const          { return fileDeleteFile.get(); }
    juce::String getFileGetFileCrc() const          { return fileGetFileCrc.get(); }
    juce::String getFileListDirectory() const       { return fileListDirectory.get(); }
    juce::String getFileListDirectoryData() const   { return fileListDirectoryData.get(); }
    juce::String getFileListDirectoryPath() const   { return fileListDirectoryPath.get(); }
    juce::String getFileOpenForRead() const         { return fileOpenForRead.get(); }
    juce::String getFileOpenForWrite() const        { return fileOpenForWrite.get(); }
    juce::String getFileRenameDirectory() const     { return fileRenameDirectory.get(); }
    juce::String getFileRenameFile() const          { return fileRenameFile.get(); }
    juce::String getFileReadLocalFile() const       { return fileReadSetLocalFile.get(); }

    static const juce::Identifier& getAssignPresetToSlotId (int mode);     // Drum for any other mode
    static const juce::Identifier& getSelectPresetSlotId (int mode);
    static KiruMode::ModeId modeFromAssignPresetToSlotId (const juce::Identifier& id);    // 0 for any other
    static KiruMode::ModeId modeFromSelectPresetSlotId (const juce::Identifier& id);

    //==============================================================================================
    // Requests and triggers

    /** The base's forced set (ValueTreeWrapper::setForced): every listener hears it exactly once;
        this wrapper's dispatcher only with notifySelf. */
    using ValueTreeWrapper::setForced;

    void requestLooperCrcs()                        { requestLooperCrcsFlag.toggle (false); }
    void requestSongData()                          { requestSongDataFlag.toggle (false); }
    void eraseSong()                                { eraseSongFlag.toggle (false); }
    void eraseActiveLoop()                          { eraseActiveLoopFlag.toggle (false); }
    void triggerReloadSynthPart()                   { triggerReloadSynthPartFlag.toggle (false); }
    void setDfuMode()                               { dfuMode.toggle (false); }
    void triggerQueueLoadSongComplete()             { queueLoadSongComplete.toggle (true); }
    void triggerQueueSongPullComplete()             { queueSongPullComplete.toggle (false); }
    void triggerSongPullComplete()                  { songPullComplete.toggle (false); }
    void triggerPresetPullComplete()                { presetPullComplete.toggle (false); }
    void triggerSaveComplete()                      { triggerSaveCompleteFlag.toggle (false); }
    void triggerLoadPresetComplete()                { triggerLoadPresetCompleteFlag.toggle (false); }
    void triggerLoadSongComplete()                  { triggerLoadSongCompleteFlag.toggle (false); }
    void requestSongDirWriteCounter();
    void requestPresetDirWriteCounter();
    void requestSamplePoolDirWriteCounter();

    // File requests. The path-taking ones check every field (device file-name characters, at most
    // 128 UTF-8 bytes) and return false, write nothing and log one line when one is refused: a
    // caller that chains requests (open, write, close) stops at a refusal.
    bool requestFileOpenForRead (const juce::String& folder, const juce::String& fileName);
    bool requestFileOpenForWrite (const juce::String& folder, const juce::String& fileName);
    bool requestFileDelete (const juce::String& folder, const juce::String& fileName);
    bool requestListDirectory (const juce::String& folder);
    bool requestCreateDirectory (const juce::String& folder);
    /** Renames a file: the fields in the order the device takes them, the source's folder and
        name, then the target's. */
    bool requestFileRename (const juce::String& fromFolder, const juce::String& fromName,
                            const juce::String& toFolder, const juce::String& toName);
    void setFileReadLocalFile (const juce::String& localPath)   { setForced (fileReadSetLocalFile, localPath, false); }
    /** Reads the opened file into the local file; `upToRootStartTag` ends the read once the
        beginning of the file up to its root element's start tag has come (what an item's name
        needs), so that the rest of a large item is not pulled for it. */
    void requestFileRead (bool upToRootStartTag = false)   { setForced (fileRead, upToRootStartTag ? 1 : 0, false); }
    bool isFileReadUpToRootStartTag() const         { return fileRead.get() == 1; }
    void requestFileClose()                         { setForced (fileClose, 0, false); }
    void setFileListDirectoryPath (const juce::String& text)    { setForced (fileListDirectoryPath, text, false); }
    void setFileListDirectoryData (const juce::String& text)    { setForced (fileListDirectoryData, text, false); }

    /** Sends the first bytes of the local file: all of it when the count text is empty or
        negative, else at most that many (a lenient integer: no leading digits is 0). A missing file
        sends no bytes; the write happens either way. Written as a FileWriteRequest. */
    void requestFileWrite (const juce::File& localFile, const juce::String& byteCountText);

    void selectSongSlot()                           { setForced (setSelectedSongSlotProperty, 0, false); }
    void assignSongToSlot (const juce::String& songFileName);
    void selectPresetSlot (int mode)                { setForced (selectPresetSlotProperties[partIndex (mode)], 1, false); }
    void assignPresetToSlot (int mode, const juce::String& presetFileName);
    void loadPresetToSlot (int mode, const juce::String& presetName, const juce::String& presetFileName);
    /** loadPresetToSlot with the "name" of the preset's tree. */
    void loadPresetEntryToSlot (int mode, const juce::ValueTree& presetTree, const juce::String& presetFileName);

    /** Records a preset's sound patch for its mode: the preset's name and the patch tree's CRC-32
        in its mode's presetCrcs entry. A patch naming no part, or a list without an entry for the
        mode, leaves presetCrcs as it is. */
    void updateFromSynthPatch (const juce::ValueTree& patchTree);

    /** Locks the device's controls, asks for the song, unlocks, then queues the pull's completion. */
    static void requestSongPull (juce::ValueTree deviceTree);

    void sendUpdateCommand()                        { setForced (updateCommand, 4, false); }
    void setTransportCommand (uint8_t command)      { setForced (transportCommand, static_cast<int> (command), true); }
    void setSongDirWriteCounter (int value)         { songDirWriteCounter.set (value, false); }
    void setPresetDirWriteCounter (int value)       { presetDirWriteCounter.set (value, false); }
    void setSamplePoolDirWriteCounter (int value)   { samplePoolDirWriteCounter.set (value, false); }

    /** A line of the program's log under "KiruProperties". */
    static void log (const juce::String& text);

    //==============================================================================================
    // Callbacks: called only when set, on the message thread (docs/device-tree-threads.md), with
    // the value read back from the tree. At most one per change.

    std::function<void (KiruMode::ModeId)> onActiveMode;
    std::function<void (uint8_t)> onAmpVolume;
    std::function<void (bool)> onAnyEventsInLooper;
    std::function<void (bool)> onAutoPowerDown;
    std::function<void (uint8_t)> onBatteryChargePercent;
    std::function<void (KiruMode::ModeId, juce::String)> onBezierCurves;
    std::function<void (KiruMode::ModeId, uint8_t)> onDelay;
    std::function<void (bool)> onDeviceUiLock;
    std::function<void()> onDfuMode;
    std::function<void()> onEraseActiveLoop;
    std::function<void()> onEraseSong;
    std::function<void (KiruMode::ModeId, juce::String)> onEventCurveAssignments;
    std::function<void (juce::String, juce::String, juce::String, juce::String)> onFileCopyFile;
    std::function<void()> onFileClose;
    std::function<void (juce::String)> onFileCreateDirectory;
    std::function<void (juce::String)> onFileDeleteDirectory;
    std::function<void (juce::String, juce::String)> onFileDeleteFile;
    std::function<void (juce::String, juce::String)> onFileGetFileCrc;
    std::function<void (juce::String)> onFileListDirectory;
    std::function<void (juce::String)> onFileListDirectoryPath;
    std::function<void (juce::String)> onFileListDirectoryData;
    std::function<void (juce::String, juce::String)> onFileOpenForRead;
    std::function<void (juce::String, juce::String)> onFileOpenForWrite;
    std::function<void()> onFileRead;
    std::function<void (juce::String)> onFileReadSetLocalFile;
    std::function<void (Bytes)> onFileWrite;
    /** A write of the first byteCount bytes of the local file (requestFileWrite). */
    std::function<void (juce::File, juce::int64 byteCount)> onFileWriteLocalFile;
    std::function<void (juce::String, juce::String)> onFileRenameDirectory;
    std::function<void (juce::String, juce::String, juce::String, juce::String)> onFileRenameFile;
    std::function<void()> onRequestPresetDirWriteCounter;
    std::function<void()> onRequestSongDirWriteCounter;
    std::function<void()> onRequestSamplePoolDirWriteCounter;
    std::function<void (int)> onPresetDirWriteCounter;
    std::function<void (int)> onSongDirWriteCounter;
    std::function<void (int)> onSamplePoolDirWriteCounter;
    std::function<void (juce::String, uint8_t)> onAssignSongToSlot;
    std::function<void (KiruMode::ModeId, juce::String, uint8_t)> onAssignPresetToSlot;
    std::function<void (uint8_t)> onSetSelectedSongSlot;
    std::function<void (KiruMode::ModeId, uint8_t)> onSelectPresetSlot;
    std::function<void (KiruMode::ModeId, juce::String)> onGestureCurveAssignments;
    std::function<void()> onTriggerIncModifierVersion;
    std::function<void()> onTriggerIncSeekerVersion;
    std::function<void()> onTriggerLoadPresetComplete;
    std::function<void()> onTriggerLoadSongComplete;
    std::function<void (e_metronome_mode)> onMetronomeMode;
    std::function<void (MidiMode)> onMidiMode;
    std::function<void (bool)> onMobileMidiMode;
    std::function<void (bool)> onVibration;
    std::function<void (uint8_t)> onPitchBendRange;
    std::function<void (CrcList)> onPresetCrcs;
    std::function<void (KiruMode::ModeId, juce::String)> onModePresetName;
    std::function<void()> onPresetPullComplete;
    std::function<void (const juce::String&)> onQueueProgressMessage;
    std::function<void (const juce::String&)> onProgressMessage;
    std::function<void (KiruMode::ModeId, KiruQuantize::ml_quantizer_mode)> onQuantize;
    std::function<void()> onQueueLoadSongComplete;
    std::function<void()> onQueueLoadPresetComplete;
    std::function<void()> onQueuePullPresetComplete;
    std::function<void()> onQueueSongPullComplete;
    std::function<void()> onTriggerReloadSynthPart;
    std::function<void()> onRequestAmpVolume;
    std::function<void()> onRequestAnyEventsInLooper;
    std::function<void()> onRequestBatteryChargePercent;
    std::function<void()> onRequestLooperCrcs;
    std::function<void()> onRequestPresetCrcs;
    std::function<void()> onRequestBassPresetData;
    std::function<void()> onRequestChordsPresetData;
    std::function<void()> onRequestDrumsPresetData;
    std::function<void()> onRequestLeadPresetData;
    std::function<void()> onRequestSongData;
    std::function<void()> onRequestTransportState;
    std::function<void()> onRestart;
    std::function<void (KiruMode::ModeId, uint8_t)> onReverb;
    std::function<void (int8_t)> onRootNote;
    std::function<void()> onTriggerSaveComplete;
    std::function<void (int8_t)> onScale;
    std::function<void()> onSendUserConfig;
    std::function<void (juce::String)> onSongName;
    std::function<void (bool)> onModified;
    std::function<void()> onSongPullComplete;
    std::function<void (bool)> onSpeakerEnable;
    std::function<void (float)> onTempo;
    std::function<void (uint8_t)> onTransportCommand;
    std::function<void (uint8_t)> onTransportState;
    std::function<void()> onBassLoopsChanged;
    std::function<void()> onChordsLoopsChanged;
    std::function<void()> onDrumsLoopsChanged;
    std::function<void()> onLeadLoopsChanged;
    std::function<void (TextList)> onBassModifiersChanged;
    std::function<void (TextList)> onChordsModifiersChanged;
    std::function<void (TextList)> onDrumsModifiersChanged;
    std::function<void (TextList)> onLeadModifiersChanged;
    std::function<void (TextList)> onBassSeekersChanged;
    std::function<void (TextList)> onChordsSeekersChanged;
    std::function<void (TextList)> onDrumsSeekersChanged;
    std::function<void (TextList)> onLeadSeekersChanged;
    std::function<void (PatternList)> onBassPatternsChanged;
    std::function<void (PatternList)> onChordsPatternsChanged;
    std::function<void (PatternList)> onDrumsPatternsChanged;
    std::function<void (PatternList)> onLeadPatternsChanged;
    std::function<void (KiruMode::ModeId, juce::String)> onModeTuning;
    std::function<void (uint8_t)> onUpdateCommand;
    std::function<void()> onTriggerStartDeviceDetection;
    std::function<void (KiruMode::ModeId, uint8_t)> onVolume;

    /** The dispatcher: hands each change of the tree or of a per-mode child to its callback. */
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;
    void treeAttached() override;

private:
    template <typename T, typename V>
    void setForced (TreeProperty<T>& property, const V& value, bool notifySelf)    { setForced (property.id(), static_cast<T> (value), notifySelf); }

    /** The slot properties' part: the mode, or the drums for any other value. */
    static size_t partIndex (int mode) noexcept     { return mode >= 0 && mode < 4 ? static_cast<size_t> (mode) : 0; }

    /** The root's dispatcher: one row per property with a callback, hence as long as the list of
        the device's settings and requests. */
    bool dispatchRoot (const juce::Identifier& property);
    bool dispatchModeChild (const juce::ValueTree& child, const juce::Identifier& property);
    bool refuse (const juce::String& request, const juce::StringArray& fields);
    void writeFileRequest (const juce::Identifier& id, const juce::StringArray& fields);
    TextList recordsOf (const juce::ValueTree& container, const juce::Identifier& dataId) const;
    PatternList patternsOf (int mode) const;
    void replaceRecords (const juce::ValueTree& container, const juce::Identifier& childType,
                         const juce::Identifier& dataId, const TextList& records);
    void setModeSetting (int mode, const juce::Identifier& id, int value);
    void createModeChildren();


    PelundLoadedSongs loadedSongs;
    PelundLoadedPresets loadedPresets;
    KiruSynthPatch bassSynthPatch, chordsSynthPatch, leadSynthPatch;
    KiruKitPatch kitPatch;
    KiruMixerPatch mixerPatch;
    KiruUserParams userParams;
    KiruLoopData bassLoopData, chordsLoopData, leadLoopData, drumsLoopData;

    // Root properties with the defaults a new tree gets (absent ones are never written by it).
    TreeProperty<KiruMode::ModeId> activeMode       { *this, Ids::activeMode, KiruMode::Drums };
    TreeProperty<int> ampVolume                     { *this, Ids::ampVolume, 0 };
    TreeProperty<bool> anyEventsInLooper            { *this, Ids::anyEventsInLooper, false };
    TreeProperty<int> autoPowerDown                 { *this, Ids::autoPowerDown, 0 };
    TreeProperty<int> batteryChargePercent          { *this, Ids::batteryChargePercent, 0 };
    TreeProperty<bool> deviceUiLock                 { *this, Ids::deviceUiLock, false };
    TreeProperty<e_metronome_mode> metronomeMode    { *this, Ids::metronomeMode, metronomeOn1 };
    TreeProperty<MidiMode> midiMode                 { *this, Ids::midiMode, midiSingle };
    TreeProperty<bool> mobileMidiMode               { *this, Ids::mobileMidiMode, true };
    TreeProperty<bool> modified                     { *this, Ids::modified, false };
    TreeProperty<int> pitchBendRange                { *this, Ids::pitchBendRange, 12 };
    TreeProperty<juce::String> presetCrcs           { *this, Ids::presetCrcs };
    TreeProperty<int> rootNote                      { *this, Ids::rootNote, 0 };
    TreeProperty<int> scale                         { *this, Ids::scale, 0 };
    TreeProperty<juce::String> songName             { *this, Ids::songName };
    TreeProperty<bool> speakerEnable                { *this, Ids::speakerEnable, true };
    TreeProperty<float> tempo                       { *this, Ids::tempo, 120.0f };
    TreeProperty<int> transportState                { *this, Ids::transportState, 0 };
    TreeProperty<int> transportCommand              { *this, Ids::transportCommand, -1 };
    TreeProperty<bool> vibration                    { *this, Ids::vibration };
    TreeProperty<int> updateCommand                 { *this, Ids::updateCommand, 0 };
    TreeProperty<juce::String> progressMessage      { *this, Ids::progressMessage };
    TreeProperty<juce::String> queueProgressMessage { *this, Ids::queueProgressMessage };

    TreeProperty<juce::String> fileCopyFile         { *this, Ids::fileCopyFile };
    TreeProperty<int> fileClose                     { *this, Ids::fileClose, 0 };
    TreeProperty<juce::String> fileCreateDirectory  { *this, Ids::fileCreateDirectory };
    TreeProperty<juce::String> fileDeleteDirectory  { *this, Ids::fileDeleteDirectory };
    TreeProperty<juce::String> fileDeleteFile       { *this, Ids::fileDeleteFile };
    TreeProperty<juce::String> fileGetFileCrc       { *this, Ids::fileGetFileCrc };    // a new tree holds the int 0
    TreeProperty<juce::String> fileListDirectory    { *this, Ids::fileListDirectory };
    TreeProperty<juce::String> fileListDirectoryData { *this, Ids::fileListDirectoryData };
    TreeProperty<juce::String> fileListDirectoryPath { *this, Ids::fileListDirectoryPath };
    TreeProperty<juce::String> fileOpenForRead      { *this, Ids::fileOpenForRead };
    TreeProperty<juce::String> fileOpenForWrite     { *this, Ids::fileOpenForWrite };
    TreeProperty<int> fileRead                      { *this, Ids::fileRead, 0 };
    TreeProperty<juce::String> fileWrite            { *this, Ids::fileWrite };
    TreeProperty<juce::String> fileRenameDirectory  { *this, Ids::fileRenameDirectory };
    TreeProperty<juce::String> fileRenameFile       { *this, Ids::fileRenameFile };
    TreeProperty<juce::String> fileReadSetLocalFile { *this, Ids::fileReadSetLocalFile };
    TreeProperty<juce::String> fileWriteLocalFile   { *this, Ids::fileWriteLocalFile };

    TreeProperty<int> assignSongToSlotProperty      { *this, Ids::AssignSongToSlotProperty };
    TreeProperty<int> setSelectedSongSlotProperty   { *this, Ids::SetSelectedSongSlotProperty };
    TreeProperty<int> songDirWriteCounter           { *this, Ids::SongDirWriteCounterPropertyId };
    TreeProperty<int> presetDirWriteCounter         { *this, Ids::PresetDirWriteCounterPropertyId };
    TreeProperty<int> samplePoolDirWriteCounter     { *this, Ids::SamplePoolDirWriteCounterPropertyId };
    TreeProperty<bool> requestSongDirWriteCounterFlag       { *this, Ids::RequestSongDirWriteCounterPropertyId };
    TreeProperty<bool> requestPresetDirWriteCounterFlag     { *this, Ids::RequestPresetDirWriteCounterPropertyId };
    TreeProperty<bool> requestSamplePoolDirWriteCounterFlag { *this, Ids::RequestSamplePoolDirWriteCounterPropertyId };

    TreeProperty<bool> requestTransportState        { *this, Ids::requestTransportState, false };
    TreeProperty<bool> requestAmpVolume             { *this, Ids::requestAmpVolume, false };
    TreeProperty<bool> requestSongDataFlag          { *this, Ids::requestSongData, false };
    TreeProperty<bool> requestLooperCrcsFlag        { *this, Ids::requestLooperCrcs, false };
    TreeProperty<bool> requestPresetCrcs            { *this, Ids::requestPresetCrcs, false };
    TreeProperty<bool> eraseActiveLoopFlag          { *this, Ids::eraseActiveLoop, false };
    TreeProperty<bool> eraseSongFlag                { *this, Ids::eraseSong, false };
    TreeProperty<bool> dfuMode                      { *this, Ids::dfuMode };
    TreeProperty<bool> triggerReloadSynthPartFlag   { *this, Ids::triggerReloadSynthPart };
    TreeProperty<bool> triggerIncModifierVersion    { *this, Ids::triggerIncModifierVersion, false };
    TreeProperty<bool> triggerIncSeekerVersion      { *this, Ids::triggerIncSeekerVersion, false };
    TreeProperty<bool> queueLoadSongComplete        { *this, Ids::queueLoadSongComplete, false };
    TreeProperty<bool> queueLoadPresetComplete      { *this, Ids::queueLoadPresetComplete, false };
    TreeProperty<bool> triggerLoadSongCompleteFlag  { *this, Ids::triggerLoadSongComplete, false };
    TreeProperty<bool> triggerLoadPresetCompleteFlag { *this, Ids::triggerLoadPresetComplete, false };
    TreeProperty<bool> queueSongPullComplete        { *this, Ids::queueSongPullComplete, false };
    TreeProperty<bool> songPullComplete             { *this, Ids::songPullComplete, false };
    TreeProperty<bool> presetPullComplete           { *this, Ids::presetPullComplete, false };
    TreeProperty<bool> triggerSaveCompleteFlag      { *this, Ids::triggerSaveComplete };
    TreeProperty<bool> requestAnyEventsInLooper     { *this, Ids::requestAnyEventsInLooper };
    TreeProperty<bool> requestBatteryChargePercent  { *this, Ids::requestBatteryChargePercent };
    TreeProperty<bool> sendUserConfig               { *this, Ids::sendUserConfig };
    TreeProperty<bool> restart                      { *this, Ids::restart };
    TreeProperty<bool> triggerStartDeviceDetection  { *this, Ids::triggerStartDeviceDetection };
    TreeProperty<bool> queuePullPresetComplete      { *this, Ids::queuePullPresetComplete };

    // One per part, indexed by mode: Drums, Bass, Chords, Lead.
    TreeProperty<int> assignPresetSlotProperties[4] {
        { *this, Ids::AssignDrumPresetToSlotProperty }, { *this, Ids::AssignBassPresetToSlotProperty },
        { *this, Ids::AssignChordPresetToSlotProperty }, { *this, Ids::AssignLeadPresetToSlotProperty } };
    TreeProperty<int> selectPresetSlotProperties[4] {
        { *this, Ids::SelectDrumPresetSlotProperty }, { *this, Ids::SelectBassPresetSlotProperty },
        { *this, Ids::SelectChordPresetSlotProperty }, { *this, Ids::SelectLeadPresetSlotProperty } };
    TreeProperty<bool> requestPresetData[4] {
        { *this, Ids::requestDrumsPresetData }, { *this, Ids::requestBassPresetData },
        { *this, Ids::requestChordsPresetData }, { *this, Ids::requestLeadPresetData } };
    TreeProperty<bool> loopsChanged[4] {
        { *this, Ids::drumsLoopsChanged }, { *this, Ids::bassLoopsChanged },
        { *this, Ids::chordsLoopsChanged }, { *this, Ids::leadLoopsChanged } };
    TreeProperty<bool> modifiersChanged[4] {
        { *this, Ids::drumsModifiersChanged, false }, { *this, Ids::bassModifiersChanged, false },
        { *this, Ids::chordsModifiersChanged, false }, { *this, Ids::leadModifiersChanged, false } };
    TreeProperty<bool> seekersChanged[4] {
        { *this, Ids::drumsSeekersChanged, false }, { *this, Ids::bassSeekersChanged, false },
        { *this, Ids::chordsSeekersChanged, false }, { *this, Ids::leadSeekersChanged, false } };
    TreeProperty<bool> patternsChanged[4] {
        { *this, Ids::drumsPatternsChanged, false }, { *this, Ids::bassPatternsChanged, false },
        { *this, Ids::chordsPatternsChanged, false }, { *this, Ids::leadPatternsChanged, false } };
};
