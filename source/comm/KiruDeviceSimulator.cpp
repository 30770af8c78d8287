/*
 * Plays the device's side of the Kiru protocol: the parser hands each payload to handlePacket, and
 * a Get or Set is answered with a value or an Ack. Large data goes in steps: the host fills
 * receiveBuffer piece by piece, starts the work with a Set, polls the result and, for outgoing
 * data, collects transmitBuffer in chunks. The device's own thread does that work in run, sharing
 * settings, records, buffers and the open file with the requests under one lock. File commands act
 * below the root folder, and a written file reaches its target only at closeFile.
 */
#include "comm/KiruDeviceSimulator.h"
#include "comm/ThreadStop.h"

#include "shell/ByteOrder.h"
#include "shell/VeltLogger.h"
#include "comm/Crc16.h"
#include "comm/KiruProtocolNames.h"
#include "comm/VeltCommPacket.h"

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    constexpr const char* logSource = "KiruDeviceSimulator";
    constexpr int maxSerialNumberLength = 32;
    constexpr int maxPresetNameLength = 63;

    // The device's thread is woken for each piece of work; the bound only covers a lost wake-up.
    constexpr int workIdleWaitMs = 1000;

    // The transfer types the device handles, as the first piece of a block names them.
    constexpr std::uint16_t modifierRecordsType = 1;
    // A transmit is asked for with the same types: the block received last is then the request,
    // and its type picks what prepareTransmit builds.
    constexpr std::uint16_t fileDataType = 12;
    constexpr std::uint16_t folderListingType = 13;

    // A bulk step's result as the status requests read it: still working, failed, done.
    constexpr std::uint8_t stepBusy = 0;
    constexpr std::uint8_t stepFailed = 1;
    constexpr std::uint8_t stepDone = 2;

    // Cuts the text at maxLength bytes, not characters, and adds a closing zero: a serial number
    // of 40 letters comes out as 33 bytes.
    Bytes textBytes (const juce::String& text, int maxLength)
    {
        const auto* utf8 = text.toRawUTF8();
        const auto length = juce::jmin ((int) text.getNumBytesAsUTF8(), maxLength);
        Bytes bytes (utf8, utf8 + length);
        bytes.push_back (0);
        return bytes;
    }

    juce::String hex (std::uint32_t value)
    {
        return juce::String::toHexString ((juce::int64) value);
    }

    Bytes flagBytes (bool value)        { return Bytes { static_cast<std::uint8_t> (value ? 1 : 0) }; }
    Bytes byteBytes (std::uint8_t value) { return Bytes { value }; }
}

/** The file a File-group open made current: read from, or written through its temporary file. */
class KiruDeviceSimulator::OpenFile
{
public:
    // The path the host asked for; while writing it keeps its former content until closeOpenFile
    // moves the temporary file there.
    juce::File target;
    juce::File temporary;            // writing only
    bool forWriting = false;
    std::unique_ptr<juce::FileOutputStream> output;
};

//==================================================================================================
KiruDeviceSimulator::KiruDeviceSimulator (const juce::File& rootFolder, const juce::String& serialNumber)
    : DeviceSimulator (rootFolder),
      juce::Thread ("KiruDeviceSimulator")
{
    settings.serialNumber = serialNumber;

    for (auto& tuning : settings.tunings)
        tuning = { 0, 2, 4, 5, 7, 9, 11 };

    parser.packetCallback = [this] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
    {
        handlePacket (payload, length, sequence);
    };

    startThread();
}

KiruDeviceSimulator::~KiruDeviceSimulator()
{
    // The thread works on the buffers and the open file, so it has to end before they go; the
    // signal cuts its wait short.
    ThreadStop::stopAndWait (*this, [this] { workToDo.signal(); });

    const juce::ScopedLock sl (lock);
    bool ok = true;
    closeOpenFile (false, ok);
}

void KiruDeviceSimulator::log (const juce::String& source, const juce::String& message)
{
    VeltLogger::log (source, message);
}

// The change runs with the lock held, so requests see all of it or nothing.
void KiruDeviceSimulator::configure (const std::function<void (Settings&)>& change)
{
    const juce::ScopedLock sl (lock);
    change (settings);
}

KiruDeviceSimulator::Settings KiruDeviceSimulator::getSettings() const
{
    const juce::ScopedLock sl (lock);
    return settings;
}

// Parts run from 0 to 3; another number gives an empty list. The result is a copy, so the device's
// thread may add records meanwhile.
std::vector<std::vector<std::uint8_t>> KiruDeviceSimulator::getModifierRecords (int part) const
{
    const juce::ScopedLock sl (lock);
    return part >= 0 && part < 4 ? modifiers[(size_t) part] : std::vector<std::vector<std::uint8_t>>();
}

//==================================================================================================
void KiruDeviceSimulator::receive (const std::uint8_t* bytes, size_t length)
{
    parser.parse (bytes, length);
}

// Nothing is sent when the packet cannot be built or no sendToHost is installed.
void KiruDeviceSimulator::sendFrame (const Bytes& payload, std::uint8_t sequence)
{
    VeltCommPacket packet;

    if (packet.build (sequence, payload.data(), (std::uint16_t) payload.size(), 2) && sendToHost)
        sendToHost (packet.getData(), packet.getTotalLength());
}

void KiruDeviceSimulator::replyGet (std::uint8_t group, int id, const Bytes& value, std::uint8_t sequence)
{
    Bytes payload { KiruProtocol::kiruCommandGet };
    ByteOrder::appendParameterHeader (payload, group, static_cast<std::uint16_t> (id));
    payload.insert (payload.end(), value.begin(), value.end());
    sendFrame (payload, sequence);
}

// The payload is three bytes: the command and the error code, high byte first, so code 0x0102 ends
// it with 01 02. An accepted Set is answered this way too, with kErrorNone.
void KiruDeviceSimulator::replyAck (int error, std::uint8_t sequence)
{
    Bytes payload { KiruProtocol::kiruCommandAck };
    ByteOrder::appendBigEndian16 (payload, static_cast<std::uint16_t> (error));
    sendFrame (payload, sequence);
}

void KiruDeviceSimulator::handlePacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
{
    if (length == 0)
        return;

    // A request has its command in byte 0, the group in byte 1, the id in bytes 2 and 3 with the
    // high byte first, then the data: id bytes 00 0C make id 12.
    const auto command = payload[0];

    // The host's Ack is logged and not answered; replying to it could set the two sides
    // acknowledging each other without end.
    if (command == KiruProtocol::kiruCommandAck && length >= 3)
    {
        log (logSource, "KiruDeviceSimulator -> Ack, error: (" + hex (ByteOrder::readBigEndian16 (payload + 1)) + ") "
                        + juce::String (sequence));
        return;
    }

    // Under four bytes there is no room for group and id, so a short Get or Set is refused. Other
    // commands are logged and get no answer.
    if ((command != KiruProtocol::kiruCommandGet && command != KiruProtocol::kiruCommandSet) || length < 4)
    {
        log (logSource, juce::String::toHexString (payload, length));

        if (command == KiruProtocol::kiruCommandGet || command == KiruProtocol::kiruCommandSet)
            replyAck (KiruProtocol::kErrorInvalidCommand, sequence);

        return;
    }

    const auto group = payload[1];
    const int id = ByteOrder::readBigEndian16 (payload + 2);
    if (logsEachRequest.load())
    {
        const auto [parameterName, groupName] = kiruParameterName (group, id);
        log (logSource, juce::String (command == KiruProtocol::kiruCommandGet ? "KiruDeviceSimulator -> Get (" : "KiruDeviceSimulator -> Set (")
                        + groupName + "/" + parameterName + ") " + juce::String (sequence));
    }

    if (command == KiruProtocol::kiruCommandGet)
        handleGet (group, id, payload + 4, (size_t) length - 4, sequence);
    else
        handleSet (group, id, payload + 4, (size_t) length - 4, sequence);
}

//==================================================================================================
void KiruDeviceSimulator::handleGet (std::uint8_t group, int id, const std::uint8_t* data, size_t length, std::uint8_t sequence)
{
    // Held until the answer has gone out, so sendToHost runs under the lock. handleSystemGet,
    // stateValue and handleFileGet rely on it and take no lock themselves.
    const juce::ScopedLock sl (lock);

    if (group == KiruProtocol::kiruGroupSystem)
        return handleSystemGet (id, sequence);

    if (group == KiruProtocol::kiruGroupState)
    {
        // No value means an unknown id; an empty value is still an answer and goes out as a Get
        // reply.
        if (const auto value = stateValue (id))
            replyGet (group, id, *value, sequence);
        else
            replyAck (KiruProtocol::kErrorInvalidParameterId, sequence);

        return;
    }

    if (group == KiruProtocol::kiruGroupLooper)
    {
        if (id == 8)
            replyGet (group, id, flagBytes (settings.anyEventsInLooper), sequence);
        else
            replyAck (KiruProtocol::kErrorInvalidParameterId, sequence);
        return;
    }

    if (group == KiruProtocol::kiruGroupFile)
        return handleFileGet (id, data, length, sequence);

    replyAck (KiruProtocol::kErrorInvalidGroupId, sequence);
}

void KiruDeviceSimulator::handleSystemGet (int id, std::uint8_t sequence)
{
    const auto group = KiruProtocol::kiruGroupSystem;

    switch (id)
    {
        case KiruProtocol::kSystemParameterInfo:                  replyGet (group, id, { 0x63, 0x63, 0x63, 0x02, 0x00 }, sequence); return;
        case 3:                                     replyGet (group, id, byteBytes (settings.mode), sequence); return;
        case KiruProtocol::kSystemParameterRxBulkTransfer:        replyGet (group, id, flagBytes (receiveBusy), sequence); return;
        case KiruProtocol::kSystemParameterSerialNumber:          replyGet (group, id, textBytes (settings.serialNumber, maxSerialNumberLength), sequence); return;
        case KiruProtocol::kSystemParameterCheckProcessRxStatus:  replyGet (group, id, byteBytes (receiveResult), sequence); return;
        case 11:                                    replyGet (group, id, flagBytes (settings.reloadSynthPart), sequence); return;
        case KiruProtocol::kSystemParameterCheckProcessTxStatus:  replyGet (group, id, byteBytes (transmitResult), sequence); return;
        case 20:                                    replyGet (group, id, flagBytes (settings.autoPowerDown), sequence); return;
        case 21:                                    replyGet (group, id, flagBytes (settings.usbMode), sequence); return;

        // Each Get takes the next chunk, so repeating one does not bring the same bytes again. A
        // block still being made gives a busy error, as an empty value would mean its end.
        case KiruProtocol::kSystemParameterTxBulkTransfer:
            if (transmitBusy)
                replyAck (KiruProtocol::kErrorBulkTransferBusy, sequence);
            else
                replyGet (group, id, takeTransmitChunk(), sequence);
            return;

        default:
            replyAck (KiruProtocol::kErrorInvalidParameterId, sequence);
            return;
    }
}

// Hands out the block in pieces of at most maxTransmitChunk bytes, then one empty piece. A block
// of two and a half chunks takes four Gets: full, full, half, empty. With no block prepared the
// answer is empty at once.
std::vector<std::uint8_t> KiruDeviceSimulator::takeTransmitChunk()
{
    const auto left = transmitBuffer.size() - juce::jmin (transmitPosition, transmitBuffer.size());
    const auto count = juce::jmin (left, (size_t) maxTransmitChunk);
    Bytes chunk (transmitBuffer.begin() + (std::ptrdiff_t) transmitPosition,
                 transmitBuffer.begin() + (std::ptrdiff_t) (transmitPosition + count));
    transmitPosition += count;

    // Used up: an empty answer ends the block, and the buffer starts over.
    if (count == 0)
    {
        transmitPosition = 0;
        // The result goes back to busy, so that the done of this block is not taken for that of
        // the next.
        transmitResult = stepBusy;
        transmitBuffer.clear();
    }

    return chunk;
}

std::optional<std::vector<std::uint8_t>> KiruDeviceSimulator::stateValue (int id) const
{
    Bytes value;

    switch (id)
    {
        case 8: case 9: case 10: case 11:   value = settings.tunings[(size_t) (id - 8)]; break;
        case 12:    value = flagBytes (settings.soundOn); break;
        case 13:    value = flagBytes (settings.midiMode != 0); break;
        case 14:    value = byteBytes (settings.pitchBendScale); break;
        case 15:    value = byteBytes (settings.batteryLevel); break;
        case 18:    value = byteBytes (settings.songRootNote); break;
        case 19:    value = byteBytes (settings.songScale); break;
        // The checksums follow each other without a count, four bytes each with the low byte
        // first, unlike the ids and error codes, which go high byte first.
        case 20:    for (auto crc : settings.loopCrcs) ByteOrder::appendLittleEndian32 (value, crc); break;
        case 21:    value = textBytes (settings.songName, maxPresetNameLength); break;
        case 25: case 26: case 27: case 28: value = textBytes (settings.presetNames[(size_t) (id - 25)], maxPresetNameLength); break;
        case 29:    value = flagBytes (settings.hapticsOn); break;
        case 32:    value = flagBytes (settings.metronomeMode != 0); break;
        default:    return std::nullopt;
    }

    return value;
}

void KiruDeviceSimulator::handleFileGet (int id, const std::uint8_t* data, size_t length, std::uint8_t sequence)
{
    if (id != 6)
    {
        replyAck (KiruProtocol::kErrorInvalidParameterId, sequence);
        return;
    }

    const auto file = fileAt (data, length, 0);

    if (! file.existsAsFile())
    {
        replyAck (KiruProtocol::kErrorFileFileNotFound, sequence);
        return;
    }

    const auto crc = Crc16().calculateForFile (file);
    log (logSource, "calculated CRC: " + hex (crc));
    Bytes crcBytes;
    ByteOrder::appendBigEndian16 (crcBytes, static_cast<std::uint16_t> (crc));
    replyGet (KiruProtocol::kiruGroupFile, id, crcBytes, sequence);
}

void KiruDeviceSimulator::handleSet (std::uint8_t group, int id, const std::uint8_t* data, size_t length, std::uint8_t sequence)
{
    if (group == KiruProtocol::kiruGroupSystem)
    {
        handleSystemSet (id, data, length, sequence);
        return;
    }

    if (group == KiruProtocol::kiruGroupFile)
    {
        const juce::ScopedLock sl (lock);
        replyAck (handleFileSet (id, data, length), sequence);
        return;
    }

    replyAck (KiruProtocol::kErrorInvalidGroupId, sequence);
}

void KiruDeviceSimulator::handleSystemSet (int id, const std::uint8_t* data, size_t length, std::uint8_t sequence)
{
    const juce::ScopedLock sl (lock);
    // Missing data clears the flag. The error code is returned so that a case can pass the call
    // straight to replyAck.
    const auto setFlag = [&] (bool& flag)
    {
        flag = length > 0 && data[0] != 0;
        return (int) KiruProtocol::kErrorNone;
    };

    switch (id)
    {
        case 3:
            if (length > 0)
                settings.mode = data[0];
            replyAck (KiruProtocol::kErrorNone, sequence);
            return;

        case 11:    replyAck (setFlag (settings.reloadSynthPart), sequence); return;
        case 14:    replyAck (setFlag (settings.uiLocked), sequence); return;

        case KiruProtocol::kSystemParameterRxBulkTransfer:          replyAck (receiveBulkPiece (data, length), sequence); return;
        case KiruProtocol::kSystemParameterProcessRxBulkTransfer:   replyAck (startProcessingReceived(), sequence); return;
        case KiruProtocol::kSystemParameterTxBulkTransfer:          replyAck (KiruProtocol::kErrorReadOnlyParameter, sequence); return;
        case KiruProtocol::kSystemParameterProcessTxBulkTransfer:   replyAck (startPreparingTransmit(), sequence); return;

        default:
            replyAck (KiruProtocol::kErrorInvalidParameterId, sequence);
            return;
    }
}

// Puts one piece of a block into receiveBuffer. Bytes 0 and 1 give its offset, high byte first;
// the piece at offset 0 carries the type in two more bytes, which the offset does not count. A
// first piece of 104 bytes thus fills places 0 to 99, and the next one starts at 100.
int KiruDeviceSimulator::receiveBulkPiece (const std::uint8_t* data, size_t length)
{
    // The device's thread has yet to finish with the buffer, so a new piece must not change it.
    if (receiveBusy)
        return KiruProtocol::kErrorBulkTransferBusy;

    if (length < 2)
        return KiruProtocol::kErrorBulkTransferOverflow;

    const size_t offset = ByteOrder::readBigEndian16 (data);
    size_t start = 2;

    if (offset == 0)
    {
        if (length < 4)
            return KiruProtocol::kErrorBulkTransferOverflow;

        receiveType = ByteOrder::readBigEndian16 (data + 2);
        receiveLength = 0;
        start = 4;
    }

    const auto count = length - start;

    if (count == 0 || offset + count > (size_t) receiveBufferSize)
        return KiruProtocol::kErrorBulkTransferOverflow;

    std::memcpy (receiveBuffer.data() + offset, data + start, count);
    // The furthest end reached counts, so sending an inner piece again does not shorten the block:
    // 50 bytes at offset 100 after 200 received leave the length at 200.
    receiveLength = juce::jmax (receiveLength, offset + count);
    return KiruProtocol::kErrorNone;
}

// Only marks the work and wakes the device's thread, so the Ack means accepted, not done. The flag
// is set before the signal and under the caller's lock, so the woken thread finds it.
int KiruDeviceSimulator::startProcessingReceived()
{
    if (receiveBusy)
        return KiruProtocol::kErrorBulkTransferBusy;

    receiveBusy = true;
    receiveResult = stepBusy;
    workToDo.signal();
    return KiruProtocol::kErrorNone;
}

// The request must already have arrived through receiveBulkPiece. Clearing the buffer drops
// whatever the host has not collected of the former block.
int KiruDeviceSimulator::startPreparingTransmit()
{
    if (transmitBusy)
        return KiruProtocol::kErrorBulkTransferBusy;

    transmitBuffer.clear();
    transmitPosition = 0;
    transmitResult = stepBusy;
    transmitBusy = true;
    workToDo.signal();
    return KiruProtocol::kErrorNone;
}

//==================================================================================================
// Files

juce::String KiruDeviceSimulator::field (const std::uint8_t* data, size_t length, int index)
{
    // The data is a row of fields, each pathFieldWidth bytes wide, so field 2 starts at twice that
    // width. A field beyond the data is empty, and the last one may be cut short.
    const auto start = (size_t) index * (size_t) pathFieldWidth;

    if (data == nullptr || start >= length)
        return {};

    const auto width = juce::jmin ((size_t) pathFieldWidth, length - start);
    const auto* text = reinterpret_cast<const char*> (data + start);
    // strnlen stops at the width, since a name that fills its field has no closing zero.
    return juce::String::fromUTF8 (text, (int) strnlen (text, width));
}

// Turns device path parts into a file below the root, or an empty File when they lead out of it:
// "a/../b" gives b in the root, "../a" gives an empty File. Parts without any name give the root
// itself, so callers that must not touch it have to test for it.
juce::File KiruDeviceSimulator::resolve (const juce::StringArray& pathParts) const
{
    // Device paths use either separator; ".." may climb only as far as the root.
    juce::StringArray names;

    for (const auto& part : pathParts)
    {
        for (const auto& name : juce::StringArray::fromTokens (part.replaceCharacter ('\\', '/'), "/", {}))
        {
            if (name.isEmpty() || name == ".")
                continue;

            if (name == "..")
            {
                if (names.isEmpty())
                    return {};

                names.remove (names.size() - 1);
                continue;
            }

            names.add (name);
        }
    }

    auto file = root;

    for (const auto& name : names)
        file = file.getChildFile (name);

    // getChildFile takes an absolute name as it stands, such as one with a drive letter on
    // Windows, so the result is compared with the root once more.
    if (file != root && ! file.isAChildOf (root))
        return {};

    return file;
}

// Closes whatever is open. A written file goes to its target only if keepWrittenFile is set and
// the stream reports no error; otherwise its temporary file is deleted. With nothing open, ok is
// true.
void KiruDeviceSimulator::closeOpenFile (bool keepWrittenFile, bool& ok)
{
    ok = true;

    if (openFile == nullptr)
        return;

    if (openFile->forWriting)
    {
        if (openFile->output != nullptr)
        {
            // Buffered bytes can still fail to reach the disk, and the status shows that only
            // after the flush. The stream is then closed, since some systems refuse to move an
            // open file.
            openFile->output->flush();
            ok = openFile->output->getStatus().wasOk();
            openFile->output.reset();
        }

        if (keepWrittenFile && ok)
            ok = (! openFile->target.exists() || openFile->target.deleteFile()) && openFile->temporary.moveFileTo (openFile->target);
        else
            openFile->temporary.deleteFile();
    }

    openFile.reset();
}

int KiruDeviceSimulator::handleFileSet (int id, const std::uint8_t* data, size_t length)
{
    // A folder path takes one field and a file path two, so the target of a rename is field 1 and
    // the target of a move or copy is fields 2 and 3.
    const auto folderAt = [&] (int index) { return resolve ({ field (data, length, index) }); };

    switch (id)
    {
        case 0:     return openForReading (fileAt (data, length, 0));
        case 1:     return openForWriting (fileAt (data, length, 0));
        case 2:     return closeFile();
        case 3:     return deleteFile (fileAt (data, length, 0));
        case 4:     return moveOrCopyFile (fileAt (data, length, 0), fileAt (data, length, 2), true);
        case 5:     return moveOrCopyFile (fileAt (data, length, 0), fileAt (data, length, 2), false);
        case 8:     return createFolder (folderAt (0));
        case 9:     return deleteFolder (folderAt (0));
        case 10:    return renameFolder (folderAt (0), folderAt (1));
        default:    return KiruProtocol::kErrorInvalidParameterId;
    }
}

juce::File KiruDeviceSimulator::fileAt (const std::uint8_t* data, size_t length, int firstField) const
{
    return resolve ({ field (data, length, firstField), field (data, length, firstField + 1) });
}

bool KiruDeviceSimulator::isOpenFile (const juce::File& file) const
{
    return openFile != nullptr && openFile->target == file;
}

// Only notes the file, as prepareFileBlock opens it anew for each block. A file that was being
// written until now is discarded.
int KiruDeviceSimulator::openForReading (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return KiruProtocol::kErrorFileFileNotFound;

    bool ok = true;
    closeOpenFile (false, ok);
    openFile = std::make_unique<OpenFile>();
    openFile->target = file;
    return KiruProtocol::kErrorNone;
}

// The host's bytes go to a sibling file, a.wav being written as tmp_a.wav, so the target keeps its
// content until closeFile. The parent folder has to exist already.
int KiruDeviceSimulator::openForWriting (const juce::File& file)
{
    if (file == juce::File() || file == root || ! file.getParentDirectory().isDirectory())
        return KiruProtocol::kErrorFileFileNotFound;

    const auto temporary = file.getSiblingFile ("tmp_" + file.getFileName());

    if (temporary.exists() && ! temporary.deleteFile())
        return KiruProtocol::kErrorFileNoWriteAccess;

    bool ok = true;
    closeOpenFile (false, ok);

    auto output = std::make_unique<juce::FileOutputStream> (temporary);

    if (! output->openedOk())
        return KiruProtocol::kErrorFileUnableToCreate;

    openFile = std::make_unique<OpenFile>();
    openFile->target = file;
    openFile->temporary = temporary;
    openFile->forWriting = true;
    openFile->output = std::move (output);
    return KiruProtocol::kErrorNone;
}

int KiruDeviceSimulator::closeFile()
{
    if (openFile == nullptr)
        return KiruProtocol::kErrorFileNoOpenFile;

    bool ok = true;
    closeOpenFile (true, ok);
    return ok ? KiruProtocol::kErrorNone : KiruProtocol::kErrorFileCloseError;
}

int KiruDeviceSimulator::deleteFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return KiruProtocol::kErrorFileFileNotFound;

    if (isOpenFile (file))
        return KiruProtocol::kErrorFileFileIsOpen;

    return file.deleteFile() ? KiruProtocol::kErrorNone : KiruProtocol::kErrorFileUnableToDelete;
}

int KiruDeviceSimulator::moveOrCopyFile (const juce::File& source, const juce::File& target, bool move)
{
    if (source == juce::File() || ! source.existsAsFile())
        return KiruProtocol::kErrorFileFileNotFound;

    if (target == juce::File() || target == root)
        return KiruProtocol::kErrorFileFileNotFound;

    // moveFileTo and copyFileTo would replace an existing file, so an existing target has to be
    // refused first.
    if (target.exists())
        return KiruProtocol::kErrorFileFileExists;

    if (isOpenFile (source) || isOpenFile (target))
        return KiruProtocol::kErrorFileFileIsOpen;

    const bool ok = move ? source.moveFileTo (target) : source.copyFileTo (target);
    return ok ? KiruProtocol::kErrorNone : KiruProtocol::kErrorFileUnableToDelete;
}

int KiruDeviceSimulator::createFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return KiruProtocol::kErrorFileFileNotFound;

    // createDirectory reports success for a folder that is already there, so existence is tested
    // first. That also refuses the root, which an empty path names.
    if (folder.exists() || ! folder.createDirectory().wasOk())
        return KiruProtocol::kErrorFileUnableToCreate;

    return KiruProtocol::kErrorNone;
}

int KiruDeviceSimulator::deleteFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return KiruProtocol::kErrorFileFileNotFound;

    if (! folder.isDirectory())
        return KiruProtocol::kErrorFileDirectoryExists;

    // An empty path resolves to the root, and deleteRecursively would then remove the device's
    // whole file system.
    if (folder == root)
        return KiruProtocol::kErrorFileUnableToDelete;

    return folder.deleteRecursively() ? KiruProtocol::kErrorNone : KiruProtocol::kErrorFileUnableToDelete;
}

int KiruDeviceSimulator::renameFolder (const juce::File& folder, const juce::File& target)
{
    if (folder == juce::File() || target == juce::File())
        return KiruProtocol::kErrorFileFileNotFound;

    if (folder == root || ! folder.isDirectory())
        return KiruProtocol::kErrorFileDirectoryNotFound;

    if (target == root)
        return KiruProtocol::kErrorFileUnableToRname;

    if (target.exists())
        return KiruProtocol::kErrorFileDirectoryExists;

    return folder.moveFileTo (target) ? KiruProtocol::kErrorNone : KiruProtocol::kErrorFileUnableToRname;
}

//==================================================================================================
// The device's own thread: the slow bulk processing

void KiruDeviceSimulator::run()
{
    while (! threadShouldExit())
    {
        // The busy flags, not the signal, decide what is done: waking after the timeout with no
        // flag set does nothing.
        workToDo.wait (workIdleWaitMs);

        if (threadShouldExit())
            return;

        // Held for the whole piece of work, so a request that needs the shared state waits until
        // the result is in.
        const juce::ScopedLock sl (lock);

        if (receiveBusy)
        {
            receiveResult = processReceived() ? stepDone : stepFailed;
            receiveBusy = false;
        }

        if (transmitBusy)
        {
            transmitResult = prepareTransmit() ? stepDone : stepFailed;
            transmitBusy = false;
        }
    }
}

bool KiruDeviceSimulator::processReceived()
{
    const auto* data = receiveBuffer.data();
    const auto length = receiveLength;

    // The block holds the record's checksum in bytes 0 and 1, high byte first, the part in byte 2
    // and the record from byte 3. The checksum covers the record alone.
    if (receiveType == modifierRecordsType)
    {
        if (length < 3 + (size_t) modifierRecordSize)
            return false;

        const auto expected = ByteOrder::readBigEndian16 (data);
        const auto part = data[2];

        if (part > 3 || Crc16().calculate (data + 3, modifierRecordSize) != expected)
            return false;

        auto& records = modifiers[part];

        // A new record goes behind the part's earlier ones; a full part refuses it and keeps what
        // it has.
        if ((int) records.size() >= maxModifiersPerPart)
            return false;

        records.emplace_back (data + 3, data + 3 + modifierRecordSize);
        return true;
    }

    // The block holds a count and a file offset, four bytes each with the low byte first, then the
    // data: a count of 16 needs at least 24 bytes. Each block names its own place, so one sent
    // again overwrites itself.
    if (receiveType == fileDataType)
    {
        if (length < 8 || openFile == nullptr || ! openFile->forWriting || openFile->output == nullptr)
            return false;

        const auto count = ByteOrder::readLittleEndian32 (data);
        const auto offset = ByteOrder::readLittleEndian32 (data + 4);

        if (count > length - 8)
            return false;

        return openFile->output->setPosition ((juce::int64) offset) && openFile->output->write (data + 8, count);
    }

    return false;
}

bool KiruDeviceSimulator::prepareTransmit()
{
    const Bytes request (receiveBuffer.begin(), receiveBuffer.begin() + (std::ptrdiff_t) receiveLength);

    switch (receiveType)
    {
        case modifierRecordsType:
        {
            if (request.empty() || request[0] > 3)
                return false;

            // The records follow each other with no header; a part without records gives an empty
            // block and still counts as done.
            for (const auto& record : modifiers[request[0]])
                transmitBuffer.insert (transmitBuffer.end(), record.begin(), record.end());

            return true;
        }

        case fileDataType:      return prepareFileBlock (request);
        case folderListingType: return prepareListing (request);
        default:    return false;
    }
}

// Answers with the number of bytes read, the offset and the bytes. Asking for 64 bytes at offset
// 64 of a 100-byte file gives 36, so the host has to go by the count in the answer.
bool KiruDeviceSimulator::prepareFileBlock (const Bytes& request)
{
    if (request.size() < 8 || openFile == nullptr || openFile->forWriting)
        return false;

    const auto count = ByteOrder::readLittleEndian32 (request.data());
    const auto offset = ByteOrder::readLittleEndian32 (request.data() + 4);
    log ("KiruDeviceSimulator::ap_handle_file_transfer_tx", "offset: " + juce::String ((juce::int64) offset)
                                                             + ", numBytes: " + hex (count));

    juce::FileInputStream input (openFile->target);

    if (! input.openedOk())
        return false;

    // Count 0 at offset 0 asks for the size: the answer is then the file's size, a count of 0 and
    // an offset of 0, 12 bytes in all.
    if (count == 0 && offset == 0)
    {
        log ("KiruDeviceSimulator::ap_handle_file_transfer_tx", "- adding data size to payload");
        ByteOrder::appendLittleEndian32 (transmitBuffer, (std::uint32_t) input.getTotalLength());
    }

    Bytes bytes (count);

    if (count > 0)
    {
        if (! input.setPosition ((juce::int64) offset))
            return false;

        bytes.resize ((size_t) juce::jmax (0, input.read (bytes.data(), (int) count)));
    }

    ByteOrder::appendLittleEndian32 (transmitBuffer, (std::uint32_t) bytes.size());
    ByteOrder::appendLittleEndian32 (transmitBuffer, offset);
    transmitBuffer.insert (transmitBuffer.end(), bytes.begin(), bytes.end());
    return true;
}

// Works in two steps: a request with count 0 and offset 0 names a folder, whose listing is made
// and kept, and later requests fetch ranges of it. The offsets thus stay valid while the host
// collects them, even if the folder changes.
bool KiruDeviceSimulator::prepareListing (const Bytes& request)
{
    if (request.size() < 8)
        return false;

    const auto count = ByteOrder::readLittleEndian32 (request.data());
    const auto offset = ByteOrder::readLittleEndian32 (request.data() + 4);

    if (count == 0 && offset == 0)
    {
        const auto path = field (request.data() + 8, request.size() - 8, 0);
        const auto folder = resolve ({ path });
        log ("KiruDeviceSimulator::ap_handle_file_directory_list", "directory: " + path);

        if (folder == juce::File() || ! folder.isDirectory())
            return false;

        auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
        entries.sort();
        listing.clear();

        for (const auto& entry : entries)
        {
            const bool isFolder = entry.isDirectory();
            const auto name = entry.getFileName().fromLastOccurrenceOf ("\\", false, false);
            log ("KiruDeviceSimulator::ap_handle_file_directory_list", juce::String (isFolder ? "dir " : "file") + ": " + name);

            const char* kind = isFolder ? "dir " : "file";
            // An entry is 4 bytes of kind and pathFieldWidth bytes of name, padded with zeros, so
            // entries start at multiples of that size. A longer name is cut at the width and has
            // no closing zero.
            listing.insert (listing.end(), kind, kind + 4);
            Bytes nameField ((size_t) pathFieldWidth, 0);
            std::memcpy (nameField.data(), name.toRawUTF8(), juce::jmin ((size_t) name.getNumBytesAsUTF8(), nameField.size()));
            listing.insert (listing.end(), nameField.begin(), nameField.end());
        }

        ByteOrder::appendLittleEndian32 (transmitBuffer, (std::uint32_t) listing.size());
        ByteOrder::appendLittleEndian32 (transmitBuffer, 0);
        ByteOrder::appendLittleEndian32 (transmitBuffer, 0);
        return true;
    }

    // An offset right at the end is allowed and gives 0 bytes; beyond it the subtraction below
    // would wrap round.
    if ((size_t) offset > listing.size())
        return false;

    const auto available = juce::jmin ((size_t) count, listing.size() - offset);
    ByteOrder::appendLittleEndian32 (transmitBuffer, (std::uint32_t) available);
    ByteOrder::appendLittleEndian32 (transmitBuffer, offset);
    transmitBuffer.insert (transmitBuffer.end(), listing.begin() + (std::ptrdiff_t) offset,
                           listing.begin() + (std::ptrdiff_t) (offset + available));
    return true;
}
