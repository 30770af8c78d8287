// The byte layouts of the second-generation device's File group: packed request fields, the write
// blocks, the joined data of a pull, the listing text and the store of a read into a local file.

#include "support/TestHelpers.h"

#include "device/commands/PelundFileFuncs.h"

#include <gtest/gtest.h>

using namespace PelundFileFuncs;

namespace
{
    // Builds an expected block independently of the code under test: the data length, then the
    // offset, each as 32 bits with the low byte first, then the data. Offset 504 (0x1F8) becomes
    // F8 01 00 00.
    Bytes transferBlock (std::uint32_t offset, const Bytes& data)
    {
        Bytes block;
        // The cast gives both values one type, which a braced list in a range-for needs to be
        // deduced. The length has to come first, as the order of this list is the order in the
        // header.
        for (auto v : { (std::uint32_t) data.size(), offset })
            for (int i = 0; i < 4; ++i)
                block.push_back ((std::uint8_t) (v >> (8 * i)));
        block.insert (block.end(), data.begin(), data.end());
        return block;
    }

    // One record as the device sends it: the name, a closing zero, then attributes and number with
    // the high byte first, the reverse of the transfer header. Attributes 0x0011 and number 3 end
    // the record as 00 11 00 03.
    Bytes listingRecord (const std::string& name, std::uint16_t attributes, std::uint16_t number)
    {
        Bytes r (name.begin(), name.end());
        r.push_back (0);
        r.push_back ((std::uint8_t) (attributes >> 8));
        r.push_back ((std::uint8_t) attributes);
        r.push_back ((std::uint8_t) (number >> 8));
        r.push_back ((std::uint8_t) number);
        return r;
    }

    Bytes concat (std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());
        return all;
    }
}

TEST (PelundFileFuncs, FieldsArePackedAtTheirStartsZeroFilledAndAWiderTextIsRefused)
{
    // Two fields make 2 * 128 = 256 bytes, whatever the length of the texts. The second text has
    // to start at 128, and the zeros of `expected` cover the unused rest of both fields.
    const auto packed = packTextFields ({ { "/Songs" }, { "0123456789" } });
    ASSERT_TRUE (packed.has_value());
    ASSERT_EQ (packed->size(), 256u);

    Bytes expected (256, 0);
    std::memcpy (expected.data(), "/Songs", 6);
    std::memcpy (expected.data() + 128, "0123456789", 10);
    EXPECT_EQ (*packed, expected);

    // Exactly 128 bytes fit without a zero; one more byte, even as half of a character, does not.
    const juce::String full = juce::String::repeatedString ("a", 128);
    const auto exact = packTextFields ({ { full }, { "b" } });
    ASSERT_TRUE (exact.has_value());
    // A text that fills its field has no closing zero: index 127 is its last byte and index 128 is
    // already the next field's first.
    EXPECT_EQ ((*exact)[127], 'a');
    EXPECT_EQ ((*exact)[128], 'b');

    juce::String refusal;
    EXPECT_FALSE (packTextFields ({ { "x" }, { full + "a" } }, &refusal).has_value());
    EXPECT_TRUE (refusal.contains ("129 bytes"));
    // The limit counts UTF-8 bytes, not characters: 127 letters and one two-byte character are 128
    // characters but 129 bytes. No refusal text is asked for here, so that argument may be left
    // out.
    EXPECT_FALSE (packTextFields ({ { juce::String::repeatedString ("a", 127) + juce::String::fromUTF8 ("\xc3\xa9") } }).has_value());

    // No fields is a valid request with an empty payload, not a refusal: the result holds a value
    // of size 0.
    EXPECT_EQ (packTextFields ({})->size(), 0u);
}

TEST (PelundFileFuncs, RequestNamesCarryTheProtocolNameOfTheFileGroupId)
{
    const std::pair<std::uint16_t, const char*> cases[] = {
        { kFileOpenForRead, "queueFileSetOperation - kGroupFile/kFileOpenForRead" },
        { kFileClose, "queueFileSetOperation - kGroupFile/kFileClose" },
        { kFileDeleteFile, "queueFileSetOperation - kGroupFile/kFileDeleteFile" },
        { kFileRenameDirectory, "queueFileSetOperation - kGroupFile/kFileRenameDirectory" },
    };

    for (const auto& [id, name] : cases)
        EXPECT_EQ (fileSetRequestName (id), name) << id;
}

TEST (PelundFileFuncs, AWriteIsCutIntoBlocksOfAtMost504DataBytesBehindTheirHeaders)
{
    // 1000 bytes split into 504 and 496. The pattern repeats after 256 bytes and 504 is no
    // multiple of that, so a second block taken from the wrong place would differ.
    Bytes data (1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) (i * 13);

    const auto record = makeFileWriteRecord (data);
    EXPECT_EQ (record.type, TYPE_FILE_TRANSFER);
    EXPECT_FALSE (record.isPull);
    EXPECT_EQ (record.saveCommandId, BulkTransferRecord::noSaveCommand);
    ASSERT_EQ (record.blocks.size(), 2u);
    EXPECT_EQ (record.blocks[0], transferBlock (0, Bytes (data.begin(), data.begin() + 504)));
    EXPECT_EQ (record.blocks[1], transferBlock (504, Bytes (data.begin() + 504, data.end())));

    // The sizes sit around the limit: 504 data bytes and the 8-byte header fill 512 exactly, 505
    // needs a second block for one byte, and 100000 needs 199 blocks, the last with 208 data
    // bytes.
    for (size_t size : { (size_t) 504, (size_t) 505, (size_t) 100000 })
        for (const auto& block : makeFileWriteRecord (Bytes (size, 1)).blocks)
            EXPECT_LE (block.size(), 512u) << size;

    // Writing nothing still yields one block, so an empty file has something to send. Its length
    // and offset are both 0, which makes the header eight zero bytes.
    const auto empty = makeFileWriteRecord ({});
    ASSERT_EQ (empty.blocks.size(), 1u);
    EXPECT_EQ (empty.blocks[0], Bytes (8, 0));
}

TEST (PelundFileFuncs, AWriteFromALocalFileFillsTheSameBlocksAsItGoesOut)
{
    test::ScopedTestFolder folder;
    Bytes data (1300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) (i * 7 + 3);

    const auto file = folder / "pad.wav";
    ASSERT_TRUE (file.replaceWithData (data.data(), data.size()));

    struct Case { const char* what; juce::int64 count; };
    // 1300 bytes give blocks of 504, 504 and 292, and 600 give 504 and 96. A count of 504 must not
    // add an empty second block, while 0 must still give the lone header.
    const Case cases[] = { { "the whole file", 1300 }, { "its first bytes", 600 }, { "exactly one block", 504 }, { "nothing", 0 } };

    for (const auto& c : cases)
    {
        auto record = makeFileWriteRecord (file, c.count);
        // The record built from memory is the reference: both ways of making a write have to agree
        // on the number of blocks and, once filled, on each byte.
        const auto expected = makeFileWriteRecord (Bytes (data.begin(), data.begin() + c.count)).blocks;
        ASSERT_TRUE (record.fillBlock) << c.what;
        ASSERT_EQ (record.blocks.size(), expected.size()) << c.what;

        for (size_t i = 0; i < record.blocks.size(); ++i)
        {
            EXPECT_EQ (record.blocks[i].size(), 8u) << c.what << ": only the header until the block goes out";
            // Filling changes the block in place, by appending the file's bytes to the header
            // already there. The header alone tells `fillBlock` which part of the file to read.
            ASSERT_TRUE (record.fillBlock (record.blocks[i])) << c.what << ", block " << i;
            EXPECT_EQ (record.blocks[i], expected[i]) << c.what << ", block " << i;
        }
    }

    // The file shrinks, or goes, before its bytes go out: the block cannot be filled.
    auto shrunk = makeFileWriteRecord (file, 1300);
    // Block 0 covers bytes 0 to 503, which a file of 700 bytes still has. Block 1 needs 504 to
    // 1007 and finds only 196 of them, which has to count as a failure and not as a shorter block.
    ASSERT_TRUE (file.replaceWithData (data.data(), 700));
    EXPECT_TRUE (shrunk.fillBlock (shrunk.blocks[0]));
    EXPECT_FALSE (shrunk.fillBlock (shrunk.blocks[1]));

    // Making the record does not fail for a missing file, because the caller supplies the count.
    // The loss shows when the first block is filled.
    auto gone = makeFileWriteRecord (folder / "missing.wav", 10);
    EXPECT_FALSE (gone.fillBlock (gone.blocks[0]));
}

TEST (PelundFileFuncs, PullsAskWithAZeroHeaderTotalLengthFirst)
{
    // A read sends no request data of its own, so its single block is the zero header alone.
    const auto read = makeFilePullRecord (TYPE_FILE_TRANSFER, {});
    EXPECT_TRUE (read.isPull);
    EXPECT_TRUE (read.chunked);
    EXPECT_EQ (read.blocks, (BulkTransferRecord::Blocks { Bytes (8, 0) }));

    // A listing has to name its folder, so one 128-byte field follows the zero header and the
    // block comes to 136 bytes.
    const auto folder = *packTextFields ({ { "/Presets" } });
    const auto listing = makeFilePullRecord (TYPE_DIRECTORY_LS, folder);
    EXPECT_EQ (listing.type, TYPE_DIRECTORY_LS);
    ASSERT_EQ (listing.blocks.size(), 1u);
    EXPECT_EQ (listing.blocks[0], concat ({ Bytes (8, 0), folder }));
    EXPECT_LE (listing.blocks[0].size(), 512u);
}

TEST (PelundFileFuncs, JoiningDropsHeadersEmptyBlocksAndBlocksShorterThanAHeader)
{
    // The second block is a header with no data, and the third has 3 bytes where a header needs 8.
    // Neither may end the join, since the 4 and 5 behind them still have to arrive.
    const BulkTransferRecord::Blocks blocks {
        transferBlock (0, { 1, 2, 3 }), transferBlock (3, {}), Bytes { 9, 9, 9 }, transferBlock (3, { 4, 5 }),
    };
    EXPECT_EQ (joinTransferBlocks (blocks), (Bytes { 1, 2, 3, 4, 5 }));
    EXPECT_TRUE (joinTransferBlocks ({}).empty());
}

TEST (PelundFileFuncs, TheRootStartTagEndsAtItsFirstUnquotedClosingBracketPastTheDeclarationAndComments)
{
    // `expected` counts from the first byte of the data up to and including the closing bracket,
    // so a BOM, declaration or comment in front is part of it. For the BOM case that is 3 + 1 + 14
    // + 1 + 11 = 30. A result of 0 means that no complete root start tag was found.
    struct Case { const char* what; const char* text; size_t expected; };
    const Case cases[] = {
        { "declaration and root",   "<?xml version=\"1.0\"?>\r\n<PresetEntry name=\"A\"><Sound/></PresetEntry>", 45 },
        { "self-closing",           "<PresetEntry name=\"A\"/>",                                 23 },
        { "BOM, comment, blanks",   "\xef\xbb\xbf <!-- a > b -->\n<SongEntry>",                       30 },
        { "bracket in a value",     "<PresetEntry name=\"a > b\" uuid='>'>",                      35 },
        { "cut inside the tag",     "<?xml version=\"1.0\"?><PresetEntry name=\"Kit",             0 },
        { "cut inside a value",     "<PresetEntry name=\"a >",                                    0 },
        { "cut in the declaration", "<?xml version",                                             0 },
        { "not XML",                "Kit Dusk <PresetEntry>",                                    0 },
        { "a doctype",              "<!DOCTYPE x><PresetEntry>",                                 0 },
        { "nothing",                "",                                                          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Bytes data (c.text, c.text + std::strlen (c.text));
        EXPECT_EQ (rootStartTagLength (data), c.expected);
    }
}

TEST (PelundFileFuncs, ListingRecordsBecomeLinesAndACutRecordAddsNone)
{
    // `replaced` counts the bytes written as a backslash and two hex digits. In "caf\xc3(\xff" the
    // C3 lacks its continuation byte and FF is never valid UTF-8, so both are replaced and "("
    // stays, which makes 2. Bit 0 of the attributes turns FILE into DIR, and 0xFFE0 has the five
    // flag bits clear. The short tail has three of the four bytes that must follow the zero.
    struct Case { const char* what; Bytes data; const char* expected; int replaced; };
    const Case cases[] = {
        { "directory with archive", listingRecord ("Songs", 0x0011, 3), "Songs  DIR  ARCHIVE 3\r\n", 0 },
        { "plain file", listingRecord ("a.veltsong", 0x0000, 65535), "a.veltsong  FILE 65535\r\n", 0 },
        { "all flags in order", listingRecord ("x", 0x001F, 7), "x  DIR  READONLY  HIDDEN  SYSTEM  ARCHIVE 7\r\n", 0 },
        { "other bits ignored", listingRecord ("y", 0xFFE0, 1), "y  FILE 1\r\n", 0 },
        { "two records", concat ({ listingRecord ("a", 0, 1), listingRecord ("b", 1, 2) }), "a  FILE 1\r\nb  DIR 2\r\n", 0 },
        { "name without zero", Bytes { 'a', 'b' }, "", 0 },
        { "short tail", concat ({ listingRecord ("a", 0, 1), Bytes { 'b', 0, 0, 0, 0 } }), "a  FILE 1\r\n", 0 },
        { "line breaks in a name", listingRecord ("e\r\nvil", 0, 2), "e\\0D\\0Avil  FILE 2\r\n", 2 },
        { "a name that is no UTF-8", listingRecord ("caf\xc3(\xff", 0, 5), "caf\\C3(\\FF  FILE 5\r\n", 2 },
        { "what a URL takes for itself", listingRecord ("No#1?\\.wav", 0, 6), "No\\231\\3F\\5C.wav  FILE 6\r\n", 3 },
        { "blank and bar kept", listingRecord ("a b|c", 0, 7), "a b|c  FILE 7\r\n", 0 },
        { "empty name", listingRecord ("", 0, 4), "  FILE 4\r\n", 0 },
        { "nothing", Bytes {}, "", 0 },
    };

    for (const auto& c : cases)
    {
        // Starting at -1 makes the cases that expect 0 fail if the count is never written.
        int replaced = -1;
        EXPECT_EQ (listingText (c.data, &replaced), c.expected) << c.what;
        EXPECT_EQ (replaced, c.replaced) << c.what;
    }

    // Names are UTF-8 as sent.
    EXPECT_EQ (listingText (listingRecord ("caf\xc3\xa9", 0, 1)), juce::String::fromUTF8 ("caf\xc3\xa9  FILE 1\r\n"));
}

TEST (PelundFileFuncs, AStoredReadReplacesTheTargetAndNothingReceivedLeavesItAlone)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "Songs/song.veltsong";
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText ("old content"));

    // Nothing received: the old content stays, no temporary file is left.
    const auto nothing = storeReadData (target, {});
    EXPECT_EQ (nothing.kind, ReadOutcome::nothingReceived);
    EXPECT_EQ (target.loadFileAsString(), "old content");

    // The zero and the 0xFF show that the data is stored as raw bytes: a zero does not end it, and
    // no text conversion touches it.
    const Bytes data { 'n', 'e', 'w', 0, 0xFF };
    const auto written = storeReadData (target, data);
    EXPECT_EQ (written.kind, ReadOutcome::written);
    EXPECT_EQ (written.bytesWritten, 5);

    juce::MemoryBlock stored;
    ASSERT_TRUE (target.loadFileAsData (stored));
    EXPECT_EQ (Bytes ((const std::uint8_t*) stored.getData(), (const std::uint8_t*) stored.getData() + stored.getSize()), data);
    // The folder is counted without and then with hidden files. Only the target may be there, so a
    // temporary file left behind would show even if it were hidden.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A file where the target's folder should be: reported, nothing changed.
    const auto inTheWay = folder / "plain.txt";
    ASSERT_TRUE (inTheWay.replaceWithText ("plain"));
    // The target's parent is a plain file, so the folder cannot be made and the write has to fail
    // without replacing that file.
    const auto failed = storeReadData (inTheWay.getChildFile ("song.veltsong"), { 1, 2, 3 });
    EXPECT_EQ (failed.kind, ReadOutcome::writeFailed);
    EXPECT_EQ (inTheWay.loadFileAsString(), "plain");
}
