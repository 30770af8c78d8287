#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "device/commands/PelundFileFuncs.h"
#include "device/instances/PresetSampleFiles.h"
#include "device/instances/ReceivedFileCheck.h"
#include "library/DirectoryCounters.h"
#include "library/MediaLocations.h"
#include "library/PresetEntry.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

/**
    Copies presets, and the samples of sampled presets, between the computer and the connected
    second-generation device. It never calls the link: every step is a file request on the device
    tree (open, read into a local file, write, close, delete, create or list a folder), which the
    link queues and runs in order. To learn when an operation's requests are through, it asks the
    link for a user callback with a token of that operation; the link sets "userCallback" to it
    when its marker leaves the queue, and the operation completes then.

        copySamplesFromDevice   the preset's samples missing on the computer, into
                                <Documents>/Veltrano/Common/SamplePools/User/<subfolder>; a
                                file of the sample's name that is another sound (the device's
                                listing gives another CRC) stays, the copy gets a free name and
                                the preset (its tree and its local file) is pointed at it, so
                                that it plays the device's sounds. A sample that cannot be
                                copied (a name no file here or no request can take, nothing
                                arrived) fails the copy naming each such sample, and the
                                samples that did arrive are deleted again
        copyPresetFromDevice    the device copy over the local copy, or into a temporary file
        sendPresetToDevice      the samples not yet on the device (each folder made once), then
                                the preset unless its device copy is in sync; then the folder is
                                listed, the counters asked for with their scan skipped, and the
                                preset loaded into its slot. A device copy the preset replaces
                                goes only once the new one is written whole (a copy of the same
                                name: written under a temporary name, which then takes the old
                                one's), so a write that fails leaves the device its copy
        sendSongFileToDevice    the song's file into "/Songs"; then the folder is listed and the
                                song counter asked for with its scan skipped
        copySongFromDevice      the device's copy of a song into the user's songs folder
        readNameFromDevice      the name inside the device's copy of a preset or a song, read
                                through a hidden temporary file that is deleted again

    One operation at a time: each gets a fresh token (never reused in the process, so a marker of
    an earlier operation, or of another transfer object, completes nothing), a second one while
    one is pending is refused and its onDone called at once with the failure, and every started
    operation ends with exactly one onDone: at its marker, or with a failure when the link drops
    first (the marker is then lost with the queue). onStart is called for started operations only.

    Files are checked before the device is asked for anything: a local file that cannot be read
    to its end is logged and sends nothing, so a device copy is never deleted or emptied for it.
    The link reads the bytes themselves on its own threads as they go out. A copy
    from the device replaces the local file only when the received file exists, is not empty and
    parses as a preset of the same uuid; it goes in through a temporary file, with CR LF line
    ends, and its location is renewed with the new CRC. Names from presets and URLs are used as
    single path components only. A copy from the device asks for the device's file by the name
    its listing gave (its URL's last part, KiruFileRequest's text form of the listed bytes); a
    name no file request can carry ("|", a double quote) fails the copy and says so.

    Its parts, held by value: PresetSampleFiles finds the samples a send takes and names the
    samples a copy brings in; ReceivedFileCheck keeps what went wrong with the pending copy's
    read and checks the received file before it is taken.

    Size: with its source it is about the house's 1,000 lines, and stays one class because its
    operations share one pending operation (its token, its marker, its onDone and the link's
    reports that end it), so each is a plan of file requests around that one state; what has
    rules of its own (the sample files, the received file's checks) is a part.

    Message thread only; the link posts its user callbacks and read outcomes there, to every
    transfer that exists (tellReadStored, tellWriteFailed).
*/
class DeviceMediaTransfer
{
public:
    using Done = std::function<void (const juce::Result&)>;
    using Start = std::function<void()>;

    DeviceMediaTransfer();
    ~DeviceMediaTransfer();

    /** Binds to the device type's trees (never creating): the device tree "Kiru" and
        "CommProperties" in the run-time tree, the preset and sample locations and the directory
        counters in the persistent tree. */
    void initialise (juce::ValueTree persistentTree, juce::ValueTree runtimeTree);

    void copySamplesFromDevice (const juce::ValueTree& presetTree, Start onStart, Done onDone);
    /** mode: KiruMode::ModeId 0-3 (another value reads the Drum folder). */
    void copyPresetFromDevice (int mode, const juce::ValueTree& presetTree, bool intoTemporaryFile, Start onStart, Done onDone);
    /** deviceId: the device's serial number. */
    void sendPresetToDevice (int mode, const juce::ValueTree& presetTree, const juce::String& deviceId, Start onStart, Done onDone);

    /** The song's own file into "/Songs" (the device's copy of that name deleted first, when the
        song's locations record one); then the folder is listed and the song counter asked for
        with its scan skipped. Refused for a tree that is no song, or a song without a file. */
    void sendSongFileToDevice (const juce::ValueTree& songTree, const juce::String& deviceId, Start onStart, Done onDone);

    /** The device's copy of a song ("/Songs") into the user's songs folder under its own file
        name, through a hidden sibling, only when it parses as a song of the same uuid; its
        location is recorded with the file's CRC, and the folder scan lists it. Refused for a song
        the device does not hold, or whose file is already on this computer. */
    void copySongFromDevice (const juce::ValueTree& songTree, Start onStart, Done onDone);

    using NameDone = std::function<void (const juce::Result&, const juce::String& name)>;

    /** The name inside the connected device's copy of a preset or a song (the entry's device
        URL), for the caller that shows a device-only item: the file is read into a hidden
        temporary file of its own, taken only when it parses as an item of the entry's type and
        uuid with a name, and deleted. No progress text: the user did not ask for this read.
        Refused for an entry the device holds no copy of. */
    void readNameFromDevice (const juce::ValueTree& entryTree, NameDone onNamed);

    /** The file copySongFromDevice wrote last; an empty File before its first success. */
    juce::File getCopiedSongFile() const        { return copiedSong; }

    /** The command layer's outcome of a read (PelundComm::onFileReadStored, forwarded on the
        message thread): a failure for the pending copy's target becomes its onDone failure. */
    void readStored (const juce::File& localFile, const PelundFileFuncs::ReadOutcome& outcome);

    /** The command layer's report of a write that did not reach the device whole
        (PelundComm::onFileWriteFailed, forwarded on the message thread): the pending send fails,
        does none of its completing steps, and deletes the partial device copy. devicePartial is
        false for a write whose open failed (PelundComm::onFileWriteSkipped): the device holds
        nothing of it, so nothing is deleted. */
    void writeFailed (const juce::File& localFile, bool devicePartial = true);

    /** readStored and writeFailed of every transfer that exists: the device instance's link
        reports there, as the views make their own transfers. A transfer ignores files not its
        own. Message thread. */
    static void tellReadStored (const juce::File& localFile, const PelundFileFuncs::ReadOutcome& outcome);
    static void tellWriteFailed (const juce::File& localFile, bool devicePartial = true);

    bool isBusy() const noexcept                { return pendingToken != 0; }

    /** The local file a pending or finished copy into a temporary file reads into. */
    juce::File getTemporaryTarget() const       { return temporaryTarget; }

private:
    /** Refuses (logged, onDone at once) a tree that is no preset, and while busy or disconnected;
        else stores onDone, draws a token and calls onStart. */
    bool begin (const juce::String& what, const juce::ValueTree& presetTree, Start& onStart, Done& onDone);
    /** begin for any entry: `refusal` says why the tree is refused, empty when it is taken. */
    bool beginWith (const juce::String& what, const juce::String& refusal, Start& onStart, Done& onDone);
    static void refuse (const juce::String& what, const juce::String& reason, const Done& onDone);
    void finish (const juce::Result& result);
    void requestCompletion (std::function<juce::Result()> completion);
    void onUserCallback (juce::int64 value);

    /** The file's size when it opens and reads up to its last byte; 0 (logged, and why in
        `why` for the user) when it is missing, empty, unreadable or larger than one write carries. */
    static juce::int64 readableSize (const juce::File& file, juce::String* why = nullptr);

    /** One file a send writes: the local file and the folder and name it gets on the device. */
    struct DeviceFile
    {
        juce::File localFile;
        juce::String deviceFolder, deviceName;
        juce::String replacedName;      // the device copy it replaces, deleted once it is written; empty for none
        juce::Uuid sampleUuid = juce::Uuid::null();     // null for the preset itself
        bool partial = true;            // the device may hold part of it after a failure
        juce::String writtenName;       // the name it is written under: a temporary one over a copy of its own name

        /** The name the write goes to: the device name, or a temporary one beside the copy it replaces. */
        juce::String nameWritten() const    { return writtenName.isNotEmpty() ? writtenName : deviceName; }
    };

    /** Why the file cannot be sent as planned, for the user; empty when it can. Asks nothing. */
    static juce::String checkDeviceFile (const DeviceFile& file);
    void writeLocalFileToDevice (const DeviceFile& file);
    /** False when the device cannot be asked for the name (nothing is asked then). */
    bool readDeviceFileToLocal (const juce::String& deviceFolder, const juce::String& fileName, const juce::File& localFile,
                                bool upToRootStartTag = false);

    /** The pending send's end after a failed write: deletes each partial device copy; the copies
        they were to replace stay. */
    juce::Result failSend();
    /** The pending send's end after its writes went whole: each replaced device copy is deleted,
        and a write under a temporary name takes the copy's name. */
    void finishReplacements();
    /** A write that replaces a copy of its own name goes to a temporary name beside it, one no
        listing takes for a preset, song or sample. */
    void writeBeside (DeviceFile& file) const;

    /** A preset send as planned: what it writes, in order, and what its completion needs. */
    struct PresetSend
    {
        int mode = 0;
        juce::Uuid presetUuid;
        juce::String deviceId, deviceFolder;        // the device's serial number; the mode's preset folder
        std::vector<DeviceFile> writes;             // the samples, then the preset unless its device copy is in sync
        std::vector<juce::String> sampleFolders;    // every device folder a sample goes into
        std::vector<juce::String> foldersToMake;    // those of them the send makes (the user pool is always there)
        juce::String presetDeviceName;              // the name the device knows the preset by once it is sent
    };

    /** Plans the samples the device lacks, each checked as it is planned (checkDeviceFile); why
        the first that cannot go cannot, for the user, or empty. Asks nothing of the device. */
    juce::String planSampleWrites (const PresetEntry& preset, PresetSend& send);
    /** Plans the preset itself the same way, unless its device copy is in sync, and checks the
        name the device will know it by. */
    juce::String planPresetWrite (const PresetEntry& preset, PresetSend& send);
    /** The planned writes, each new sample folder made just before its first sample. */
    void writePlannedFiles (const PresetSend& send);
    /** The send's end once its writes went whole: the folders listed, the counters asked for with
        their scans skipped, and the preset loaded into its slot. */
    juce::Result completeSend (const juce::ValueTree& presetTree, const PresetSend& send);
    /** Records the written files' device copies at once, with their local CRCs, so the library
        marks them on the device before the folder listing arrives. */
    void recordDeviceCopies (const juce::Uuid& presetUuid, const juce::String& deviceId);

    static void log (const juce::String& text);

    KiruDeviceProperties deviceProperties { KiruDeviceProperties::Ids::treeType };
    CommProperties commProperties;
    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    MediaLocations sampleLocations { MediaLocations::Ids::SampleLocations };
    MediaLocations songLocations { MediaLocations::Ids::SongLocations };
    DirectoryCounters directoryCounters;
    juce::ValueTree persistentTree, runtimeTree;
    PresetSampleFiles sampleFiles;
    ReceivedFileCheck received;                 // the pending copy's target, its read and its checks

    juce::int64 pendingToken = 0;
    Done onDone;
    std::function<juce::Result()> completion;

    std::vector<DeviceFile> pendingWrites;      // the files the pending send writes
    std::vector<DeviceFile> failedWrites;       // those of them the command layer reported failed
    juce::File temporaryTarget;
    juce::File copiedSong;

    JUCE_DECLARE_NON_COPYABLE (DeviceMediaTransfer)
};
