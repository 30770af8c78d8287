// The checks a copy from the device passes on their own: which received files are refused and
// with what words, which read failures count (only its own target's), and a preset copied over
// its local file or into a temporary file. On a private folder, without a link.

#include "device/instances/ReceivedFileCheck.h"
#include "library/LibraryOracle.h"
#include "library/MediaEntry.h"
#include "library/PresetEntry.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

// Named, as the suite's files are compiled as one.
namespace receivedFileCheckTests
{
namespace
{
    // The checks ask for itemUuid. A file with otherUuid is well formed and of the right type, so
    // the uuid alone can be the reason it is refused.
    const juce::Uuid itemUuid ("0123456789abcdef0123456789abcdef");
    const juce::Uuid otherUuid ("ffffffffffffffffffffffffffffffff");

    /** A preset file's text as the library writes it, with LF line ends. */
    juce::String presetText (const juce::Uuid& uuid)
    {
        // The text goes through PresetEntry and MediaEntry, so it is what the library makes of
        // this preset. Turning CR LF into LF gives a known start, from which the local-copy test
        // derives its CR LF and CR variants.
        PresetEntry preset (KiruMode::Bass);
        preset.setUuid (uuid);
        preset.setName ("Kiru");
        return MediaEntry::toFileText (preset.getTree()).replace ("\r\n", "\n");
    }

    // Written out by hand, with the uuid and the name as attributes of one SongEntry element; the
    // root's tag sets it apart from a preset's text.
    juce::String songText (const juce::Uuid& uuid)
    {
        return "<?xml version=\"1.0\"?>\n<SongEntry uuid=\"" + uuid.toString() + "\" name=\"Song\"/>\n";
    }

    class ReceivedFileCheckTest : public testing::Test
    {
    protected:
        // presets and check work on the same persistent tree, so a CRC recorded by
        // completeCopyIntoLocal can be read back through presets.
        ReceivedFileCheckTest()
        {
            presets.attachOrCreate (persistent);
            check.initialise (persistent);
        }

        /** The file with the content as it stands (line ends kept), or without a file for none. */
        static juce::File write (const juce::File& file, const std::optional<juce::String>& content)
        {
            // Deleting first means that no content leaves no file, whatever the case before wrote.
            // An empty string still goes through create() and gives a file of 0 bytes, so
            // "nothing" and "an empty file" stay two cases. create() also makes missing parent
            // folders, which Presets/Bass needs.
            file.deleteFile();
            if (content)
            {
                EXPECT_TRUE (file.create().wasOk() && file.replaceWithText (*content, false, false, nullptr)) << file.getFullPathName();
            }
            return file;
        }

        juce::File receive (const std::optional<juce::String>& content)   { return write (target, content); }

        // The message of an accepted file is empty, so "" in a table stands for success.
        juce::String failureOf (const juce::Identifier& type)
        {
            juce::String text;
            return check.checkReceived (type, itemUuid, target, text).getErrorMessage();
        }

        // Declared before target, whose initialiser calls folder.get().
        test::ScopedTestFolder folder;
        juce::ValueTree persistent { "PelundType" };
        MediaLocations presets { MediaLocations::Ids::PresetLocations };
        juce::File target = folder.get().getChildFile (".Kiru.veltpreset.download");
        ReceivedFileCheck check;
    };
}

TEST_F (ReceivedFileCheckTest, AReceivedFileIsTakenOnlyAsAnItemOfItsTypeAndUuid)
{
    const juce::Identifier preset = PresetEntry::Ids::treeType, song { "SongEntry" };
    struct Case { const char* name; juce::Identifier type; std::optional<juce::String> received; const char* failure; };
    // A refusal names the type that was asked for, not the one found: songText (itemUuid) has the
    // right uuid, yet asked for as a preset it is "no preset". With the right type and the wrong
    // uuid the words become "another preset".
    const Case cases[] = {
        { "the preset",                 preset, presetText (itemUuid),          ""                                      },
        { "the song",                   song,   songText (itemUuid),            ""                                      },
        { "nothing",                    preset, std::nullopt,                   "nothing was received from the device"  },
        { "an empty file",              song,   juce::String(),                 "the device's copy is empty"            },
        { "no XML",                     preset, juce::String ("not a preset"),  "the device's copy is no preset"        },
        { "a song for a preset",        preset, songText (itemUuid),            "the device's copy is no preset"        },
        { "a preset for a song",        song,   presetText (itemUuid),          "the device's copy is no song"          },
        { "another preset",             preset, presetText (otherUuid),         "the device's copy is another preset"   },
        { "another song",               song,   songText (otherUuid),           "the device's copy is another song"     },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        check.expect (receive (c.received));

        juce::String text;
        const auto result = check.checkReceived (c.type, itemUuid, target, text);

        EXPECT_EQ (result.getErrorMessage(), c.failure);
        if (result.wasOk())
        {
            // The text handed back is compared with the LF text that was written, so the check
            // must not convert line ends.
            EXPECT_EQ (text, *c.received);
        }
        EXPECT_EQ (target.existsAsFile(), c.received.has_value()) << "the check deletes nothing";
    }
}

TEST_F (ReceivedFileCheckTest, AFailedReadOfItsOwnTargetRefusesEvenAGoodCopy)
{
    using Outcome = PelundFileFuncs::ReadOutcome;
    const auto other = folder.get().getChildFile ("other.veltpreset");
    struct Case { const char* name; std::function<void (ReceivedFileCheck&)> report; const char* failure; };
    // The target holds a good preset in every case, so a refusal can come only from the report.
    // For four outcomes the words are fixed and the detail (E1 to E4) does not appear, while for
    // tooLarge the detail is itself the message.
    const Case cases[] = {
        { "it was written",             [&] (auto& c) { c.readStored (target, { Outcome::written, 10, "" }); },                   "" },
        { "the device could not open",  [&] (auto& c) { c.readStored (target, { Outcome::openFailed, 0, "E1" }); },               "Kiru could not open its copy" },
        { "nothing arrived",            [&] (auto& c) { c.readStored (target, { Outcome::nothingReceived, 0, "E2" }); },          "nothing arrived from Kiru" },
        { "it could not be stored",     [&] (auto& c) { c.readStored (target, { Outcome::writeFailed, 0, "E3" }); },              "the copy could not be saved on this computer" },
        { "it broke off",               [&] (auto& c) { c.readStored (target, { Outcome::transferFailed, 5, "E4" }); },           "the transfer from Kiru broke off" },
        { "it was above a size limit",  [&] (auto& c) { c.readStored (target, { Outcome::tooLarge, 0, "Kiru's copy is 17 MiB" }); }, "Kiru's copy is 17 MiB" },
        { "another file's read failed", [&] (auto& c) { c.readStored (other, { Outcome::transferFailed, 5, "E5" }); },            "" },
        { "a name no request carries",  [&] (auto& c) { c.openRefused (target, "a|b.veltpreset"); },
          "Kiru cannot be asked for a|b.veltpreset: the name holds a \"|\" or a double quote, which a file request cannot carry" },
        { "an open refused otherwise",  [&] (auto& c) { c.openRefused (target, "Kiru.veltpreset"); },                             "Kiru cannot be asked for Kiru.veltpreset" },
        { "another file's open",        [&] (auto& c) { c.openRefused (other, "a|b.veltpreset"); },                               "" },
        { "an earlier operation's",     [&] (auto& c) { c.readStored (target, { Outcome::openFailed, 0, "E6" }); c.reset(); c.expect (target); }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The order matters: reset() drops the failure left by the case before, expect() names the
        // file whose reports count, and the report comes last. The last case repeats this by hand
        // after an openFailed and ends without a failure.
        check.reset();
        check.expect (receive (presetText (itemUuid)));
        c.report (check);

        EXPECT_EQ (failureOf (PresetEntry::Ids::treeType), c.failure);
    }
}

TEST_F (ReceivedFileCheckTest, ACopyOverTheLocalFileGoesInWithCrLfAndItsNewCrcOrLeavesItAsItWas)
{
    const auto local = folder.get().getChildFile ("Presets/Bass/Kiru.veltpreset");
    // Not a preset's text, so a refused copy that touched the local file would show in its bytes.
    const auto original = juce::String ("the user's own\r\n");
    const auto lf = presetText (itemUuid);
    struct Case { const char* name; std::optional<juce::String> received; bool taken; };
    const Case cases[] = {
        { "LF line ends",               lf,                                         true  },
        { "CR LF line ends",            lf.replace ("\n", "\r\n"),                  true  },
        { "CR line ends",               lf.replace ("\n", "\r"),                    true  },
        { "another preset",             presetText (otherUuid),                     false },
        { "nothing",                    std::nullopt,                               false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        write (local, original);
        // The list is shared by the cases, so the file URLs of the one before are taken out first.
        // The record then starts at CRC 1, and a refused copy has to leave that 1 in place.
        presets.removeUrlsContaining ("file://");
        presets.addUrl (itemUuid, juce::URL (local), 1);
        check.reset();
        check.expect (receive (c.received));

        const auto result = check.completeCopyIntoLocal (itemUuid, local, target);

        EXPECT_EQ (result.wasOk(), c.taken) << result.getErrorMessage();
        // The received file is gone after a success and after a refusal alike.
        EXPECT_FALSE (target.exists());
        // Loaded as raw bytes, so line ends are compared as they are on disk. Lines that arrive
        // ended by LF, CR LF or CR must all end in CR LF here, with none doubled.
        juce::MemoryBlock bytes;
        local.loadFileAsData (bytes);
        EXPECT_EQ (bytes.toString(), c.taken ? lf.replace ("\n", "\r\n") : original);

        EXPECT_EQ (test::recordedCrc (presets, itemUuid, juce::URL (local)), c.taken ? test::crcmodOfFile (local) : 1);
    }
}

TEST_F (ReceivedFileCheckTest, ACopyIntoATemporaryFileStaysOnlyWhenItIsThePreset)
{
    struct Case { const char* name; std::optional<juce::String> received; bool taken; };
    const Case cases[] = {
        { "the preset",                 presetText (itemUuid),      true  },
        { "an empty file",              juce::String(),             false },
        { "a song",                     songText (itemUuid),        false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        check.expect (receive (c.received));

        // On success the target is itself the temporary file and stays; on a refusal this call
        // removes it.
        EXPECT_EQ (check.completeCopyIntoTemporary (itemUuid, target).wasOk(), c.taken);
        EXPECT_EQ (target.existsAsFile(), c.taken);
        if (c.taken)
        {
            // Unlike the copy over the local file, this one keeps its LF line ends.
            EXPECT_EQ (target.loadFileAsString(), *c.received);
        }
    }
}

} // namespace receivedFileCheckTests
