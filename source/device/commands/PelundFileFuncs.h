#pragma once

#include "comm/protocol/BulkTransferHelper.h"
#include "comm/protocol/BulkTransferRecord.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

/**
    The byte layouts of the second-generation device's File group and of its three transfers,
    apart from the link that queues them:

        request     fields of 128 bytes each, zero-filled; a text of exactly 128 bytes has no zero
        transfer    blocks of [data length, 32-bit LE][offset in the file, 32-bit LE] + data; a
                    block whose length word is 0 carries nothing
        listing     records of [name][0][attributes, 16-bit BE][number, 16-bit BE]

    A text longer than its field is refused, never cut: a cut path can name another file in a
    delete or a rename. Nothing here touches a tree; storeReadFile writes the local file.
*/
namespace PelundFileFuncs
{
    using Bytes = std::vector<std::uint8_t>;

    constexpr int fieldBytes = 128;
    constexpr int transferHeaderSize = 8;

    /** The data bytes a file-write block carries at most. */
    constexpr int blockDataBytes = (int) BulkTransferHelper::maxBlockSize - transferHeaderSize;

    /** The largest file one write can carry: the engine's block cursor is 16 bits, so a push of
        more blocks than it counts would wrap and send its first blocks again. */
    constexpr juce::int64 maxFileWriteBytes = (juce::int64) std::numeric_limits<decltype (BulkTransferRecord::blockIndex)>::max() * blockDataBytes;

    /** A text and its field width in bytes. */
    struct TextField
    {
        juce::String text;
        int width = fieldBytes;
    };

    /** The File-group ids. */
    enum FileRequestId : std::uint16_t
    {
        kFileOpenForRead = 0, kFileOpenForWrite = 1, kFileClose = 2, kFileDeleteFile = 3, kFileRenameFile = 4,
        kFileCopyFile = 5, kFileGetFileCRC = 6, kFileListDirectory = 7, kFileCreateDirectory = 8,
        kFileDeleteDirectory = 9, kFileRenameDirectory = 10
    };

    /** The fields packed one after another, each text as the bytes it stands for
        (KiruFileRequest::deviceNameBytes); none when they are wider than its field (`refusal`
        then names it). */
    std::optional<Bytes> packTextFields (const std::vector<TextField>& fields, juce::String* refusal = nullptr);

    /** "queueFileSetOperation - kGroupFile/" + the protocol name of (9, id). */
    juce::String fileSetRequestName (std::uint16_t id);

    /** The push of `data` into the opened file: blocks of at most 504 data bytes behind their
        header; no data gives one block holding only a zero header. No save step. */
    BulkTransferRecord makeFileWriteRecord (const Bytes& data);

    /** The same push of the first `byteCount` bytes of `file`, holding only the block headers: each
        block's data is read from the file (BulkTransferRecord::fillBlock) on the link's thread as
        the block goes out. A file that cannot be opened, or holds fewer bytes than the headers
        promise, fails the transfer at that block. */
    BulkTransferRecord makeFileWriteRecord (const juce::File& file, juce::int64 byteCount);

    /** The most a read of a file of that name may bring: a song or a preset as much as a local
        one may hold (RegularFileReader::libraryItemLimit), so that whatever the library takes can
        be copied from the device too; anything else (a sample) up to the engine's limit. */
    std::uint32_t readLimitFor (const juce::String& fileName);

    /** What the user hears when the device announces more than readLimitFor allows: "Kiru's copy
        is 16777217 bytes, above the size limit of 16 MiB for a preset or song". */
    juce::String tooLargeText (const juce::String& fileName, std::uint32_t total, std::uint32_t limit);

    /** A total-length-first pull of type `type` whose one request block is the zero header,
        followed by `trailer` (the listing's folder field). */
    BulkTransferRecord makeFilePullRecord (std::uint16_t type, const Bytes& trailer);

    /** The data of the received blocks, in order, without their headers; blocks whose length word
        is 0, or shorter than a header, carry nothing. */
    Bytes joinTransferBlocks (const BulkTransferRecord::Blocks& blocks);

    /** The listing text of joined listing data: one line per whole record, name, " ", " DIR " or
        " FILE ", the set flags among " READONLY ", " HIDDEN ", " SYSTEM ", " ARCHIVE ", the number
        in decimal, "\r\n". A trailing record cut short adds no line. Names are in the text form
        of device names (KiruFileRequest::deviceNameText): a CR or LF, which would start a line of
        its own, a byte of no valid UTF-8, "\", "#" or "?" is written "\XX" and counted in
        `replaced`. */
    juce::String listingText (const Bytes& data, int* replaced = nullptr);

    /** The length of the XML document's beginning up to and including the end of its root
        element's start tag (past a BOM, the declaration, comments and white space, and past any
        '>' inside a quoted attribute value); 0 while the data does not yet hold it whole, or when
        it does not begin as XML. */
    size_t rootStartTagLength (const Bytes& data);

    /** The blocks a read up to the root start tag (see rootStartTagLength) looks into for it: a
        file whose start tag is longer than these is read whole. */
    constexpr size_t headReadBlocks = 8;

    /** What a read into a local file came to. */
    struct ReadOutcome
    {
        enum Kind { written, nothingReceived, writeFailed, openFailed, transferFailed, tooLarge };

        Kind kind = written;
        juce::int64 bytesWritten = 0;
        juce::String message;
    };

    /** Replaces the target's content with `data` through a dot-prefixed hidden temporary file in
        the same folder, moved over the target. No data leaves an existing target as it is. */
    ReadOutcome storeReadData (const juce::File& target, const Bytes& data);
}
