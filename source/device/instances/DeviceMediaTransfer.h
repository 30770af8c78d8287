#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "device/commands/PelundFileFuncs.h"
#include "library/DirectoryCounters.h"
#include "library/MediaLocations.h"

#include <functional>
#include <vector>

/**
    Copies presets, and the samples of sampled presets, between the computer and the connected
    second-generation device. It never calls the link: every step is a file request on the device
    tree (open, read into a local file, write, close, delete, create or list a folder), which the
    link queues and runs in order. To learn when an operation's requests are through, it asks the
    link for a user callback with a token of that operation; the link sets "userCallback" to it
    when its marker leaves the queue, and the operation completes then.

        copySamplesFromDevice   the preset's samples missing on the computer, into
                                <Documents>/Veltrano/Common/SamplePools/User/<subfolder>
        copyPresetFromDevice    the device copy over the local copy, or into a temporary file
        sendPresetToDevice      the samples not yet on the device (each folder made once), then
                                the preset unless its device copy is in sync; then the folder is
                                listed, the counters asked for with their scan skipped, and the
                                preset loaded into its slot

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
    single path components only.

    Message thread only; the link posts its user callbacks and read outcomes there.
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

    /** The command layer's outcome of a read (PelundComm::onFileReadStored, forwarded on the
        message thread): a failure for the pending copy's target becomes its onDone failure. */
    void readStored (const juce::File& localFile, const PelundFileFuncs::ReadOutcome& outcome);

    bool isBusy() const noexcept                { return pendingToken != 0; }

    /** The local file a pending or finished copy into a temporary file reads into. */
    juce::File getTemporaryTarget() const       { return temporaryTarget; }

private:
    /** Refuses (logged, onDone at once) a tree that is no preset, and while busy or disconnected;
        else stores onDone, draws a token and calls onStart. */
    bool begin (const juce::String& what, const juce::ValueTree& presetTree, Start& onStart, Done& onDone);
    static void refuse (const juce::String& what, const juce::String& reason, const Done& onDone);
    void finish (const juce::Result& result);
    void requestCompletion (std::function<juce::Result()> completion);
    void onUserCallback (juce::int64 value);

    /** The file's size when it opens and reads up to its last byte; 0 (logged) when it is
        missing, empty or unreadable. */
    static juce::int64 readableSize (const juce::File& file);
    bool writeLocalFileToDevice (const juce::String& deviceFolder, const juce::File& localFile, bool deleteFirst);
    void readDeviceFileToLocal (const juce::String& deviceFolder, const juce::String& fileName, const juce::File& localFile);

    juce::Result completeCopyIntoLocal (const juce::Uuid& uuid, const juce::File& localFile, const juce::File& target);
    juce::Result completeCopyIntoTemporary (const juce::Uuid& uuid, const juce::File& target);
    juce::Result checkReceivedPreset (const juce::Uuid& uuid, const juce::File& target, juce::String& text) const;
    juce::Result completeSend (int mode, const juce::ValueTree& presetTree, const juce::String& deviceFolder,
                               const juce::URL& url, const juce::String& deviceId, bool presetWritten,
                               const std::vector<juce::String>& sampleFolders);

    static void log (const juce::String& text);

    KiruDeviceProperties deviceProperties { KiruDeviceProperties::Ids::treeType };
    CommProperties commProperties;
    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    MediaLocations sampleLocations { MediaLocations::Ids::SampleLocations };
    DirectoryCounters directoryCounters;
    juce::ValueTree persistentTree, runtimeTree;

    juce::int64 pendingToken = 0;
    Done onDone;
    std::function<juce::Result()> completion;
    juce::File readTarget;                      // the pending copy's target
    juce::String readFailure;                   // what the command layer said went wrong with it
    juce::File temporaryTarget;

    JUCE_DECLARE_NON_COPYABLE (DeviceMediaTransfer)
};
