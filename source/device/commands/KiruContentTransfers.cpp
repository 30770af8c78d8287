/*
 * Moves user parameters, seekers, modifiers, loops, curves and patches between the app and the
 * device. Pushed data is framed in blocks with a CRC in the header and handed to the engine as one
 * bulk transfer. Pulls go through addCountedPull, which ties a shared byte count to the transfer;
 * countPulledData feeds that count from incoming replies and flags a device that sends too much.
 * Decoded results, and the defaults that some failed pulls fall back to, reach the mirror through
 * layer.postToMirror. Seeker and modifier version numbers travel as ordinary queued commands
 * instead.
 */
#include "device/commands/KiruContentTransfers.h"

#include "device/commands/KiruCommandTables.h"
#include "device/commands/Kiru_PatchFuncs.h"

#include "comm/Crc16.h"
#include "comm/KiruProtocolNames.h"
#include "comm/protocol/BulkTransferHelper.h"
#include "content/Base64Text.h"
#include "content/DefaultContent.h"
#include "content/LoopMetadataRecord.h"
#include "shell/ByteOrder.h"
#include "shell/VeltLogger.h"

#include <cstring>

using namespace KiruCommandTables;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    constexpr size_t seekerRecordSize = 28, modifierRecordSize = 177;
    // The first two totals are whole multiples of the record sizes above: 672 is 24 x 28 and 3540
    // is 20 x 177.
    constexpr std::uint32_t seekerPullTotal = 672, modifierPullTotal = 3540, loopEventPullTotal = 4096;
    constexpr size_t contentRequestHeaderSize = 12, curveHeaderSize = 3, loopMetadataHeaderSize = 4;
    // Counts the 4 header bytes too, which leaves 18 bytes of metadata.
    constexpr size_t loopMetadataReplySize = 22;

    /** The content sizes of the three curve kinds. */
    size_t curveBlockSize (std::uint16_t kind)
    {
        // Any kind other than the first two gets the event curve size of 14. queueRequestCurves
        // picks its setter and defaults with the same fall-through, so a new kind has to be added
        // in all three places.
        return kind == TYPE_BEZIER ? 256 : kind == TYPE_GESTURE_CURVES ? 47 : 14;
    }

    std::uint8_t deviceIndexForMode (int mode)
    {
        // The device numbers its parts in the reverse of the mode order: mode 0 gives 3 and mode 3
        // gives 0. A mode outside the table also gives 0, the same index as Lead.
        return modeRow (mode).deviceIndex;
    }

    std::uint16_t crc16 (const std::uint8_t* data, size_t length)
    {
        // A fresh object for each call, so no running value carries over from one block to the
        // next.
        Crc16 crc;
        return crc.calculate (data, (long long) length);
    }

    void appendCrc (Bytes& bytes, std::uint16_t crc)
    {
        // The high byte goes first; the loop transfers write the same order by hand with setByte.
        ByteOrder::appendBigEndian16 (bytes, crc);
    }

    /** The record bytes of a pushed text: cut to the record's size, or padded with zeros (and
        one log line for the whole push) when the text decodes to fewer. */
    Bytes recordBytes (const juce::String& text, size_t size, const juce::String& transfer, bool& loggedShort)
    {
        auto bytes = Base64Text::decode (text);

        if (bytes.size() < size && ! loggedShort)
        {
            loggedShort = true;
            VeltLogger::log ("KiruComm", transfer + ": a record decodes to " + juce::String ((int) bytes.size())
                             + " bytes, fewer than its " + juce::String ((int) size) + "; padded with zeros");
        }

        // One call covers both cases: a longer text loses its tail without a log line, a shorter
        // one gains zeros. The blocks built from it therefore have a fixed size.
        bytes.resize (size, 0);
        return bytes;
    }

    /** Every block's bytes after its header, joined. */
    Bytes joinAfterHeaders (const BulkTransferRecord::Blocks& blocks, size_t header)
    {
        Bytes joined;

        // A block no longer than its header has no payload, and stepping header bytes into a
        // shorter one would run past its end.
        for (const auto& block : blocks)
            if (block.size() > header)
                joined.insert (joined.end(), block.begin() + (std::ptrdiff_t) header, block.end());

        return joined;
    }
}

//==================================================================================================
KiruContentTransfers::KiruContentTransfers (Comm& engineToUse, Layer& layerToUse, KiruDeviceProperties& mirrorToRead)
    : engine (engineToUse), layer (layerToUse), mirror (mirrorToRead)
{
}

//==================================================================================================
// Counted pulls

void KiruContentTransfers::addCountedPull (BulkTransferRecord record, std::uint32_t total, const juce::String& name,
                               std::function<bool (const PullCount&)> isComplete, std::function<void (BulkTransferRecord::Blocks)> decode,
                               std::function<void()> onFailure)
{
    // Shared by the two callbacks stored in the record, while pullUnderWay refers to it weakly.
    // When the record goes away the count goes with it, and countPulledData then finds nothing to
    // count into.
    auto count = std::make_shared<PullCount>();
    count->name = name;
    // One whole block of slack above the expected total, because the byte count includes block
    // headers and not just content.
    count->limit = (size_t) total + BulkTransferHelper::maxBlockSize;

    record.isPull = true;
    // Adds the block that has just ended before asking isComplete, so the callback sees a block
    // count that includes it. An overflow asks for a stop even when the pull has no isComplete of
    // its own.
    record.stopAfterBlock = [count, isComplete = std::move (isComplete)]
    {
        ++count->blocksEnded;
        return count->overflowed.load() || (isComplete && isComplete (*count));
    };
    // This replaces any onComplete the record already had, so a caller that needs the old one must
    // take it out first, as queueRequestPatchData does. After an overflow decode is skipped and
    // the mirror keeps what it has.
    record.onComplete = [this, count, decode = std::move (decode)] (BulkTransferRecord::Blocks blocks)
    {
        {
            const juce::ScopedLock sl (pullCountLock);
            if (pullUnderWay.lock() == count)
                pullUnderWay.reset();
        }

        if (! count->overflowed.load())
            decode (std::move (blocks));
    };

    // The two step actions hold the count weakly: only the record keeps it alive.
    const std::weak_ptr<PullCount> weakCount = count;

    // The first action makes this count the current one when the transfer's turn starts, not when
    // it is queued. Several pulls can therefore wait in the queue without taking each other's
    // bytes.
    engine.addBulkTransfer (std::move (record),
                     [this, weakCount] (SendQueueAction)
                     {
                         const juce::ScopedLock sl (pullCountLock);
                         pullUnderWay = weakCount;
                     },
                     [this, weakCount, onFailure = std::move (onFailure)] (SendQueueAction)
                     {
                         {
                             const juce::ScopedLock sl (pullCountLock);
                             // Compares ownership instead of calling lock(), because the count may
                             // already be gone by now and two expired pointers would both lock to
                             // null. Neither side ordering before the other means they share one
                             // owner, so a different pull that has since become current is left
                             // alone.
                             if (! pullUnderWay.owner_before (weakCount) && ! weakCount.owner_before (pullUnderWay))
                                 pullUnderWay.reset();
                         }

                         // Called after the lock is released, so the caller's failure code does
                         // not run while pullCountLock is held.
                         if (onFailure)
                             onFailure();
                     },
                     name);
}

void KiruContentTransfers::countPulledData (const std::uint8_t* reply, std::uint16_t length)
{
    // The first three bytes are the group and the parameter id in big-endian order. Other replies,
    // and bulk replies without data after those bytes, are not counted.
    if (length <= 3 || reply[0] != group::system || ByteOrder::readBigEndian16 (reply + 1) != KiruProtocol::kSystemParameterTxBulkTransfer)
        return;

    const juce::ScopedLock sl (pullCountLock);
    // The strong pointer keeps the count alive to the end of this method even if the record is
    // destroyed meanwhile.
    const auto underWay = pullUnderWay.lock();

    if (underWay == nullptr)
        return;

    auto& count = *underWay;
    // The position in the pull of this reply's first data byte, needed to find byte 3 of the
    // stream however the replies are split. With 0 bytes before and a reply of length 7, received
    // is 4 and the record count is reply[6]. With 2 bytes before it is reply[4].
    const auto before = count.bytes.load();
    const auto received = (size_t) length - 3;

    // Byte 3 of the first block is the number of records the device holds.
    if (before <= 3 && before + received > 3)
        count.firstRecordCount = reply[3 + (3 - before)];

    count.bytes = before + received;

    // Exactly limit bytes still pass. The exchange returns the earlier flag, so the error is
    // reported once per pull however many replies follow; the flag then makes stopAfterBlock ask
    // for a stop and onComplete drop the data.
    if (count.bytes.load() > count.limit && ! count.overflowed.exchange (true))
        engine.reportCriticalCommsError (count.name + " - more than " + juce::String ((int) count.limit) + " bytes received");
}

//==================================================================================================
// User parameters

void KiruContentTransfers::sendUserConfig (juce::ValueTree userParamsTree)
{
    Bytes record;
    // Only a capacity hint; the actual length follows from the parameter table and the reserved
    // bytes.
    record.reserve (84);

    const auto append = [&record] (auto value)
    {
        using T = decltype (value);
        // A float keeps its bit pattern, where a cast would drop its fraction. The bytes then go
        // out lowest first, as many as the type has: a 16-bit 0x1234 becomes 34 12. Types must fit
        // in four bytes, the width of bits.
        std::uint32_t bits = 0;

        if constexpr (std::is_same_v<T, float>)
            std::memcpy (&bits, &value, sizeof (bits));
        else
            bits = static_cast<std::uint32_t> (value);

        for (size_t i = 0; i < sizeof (T); ++i)
            record.push_back (static_cast<std::uint8_t> (bits >> (8 * i)));
    };

    // The record holds the parameters in their table's order, two reserved bytes after the bump
    // duration; a missing key reads as 0.
#define KIRU_PACK_USER_PARAMETER(name, Name, Type, Stored, value) \
    append (static_cast<Type> (static_cast<Stored> (userParamsTree.getProperty (KiruUserParams::Ids::name, 0)))); \
    if (KiruUserParams::Ids::name == KiruUserParams::Ids::imuBumpDurationMs) { record.push_back (0); record.push_back (0); }
    // Each property is converted to its Stored type first and then to Type, and Type alone decides
    // how many bytes it takes in the record. Changing a type or the order of the table therefore
    // shifts the fields after it.
    KIRU_USER_PARAMETERS (KIRU_PACK_USER_PARAMETER)
#undef KIRU_PACK_USER_PARAMETER

    queueUserConfig (record);
}

void KiruContentTransfers::queueUserConfig (const std::vector<std::uint8_t>& record)
{
    // The data may be cut into chunks, but the CRC in a block's header is taken over the whole
    // record, not over that block's chunk. The lambda borrows record by reference, so the blocks
    // must be built before this method returns.
    BulkTransferHelper helper (TYPE_USER_PARAMS, 2, BulkTransferHelper::bySize, (std::uint32_t) record.size(), [&] (BulkTransferHelper* h)
    {
        Bytes header;
        appendCrc (header, crc16 (record.data(), record.size()));
        h->appendBytes (header);
        h->appendBytes (record.data() + h->chunkOffset, h->chunkLength);
    });

    engine.addBulkTransfer (std::move (helper), {}, {}, "queueUserConfig");
}

//==================================================================================================
// Versions

void KiruContentTransfers::queueVersionIncrement (std::uint16_t versionId, std::atomic<std::uint8_t>& version, const juce::String& name,
                                                  const juce::String& setName)
{
    // The lambda keeps a reference to version until the queued command has finished, so it has to
    // be a member that outlives the queue entry, as seekerVersion and modifierVersion are here.
    engine.enqueue ([this, versionId, &version, name, setName] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            engine.sendCommand (2, ByteOrder::parameterHeader (group::system, versionId), true, true);
        }
        else if (action == SendQueueAction::done_success)
        {
            // The value is read only once the request has succeeded, so an update that arrives
            // while it runs is counted. The cast wraps in eight bits: 255 is followed by 0.
            const auto next = static_cast<std::uint8_t> (version.load() + 1);
            version = next;
            // Queued from the success branch, so a failed request sends no new version and leaves
            // the stored one unchanged.
            queueVersionSet (versionId, next, setName);
        }
        else
        {
            engine.reportCriticalCommsError (name + " -> SendQueueAction::done_error");
        }
    }, name, true);
}

void KiruContentTransfers::queueVersionSet (std::uint16_t versionId, std::uint8_t version, const juce::String& name)
{
    // Sends the header of the request followed by the version byte. It does not write
    // seekerVersion or modifierVersion; the increment path does that itself before coming here.
    engine.enqueue ([this, versionId, version, name] (SendQueueAction action)
    {
        if (action == SendQueueAction::start)
        {
            auto bytes = ByteOrder::parameterHeader (group::system, versionId);
            bytes.push_back (version);
            engine.sendCommand (3, bytes, true, true);
        }
        else if (action == SendQueueAction::done_error)
        {
            engine.reportCriticalCommsError (name + " -> SendQueueAction::done_error");
        }
    }, name, false);
}

void KiruContentTransfers::queueIncrementSeekerVersion()
{
    queueVersionIncrement (id::systemSeekerVersion, seekerVersion, "queueIncrementSeekerVersion", "queueSetSeekerVersion");
}

void KiruContentTransfers::queueIncrementModifierVersion()
{
    queueVersionIncrement (id::systemModifierVersion, modifierVersion, "queueIncrementModifierVersion", "queueSetModifierVersion");
}

void KiruContentTransfers::queueSetSeekerVersion (std::uint8_t version)
{
    queueVersionSet (id::systemSeekerVersion, version, "queueSetSeekerVersion");
}

void KiruContentTransfers::queueSetModifierVersion (std::uint8_t version)
{
    queueVersionSet (id::systemModifierVersion, version, "queueSetModifierVersion");
}

//==================================================================================================
// Seekers and modifiers

void KiruContentTransfers::queueRecordPush (KiruMode::ModeId mode, const KiruDeviceProperties::TextList& records, std::uint16_t type,
                                size_t recordSize, std::uint16_t saveCommand, const juce::String& name)
{
    // An empty list queues nothing at all, neither blocks nor the save command, so it cannot be
    // used to clear the records on the device.
    if (records.empty())
        return;

    // Lives across the whole loop, so several short records in one push give a single log line.
    bool loggedShort = false;
    std::vector<Bytes> decoded;

    for (const auto& text : records)
        decoded.push_back (recordBytes (text, recordSize, name, loggedShort));

    const auto part = deviceIndexForMode (mode);
    BulkTransferHelper helper (type, 3, BulkTransferHelper::byRecord, (std::uint32_t) decoded.size(), [&] (BulkTransferHelper* h)
    {
        // The helper has already added the block being filled, so its number is one more than the
        // record's index: while the third block is built, blocks.size() is 3 and decoded[2] is
        // sent.
        const auto& record = decoded[h->blocks.size() - 1];
        Bytes header;
        // Two CRC bytes and the part make up the 3-byte header given to the helper. Here the CRC
        // covers one record, because each block carries a whole one.
        appendCrc (header, crc16 (record.data(), record.size()));
        header.push_back (part);
        h->appendBytes (header);
        h->appendBytes (record);
    });

    helper.saveCommandId = saveCommand;
    engine.addBulkTransfer (std::move (helper), {}, {}, name);
}

void KiruContentTransfers::queueSeekerData (KiruMode::ModeId mode, const KiruDeviceProperties::TextList& records)
{
    queueRecordPush (mode, records, TYPE_MR_SKR, seekerRecordSize, KiruProtocol::kSystemParameterSaveRouters, "queueSeekerData");
}

void KiruContentTransfers::queueModifierData (KiruMode::ModeId mode, const KiruDeviceProperties::TextList& records)
{
    queueRecordPush (mode, records, TYPE_MODIFIER, modifierRecordSize, KiruProtocol::kSystemParameterSaveModifiers, "queueModifierData");
}

void KiruContentTransfers::queueRecordPull (KiruMode::ModeId mode, std::uint16_t type, size_t recordSize, std::uint32_t total, const juce::String& name,
                                StoreRecords store, KiruDeviceProperties::TextList defaults)
{
    const auto part = deviceIndexForMode (mode);
    BulkTransferHelper helper (type, (std::uint16_t) contentRequestHeaderSize, BulkTransferHelper::bySize, total, [part] (BulkTransferHelper* h)
    {
        // The request consists of headers alone: these four bytes and the chunk header fill
        // contentRequestHeaderSize. The two leading bytes, where the loop transfers put a CRC,
        // stay zero.
        h->appendBytes (Bytes { 0, 0, part, 0 });
        h->appendChunkHeaderSwapped();
    });
    helper.txFailureAllowed = true;

    addCountedPull (std::move (helper), total, name,
                    [recordSize] (const PullCount& count)
                    {
                        // Negative until byte 3 of the stream has arrived, and until then the pull
                        // cannot be complete. The expected size grows by 12 header bytes for each
                        // ended block: 10 seekers need 12 + 280 = 292 bytes in one block, or 24 +
                        // 280 = 304 in two.
                        const auto records = count.firstRecordCount.load();
                        return records >= 0
                            && count.bytes.load() >= (size_t) count.blocksEnded.load() * contentRequestHeaderSize + (size_t) records * recordSize;
                    },
                    [this, mode, recordSize, name, store] (BulkTransferRecord::Blocks blocks)
                    {
                        // Joined before it is sliced, so a record that begins in one block and
                        // ends in the next comes out whole.
                        const auto joined = joinAfterHeaders (blocks, contentRequestHeaderSize);
                        KiruDeviceProperties::TextList texts;

                        // Only whole records are taken: 300 joined bytes give 10 seekers, and the
                        // remaining 20 bytes are dropped with a log line. A reply without a whole
                        // record still reaches the store below, as an empty list.
                        for (size_t offset = 0; offset + recordSize <= joined.size(); offset += recordSize)
                            texts.push_back (Base64Text::encode (joined.data() + offset, recordSize));

                        if (joined.size() % recordSize != 0)
                            VeltLogger::log ("Kiru_ParseFuncs", name + ": an incomplete last record of "
                                             + juce::String ((int) (joined.size() % recordSize)) + " bytes is dropped");

                        layer.postToMirror ([mode, store, texts] (KiruDeviceProperties& d) { (d.*store) (mode, texts); });
                    },
                    [this, mode, name, store, defaults = std::move (defaults)]
                    {
                        engine.reportCriticalCommsError ("Failed " + name + " - setting to defaults");
                        layer.postToMirror ([mode, store, defaults] (KiruDeviceProperties& d) { (d.*store) (mode, defaults); });
                    });
}

void KiruContentTransfers::queueRequestSeeker (KiruMode::ModeId mode)
{
    // The defaults are fetched now, when the pull is queued, and travel with it in case it fails.
    queueRecordPull (mode, TYPE_MR_SKR, seekerRecordSize, seekerPullTotal, "queueRequestSeeker (" + KiruMode::getName (mode) + ")",
                     &KiruDeviceProperties::setSeekers, KiruDeviceProperties::getDefaultSeekerRecords (mode));
}

void KiruContentTransfers::queueRequestModifier (KiruMode::ModeId mode)
{
    KiruDeviceProperties::TextList defaults;

    // The other modes keep an empty list, so a failed pull stores no modifiers for them.
    if (mode == KiruMode::Chords)
        defaults.push_back (defaultChordsModifierRecord);

    queueRecordPull (mode, TYPE_MODIFIER, modifierRecordSize, modifierPullTotal, "queueRequestModifier (" + KiruMode::getName (mode) + ")",
                     &KiruDeviceProperties::setModifiers, std::move (defaults));
}

//==================================================================================================
// Loops

void KiruContentTransfers::queueLoopMetaData (KiruMode::ModeId mode)
{
    // Queued before the transfer, so that the stop is ahead of the new loop data in the order of
    // requests.
    layer.queueTransportCommand (transportCodeStop);

    // Taken from the mirror at the time of the call; a later edit of the loop does not change a
    // push that is already queued.
    const auto record = LoopMetadataRecord::fromLoop (mirror.getLoopData (mode)).toBytes();

    const auto part = deviceIndexForMode (mode);
    BulkTransferHelper helper (TYPE_ML_META_XFER, 4, BulkTransferHelper::byRecord, 1, [&] (BulkTransferHelper* h)
    {
        Bytes header;
        appendCrc (header, crc16 (record.data(), record.size()));
        header.push_back (part);
        header.push_back (0);
        h->appendBytes (header);
        h->appendBytes (record);
    });

    engine.addBulkTransfer (std::move (helper), {}, {}, "queueLoopMetaData");
}

void KiruContentTransfers::queueLoopData (KiruMode::ModeId mode)
{
    layer.queueTransportCommand (transportCodeStop);

    const auto text = mirror.getLoopData (mode).getTree().getProperty (KiruLoopData::Ids::eventData).toString();
    const auto decoded = Base64Text::decodeStrict (text);

    // Text that cannot be decoded is not padded as records are; nothing is pushed. The stop
    // command above has been queued by then and still goes out.
    if (! decoded.has_value() || decoded->empty())
        return;

    const auto part = deviceIndexForMode (mode);
    const auto& data = *decoded;
    BulkTransferHelper helper (TYPE_ML_DATA_XFER, (std::uint16_t) contentRequestHeaderSize, BulkTransferHelper::bySize,
                               (std::uint32_t) data.size(), [&] (BulkTransferHelper* h)
    {
        // The first two bytes hold the place of the CRC, which can be worked out only when the
        // chunk header and the data are in the block.
        h->appendBytes (Bytes { 0, 0, part, 0 });
        h->appendChunkHeader();
        h->appendBytes (data.data() + h->chunkOffset, h->chunkLength);

        const auto& block = h->currentBlock();
        // Starts at byte 4, so it covers the chunk header and the data but not the part byte. For
        // a chunk of 100 bytes the block has 112 and the CRC runs over 108.
        const auto crc = crc16 (block.data() + 4, block.size() - 4);
        h->setByte (0, static_cast<std::uint8_t> (crc >> 8));
        h->setByte (1, static_cast<std::uint8_t> (crc & 0xFF));
    });

    engine.addBulkTransfer (std::move (helper), {}, {}, "queueLoopData");
}

void KiruContentTransfers::queueRequestLooperMetadata (KiruMode::ModeId mode)
{
    const auto name = "queueRequestLooperMetadata (" + KiruMode::getName (mode) + ")";
    BulkTransferRecord record;
    record.type = TYPE_ML_META_XFER;
    record.blocks = { Bytes { 0, 0, deviceIndexForMode (mode) } };

    // The empty isComplete means that the count itself ends this pull only on overflow; otherwise
    // the end is left to the bulk layer.
    addCountedPull (std::move (record), (std::uint32_t) loopMetadataReplySize, name, {},
                    [this, mode, name] (BulkTransferRecord::Blocks blocks)
                    {
                        // Checked before the header is skipped, since reply.size() -
                        // loopMetadataHeaderSize would wrap round for a reply under 4 bytes. A
                        // short reply leaves the mirror as it is, while a failed transfer stores
                        // defaults.
                        if (blocks.empty() || blocks.front().size() < loopMetadataReplySize)
                        {
                            VeltLogger::log ("Kiru_ParseFuncs", name + ": the reply is shorter than "
                                             + juce::String ((int) loopMetadataReplySize) + " bytes; nothing stored");
                            return;
                        }

                        const auto& reply = blocks.front();
                        const auto metadata = LoopMetadataRecord::fromBytes (reply.data() + loopMetadataHeaderSize,
                                                                             reply.size() - loopMetadataHeaderSize);
                        layer.postToMirror ([mode, metadata] (KiruDeviceProperties& d)
                        {
                            // Attached to the tree of the mirror when the posted function runs, so
                            // storeInto writes into the mirror's own loop and not into a copy made
                            // earlier.
                            KiruLoopData loop;
                            loop.attachExisting (d.getLoopData (mode).getTree());
                            metadata.storeInto (loop);
                        });
                    },
                    [this, mode, name]
                    {
                        engine.reportCriticalCommsError ("Failed " + name + " - setting to defaults");
                        layer.postToMirror ([mode] (KiruDeviceProperties& d)
                        {
                            KiruLoopData loop;
                            loop.attachExisting (d.getLoopData (mode).getTree());
                            LoopMetadataRecord().storeInto (loop);
                        });
                    });
}

void KiruContentTransfers::queueRequestLooperEventData (KiruMode::ModeId mode)
{
    const auto name = "queueRequestLooperEventData (" + KiruMode::getName (mode) + ")";
    const auto part = deviceIndexForMode (mode);
    BulkTransferHelper helper (TYPE_ML_DATA_XFER, (std::uint16_t) contentRequestHeaderSize, BulkTransferHelper::bySize, loopEventPullTotal,
                               [part] (BulkTransferHelper* h)
    {
        h->appendBytes (Bytes { 0, 0, part, 0 });
        h->appendChunkHeader();
        const auto& block = h->currentBlock();
        // A request carries no data, so the CRC covers just the 8 bytes of the chunk header that
        // follow the first four.
        const auto crc = crc16 (block.data() + 4, 8);
        h->setByte (0, static_cast<std::uint8_t> (crc >> 8));
        h->setByte (1, static_cast<std::uint8_t> (crc & 0xFF));
    });

    // Both outcomes use this one path: a good pull passes the encoded data, a failed one an empty
    // text. Each callback holds its own copy, because this method has returned by the time they
    // run.
    const auto setEventData = [this, mode] (const juce::String& text)
    {
        layer.postToMirror ([mode, text] (KiruDeviceProperties& d)
        {
            KiruLoopData loop;
            loop.attachExisting (d.getLoopData (mode).getTree());
            loop.setEventData (text);
        });
    };

    addCountedPull (std::move (helper), loopEventPullTotal, name, {},
                    [setEventData] (BulkTransferRecord::Blocks blocks)
                    {
                        setEventData (Base64Text::encode (joinAfterHeaders (blocks, contentRequestHeaderSize)));
                    },
                    [this, name, setEventData]
                    {
                        engine.reportCriticalCommsError ("Failed " + name + " - setting to defaults");
                        setEventData ({});
                    });
}

//==================================================================================================
// Curves

void KiruContentTransfers::queueCurveBlock (KiruMode::ModeId mode, std::uint16_t kind, const juce::String& base64, const juce::String& name)
{
    bool loggedShort = false;
    // The kind serves as the transfer type and also selects the size, so the device gets 256, 47
    // or 14 bytes whatever the length of the text.
    const auto block = recordBytes (base64, curveBlockSize (kind), name, loggedShort);
    const auto part = deviceIndexForMode (mode);

    BulkTransferHelper helper (kind, (std::uint16_t) curveHeaderSize, BulkTransferHelper::byRecord, 1, [&] (BulkTransferHelper* h)
    {
        Bytes header;
        appendCrc (header, crc16 (block.data(), block.size()));
        header.push_back (part);
        h->appendBytes (header);
        h->appendBytes (block);
    });

    engine.addBulkTransfer (std::move (helper), {}, {}, name);
}

void KiruContentTransfers::queueBezierCurves (KiruMode::ModeId mode, const juce::String& base64)
{
    queueCurveBlock (mode, TYPE_BEZIER, base64, "queueBezierCurves");
}

void KiruContentTransfers::queueGestureCurveAssignments (KiruMode::ModeId mode, const juce::String& base64)
{
    queueCurveBlock (mode, TYPE_GESTURE_CURVES, base64, "queueGestureCurveAssignments");
}

void KiruContentTransfers::queueEventCurveAssignments (KiruMode::ModeId mode, const juce::String& base64)
{
    queueCurveBlock (mode, TYPE_EVENT_CURVES, base64, "queueEventCurveAssignments");
}

void KiruContentTransfers::queueRequestCurves (KiruMode::ModeId mode, std::uint16_t kind)
{
    const auto name = "queueRequest(" + bulkTransferTypeName (kind) + ") Curves (" + KiruMode::getName (mode) + ")";

    using Setter = void (KiruDeviceProperties::*) (int, const juce::String&);
    // Setter, defaults and size have to agree on the kind, or one kind's curves would be stored as
    // another's. The three curve setters share one signature, which lets the callbacks below hold
    // a single pointer.
    const Setter set = kind == TYPE_BEZIER ? &KiruDeviceProperties::setBezierCurves
                     : kind == TYPE_GESTURE_CURVES ? &KiruDeviceProperties::setGestureCurveAssignments
                                                   : &KiruDeviceProperties::setEventCurveAssignments;
    const auto defaults = kind == TYPE_BEZIER ? defaultBezierCurvesData()
                        : kind == TYPE_GESTURE_CURVES ? defaultGestureCurveAssignmentsData()
                                                      : defaultEventCurveAssignmentsData();

    BulkTransferRecord record;
    record.type = kind;
    record.txFailureAllowed = true;
    // The request is one bare header: two zero bytes in the place of the CRC, then the part.
    record.blocks = { Bytes { 0, 0, deviceIndexForMode (mode) } };

    // The expected total includes the reply's header: 259 bytes for Bezier curves, 50 for gesture
    // assignments and 17 for event assignments.
    addCountedPull (std::move (record), (std::uint32_t) (curveHeaderSize + curveBlockSize (kind)), name, {},
                    [this, mode, set] (BulkTransferRecord::Blocks blocks)
                    {
                        // The text is encoded while the lambda is being created, so the posted
                        // function only has to hand it to the setter.
                        layer.postToMirror ([mode, set, text = Base64Text::encode (joinAfterHeaders (blocks, curveHeaderSize))] (KiruDeviceProperties& d)
                        {
                            (d.*set) (mode, text);
                        });
                    },
                    [this, mode, set, defaults, name]
                    {
                        // Through the one ordered post path, so a later good pull's curves land after it.
                        engine.reportCriticalCommsError ("Failed " + name + " - setting to defaults");
                        layer.postToMirror ([mode, set, defaults] (KiruDeviceProperties& d) { (d.*set) (mode, defaults); });
                    });
}

//==================================================================================================
// Patches

void KiruContentTransfers::queueRequestPatchData()
{
    // The lambda receives values that are already parsed and passes them on to the mirror as one
    // posted change.
    auto record = Kiru_PatchFuncs::makePatchDataRequest ([this] (std::vector<Kiru_PatchFuncs::PatchValue> values)
    {
        layer.postToMirror ([values = std::move (values)] (KiruDeviceProperties& d)
        {
            Kiru_PatchFuncs::applyPatchValues (d, values);
        });
    });

    // Counted like the other pulls, so a device that streams on is cut off at the cap. A failed
    // pull is reported by the bulk layer alone and changes nothing.
    auto decode = std::move (record.onComplete);
    // The record's own onComplete was moved out above because addCountedPull overwrites that
    // member; as decode it now runs only if the pull stayed within its limit.
    addCountedPull (std::move (record), Kiru_PatchFuncs::maxPatchPullBytes, "queueRequestPatchData", {}, std::move (decode), {});
}
