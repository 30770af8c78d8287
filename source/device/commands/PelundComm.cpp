/*
 * Turns the mirror's file, slot and counter callbacks into device requests and bulk transfers, and
 * hands results back through hooks or the mirror tree. Text arguments are packed first, and a
 * refusal there is logged and sends nothing. Opens, reads, writes and closes share fileSequence:
 * an open takes a new number, the steps queued after it carry that number, and a failed open makes
 * them skip themselves when their turn comes. A caller must therefore queue open, transfer and
 * close in that order. A flag kept beside the numbers makes the next open send a close first when
 * the device may still hold a file.
 */
#include "device/commands/PelundComm.h"

#include "comm/KiruProtocolNames.h"
#include "shell/ByteOrder.h"
#include "shell/VeltLogger.h"

namespace
{
    using Bytes = PelundFileFuncs::Bytes;

    // A listing's records take some 60 bytes each: 8 MiB holds well over 100,000 entries.
    constexpr std::uint32_t listingLimit = 8u * 1024u * 1024u;
    // The device prepares a listing before it hands out any of it: some 1.5 s for a folder of
    // 50,000 entries, more than a bulk step's usual second.
    constexpr int listingPrepareMs = 15000;
    constexpr auto fileGroup = KiruProtocol::kiruGroupFile;
    // Slot selection, slot assignment and the directory write counters go to this group; opens,
    // closes, deletes, renames, copies and the CRC go to fileGroup.
    constexpr auto stateGroup = KiruProtocol::kiruGroupState;
}

PelundComm::PelundComm (Options optionsToUse)
    : KiruComm (std::move (optionsToUse))
{
}

PelundComm::~PelundComm()
{
    // Called in this body rather than left to the base class: queued actions capture `this` and
    // use members of this class, which are gone once the destructor has returned.
    stop();
}

// The mode is added to a base of 33, so Lead (3) gives 36. A mode outside Drums to Lead counts as
// 0 and yields 33, so the result stays within this run of ids.
std::uint16_t PelundComm::selectPresetSlotId (int mode) noexcept
{
    return static_cast<std::uint16_t> (33 + (mode >= KiruMode::Drums && mode <= KiruMode::Lead ? mode : 0));
}

// Same scheme as selectPresetSlotId from a base of 38: Lead (3) gives 41, and a mode out of range
// gives 38. The two runs of ids do not overlap.
std::uint16_t PelundComm::assignPresetSlotId (int mode) noexcept
{
    return static_cast<std::uint16_t> (38 + (mode >= KiruMode::Drums && mode <= KiruMode::Lead ? mode : 0));
}

// Has to stay a static member: the destructor of the local Outcome struct in
// queueFileListDirectory calls it with no PelundComm object at hand.
void PelundComm::log (const juce::String& text)
{
    VeltLogger::log ("PelundComm", text);
}

//==================================================================================================
void PelundComm::initialise (juce::ValueTree appTree, juce::ValueTree deviceTree)
{
    // Must come first: the next step takes its tree from deviceProperties, which the base class
    // binds here.
    KiruComm::initialise (appTree, deviceTree);

    // The tree KiruComm's mirror bound (and made when missing): both wrappers share it.
    secondMirror.attachExisting (deviceProperties.getTree());
    bindFileCallbacks();
    // Listening starts after the callbacks are in place, so that a change heard by this wrapper
    // finds its handler bound.
    secondMirror.setListening (true);
}

void PelundComm::bindFileCallbacks()
{
    auto& m = secondMirror;

    // The four strings of a copy, and of a file rename below, are passed on in the order they
    // arrive; nothing on this path reorders them.
    m.onFileCopyFile = [this] (juce::String a, juce::String b, juce::String c, juce::String d) { queueCopyFile (a, b, c, d); };
    m.onFileClose = [this] { queueFileClose(); };
    m.onFileCreateDirectory = [this] (juce::String folder) { queueCreateDirectory (folder); };
    m.onFileDeleteDirectory = [this] (juce::String folder) { queueDeleteDirectory (folder); };
    m.onFileDeleteFile = [this] (juce::String folder, juce::String name) { queueDeleteFile (folder, name); };
    m.onFileGetFileCrc = [this] (juce::String folder, juce::String name) { queueGetFileCrc (folder, name); };
    m.onFileListDirectory = [this] (juce::String folder) { queueFileListDirectory (folder); };
    m.onFileOpenForRead = [this] (juce::String folder, juce::String name) { queueOpenFileForRead (folder, name); };
    m.onFileOpenForWrite = [this] (juce::String folder, juce::String name) { queueOpenFileForWrite (folder, name); };
    // The callback carries no arguments. The head-only choice is read from the mirror here, and
    // queueFileRead takes the local file from there too, so both properties must be set before the
    // read is triggered.
    m.onFileRead = [this] { queueFileRead (deviceProperties.isFileReadUpToRootStartTag()); };
    m.onFileWrite = [this] (Bytes bytes) { queueFileWrite (bytes); };
    m.onFileWriteLocalFile = [this] (juce::File file, juce::int64 byteCount) { queueFileWrite (file, byteCount); };
    m.onFileRenameDirectory = [this] (juce::String from, juce::String to) { queueRenameDirectory (from, to); };
    m.onFileRenameFile = [this] (juce::String a, juce::String b, juce::String c, juce::String d) { queueRenameFile (a, b, c, d); };
    m.onAssignSongToSlot = [this] (juce::String name, std::uint8_t slot) { assignSongToSlot (name, slot); };
    m.onSetSelectedSongSlot = [this] (std::uint8_t slot) { selectSongSlot (slot); };
    m.onAssignPresetToSlot = [this] (KiruMode::ModeId mode, juce::String name, std::uint8_t slot) { assignPresetToSlot (mode, name, slot); };
    m.onSelectPresetSlot = [this] (KiruMode::ModeId mode, std::uint8_t slot) { selectPresetSlot (mode, slot); };
    m.onRequestPresetDirWriteCounter = [this] { queueRequestPresetDirWriteCounter(); };
    m.onRequestSongDirWriteCounter = [this] { queueRequestSongDirWriteCounter(); };
    m.onRequestSamplePoolDirWriteCounter = [this] { queueRequestSamplePoolDirWriteCounter(); };
}

//==================================================================================================
// Slots and counters

void PelundComm::queueSelectMediaSlot (std::uint8_t slot, std::uint16_t id)
{
    log ("selecting slot: " + juce::String ((int) slot));
    queueSetRequest ("queueSelectMediaSlot", stateGroup, id, { slot }, {},
                     [this] { reportCriticalCommsError ("queueSelectMediaSlot failed"); });
}

// The payload is the packed file name followed by one slot byte. A name that cannot be packed is
// logged with its reason and nothing is queued, so the slot keeps its assignment.
void PelundComm::queueAssignMediaToSlot (const juce::String& fileName, std::uint8_t slot, std::uint16_t id)
{
    log ("assigning media: " + fileName + " to slot " + juce::String ((int) slot));

    juce::String refusal;
    auto payload = PelundFileFuncs::packTextFields ({ { fileName, PelundFileFuncs::fieldBytes } }, &refusal);

    if (! payload)
    {
        log ("queueAssignMediaToSlot refused: " + refusal);
        return;
    }

    // Appended after packing because the slot is a raw byte and not a text field; it has to follow
    // the name.
    payload->push_back (slot);
    queueSetRequest ("queueAssignMediaToSlot", stateGroup, id, std::move (*payload), {},
                     [this] { reportCriticalCommsError ("queueAssignMediaToSlot failed"); });
}

// Like the two counter requests below, it sends no payload and handles just the failure here.
void PelundComm::queueRequestPresetDirWriteCounter()
{
    queueGetRequest ("queueRequestPresetDirWriteCounter", stateGroup, presetDirWriteCounterId, {}, {},
                     [this] { reportCriticalCommsError ("queueRequestPresetDirWriteCounter failure"); });
}

void PelundComm::queueRequestSongDirWriteCounter()
{
    queueGetRequest ("queueRequestSongDirWriteCounter", stateGroup, songDirWriteCounterId, {}, {},
                     [this] { reportCriticalCommsError ("queueRequestSongDirWriteCounter failure"); });
}

void PelundComm::queueRequestSamplePoolDirWriteCounter()
{
    queueGetRequest ("queueRequestSamplePoolDirWriteCounter", stateGroup, samplePoolDirWriteCounterId, {}, {},
                     [this] { reportCriticalCommsError ("queueRequestSamplePoolDirWriteCounter failure"); });
}

//==================================================================================================
// File requests

bool PelundComm::sequenceFailed (int sequence)
{
    return sequence > 0 && fileSequence.failed.load() == sequence;
}

// exchange stores this number and returns the one logged before. If open 7 fails, the skipped read
// finds another number and logs; the close behind it finds 7 and stays quiet.
void PelundComm::logSkip (int sequence, const juce::String& what)
{
    // One line per failed sequence, however many of its steps are skipped.
    if (fileSequence.skipLogged.exchange (sequence) != sequence)
        log (what + " skipped: the file's open failed, so the transfer and the close behind it are not sent");
}

// Shared path of the file requests that change something on the device. It packs the fields, then
// picks one of three routes: an open gets a new sequence number and its own action, a close gets
// an action that can skip itself, and the rest become plain set requests.
void PelundComm::queueFileSetOperation (const std::vector<TextField>& fields, std::uint16_t id)
{
    const auto name = PelundFileFuncs::fileSetRequestName (id);
    juce::String refusal;
    auto payload = PelundFileFuncs::packTextFields (fields, &refusal);

    if (! payload)
    {
        log (name + " refused: " + refusal);
        return;
    }

    log (name);
    const auto failureText = name + " failed";

    // Leaves before a sequence number is taken, so an open asked for without a connection does not
    // advance the count.
    if (! isConnected())
        return;

    const bool isOpen = id == PelundFileFuncs::kFileOpenForRead || id == PelundFileFuncs::kFileOpenForWrite;
    const bool isClose = id == PelundFileFuncs::kFileClose;
    // An open numbers itself, and later steps copy the current number. If open 4 is queued with
    // its read and close and open 5 follows before any has run, a failure of open 4 skips the
    // steps marked 4 and leaves those marked 5 alone.
    const int sequence = isOpen ? ++fileSequence.current : fileSequence.current.load();

    if (isOpen)
    {
        enqueue (makeOpenAction (id, std::move (*payload), sequence, name, failureText), name, true);
        return;
    }

    // Deletes, renames, copies and directory requests do not depend on an open file, so they are
    // sent even when the current sequence's open has failed.
    if (! isClose)
    {
        queueSetRequest (name, fileGroup, id, std::move (*payload), {}, [this, failureText]
        {
            reportCriticalCommsError (failureText);
        });
        return;
    }

    // The close is built by hand, so that it can end itself unsent when its sequence's open failed.
    enqueue ([this, sequence, name, failureText, payload = std::move (*payload)] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            // Checked at the start of the entry, by which time the open queued ahead of it has had
            // its turn.
            if (sequenceFailed (sequence))
            {
                logSkip (sequence, name);
                // Nothing was sent, so no answer will come to end this entry; it has to release
                // itself here.
                resetActiveSendEvent();
                return;
            }

            auto bytes = ByteOrder::parameterHeader (fileGroup, PelundFileFuncs::kFileClose);
            bytes.insert (bytes.end(), payload.begin(), payload.end());
            sendCommand (KiruProtocol::kiruCommandSet, bytes, true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            // Refused for having no file open, the device holds none; unanswered, it may.
            if (getRefusalError() != KiruProtocol::kErrorFileNoOpenFile)
                fileSequence.mayHoldOpen = true;

            reportCriticalCommsError (failureText);
        }
    }, name, true);
}

// Builds the queue action of an open. If an earlier failure left mayHoldOpen set, the action sends
// a close in place of the open and queues a fresh copy of itself to do the opening. The payload is
// captured by value because that copy needs it again.
Comm::Action PelundComm::makeOpenAction (std::uint16_t id, Bytes payload, int sequence, juce::String name, juce::String failureText)
{
    // Shared rather than a plain captured bool, so that the value set at the start is still seen
    // at done_error, even through a copy of the action.
    auto closingFirst = std::make_shared<bool> (false);    // this entry sent the close instead

    return [this, id, payload, sequence, name, failureText, closingFirst] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            // exchange clears the flag while reading it. The queued copy therefore finds it false
            // and sends the open, instead of sending one close after another.
            if (fileSequence.mayHoldOpen.exchange (false))
            {
                log ("closing whatever the device may still hold open, before " + name);
                *closingFirst = true;
                // The copy keeps the same sequence number, because the transfer and the close
                // already queued were marked with it and will check that number. It gets its own
                // closingFirst flag, so its errors are treated as those of an open.
                enqueue (makeOpenAction (id, payload, sequence, name, failureText), name, false);
                sendCommand (KiruProtocol::kiruCommandSet, ByteOrder::parameterHeader (fileGroup, PelundFileFuncs::kFileClose), true, true, 0);
                return;
            }

            auto bytes = ByteOrder::parameterHeader (fileGroup, id);
            bytes.insert (bytes.end(), payload.begin(), payload.end());
            sendCommand (KiruProtocol::kiruCommandSet, bytes, true, true, 0);
        }
        else if (action == SendQueueAction::done_error)
        {
            // The device's refusal of that close (no file open) is the answer hoped for.
            if (*closingFirst)
            {
                log ("the close before " + name + " was refused: nothing was open");
                // Returns before the sequence is marked failed: the open itself has not been tried
                // yet, and marking it would skip the transfer waiting for it.
                return;
            }

            // A device that says a file is still open, or does not answer, may hold one open; one
            // that did not find the file or its folder holds none of ours.
            const auto error = getRefusalError();
            // Recorded first, so that the steps of this sequence see the failure when they start.
            // Only the latest failed number is kept.
            fileSequence.failed = sequence;

            // An error of 0 means the device gave no refusal, so its state is unknown. Setting the
            // flag makes the next open send a close first; this open is not tried again.
            if (error == 0 || error == KiruProtocol::kErrorFileFileIsOpen)
                fileSequence.mayHoldOpen = true;

            reportCriticalCommsError (failureText);
        }
    };
}

void PelundComm::queueOpenFileForRead (const juce::String& folder, const juce::String& fileName)
{
    queueFileSetOperation ({ { folder }, { fileName } }, PelundFileFuncs::kFileOpenForRead);
}

void PelundComm::queueOpenFileForWrite (const juce::String& folder, const juce::String& fileName)
{
    queueFileSetOperation ({ { folder }, { fileName } }, PelundFileFuncs::kFileOpenForWrite);
}

void PelundComm::queueFileClose()
{
    // A close names no file, so its field list is empty: the request is the header alone.
    queueFileSetOperation ({}, PelundFileFuncs::kFileClose);
}

void PelundComm::queueDeleteFile (const juce::String& folder, const juce::String& fileName)
{
    queueFileSetOperation ({ { folder }, { fileName } }, PelundFileFuncs::kFileDeleteFile);
}

void PelundComm::queueRenameFile (const juce::String& a, const juce::String& b, const juce::String& c, const juce::String& d)
{
    queueFileSetOperation ({ { a }, { b }, { c }, { d } }, PelundFileFuncs::kFileRenameFile);
}

void PelundComm::queueCopyFile (const juce::String& a, const juce::String& b, const juce::String& c, const juce::String& d)
{
    queueFileSetOperation ({ { a }, { b }, { c }, { d } }, PelundFileFuncs::kFileCopyFile);
}

void PelundComm::queueCreateDirectory (const juce::String& folder)
{
    queueFileSetOperation ({ { folder } }, PelundFileFuncs::kFileCreateDirectory);
}

void PelundComm::queueDeleteDirectory (const juce::String& folder)
{
    queueFileSetOperation ({ { folder } }, PelundFileFuncs::kFileDeleteDirectory);
}

void PelundComm::queueRenameDirectory (const juce::String& from, const juce::String& to)
{
    queueFileSetOperation ({ { from }, { to } }, PelundFileFuncs::kFileRenameDirectory);
}

// Despite its general name it is tied to the CRC request: the id is fixed below, and the caller
// supplies just the text fields.
void PelundComm::queueFileGetOperation (const std::vector<TextField>& fields)
{
    juce::String refusal;
    auto payload = PelundFileFuncs::packTextFields (fields, &refusal);

    if (! payload)
    {
        log ("queueFileGetOperation refused: " + refusal);
        return;
    }

    queueGetRequest ("queueFileGetOperation", fileGroup, PelundFileFuncs::kFileGetFileCRC, std::move (*payload), {},
                     [this] { reportCriticalCommsError ("queueFileGetOperation failed"); });
}

void PelundComm::queueGetFileCrc (const juce::String& folder, const juce::String& fileName)
{
    queueFileGetOperation ({ { folder }, { fileName } });
}

//==================================================================================================
// Transfers

void PelundComm::queueFileRead (bool upToRootStartTag)
{
    const juce::File localFile (deviceProperties.getFileReadLocalFile());
    log ("queueFileRead for " + localFile.getFullPathName());

    // Taken at queueing time, so the read belongs to the open queued before it even if another
    // open is queued before this one starts.
    const int sequence = fileSequence.current.load();
    auto record = PelundFileFuncs::makeFilePullRecord (TYPE_FILE_TRANSFER, {});
    // A preset or a song the device says is longer than a local one may be: refused before it runs.
    record.totalLimit = PelundFileFuncs::readLimitFor (localFile.getFileName());

    // The total's block first, then the chunks: the head is looked for in the first few.
    if (upToRootStartTag)
        record.stopOnReceived = [] (const BulkTransferRecord::Blocks& received)
        {
            // received[0] is the total, so a size above 1 means data has arrived, and the + 1
            // keeps that block out of the count of head blocks. Past the limit the search ends and
            // the whole file is read. The limit also bounds the cost, since each check joins the
            // received blocks again.
            return received.size() > 1 && received.size() <= PelundFileFuncs::headReadBlocks + 1
                && PelundFileFuncs::rootStartTagLength (PelundFileFuncs::joinTransferBlocks (received)) > 0;
        };

    // Shared by every callback of this read; whichever ends it tells the caller. A read that
    // leaves the bulk queue unended (a failed status, the watchdog, a lost link) tells it when
    // the last of them lets go: the caller hears every read exactly once.
    struct Report
    {
        Report (juce::WeakReference<KiruComm> layerToTell, juce::File file)
            : layer (std::move (layerToTell)), localFile (std::move (file)) {}

        // Runs when the last callback holding this report is destroyed. If an outcome was told
        // before, tell returns at once and this message goes unheard.
        ~Report()
        {
            tell ({ ReadOutcome::transferFailed, 0, "the read for " + localFile.getFullPathName() + " ended before its data arrived" });
        }

        void tell (const ReadOutcome& outcome)
        {
            // The first outcome wins. The exchange is atomic, so two callbacks ending the read at
            // the same moment cannot both reach the caller.
            if (told.exchange (true))
                return;

            // Gone when the layer itself is taken apart: nobody is left to hear it.
            if (auto* self = dynamic_cast<PelundComm*> (layer.get()))
                if (self->onFileReadStored)
                    self->onFileReadStored (localFile, outcome);
        }

        juce::WeakReference<KiruComm> layer;
        juce::File localFile;
        std::atomic<bool> told { false };
    };

    auto report = std::make_shared<Report> (layerReference, localFile);

    record.onComplete = [this, report] (BulkTransferRecord::Blocks blocks)
    {
        // The data is stored before the caller is told, so the file's outcome, good or bad, is
        // already settled when onFileReadStored runs.
        report->tell (storeReadFile (report->localFile, blocks));
    };
    record.onTooLarge = [report] (std::uint32_t total, std::uint32_t limit)
    {
        report->tell ({ ReadOutcome::tooLarge, 0, PelundFileFuncs::tooLargeText (report->localFile.getFileName(), total, limit) });
    };
    record.skipAtStart = [this, sequence, report]
    {
        // Returning false lets the transfer start; returning true drops it, after the caller has
        // been told openFailed.
        if (! sequenceFailed (sequence))
            return false;

        logSkip (sequence, "queueFileRead");
        report->tell ({ ReadOutcome::openFailed, 0, "the device could not open the file for " + report->localFile.getFullPathName() });
        return true;
    };

    addBulkTransfer (std::move (record), {}, [report] (SendQueueAction)
    {
        report->tell ({ ReadOutcome::transferFailed, 0, "the device refused the read for " + report->localFile.getFullPathName() });
    }, "queueFileRead");
}

// Gate for both kinds of write; a size of exactly maxFileWriteBytes passes. A refusal calls
// onFileWriteFailed before queueFileWrite returns, with an empty File when the bytes came from
// memory, so the hook must cope with that.
bool PelundComm::acceptFileWriteSize (juce::int64 byteCount, const juce::File& localFile)
{
    if (byteCount <= PelundFileFuncs::maxFileWriteBytes)
        return true;

    log ("queueFileWrite refused: " + juce::String (byteCount) + " bytes, more than the "
         + juce::String (PelundFileFuncs::maxFileWriteBytes) + " one write carries"
         + (localFile == juce::File() ? juce::String() : " - " + localFile.getFullPathName()));

    if (onFileWriteFailed)
        onFileWriteFailed (localFile);

    return false;
}

void PelundComm::queueFileWrite (const Bytes& bytes)
{
    if (acceptFileWriteSize ((juce::int64) bytes.size(), {}))
        addFileWrite (PelundFileFuncs::makeFileWriteRecord (bytes), {});
}

// The size check and the record both go by the byteCount passed in, not by a size read from the
// file here.
void PelundComm::queueFileWrite (const juce::File& localFile, juce::int64 byteCount)
{
    if (acceptFileWriteSize (byteCount, localFile))
        addFileWrite (PelundFileFuncs::makeFileWriteRecord (localFile, byteCount), localFile);
}

// Common end of both writes. localFile serves just to name the write in logs and hooks; the data
// is already in the record. An empty File stands for a write from memory.
void PelundComm::addFileWrite (BulkTransferRecord record, const juce::File& localFile)
{
    const int sequence = fileSequence.current.load();
    record.skipAtStart = [this, sequence, localFile]
    {
        if (! sequenceFailed (sequence))
            return false;

        logSkip (sequence, "queueFileWrite");

        // The sender must hear it: a write that never went is no write that went.
        if (localFile != juce::File() && onFileWriteSkipped)
            onFileWriteSkipped (localFile);

        return true;
    };
    record.onFailed = [this, localFile]
    {
        log ("queueFileWrite failed, the device holds the file only in part"
             + (localFile == juce::File() ? juce::String() : " - " + localFile.getFullPathName()));

        if (onFileWriteFailed)
            onFileWriteFailed (localFile);
    };

    addBulkTransfer (std::move (record), {}, {}, "queueFileWrite");
}

// Queues the pull of a folder's listing. Success reaches the mirror through parseDirectoryListing,
// and any other end reaches onDirectoryListingFailed. A folder name that cannot be packed is
// logged and calls neither.
void PelundComm::queueFileListDirectory (const juce::String& folder)
{
    juce::String refusal;
    auto field = PelundFileFuncs::packTextFields ({ { folder } }, &refusal);

    if (! field)
    {
        log ("queueFileListDirectory refused: " + refusal);
        return;
    }

    // Shared by the record's callbacks: a listing that leaves the bulk queue without its text
    // (however it ends) is told as failed when the last of them lets go.
    struct Outcome
    {
        Outcome (juce::WeakReference<KiruComm> layerToTell, juce::String folderListed)
            : layer (std::move (layerToTell)), folder (std::move (folderListed)) {}

        ~Outcome()
        {
            if (delivered)
                return;

            // The cast gives null once the PelundComm part of the object has been destroyed, so a
            // listing let go during teardown does not call into it.
            if (auto* self = dynamic_cast<PelundComm*> (layer.get()))
            {
                log ("the listing of " + folder + " ended without its text");

                if (self->onDirectoryListingFailed)
                    self->onDirectoryListingFailed (folder);
            }
        }

        juce::WeakReference<KiruComm> layer;
        juce::String folder;
        bool delivered = false;
    };

    auto outcome = std::make_shared<Outcome> (layerReference, folder);
    auto record = PelundFileFuncs::makeFilePullRecord (TYPE_DIRECTORY_LS, *field);
    record.totalLimit = listingLimit;
    record.statusWaitMs = listingPrepareMs;
    record.onComplete = [this, outcome] (BulkTransferRecord::Blocks blocks)
    {
        // Set before parsing, so that the destructor of Outcome does not also report this listing
        // as failed.
        outcome->delivered = true;
        parseDirectoryListing (outcome->folder, blocks);
    };
    addBulkTransfer (std::move (record), {}, {}, "queueFileListDirectory");
}

PelundComm::ReadOutcome PelundComm::storeReadFile (const juce::File& localFile, const BulkTransferRecord::Blocks& blocks)
{
    log ("got the data for " + localFile.getFullPathName());

    const auto outcome = PelundFileFuncs::storeReadData (localFile, PelundFileFuncs::joinTransferBlocks (blocks));
    log ("storeReadFile: " + outcome.message);
    return outcome;
}

// Turns the pulled blocks into text and posts it to the mirror. Bytes that would break the
// listing's format arrive escaped, and their number is logged.
void PelundComm::parseDirectoryListing (const juce::String& folder, const BulkTransferRecord::Blocks& blocks)
{
    int replaced = 0;
    const auto text = PelundFileFuncs::listingText (PelundFileFuncs::joinTransferBlocks (blocks), &replaced);

    if (replaced > 0)
        log ("listing of " + folder + ": " + juce::String (replaced) + " bytes in names written as \"\\XX\" (line breaks, no UTF-8, \"#\", \"?\")");

    // Diagnostic only: the listing is passed on unchanged either way.
    if (folder == "/Songs" && text.contains (".wav"))
        log ("this /Songs file listing contains a .wav: \n" + text);

    // Forced and unheard by the mirror: listeners hear both on every listing, the path first.
    postToMirror ([folder, text] (KiruDeviceProperties& mirror)
    {
        mirror.setFileListDirectoryPath (folder);
        mirror.setFileListDirectoryData (text);
    });
}
