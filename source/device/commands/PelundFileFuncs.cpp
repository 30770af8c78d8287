/*
 * Turns the device's file requests into bytes and its answers back into data. Outgoing, texts are
 * packed into fixed-width fields and file contents become push records, whose blocks hold their
 * data from the start or fetch it from a local file through a callback as each one goes out.
 * Incoming, a pull record asks for a file or a listing; the received blocks are joined without
 * their headers, and the result is then rendered as listing text, searched for its root start tag
 * or stored in a local file. Apart from the stream shared by a file-backed record, nothing is kept
 * between calls.
 */
#include "device/commands/PelundFileFuncs.h"

#include "comm/KiruProtocolNames.h"
#include "comm/protocol/BulkTransferHelper.h"
#include "device/KiruFileRequest.h"
#include "shell/ByteOrder.h"
#include "shell/FileReplacement.h"
#include "shell/RegularFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace PelundFileFuncs
{
// Scans forward once. A result of 0 does not tell "not complete yet" from "not XML", so a caller
// with more data to come can only ask again with a longer beginning.
size_t rootStartTagLength (const Bytes& data)
{
    size_t i = 0;
    const auto size = data.size();
    const auto startsWith = [&data, size] (size_t at, const char* text)
    {
        // The bound is tested before the byte, so a marker cut off by the end of the data counts
        // as absent.
        for (size_t k = 0; text[k] != 0; ++k)
            if (at + k >= size || data[at + k] != (std::uint8_t) text[k])
                return false;

        return true;
    };

    if (startsWith (0, "\xef\xbb\xbf"))
        i = 3;

    while (i < size)
    {
        const auto c = data[i];

        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            ++i;
            continue;
        }

        if (c != '<')
            return 0;

        // A declaration or processing instruction, a comment: skipped whole.
        const char* end = startsWith (i, "<?") ? "?>" : startsWith (i, "<!--") ? "-->" : nullptr;

        if (end != nullptr)
        {
            size_t j = i + 2;

            while (j < size && ! startsWith (j, end))
                ++j;

            if (j >= size)
                return 0;

            i = j + std::strlen (end);
            continue;
        }

        // Comments were consumed above, so what is left here is a DOCTYPE or similar, whose own
        // content may hold '>'; no length is given for such a document.
        if (startsWith (i, "<!"))
            return 0;

        std::uint8_t quote = 0;

        for (size_t j = i + 1; j < size; ++j)
        {
            const auto d = data[j];

            // Inside a value only the same quote character ends it, so the other kind and '>' pass
            // as text: <a b="x>y"> gives 11, not 8.
            if (quote != 0)
                quote = d == quote ? 0 : quote;
            else if (d == '"' || d == '\'')
                quote = d;
            else if (d == '>')
                return j + 1;
        }

        return 0;
    }

    return 0;
}

std::optional<Bytes> packTextFields (const std::vector<TextField>& fields, juce::String* refusal)
{
    Bytes packed;

    for (const auto& field : fields)
    {
        // A listed name goes out as the bytes it was listed with.
        const auto bytes = KiruFileRequest::deviceNameBytes (field.text);
        // Counted in bytes, not characters, since the field is measured in bytes; an accented
        // letter can take two.
        const auto size = bytes.size();

        if (size > (size_t) juce::jmax (0, field.width))
        {
            // One refusal drops the whole request, including fields packed before it, so no
            // partial request can go out. On success the refusal text is left untouched.
            if (refusal != nullptr)
                *refusal = "\"" + field.text + "\" is " + juce::String ((int) size) + " bytes, wider than its "
                         + juce::String (field.width) + "-byte field";
            return std::nullopt;
        }

        const auto start = packed.size();
        // The resize supplies the zero padding, which makes positions depend on widths alone: with
        // two 128-byte fields, the second text starts at byte 128 however short the first is.
        packed.resize (start + (size_t) field.width, 0);
        std::memcpy (packed.data() + start, bytes.data(), size);
    }

    return packed;
}

juce::String fileSetRequestName (std::uint16_t id)
{
    return "queueFileSetOperation - kGroupFile/" + kiruParameterName (KiruProtocol::kiruGroupFile, id).first;
}

BulkTransferRecord makeFileWriteRecord (const Bytes& data)
{
    BulkTransferHelper helper (TYPE_FILE_TRANSFER, transferHeaderSize, BulkTransferHelper::bySize, (std::uint32_t) data.size(),
                               [&data] (BulkTransferHelper* h)
                               {
                                   // The header goes in even for a chunk of length 0, which is how
                                   // an empty file still yields one block. With 504 data bytes to
                                   // a block, 1000 bytes become 504 at offset 0 and 496 at offset
                                   // 504.
                                   h->appendChunkHeader();
                                   if (h->chunkLength > 0)
                                       h->appendBytes (data.data() + h->chunkOffset, h->chunkLength);
                               });
    helper.saveCommandId = BulkTransferRecord::noSaveCommand;
    return helper;
}

BulkTransferRecord makeFileWriteRecord (const juce::File& file, juce::int64 byteCount)
{
    // A negative count becomes 0 and one beyond 32 bits is capped, because the block headers carry
    // 32-bit lengths and offsets.
    const auto total = (std::uint32_t) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<std::uint32_t>::max(), byteCount);
    BulkTransferHelper helper (TYPE_FILE_TRANSFER, transferHeaderSize, BulkTransferHelper::bySize, total,
                               [] (BulkTransferHelper* h) { h->appendChunkHeader(); });
    helper.saveCommandId = BulkTransferRecord::noSaveCommand;

    // Opened by the first block that carries data; the record's copies share the one stream.
    auto stream = std::make_shared<std::unique_ptr<juce::FileInputStream>>();

    helper.fillBlock = [file, stream] (std::vector<std::uint8_t>& block)
    {
        if (block.size() != (size_t) transferHeaderSize)
            return block.size() > (size_t) transferHeaderSize;    // filled already

        // The header written when the record was built says which part of the file belongs here,
        // so header and data cannot disagree on position.
        const auto length = ByteOrder::readLittleEndian32 (block.data());
        const auto offset = ByteOrder::readLittleEndian32 (block.data() + 4);

        // Returns before the file is touched, so a write of 0 bytes does not depend on the file
        // being there.
        if (length == 0)
            return true;

        if (*stream == nullptr)
        {
            *stream = std::make_unique<juce::FileInputStream> (file);

            if (! (*stream)->openedOk())
                return false;
        }

        auto& in = **stream;

        // The stream stays stored even when opening failed, hence the second check for later
        // blocks. Seeking each time keeps a block independent of where the previous read ended.
        if (! in.openedOk() || ! in.setPosition ((juce::int64) offset))
            return false;

        block.resize (transferHeaderSize + (size_t) length);
        // A short read means the file shrank after the headers were made; false fails the transfer
        // instead of sending the zeros left by the resize.
        return in.read (block.data() + transferHeaderSize, (size_t) length) == (int) length;
    };

    return helper;
}

namespace
{
    // "contains": a copy over a local file reads into a hidden ".<name>.download" beside it.
    bool isPresetOrSong (const juce::String& fileName)
    {
        return fileName.containsIgnoreCase (".veltpreset") || fileName.containsIgnoreCase (".veltsong");
    }
}

std::uint32_t readLimitFor (const juce::String& fileName)
{
    return isPresetOrSong (fileName) ? (std::uint32_t) RegularFileReader::libraryItemLimit : BulkTransferRecord::maxTotalLength;
}

juce::String tooLargeText (const juce::String& fileName, std::uint32_t total, std::uint32_t limit)
{
    // The limit is shown in whole MiB but the size in exact bytes, since a file one byte over
    // would otherwise read as equal to the limit.
    const auto mib = juce::String (limit / (1024u * 1024u)) + " MiB";
    return "Kiru's copy is " + juce::String ((juce::int64) total) + " bytes, above the size limit of " + mib
           + (isPresetOrSong (fileName) ? " for a preset or song" : " for a file read from Kiru");
}

BulkTransferRecord makeFilePullRecord (std::uint16_t type, const Bytes& trailer)
{
    BulkTransferRecord record;
    record.type = type;
    record.isPull = true;
    record.chunked = true;

    // The trailer shares the block with the header; an empty one leaves the bare zero header.
    auto block = BulkTransferRecord::makeChunkRequest (0, 0);
    block.insert (block.end(), trailer.begin(), trailer.end());
    record.blocks.push_back (std::move (block));
    return record;
}

Bytes joinTransferBlocks (const BulkTransferRecord::Blocks& blocks)
{
    Bytes joined;

    for (const auto& block : blocks)
    {
        // The size test must come first, as the length word is read from the block's first four
        // bytes. Beyond the test for 0 that word is not used, and offsets are ignored: the blocks
        // must already be in file order.
        if (block.size() < (size_t) transferHeaderSize || ByteOrder::readLittleEndian32 (block.data()) == 0)
            continue;

        joined.insert (joined.end(), block.begin() + transferHeaderSize, block.end());
    }

    return joined;
}

juce::String listingText (const Bytes& data, int* replaced)
{
    static constexpr std::pair<int, const char*> flags[] {
        { 0x02, " READONLY " }, { 0x04, " HIDDEN " }, { 0x08, " SYSTEM " }, { 0x10, " ARCHIVE " }
    };

    // Built as bytes and made a text once: appending line by line to a String copies it again
    // and again, which for a listing of thousands of entries took seconds.
    std::string text;
    text.reserve (data.size() + data.size() / 2);
    int replacedBytes = 0;
    size_t position = 0;

    while (position < data.size())
    {
        const auto nameEnd = std::find (data.begin() + (std::ptrdiff_t) position, data.end(), std::uint8_t { 0 });

        if (nameEnd == data.end() || (size_t) (data.end() - nameEnd) < 5)
            break;      // a name without its zero byte, or fewer than 4 bytes after it

        // In the text form of device names: a line break, a byte of no UTF-8 or a character a
        // URL takes for itself is written as "\XX", so the name is asked for by its bytes later.
        const auto nameSize = (size_t) (nameEnd - (data.begin() + (std::ptrdiff_t) position));
        const auto name = KiruFileRequest::deviceNameText (data.data() + position, nameSize);
        // An escaped byte grows from one byte to three, so half the growth is the number replaced:
        // a 10-byte name with one "#" becomes 12 bytes and counts 1.
        replacedBytes += (int) ((name.getNumBytesAsUTF8() - nameSize) / 2);

        const auto* fieldsStart = &*nameEnd + 1;
        const int attributes = ByteOrder::readBigEndian16 (fieldsStart);
        const int number = ByteOrder::readBigEndian16 (fieldsStart + 2);

        text.append (name.toRawUTF8(), name.getNumBytesAsUTF8());
        // This space and the one opening the next word form the "  DIR " or "  FILE " that
        // DeviceListing::parseLine splits at. A file "a.wav" with attributes 0x0010 and number 258
        // gives "a.wav  FILE  ARCHIVE 258".
        text += " ";
        text += (attributes & 0x01) != 0 ? " DIR " : " FILE ";

        for (const auto& [bit, word] : flags)
            if ((attributes & bit) != 0)
                text += word;

        text += std::to_string (number);
        text += "\r\n";

        // Steps over the name, its zero and the two 16-bit fields; the 5 also guarantees progress
        // when a name is empty.
        position = (size_t) (nameEnd - data.begin()) + 5;
    }

    if (replaced != nullptr)
        *replaced = replacedBytes;

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

ReadOutcome storeReadData (const juce::File& target, const Bytes& data)
{
    // Tested before anything touches the disk, so an empty answer does not even create the folder.
    if (data.empty())
        return { ReadOutcome::nothingReceived, 0, "nothing received for " + target.getFullPathName() + ": left as it is" };

    // Succeeds as well when the folder already exists. It has to be there first because the
    // temporary file is made beside the target.
    if (! target.getParentDirectory().createDirectory())
        return { ReadOutcome::writeFailed, 0, "could not create the folder of " + target.getFullPathName() };

    if (const auto written = FileReplacement::replaceWithData (target, data.data(), data.size()); written.failed())
        return { ReadOutcome::writeFailed, 0, "could not write " + target.getFullPathName() + ": " + FileReplacement::reasonOf (written) };

    return { ReadOutcome::written, (juce::int64) data.size(), juce::String ((int) data.size()) + " bytes written to " + target.getFullPathName() };
}
}
