/*
 * Runs the DFU install against a shell script in place of dfu-util, so no device is needed. The
 * script logs its arguments, prints a prepared listing and copies out a prepared block of option
 * bytes. SetUp() creates it, prepare() points an updater at it, and install() gets a hex file made
 * by image() and hexFile(). The tests then compare the logged calls, the messages and the files in
 * the working folder. The last one replays the logged calls on a real dfu-util.
 */
#include "FakeTool.h"
#include "../HexRecord.h"
#include "firmware/service/DfuUpdaterUtility.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    juce::String record (int address, int type, std::vector<int> data, int checksumError = 0)
    {
        return hexRecord (address, type, data, checksumError);
    }

    // An image with 16 bytes at each of the given 64 KiB-aligned starts, and the signature word.
    juce::String image (const std::vector<juce::uint32>& starts, juce::uint32 signature, bool splitSignature = false)
    {
        juce::String text;

        for (const auto start : starts)
            text << record (0, 4, { (int) (start >> 24), (int) ((start >> 16) & 0xff) }) << record ((int) (start & 0xffff), 0, std::vector<int> (16, 0x5a));

        // Least significant byte first: a signature of 0x11223344 would be stored as 44 33 22 11.
        const std::vector<int> word { (int) (signature & 0xff), (int) ((signature >> 8) & 0xff), (int) ((signature >> 16) & 0xff), (int) (signature >> 24) };
        // Sets the upper address half back to 0x0800, since the last start may have left another:
        // after 0x08040000 the signature would land at 0x0804fff0 instead of 0x0800fff0.
        text << record (0, 4, { 0x08, 0x00 });

        // The split form puts two bytes at 0xfff0 and two at 0xfff3. Nothing fills 0xfff2, so no
        // single segment holds the whole word.
        if (splitSignature)
            text << record (0xfff0, 0, { word[0], word[1] }) << record (0xfff0 - 0x100, 0, {}) << record (0xfff3, 0, { word[2], word[3] });
        else
            text << record (0xfff0, 0, word);

        return text + ":00000001FF\n";
    }

    // The option bytes come before the flash here, so an updater that took the first entry as the
    // flash would use the wrong interface.
    const char* const listing =
        "dfu-util 0.11\n"
        "Found DFU: [0483:df11] ver=2200, devnum=7, cfg=1, intf=0, path=\"1-2\", alt=1, name=\"@Option Bytes  /0x1FFF0000/01*040 e\", serial=\"STM32FxSTM32\"\n"
        "Found DFU: [0483:df11] ver=2200, devnum=7, cfg=1, intf=0, path=\"1-2\", alt=0, name=\"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg\", serial=\"STM32FxSTM32\"\n";

    struct DfuFixture : public ::testing::Test
    {
        test::ScopedTestFolder folder;
        // Must stay declared after folder, whose path it needs when the members are built in
        // order.
        test::ScopedFolderOverrides overrides { folder / "base" };
        juce::File tool;
        juce::StringArray log;

        void SetUp() override
        {
            // Each call's arguments as one line; "-l" prints the listing, "-U" writes the block.
            tool = makeFakeTool (folder / "dfu-util-win", "dfu-util.exe",
                                 "echo \"$*\" >> \"$0.calls\"\n"
                                 "if [ \"$1\" = -l ]; then cat \"$0.listing\"; exit 0; fi\n"
                                 "while [ $# -gt 0 ]; do if [ \"$1\" = -U ]; then cp \"$0.block\" \"$2\"; fi; shift; done\n"
                                 "exit 0");
            setListing (listing);
            // The bytes run from 0xa0 to 0xcb without repeating, so a changed or shifted one shows
            // up.
            juce::MemoryBlock block (44);
            for (int i = 0; i < 44; ++i)
                block[(size_t) i] = (char) (0xa0 + i);
            setBlock (block);
        }

        // The script looks for its data next to itself, under its own path plus a suffix, so these
        // names have to match the ones in SetUp(). The explicit line ending keeps JUCE from
        // writing CR LF.
        void setListing (const juce::String& text)    { tool.getSiblingFile ("dfu-util.exe.listing").replaceWithText (text, false, false, "\n"); }
        void setBlock (const juce::MemoryBlock& b)    { tool.getSiblingFile ("dfu-util.exe.block").replaceWithData (b.getData(), b.getSize()); }

        // Gives an empty list if the tool never ran, since a missing file loads as empty text.
        juce::StringArray calls() const
        {
            juce::StringArray lines;
            lines.addLines (tool.getSiblingFile ("dfu-util.exe.calls").loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        // Errors go into the same log with a prefix, which keeps their order among the other
        // messages and lets a test pick them out. The empty sleep makes the updater's waits take
        // no time.
        void prepare (DfuUpdaterUtility& dfu)
        {
            dfu.executablePath = tool.getFullPathName();
            dfu.onLog = [this] (const juce::String& t) { log.add (t); };
            dfu.onError = [this] (const juce::String& t) { log.add ("error: " + t); };
            dfu.sleepMs = [] (int) {};
        }

        juce::File hexFile (const juce::String& text)
        {
            const auto f = folder / "user/firmware.hex";
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
            return f;
        }
    };
}

TEST_F (DfuFixture, FlashesEverySegmentThenTheStartOfFlashThenTheOptionBytes)
{
    DfuUpdaterUtility dfu;
    prepare (dfu);
    const auto file = hexFile (image ({ 0x08020000, 0x08000000, 0x08040000 }, dfu.firmwareSignature));
    // This folder has the hex file's name without its extension and belongs to the user. The
    // install must work elsewhere and leave it alone.
    const auto userFolder = file.getParentDirectory().getChildFile ("firmware");
    ASSERT_TRUE (userFolder.getChildFile ("keep.txt").create().wasOk());

    ASSERT_TRUE (dfu.install ("", file.getFullPathName(), {})) << log.joinIntoString ("\n");

    const auto work = dfu.getWorkingFolder();
    EXPECT_TRUE (work.isAChildOf (overrides.temporary));
    const auto path = [&] (const char* name) { return work.getChildFile (name).getFullPathName(); };

    // The option bytes are read before anything is written. The segments then follow by rising
    // address, except that 0x8000000 is held back until the others are done, although the hex file
    // has it second. The changed option bytes go last, with the request to reset.
    EXPECT_EQ (calls(), (juce::StringArray {
        "-l",
        "-d 0483:df11 -a 1 -s 0x1fff0000:44:force -U " + path ("option_bytes.bin"),
        "-d 0483:df11 -a 0 -s 0x800fff0:force -D " + path ("0x800fff0.bin"),
        "-d 0483:df11 -a 0 -s 0x8020000:force -D " + path ("0x8020000.bin"),
        "-d 0483:df11 -a 0 -s 0x8040000:force -D " + path ("0x8040000.bin"),
        "-d 0483:df11 -a 0 -s 0x8000000:force -D " + path ("0x8000000.bin"),
        "-d 0483:df11 -a 1 -s 0x1fff0000:will-reset:force -D " + path ("option_bytes.bin"),
    }));

    // The two boot entries, and no other byte, changed.
    juce::MemoryBlock written;
    ASSERT_TRUE (work.getChildFile ("option_bytes.bin").loadFileAsData (written));
    ASSERT_EQ (written.getSize(), 44u);
    // Only bytes 16, 17, 24 and 25 get new values; byte 18, for example, must still be 0xa0 + 18 =
    // 0xb2.
    for (int i = 0; i < 44; ++i)
    {
        int want = 0xa0 + i;
        if (i == 16) want = 0x00;
        if (i == 17) want = 0x20;
        if (i == 24) want = 0x40;
        if (i == 25) want = 0x00;
        EXPECT_EQ ((int) (juce::uint8) written[(size_t) i], want) << i;
    }

    EXPECT_EQ (work.getChildFile ("0x8020000.bin").getSize(), 16);
    EXPECT_TRUE (userFolder.getChildFile ("keep.txt").existsAsFile());

    // Ends the updater early to see its destructor delete the working folder. A new one is then
    // built in the same place, because the variable is destroyed again at the end of the scope and
    // needs a live object there.
    dfu.~DfuUpdaterUtility();
    new (&dfu) DfuUpdaterUtility();
    EXPECT_FALSE (work.exists());
}

TEST_F (DfuFixture, RefusesImagesItCannotFlash)
{
    const juce::uint32 signature = DfuUpdaterUtility().firmwareSignature;

    struct Case { const char* name; juce::String text; juce::String message; };
    // Flipping the lowest bit is enough for a wrong signature. A row with an empty message has
    // only the common beginning of its error compared.
    const Case cases[] = {
        { "not a hex file",       "hello",                                          "Invalid Firmware file found. Bad file format - DFU" },
        { "no signature segment", image ({ 0x08000000 }, signature).replace (":04FFF000", ":04EFF000"), {} },
        { "wrong signature",      image ({ 0x08000000 }, signature ^ 1),           "Invalid Firmware file found. Signature not found - DFU" },
        { "split signature",      image ({ 0x08000000 }, signature, true),         "Invalid Firmware file found. Signature not found - DFU" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        // The script appends to this file, so calls of an earlier row would otherwise count for
        // this one.
        tool.getSiblingFile ("dfu-util.exe.calls").deleteFile();
        DfuUpdaterUtility dfu;
        prepare (dfu);

        EXPECT_FALSE (dfu.install ("", hexFile (c.text).getFullPathName(), {}));
        // Not even the listing is asked for: the image is checked before the tool is started.
        EXPECT_TRUE (calls().isEmpty());

        if (c.message.isNotEmpty())
            EXPECT_EQ (log, (juce::StringArray { "error: " + c.message }));
        else
            EXPECT_TRUE (log[0].startsWith ("error: Invalid Firmware file found. ")) << log[0];
    }
}

TEST_F (DfuFixture, ADeviceItCannotFindOrReadEndsTheInstall)
{
    const juce::uint32 signature = DfuUpdaterUtility().firmwareSignature;
    // Cuts off the second entry, the flash, and leaves a device that shows only its option bytes.
    const auto optionOnly = juce::String (listing).upToLastOccurrenceOf ("Found DFU", false, false);

    struct Case { const char* name; juce::String listingText; int blockSize; juce::StringArray errors; bool udevLine; };
    // The short block has 25 bytes instead of the 44 asked for and ends just before byte 25, the
    // last one the install changes.
    const Case cases[] = {
        { "no flash interface", optionOnly, 44, { "Unable to find device in DFU mode" }, false },
        { "cannot open",        "Cannot open DFU device 0483:df11\n", 44, { "Unable to find device in DFU mode" }, true },
        { "short block",        listing, 25, { "Options bytes not read - ", "Unable to read option bytes from device" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        tool.getSiblingFile ("dfu-util.exe.calls").deleteFile();
        setListing (c.listingText);
        setBlock (juce::MemoryBlock ((size_t) c.blockSize, true));
        DfuUpdaterUtility dfu;
        prepare (dfu);

        EXPECT_FALSE (dfu.install ("", hexFile (image ({ 0x08000000 }, signature)).getFullPathName(), {}));

        juce::StringArray errors;
        for (const auto& line : log)
            if (line.startsWith ("error: "))
                errors.add (line.substring (7));

        ASSERT_EQ (errors.size(), c.errors.size());
        // Only the beginnings are compared, as a message may go on with further details.
        for (int i = 0; i < errors.size(); ++i)
            EXPECT_TRUE (errors[i].startsWith (c.errors[i])) << errors[i];

        EXPECT_EQ (log.joinIntoString ("\n").contains (DfuUpdaterUtility::udevRule), c.udevLine);
        EXPECT_FALSE (log.joinIntoString ("\n").containsIgnoreCase ("installer"));
        // In none of these cases may anything have been written to the device; reading from it is
        // allowed.
        EXPECT_FALSE (calls().joinIntoString ("\n").contains (" -D "));
    }
}

TEST_F (DfuFixture, TheArgumentListsAreOnesDebiansDfuUtilAccepts)
{
    if (test::runProcess ({ "sh", "-c", "test -x /usr/bin/dfu-util" }).exitCode != 0)
        GTEST_SKIP() << "dfu-util is not installed";

    DfuUpdaterUtility dfu;
    prepare (dfu);
    ASSERT_TRUE (dfu.install ("", hexFile (image ({ 0x08000000, 0x08020000 }, dfu.firmwareSignature)).getFullPathName(), {}));
    // The updater has to live until the loop is over, since its destructor removes the files that
    // the replayed calls name.
    const auto work = dfu.getWorkingFolder();
    ASSERT_TRUE (work.getChildFile ("option_bytes.bin").existsAsFile());

    for (const auto& call : calls())
    {
        SCOPED_TRACE (call);
        juce::StringArray args { "/usr/bin/dfu-util" };
        // Splits at spaces, so the working folder's path must not contain one.
        args.addTokens (call, " ", {});
        const auto run = test::runProcess (args, 60000);
        // 74 is EX_IOERR, with which dfu-util ends when it took its arguments but found no device.
        // A call it could not parse would end with another code. The test therefore expects that
        // no such device is attached.
        EXPECT_EQ (run.exitCode, call == "-l" ? 0 : 74) << run.output;
    }
}
