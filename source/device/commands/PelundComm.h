#pragma once

#include "device/commands/KiruComm.h"
#include "device/commands/PelundFileFuncs.h"

#include <atomic>
#include <functional>

/**
    The command layer of the second-generation device: everything KiruComm speaks, plus the
    device's own file storage (File group 9), its numbered song and preset slots and the write
    counters of its song, preset and sample-pool folders (State group 3, ids 33-46).

    A second wrapper of the device tree (type "Kiru", bound to the tree KiruComm's mirror made)
    carries the callbacks of those requests; KiruComm's own wrapper keeps its own.

        open -> read or write -> close      one sequence; when its open ends in error, the
                                            transfer and the close queued behind it are skipped
                                            (one log line), so nothing lands in whatever file the
                                            device still has open

    After a close that failed, or an open the device refused because a file is still open (or
    did not answer), the next open is preceded by one close, so that a file the device kept open
    does not refuse every later open for the rest of the connection.

    Request texts wider than their 128-byte field are refused before anything is packed: logged,
    nothing queued. A read of the opened file replaces the local file named by
    fileReadSetLocalFile through a hidden temporary file beside it, and never deletes or empties
    it because nothing arrived; its outcome goes to onFileReadStored.

    Threads: the callbacks run on the message thread and only queue. The completions of the read
    and the listing run on the link's thread: the local file is written there, and the listing's
    two properties are posted to the message thread through KiruComm's one post path.
*/
class PelundComm : public KiruComm
{
public:
    explicit PelundComm (Options options = {});
    ~PelundComm() override;

    using TextField = PelundFileFuncs::TextField;
    using Bytes = PelundFileFuncs::Bytes;
    using ReadOutcome = PelundFileFuncs::ReadOutcome;

    /** Slot request ids (State group) by KiruMode::ModeId; another mode uses the Drums ids. */
    static std::uint16_t selectPresetSlotId (int mode) noexcept;
    static std::uint16_t assignPresetSlotId (int mode) noexcept;
    static constexpr std::uint16_t selectSongSlotId = 37, assignSongSlotId = 42;
    static constexpr std::uint16_t presetDirWriteCounterId = 44, songDirWriteCounterId = 45, samplePoolDirWriteCounterId = 46;

    //==============================================================================================
    // Slots and counters: queued while connected, dropped otherwise

    void queueSelectMediaSlot (std::uint8_t slot, std::uint16_t id);
    void queueAssignMediaToSlot (const juce::String& fileName, std::uint8_t slot, std::uint16_t id);
    void selectPresetSlot (int mode, std::uint8_t slot)                                { queueSelectMediaSlot (slot, selectPresetSlotId (mode)); }
    void assignPresetToSlot (int mode, const juce::String& fileName, std::uint8_t slot) { queueAssignMediaToSlot (fileName, slot, assignPresetSlotId (mode)); }
    void selectSongSlot (std::uint8_t slot)                                            { queueSelectMediaSlot (slot, selectSongSlotId); }
    void assignSongToSlot (const juce::String& fileName, std::uint8_t slot)             { queueAssignMediaToSlot (fileName, slot, assignSongSlotId); }
    void queueRequestPresetDirWriteCounter();
    void queueRequestSongDirWriteCounter();
    void queueRequestSamplePoolDirWriteCounter();

    //==============================================================================================
    // File operations: each refuses a text wider than its field (logged, nothing queued)

    void queueFileSetOperation (const std::vector<TextField>& fields, std::uint16_t id);
    void queueOpenFileForRead (const juce::String& folder, const juce::String& fileName);
    void queueOpenFileForWrite (const juce::String& folder, const juce::String& fileName);
    void queueFileClose();
    void queueDeleteFile (const juce::String& folder, const juce::String& fileName);
    void queueRenameFile (const juce::String& a, const juce::String& b, const juce::String& c, const juce::String& d);
    void queueCopyFile (const juce::String& a, const juce::String& b, const juce::String& c, const juce::String& d);
    void queueCreateDirectory (const juce::String& folder);
    void queueDeleteDirectory (const juce::String& folder);
    void queueRenameDirectory (const juce::String& from, const juce::String& to);
    void queueFileGetOperation (const std::vector<TextField>& fields);
    void queueGetFileCrc (const juce::String& folder, const juce::String& fileName);

    /** Pulls the opened file into the local file named by fileReadSetLocalFile (read on the
        message thread, when this is called): all of it, or only up to the end of its root
        element's start tag (PelundFileFuncs::rootStartTagLength), looked for in the first
        PelundFileFuncs::headReadBlocks chunks. */
    void queueFileRead (bool upToRootStartTag = false);
    /** A write of more than PelundFileFuncs::maxFileWriteBytes is refused: logged, nothing
        queued, told to onFileWriteFailed. */
    void queueFileWrite (const PelundFileFuncs::Bytes& bytes);
    /** Writes the first byteCount bytes of the local file into the opened file; the bytes are read
        on the link's thread as they go out. */
    void queueFileWrite (const juce::File& localFile, juce::int64 byteCount);
    void queueFileListDirectory (const juce::String& folder);

    /** Completions of the two pulls (on the link's thread): the read's store gives back what it
        came to, which the read then tells onFileReadStored. */
    ReadOutcome storeReadFile (const juce::File& localFile, const BulkTransferRecord::Blocks& blocks);
    void parseDirectoryListing (const juce::String& folder, const BulkTransferRecord::Blocks& blocks);

    /** Called once for every queued read with its outcome (open failed, transfer failed,
        nothing received, bytes written), on the thread that knew it; set before start. A read
        that ends after its first piece (a failed status, the watchdog, a lost link) counts as a
        failed transfer. */
    std::function<void (const juce::File&, const ReadOutcome&)> onFileReadStored;

    /** Called once for every write that did not reach the device whole: refused as too large, or
        its transfer failed (the local file shrank or went, the device reported a failure). Not
        called when a failed open or a disconnect drops the write. On the thread that knew it; the
        file is empty for a write of bytes. The close queued behind the write still goes, so that
        the device does not keep the file open; what it holds of the file is partial. */
    std::function<void (const juce::File&)> onFileWriteFailed;

    /** Called once for every listing that ends without its text (a failed step, the watchdog,
        a refused request, a lost link), with the folder asked for; on the thread that knew it. */
    std::function<void (const juce::String& folder)> onDirectoryListingFailed;

    /** Called once for every write of a local file dropped because the open before it failed:
        the device holds nothing of it. On the link's thread. */
    std::function<void (const juce::File&)> onFileWriteSkipped;

    /** A line of the program's log under "PelundComm". */
    static void log (const juce::String& text);

protected:
    void initialise (juce::ValueTree applicationTree, juce::ValueTree runtimeTree) override;

private:
    /** One open-transfer-close sequence: opened by an open request, failed by its error. */
    struct FileSequence
    {
        std::atomic<int> current { 0 };         // the number of the latest open
        std::atomic<int> failed { -1 };         // the number of the latest open that failed
        std::atomic<int> skipLogged { -1 };
        /** A close failed (other than for having no file open), or an open was refused as "file
            is open" or went unanswered: the device may still hold a file open, which would
            refuse every later open. The next open closes first, once. */
        std::atomic<bool> mayHoldOpen { false };
    };

    /** The entry of one open: when the device may still hold a file open, it sends a close in
        its place and queues itself again at the front, so the open follows at once. */
    Comm::Action makeOpenAction (std::uint16_t id, Bytes payload, int sequence, juce::String name, juce::String failureText);

    bool sequenceFailed (int sequence);
    void logSkip (int sequence, const juce::String& what);
    void bindFileCallbacks();
    /** Queues a write into the opened file, skipped when that file's open failed. */
    void addFileWrite (BulkTransferRecord record, const juce::File& localFile);
    /** False, logged and told to onFileWriteFailed, for a write larger than one transfer carries. */
    bool acceptFileWriteSize (juce::int64 byteCount, const juce::File& localFile);

    KiruDeviceProperties secondMirror { KiruDeviceProperties::Ids::treeType };
    FileSequence fileSequence;

    JUCE_DECLARE_NON_COPYABLE (PelundComm)
};
