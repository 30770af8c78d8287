// The media transfer on a device tree whose link the test plays: a listening device-tree wrapper
// records every file request the transfer writes, a listening link-state wrapper records the user
// callbacks asked for, and the test answers them (and delivers device files into the local file
// a read names) when it chooses. So the order of the requests, what is refused before anything is
// asked of the device, and which marker completes which operation are seen exactly.

#include "comm/Crc16.h"
#include "comm/state/KiruAppProperties.h"
#include "device/instances/DeviceMediaTransfer.h"
#include "device/instances/DeviceNameReader.h"
#include "library/LibraryOracle.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "library/PresetEntry.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

namespace
{
    // Device URLs use this as their host and the counters use it as their key. One refusal case
    // below uses the same serial with an X added, so that a match on the leading characters alone
    // would show up.
    const juce::String serial { "K2A0001234" };
    // makePreset gives this uuid to the presets it builds, and presetFileName carries the same 32
    // digits. The tree, the local file, the device file and the location records therefore all
    // refer to one preset.
    const juce::Uuid presetUuid ("0123456789abcdef0123456789abcdef");
    const juce::String presetFileName { "Kiru_0123456789abcdef0123456789abcdef.veltpreset" };

    // The i + 1 keeps sample 0 away from the all-zero uuid, which JUCE treats as null. For
    // example, i = 0 gives 31 zeros and a 1, and i = 10 ends in 0b.
    juce::Uuid sampleUuid (int i)   { return juce::Uuid (juce::String::formatted ("%032x", i + 1)); }
    // The name is a label, an underscore, the uuid and the extension. Tests match on the label
    // ("Hit0") in messages and on the uuid in the location records.
    juce::String sampleName (int i) { return "Hit" + juce::String (i) + "_" + sampleUuid (i).toString() + ".wav"; }

    /** A preset file's text as the library writes it, with LF line ends. */
    juce::String presetText (const juce::Uuid& uuid, const juce::String& name)
    {
        PresetEntry preset (KiruMode::Bass);
        preset.setUuid (uuid);
        preset.setName (name);
        return MediaEntry::toFileText (preset.getTree()).replace ("\r\n", "\n");
    }

    // index picks the uuid and file name through sampleName. subfolder goes into the preset's
    // subdirectory property as it stands, so "" places the sample directly in the user pool and
    // "../Escape" reaches the transfer unaltered.
    struct Sample { int index; const char* subfolder; };

    juce::ValueTree makePreset (std::initializer_list<Sample> samples)
    {
        PresetEntry preset (KiruMode::Bass);
        preset.setUuid (presetUuid);
        preset.setName ("Kiru");

        // With an empty list the preset gets no SampleSet child at all, rather than an empty one.
        if (samples.size() > 0)
        {
            juce::ValueTree set ("SampleSet");
            for (const auto& s : samples)
            {
                juce::ValueTree sound ("SampledSound");
                sound.setProperty ("fileName", sampleName (s.index), nullptr);
                sound.setProperty ("subdirectory", s.subfolder, nullptr);
                set.appendChild (sound, nullptr);
            }
            preset.getSoundPreset().appendChild (set, nullptr);
        }
        // A ValueTree is a counted handle to shared data, so the returned tree outlives the local
        // PresetEntry. Copies of the handle see the same edits, which is how a test can watch the
        // transfer rename a sample in its preset.
        return preset.getTree();
    }

    /** What onStart and onDone saw. */
    struct Outcome
    {
        // These are counts and not flags, so an operation that completed twice would show as 2.
        int started = 0, done = 0;
        // The result starts as ok, so it does not show by itself that the completion ran. The done
        // count tells that.
        juce::Result result = juce::Result::ok();

        // Both callbacks hold a pointer to this Outcome, so it has to stay in place until the
        // operation it was passed to has ended.
        DeviceMediaTransfer::Start start()  { return [this] { ++started; }; }
        DeviceMediaTransfer::Done finish()  { return [this] (const juce::Result& r) { ++done; result = r; }; }
    };

    class MediaTransferTest : public testing::Test
    {
    protected:
        // The wrappers attach to the same two trees that are given to the transfer at the end, so
        // they share its state without a direct call between them. Serial number, connected status
        // and the link's handlers are set first, so the transfer finds a connected device from the
        // moment it is initialised.
        MediaTransferTest()
        {
            device.attachOrCreate (runtime);
            link.attachOrCreate (runtime);
            presets.attachOrCreate (persistent);
            samples.attachOrCreate (persistent);
            counters.attachOrCreate (persistent);
            // The counters start at known, different values for this serial, 5 for presets and 9
            // for sample pools.
            counters.setPresetDirCounter (serial, 5);
            counters.setSamplePoolDirCounter (serial, 9);

            link.setConnectedStatus (ConnectionStatus::connected, false);
            link.setHardwareSerialNumber (serial);
            playTheLink();

            // The folder lies under the overridden documents folder, inside the test's own
            // temporary folder. It has to exist before localPreset writes into it.
            localPresets = overrides.documents.getChildFile ("Veltrano/Common/Presets/Bass");
            localPresets.createDirectory();
            transfer.initialise (persistent, runtime);
        }

        // Installs handlers that write down each request and return. Two of them also act: a write
        // loads the local file's bytes, and a read delivers a device file at once. Completion
        // stays with the test, which has to answer the marker.
        void playTheLink()
        {
            // The lambda is copied into the handlers, so they keep working after this method
            // returns. Through it they hold the fixture's pointer, not a copy of the list.
            auto note = [this] (const juce::String& r) { requests.add (r); };
            // The bar separates folder from name, so an expectation also checks where the transfer
            // split the path.
            device.onFileOpenForWrite = [note] (juce::String f, juce::String n) { note ("open-write " + f + "|" + n); };
            // Besides noting the request, this remembers folder and name joined by a slash. The
            // read handler uses that string as its key into deviceFiles, so a read delivers the
            // file opened last.
            device.onFileOpenForRead = [this, note] (juce::String f, juce::String n) { note ("open-read " + f + "|" + n); openForRead = f + "/" + n; };
            device.onFileWriteLocalFile = [this, note] (juce::File file, juce::int64 count)
            {
                // The link reads the bytes as they go out.
                note ("write " + juce::String (count));
                // The file is loaded during the request itself, so it has to exist and hold its
                // content at that moment.
                juce::MemoryBlock bytes;
                file.loadFileAsData (bytes);
                const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
                // The smaller of the announced count and the loaded size is used, so a count
                // larger than the file does not run past the end of the block.
                written.emplace_back (data, data + juce::jmin ((size_t) count, bytes.getSize()));
            };
            device.onFileClose = [note] { note ("close"); };
            device.onFileDeleteFile = [note] (juce::String f, juce::String n) { note ("delete " + f + "|" + n); };
            device.onFileRenameFile = [note] (juce::String f, juce::String n, juce::String toFolder, juce::String to)
            {
                note ("rename " + f + "|" + n + " " + toFolder + "|" + to);
            };
            device.onFileCreateDirectory = [note] (juce::String f) { note ("mkdir " + f); };
            device.onFileListDirectory = [note] (juce::String f) { note ("list " + f); };
            // The path is kept without a note, so setting the local file does not appear in the
            // expected request lists. Tests look at readInto instead.
            device.onFileReadSetLocalFile = [this] (juce::String path) { readInto = juce::File (path); };
            // Delivers the text stored under the opened path into readInto, without changing line
            // ends or adding a byte-order mark. With no entry in the map the target is left
            // untouched, which differs from an entry holding an empty text.
            device.onFileRead = [this, note]
            {
                // A read up to the root start tag stores that much, as the command layer does.
                const bool head = device.isFileReadUpToRootStartTag();
                // For a head read the text is cut after its second '>'. In a text that opens with
                // an XML declaration, the first one ends the declaration and the second ends the
                // root start tag. A text with a single tag, such as the song below, comes through
                // whole.
                note (head ? "read head" : "read");
                // The command layer stores what arrived, and leaves the file alone when nothing did.
                if (const auto found = deviceFiles.find (openForRead); found != deviceFiles.end())
                    readInto.replaceWithText (head ? found->second.upToFirstOccurrenceOf (">", true, false)
                                                         + found->second.fromFirstOccurrenceOf (">", false, false)
                                                                        .upToFirstOccurrenceOf (">", true, false)
                                                   : found->second, false, false, nullptr);
            };
            device.onRequestPresetDirWriteCounter = [note] { note ("counter presets"); };
            device.onRequestSamplePoolDirWriteCounter = [note] { note ("counter sample pools"); };
            // The note reads mode, name, slot. In "assign 1 <name> 1" the first number is the mode
            // passed to the send, here Bass, and the last is the slot.
            device.onAssignPresetToSlot = [note] (KiruMode::ModeId m, juce::String n, uint8_t s)
            {
                note ("assign " + juce::String ((int) m) + " " + n + " " + juce::String ((int) s));
            };
            // Listening begins once the handlers are in place, so a request cannot reach a
            // half-installed set.
            device.setListening (true);

            // Tokens are collected and not answered. They stay in the list after being answered,
            // so a test can send an old one again or pick out one of several.
            link.onRequestUserCallback = [this, note] (juce::int64 token) { note ("marker"); markers.push_back (token); };
            link.setListening (true);
        }

        /** The link reaches the last marker asked for. */
        void answerMarker()
        {
            // A failed ASSERT leaves this helper only, and the calling test carries on. Its later
            // checks on the outcome then fail as well.
            ASSERT_FALSE (markers.empty());
            // Writing the token to the link state is the whole answer. The transfer listens on the
            // same tree and runs its completion from there, before this call returns, as the
            // checks right after it rely on.
            link.setUserCallback (markers.back());
        }

        juce::File writeLocal (const juce::String& relative, const juce::String& content)
        {
            const auto file = overrides.documents.getChildFile (relative);
            file.getParentDirectory().createDirectory();
            // The null line-end argument makes JUCE write the text as it is. The default would
            // turn LF into CR LF and change the sizes and CRCs the tests count on.
            file.replaceWithText (content, false, false, nullptr);
            return file;
        }

        // Writes the preset under its standard name and records it with the CRC of what was just
        // written. A device copy therefore counts as in sync exactly when it is recorded with that
        // same CRC.
        juce::File localPreset (const juce::String& content)
        {
            const auto file = localPresets.getChildFile (presetFileName);
            file.replaceWithText (content, false, false, nullptr);
            presets.addUrl (presetUuid, juce::URL (file), MediaLocations::computeCrc (juce::URL (file)));
            return file;
        }

        juce::URL deviceUrl (const juce::String& path) const   { return juce::URL ("kiru://" + serial + path); }

        // Hands over the list and empties it, so a second call shows just what was asked after the
        // first. Tests use this to separate the requests before the marker from those after it.
        juce::StringArray takeRequests()   { auto r = requests; requests.clear(); return r; }

        // Members are built in the order they are declared, and overrides needs folder.get(), so
        // folder has to come first.
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        juce::ValueTree persistent { "PelundType" }, runtime { "PelundType" };
        KiruDeviceProperties device;
        CommProperties link;
        MediaLocations presets { MediaLocations::Ids::PresetLocations };
        MediaLocations samples { MediaLocations::Ids::SampleLocations };
        DirectoryCounters counters;
        juce::File localPresets;

        juce::StringArray requests;
        std::vector<juce::int64> markers;
        std::vector<KiruDeviceProperties::Bytes> written;
        // A test fills this to put a file on the device. It is separate from the location records:
        // a file can be here without being listed, and listed without being here.
        std::map<juce::String, juce::String> deviceFiles;   // device path -> what a read delivers
        juce::String openForRead;
        // The transfer chooses this path. Tests read it to learn which local file a copy goes
        // through, and pass it back when reporting a read as failed.
        juce::File readInto;

        // Declared last so that it is destroyed first, while the trees, wrappers and lists its
        // handlers reach still exist.
        DeviceMediaTransfer transfer;
    };
}

//==================================================================================================
// Sending

TEST_F (MediaTransferTest, SendsEachMissingSampleWithItsFolderMadeOnceThenThePreset)
{
    // Three samples share the Kicks folder, with sample 3 behind the one in Snares. The folder
    // request has to come once per folder, not once per sample.
    const auto preset = makePreset ({ { 0, "Kicks" }, { 1, "Kicks" }, { 2, "Snares" }, { 3, "Kicks" } });
    // The local files lie in a folder named x, while the preset names Kicks and Snares. The
    // expected device folders thus come from the preset and not from the local path. Each content,
    // such as "RIFF0", is 5 bytes long, hence "write 5" below.
    for (int i = 0; i < 4; ++i)
        samples.addUrl (sampleUuid (i), juce::URL (writeLocal ("Veltrano/Common/SamplePools/User/x/" + sampleName (i), "RIFF" + juce::String (i))), 1);
    samples.addUrl (sampleUuid (3), deviceUrl ("/SamplePools/User/Kicks/" + sampleName (3)), 1);     // already there
    localPreset (presetText (presetUuid, "Kiru"));

    Outcome outcome;
    transfer.sendPresetToDevice (KiruMode::Bass, preset, serial, outcome.start(), outcome.finish());
    EXPECT_EQ (outcome.started, 1);
    EXPECT_EQ (device.getProgressMessage(), "Sending Kiru to Kiru");

    // Each folder is made just before the first sample that goes into it. Sample 3 does not appear
    // because a device copy is recorded. The preset follows the samples it names, and the marker
    // comes last so that reaching it means the link is through with all of the above.
    const juce::StringArray expected {
        "mkdir /SamplePools/User/Kicks",
        "open-write /SamplePools/User/Kicks|" + sampleName (0), "write 5", "close",
        "open-write /SamplePools/User/Kicks|" + sampleName (1), "write 5", "close",
        "mkdir /SamplePools/User/Snares",
        "open-write /SamplePools/User/Snares|" + sampleName (2), "write 5", "close",
        "open-write /Presets/Bass|" + presetFileName, "write " + juce::String (localPresets.getChildFile (presetFileName).getSize()), "close",
        "marker",
    };
    EXPECT_EQ (takeRequests(), expected);
    // The requests have been issued but not confirmed, so the operation must still be open.
    EXPECT_EQ (outcome.done, 0);

    answerMarker();
    // The folders written to are listed again and their counters asked for, presets before sample
    // pools. The assignment comes last, when the preset's file is known to be in place.
    const juce::StringArray afterMarker {
        "list /Presets/Bass", "counter presets",
        "list /SamplePools/User/Kicks", "list /SamplePools/User/Snares", "counter sample pools",
        "assign 1 " + presetFileName + " 1",
    };
    EXPECT_EQ (takeRequests(), afterMarker);
    // Both flags are raised because this send wrote into both areas. The tests below check that
    // they stay down when a send wrote nothing there or failed.
    EXPECT_TRUE (counters.getSkipPresetDirScan (serial));
    EXPECT_TRUE (counters.getSkipSamplePoolDirScan (serial));
    EXPECT_EQ (outcome.done, 1);
    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
}

TEST_F (MediaTransferTest, ThePresetIsDeletedAndWrittenOnlyWhenItsDeviceCopyIsOutOfSync)
{
    // presetRequests holds just the first word of each request about the preset's file. skip is
    // the expected state of the preset scan flag, and ok the expected result.
    struct Case { const char* name; bool local; bool onDevice; bool inSync; juce::StringArray presetRequests; bool skip; bool ok; };
    // The last two rows differ in one point. With no local file but a copy on the device there is
    // nothing to write and the send still succeeds, while with neither copy it fails. The
    // out-of-sync row writes first and then swaps the new file in by delete and rename.
    const Case cases[] = {
        { "not on the device",      true,  false, false, { "open-write", "write", "close" },           true,  true  },
        { "in sync",                true,  true,  true,  {},                                         false, true  },
        { "out of sync",            true,  true,  false, { "open-write", "write", "close", "delete", "rename" }, true,  true  },
        { "on the device only",     false, true,  false, {},                                         false, true  },
        { "nowhere",                false, false, false, {},                                         false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one fixture, so records, local file, flag and request list are put back
        // before each of them. A flag left raised by one case would pass for the result of the
        // next.
        presets.removeUrlsContaining ("kiru://");
        presets.removeUrlsContaining ("file://");
        localPresets.getChildFile (presetFileName).deleteFile();
        counters.setSkipPresetDirScan (serial, false);
        requests.clear();

        if (c.local)
            localPreset (presetText (presetUuid, "Kiru"));
        // In sync means recorded with the CRC of the local file itself. The 1 stands for a CRC the
        // local file does not have.
        if (c.onDevice)
            presets.addUrl (presetUuid, deviceUrl ("/Presets/Bass/" + presetFileName),
                            c.inSync ? MediaLocations::computeCrc (juce::URL (localPresets.getChildFile (presetFileName))) : 1);

        Outcome outcome;
        transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, outcome.start(), outcome.finish());
        // The marker list is not cleared between cases. If a case asks for no marker, this sends
        // an earlier token again, which ends nothing a second time.
        answerMarker();

        // Requests that are not about the preset's own file are dropped and the rest cut at the
        // first blank, so "open-write /Presets/Bass|..." becomes "open-write".
        juce::StringArray presetRequests;
        for (const auto& r : takeRequests())
            if (! r.startsWith ("marker") && ! r.startsWith ("list") && ! r.startsWith ("counter") && ! r.startsWith ("assign"))
                presetRequests.add (r.upToFirstOccurrenceOf (" ", false, false));

        EXPECT_EQ (presetRequests, c.presetRequests);
        EXPECT_EQ (counters.getSkipPresetDirScan (serial), c.skip);
        EXPECT_EQ (outcome.done, 1);
        EXPECT_EQ (outcome.result.wasOk(), c.ok) << outcome.result.getErrorMessage();
    }
}

TEST_F (MediaTransferTest, TheDeviceCopyAPresetReplacesGoesOnlyOnceTheNewOneIsWrittenWhole)
{
    // The device's copy under the preset's own name, or under another name (written by another
    // program); the write goes through, or the link reports it failed.
    struct Case { const char* name; juce::String deviceName; bool writeFails; };
    // Two questions are crossed here: whether the old copy occupies the name the new one needs,
    // and whether the write goes through. A taken name calls for a temporary one and a rename,
    // while a free name is written directly.
    const Case cases[] = {
        { "same name, written",     presetFileName,           false },
        { "same name, refused",     presetFileName,           true  },
        { "other name, written",    "Kiru Old.veltpreset",    false },
        { "other name, refused",    "Kiru Old.veltpreset",    true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presets.removeUrlsContaining ("kiru://");
        presets.removeUrlsContaining ("file://");
        const auto local = localPreset (presetText (presetUuid, "Kiru"));
        // The recorded CRC of 1 makes the device copy differ from the local file, so the send has
        // to write.
        presets.addUrl (presetUuid, deviceUrl ("/Presets/Bass/" + c.deviceName), 1);      // out of sync
        requests.clear();

        Outcome outcome;
        transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, outcome.start(), outcome.finish());
        const auto asked = takeRequests();
        // The four are open-write, write, close and marker. ASSERT is used because the next lines
        // index into the list.
        ASSERT_EQ (asked.size(), 4) << asked.joinIntoString ("\n");
        EXPECT_FALSE (asked.joinIntoString (";").contains ("delete")) << "nothing is deleted before the write";
        // The name is taken from the request and not predicted, since the temporary name is the
        // transfer's own choice. The later expectations are built from it.
        const auto writtenName = asked[0].fromFirstOccurrenceOf ("open-write /Presets/Bass|", false, false);
        EXPECT_TRUE (asked[0].startsWith ("open-write /Presets/Bass|"));
        EXPECT_NE (writtenName, c.deviceName) << "the device's copy is never written over";
        // A name ending in .veltpreset is accepted only if it is the preset's final one. A
        // temporary name has to end differently, so a half-written file does not look like a
        // preset.
        EXPECT_FALSE (writtenName.endsWith (".veltpreset") && writtenName != presetFileName) << writtenName;

        // The report comes before the marker, in the order the link would give them. When the
        // marker arrives the transfer already knows that the write failed.
        if (c.writeFails)
            transfer.writeFailed (local);

        answerMarker();
        juce::StringArray afterMarker;
        for (const auto& r : takeRequests())
            if (r.startsWith ("delete") || r.startsWith ("rename") || r.startsWith ("assign"))
                afterMarker.add (r);

        // Written under a temporary name, the old file has to be deleted before the rename can
        // take its name. Written under its own name, just the old, differently named file goes.
        // After a failure the old copy is not touched and nothing is assigned.
        juce::StringArray expected;

        if (c.writeFails)
            expected.add ("delete /Presets/Bass|" + writtenName);           // the partial copy alone
        else if (c.deviceName == presetFileName)
            expected.addArray ({ "delete /Presets/Bass|" + presetFileName,
                                 "rename /Presets/Bass|" + writtenName + " /Presets/Bass|" + presetFileName,
                                 "assign 1 " + presetFileName + " 1" });
        else
            expected.addArray ({ "delete /Presets/Bass|" + c.deviceName, "assign 1 " + presetFileName + " 1" });

        EXPECT_EQ (afterMarker, expected);
        EXPECT_EQ (outcome.result.wasOk(), ! c.writeFails) << outcome.result.getErrorMessage();
        // The location record follows what is really on the device: the new file after a
        // successful write, the earlier one after a failed write.
        EXPECT_EQ (presets.getDeviceUrl (presetUuid, serial).toString (false),
                   deviceUrl ("/Presets/Bass/" + (c.writeFails ? c.deviceName : presetFileName)).toString (false));

        if (c.writeFails)
        {
            // The text mentions the earlier copy because one exists here. The failed send further
            // down, with no earlier copy, expects the shorter message.
            EXPECT_EQ (outcome.result.getErrorMessage(), "Kiru did not take the preset; it keeps its earlier copy");
        }
    }
}

// The single sample is recorded on the device, so the sample area is left alone before and after
// the marker. The text "SamplePools" must not turn up in any request, which covers folder making,
// writing and listing.
TEST_F (MediaTransferTest, ASendWithItsSamplesOnTheDeviceMakesNoFolderAndAsksNoSamplePoolCounter)
{
    samples.addUrl (sampleUuid (0), deviceUrl ("/SamplePools/User/Kicks/" + sampleName (0)), 1);
    localPreset (presetText (presetUuid, "Kiru"));

    Outcome outcome;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({ { 0, "Kicks" } }), serial, outcome.start(), outcome.finish());
    answerMarker();

    const auto sent = takeRequests();
    EXPECT_FALSE (sent.joinIntoString (";").contains ("SamplePools")) << sent.joinIntoString ("\n");
    EXPECT_FALSE (sent.contains ("counter sample pools"));
    EXPECT_FALSE (counters.getSkipSamplePoolDirScan (serial));
}

TEST_F (MediaTransferTest, ALocalFileThatCannotBeReadWholeAsksNothingOfTheDevice)
{
    // make turns the preset's path into a file that cannot be sent whole. It gets the path after
    // whatever was there has been deleted.
    struct Case { const char* name; std::function<juce::File (const juce::File&)> make; };
    // The symbolic links lead into Linux's /proc. A read of /proc/self/mem from its start fails
    // because address 0 of the process is not mapped.
    const Case cases[] = {
        { "empty",                          [] (const juce::File& f) { f.replaceWithText ({}); return f; } },
        { "unreadable",                     [] (const juce::File& f) { juce::File ("/proc/self/mem").createSymbolicLink (f, true); return f; } },
        { "shorter than the system says",   [] (const juce::File& f) { juce::File ("/proc/self/status").createSymbolicLink (f, true); return f; } },
        // Sparse: one byte more than 65,535 blocks of 504 bytes, written as a hole.
        { "more blocks than a write counts", [] (const juce::File& f)
            {
                f.create();
                // 65,535 × 504 + 1 is 33,029,641 bytes, which needs 65,536 blocks, one more than
                // an unsigned 16-bit count can hold. The unsigned suffixes keep the product in
                // unsigned arithmetic.
                std::filesystem::resize_file (f.getFullPathName().toStdString(), 65535u * 504u + 1u);
                return f;
            } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = localPresets.getChildFile (presetFileName);
        file.deleteRecursively();
        c.make (file);
        presets.removeUrlsContaining ("kiru://");
        presets.removeUrlsContaining ("file://");
        // The record is added by hand with a made-up CRC. localPreset is not used here, as it
        // would write a readable file over the one just arranged.
        presets.addUrl (presetUuid, juce::URL (file), 1);
        // The two CRCs differ, so a write is due. If nothing is asked, the reason is the local
        // file and not a copy that was already in sync.
        presets.addUrl (presetUuid, deviceUrl ("/Presets/Bass/" + presetFileName), 2);   // out of sync
        requests.clear();

        Outcome outcome;
        transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, outcome.start(), outcome.finish());
        // The list has to be completely empty, without a folder, an open or a marker. The check of
        // the local file therefore comes before the first request.
        EXPECT_EQ (takeRequests(), juce::StringArray {});

        // No marker was answered, so the refusal was reported from within the send call itself.
        EXPECT_EQ (outcome.done, 1);
        EXPECT_TRUE (outcome.result.failed());
        EXPECT_TRUE (outcome.result.getErrorMessage().contains (presetFileName)) << outcome.result.getErrorMessage();
        EXPECT_FALSE (counters.getSkipPresetDirScan (serial));
        // Removes the link or the file so that nothing of this case remains in the presets folder.
        file.deleteRecursively();
    }
}

// Two files go out and one is reported as failed. The failure must be tied to that file alone, and
// must not carry over into the following send.
TEST_F (MediaTransferTest, AWriteTheLinkReportsFailedFailsTheSendAndDeletesOnlyThatPartialCopy)
{
    const auto local = localPreset (presetText (presetUuid, "Kiru"));
    const auto sample = writeLocal ("Veltrano/Common/SamplePools/User/local/" + sampleName (0), "RIFF....WAVE");
    samples.addUrl (sampleUuid (0), juce::URL (sample), 1);

    Outcome outcome;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({ { 0, "Warm" } }), serial, outcome.start(), outcome.finish());
    // The send's own requests are dropped here, so the check after the marker sees the clean-up
    // alone.
    takeRequests();

    // The link tells of the preset's write only; the sample went whole.
    transfer.writeFailed (local);
    // The path belongs to no write of this send, so the report must not add a failure or a delete
    // of its own.
    transfer.writeFailed (juce::File ("/not/one/of/ours.wav"));
    answerMarker();

    EXPECT_EQ (outcome.done, 1);
    EXPECT_TRUE (outcome.result.failed());
    EXPECT_EQ (outcome.result.getErrorMessage(), "Kiru did not take the preset");
    // The exact list shows what does not happen after a failure: the sample is not deleted, no
    // folder is listed, no counter is asked for and nothing is assigned.
    EXPECT_EQ (takeRequests(), juce::StringArray { "delete /Presets/Bass|" + presetFileName });
    EXPECT_FALSE (counters.getSkipPresetDirScan (serial));
    EXPECT_FALSE (counters.getSkipSamplePoolDirScan (serial));

    // A report with no send pending changes nothing of the next one.
    transfer.writeFailed (local);
    // The failure reported just before this found no operation pending. If it were kept, this send
    // of the same file would fail too.
    Outcome next;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, next.start(), next.finish());
    answerMarker();
    EXPECT_TRUE (next.result.wasOk()) << next.result.getErrorMessage();
}

TEST_F (MediaTransferTest, TheLinksReportOfAFailedWriteReachesEveryTransferThatExists)
{
    const auto local = localPreset (presetText (presetUuid, "Kiru"));

    Outcome outcome;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, outcome.start(), outcome.finish());
    takeRequests();

    // One made and gone before the report, one idle beside it: neither is told anything of it.
    std::make_unique<DeviceMediaTransfer>().reset();
    // This transfer was not initialised with trees and has nothing pending, so the static reports
    // have to pass through it without effect.
    DeviceMediaTransfer idle;
    // Static, so the caller needs no transfer at hand. The pending send has to find its file among
    // those it wrote and fail at its marker.
    DeviceMediaTransfer::tellWriteFailed (local);
    // This reports a read of the same local file, which the pending send did not ask for. The
    // requests checked below stay those of a failed write.
    DeviceMediaTransfer::tellReadStored (local, { PelundFileFuncs::ReadOutcome::transferFailed, 0, "not ours" });
    EXPECT_FALSE (idle.isBusy());
    answerMarker();

    EXPECT_EQ (outcome.done, 1);
    EXPECT_TRUE (outcome.result.failed());
    EXPECT_EQ (takeRequests(), juce::StringArray { "delete /Presets/Bass|" + presetFileName });
}

TEST_F (MediaTransferTest, NamesWithBlanksAndAccentsAreWrittenListedAndAssignedUnderOneDeviceName)
{
    // A hex escape in C++ takes in as many hex digits as follow it. The characters after \xa9 here
    // are t and an underscore, neither a hex digit, so the literal needs no splitting. The two
    // bytes c3 a9 are é in UTF-8.
    const auto name = juce::String (juce::CharPointer_UTF8 ("Warm Pad \xc3\xa9t\xc3\xa9_")) + presetUuid.toString() + ".veltpreset";
    // The device name is the percent-escaped form: a blank becomes %20, and é becomes %C3%A9, one
    // escape for each of its two UTF-8 bytes.
    const auto deviceName = "Warm%20Pad%20%C3%A9t%C3%A9_" + presetUuid.toString() + ".veltpreset";
    const auto sampleLocal = "Kick 1_" + sampleUuid (0).toString() + ".wav";
    const auto sampleDevice = "Kick%201_" + sampleUuid (0).toString() + ".wav";

    const auto local = localPresets.getChildFile (name);
    local.replaceWithText (presetText (presetUuid, "Warm Pad"), false, false, nullptr);
    presets.addUrl (presetUuid, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));
    const auto sample = writeLocal ("Veltrano/Common/SamplePools/User/My Kicks/" + sampleLocal, "RIFF....WAVE");
    samples.addUrl (sampleUuid (0), juce::URL (sample), 1);

    auto preset = makePreset ({ { 0, "My Kicks" } });
    // makePreset would name this sample Hit0, so the property is overwritten with the name that
    // has a blank. The uuid inside the name stays that of sample 0, which is what the location
    // records are keyed by.
    preset.getChildWithName ("SoundPreset").getChildWithName ("SampleSet").getChild (0).setProperty ("fileName", sampleLocal, nullptr);

    Outcome outcome;
    transfer.sendPresetToDevice (KiruMode::Bass, preset, serial, outcome.start(), outcome.finish());
    // Folder and file names are both escaped, and the same escaped name must return in the
    // assignment. "RIFF....WAVE" is 12 bytes long.
    const juce::StringArray expected {
        "mkdir /SamplePools/User/My%20Kicks",
        "open-write /SamplePools/User/My%20Kicks|" + sampleDevice, "write 12", "close",
        "open-write /Presets/Bass|" + deviceName, "write " + juce::String (local.getSize()), "close",
        "marker",
    };
    EXPECT_EQ (takeRequests(), expected);

    answerMarker();
    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_TRUE (takeRequests().contains ("assign 1 " + deviceName + " 1"));

    // The device copies are known at once, under the names they were written with, in sync.
    EXPECT_EQ (presets.getDeviceUrl (presetUuid, serial).toString (true), "kiru://" + serial + "/Presets/Bass/" + deviceName);
    // The send records the device copy with the CRC of the local file it wrote, so the two compare
    // equal without a listing.
    EXPECT_TRUE (presets.isDeviceCopyInSync (presetUuid, serial));
    EXPECT_EQ (samples.getDeviceUrl (sampleUuid (0), serial).toString (true),
               "kiru://" + serial + "/SamplePools/User/My%20Kicks/" + sampleDevice);

    // A copy back asks for the same name, into the local file's own name.
    deviceFiles["/Presets/Bass/" + deviceName] = presetText (presetUuid, "Warm Pad");
    Outcome copy;
    // With true the copy goes into a temporary file. The request uses the escaped device name,
    // while the file read into has the plain one.
    transfer.copyPresetFromDevice (KiruMode::Bass, preset, true, copy.start(), copy.finish());
    EXPECT_EQ (takeRequests()[0], "open-read /Presets/Bass|" + deviceName);
    EXPECT_EQ (readInto.getFileName(), name);
    answerMarker();
    EXPECT_TRUE (copy.result.wasOk()) << copy.result.getErrorMessage();

    Outcome intoLocal;
    // With false the copy replaces the local preset. The name asked of the device must be the same
    // as before.
    transfer.copyPresetFromDevice (KiruMode::Bass, preset, false, intoLocal.start(), intoLocal.finish());
    EXPECT_EQ (takeRequests()[0], "open-read /Presets/Bass|" + deviceName);
    answerMarker();
    EXPECT_TRUE (intoLocal.result.wasOk()) << intoLocal.result.getErrorMessage();

    // A sample the device listed is asked for by the listed name.
    samples.removeUrlsContaining ("file://");
    // Once the records and the file itself are gone, the sample has no local copy, so copying has
    // to ask the device for it.
    sample.deleteFile();
    Outcome samplesBack;
    transfer.copySamplesFromDevice (preset, samplesBack.start(), samplesBack.finish());
    EXPECT_EQ (takeRequests()[0], "open-read /SamplePools/User/My%20Kicks|" + sampleDevice);
}

TEST_F (MediaTransferTest, ASendThatFailsAtAnyStepDoesNoneOfTheStepsAfterIt)
{
    // A lambda rather than one file, since the cases empty, move or delete the sample and each
    // needs a fresh one.
    const auto sampleFile = [this] { return writeLocal ("Veltrano/Common/SamplePools/User/x/" + sampleName (0), "RIFF0"); };

    // arrange and report may be empty, for a case with no special setup or with no message from
    // the link. reasonHolds is a part of the message, not the whole of it.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& preset, const juce::File& sample)> arrange;    // before the send
        std::function<void (const juce::File& preset, const juce::File& sample)> report;     // what the link tells
        juce::StringArray expected;             // every request of the send, the marker's steps included
        juce::String reasonHolds;
    };

    // The preset's size is not known here, so its write is the bare word "write". The loop below
    // turns the real request into that form before comparing.
    const auto writes = juce::StringArray {
        "mkdir /SamplePools/User/Kicks", "open-write /SamplePools/User/Kicks|" + sampleName (0), "write 5", "close",
        "open-write /Presets/Bass|" + presetFileName, "write", "close", "marker" };
    // Copies the common list and adds one request, which gives the full expectation for a failure
    // noticed after everything was sent.
    const auto then = [&writes] (const juce::String& more) { auto all = writes; all.add (more); return all; };

    // Problems found before the start expect no requests at all. A failed write adds the delete of
    // that partial file. A failed open, reported with false, adds nothing, because no file was
    // made on the device.
    const Case cases[] = {
        { "a sample that cannot be read",
          [] (const juce::File&, const juce::File& sample) { sample.replaceWithText ({}); },
          {}, {}, "is empty" },
        { "a sample whose name is too long for the device",
          [this] (const juce::File&, const juce::File& sample)
          {
              // The local name has 142 characters: 100 x, a blank and the 41 of sampleName.
              // Escaping the blank as %20 makes it 144 on the device.
              const auto longName = sample.getSiblingFile (juce::String::repeatedString ("x", 100) + " " + sampleName (0));
              sample.moveFileTo (longName);
              // The record has to point at the moved file. With the old path the case would test a
              // file that no longer exists, and not the length of its name.
              samples.removeUrlsContaining ("file://");
              samples.addUrl (sampleUuid (0), juce::URL (longName), 1);
          },
          {}, {}, "too long" },
        { "the preset's write fails",
          {}, [this] (const juce::File& preset, const juce::File&) { transfer.writeFailed (preset); },
          then ("delete /Presets/Bass|" + presetFileName), "Kiru did not take the preset" },
        { "the preset's open fails",
          {}, [this] (const juce::File& preset, const juce::File&) { transfer.writeFailed (preset, false); },
          writes, "Kiru did not take" },
        { "the sample's write fails",
          {}, [this] (const juce::File&, const juce::File& sample) { transfer.writeFailed (sample); },
          then ("delete /SamplePools/User/Kicks|" + sampleName (0)), "Kiru did not take the sample Hit0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presets.removeUrlsContaining ("kiru://");
        samples.removeUrlsContaining ("kiru://");
        samples.removeUrlsContaining ("file://");
        const auto preset = localPreset (presetText (presetUuid, "Kiru"));
        const auto sample = sampleFile();
        samples.addUrl (sampleUuid (0), juce::URL (sample), 1);
        if (c.arrange)
            c.arrange (preset, sample);
        requests.clear();
        // Cleared so that an empty list later means that this case asked for no marker. A token
        // left from an earlier case would hide that.
        markers.clear();

        Outcome outcome;
        transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({ { 0, "Kicks" } }), serial, outcome.start(), outcome.finish());
        if (c.report)
            c.report (preset, sample);
        if (! markers.empty())
            answerMarker();

        juce::StringArray sent;
        // Just the request carrying the preset's size is shortened. The sample's "write 5" stays
        // as it is.
        for (const auto& r : takeRequests())
            sent.add (r == "write " + juce::String (preset.getSize()) ? juce::String ("write") : r);

        EXPECT_EQ (sent, c.expected);
        EXPECT_EQ (outcome.done, 1);
        EXPECT_TRUE (outcome.result.failed());
        EXPECT_TRUE (outcome.result.getErrorMessage().contains (c.reasonHolds)) << outcome.result.getErrorMessage();
        // Neither copy may be recorded, even where one of the two writes went through. Device
        // copies are entered only when the whole send succeeds.
        EXPECT_FALSE (presets.isOnDevice (presetUuid, serial));
        EXPECT_FALSE (samples.isOnDevice (sampleUuid (0), serial));
        EXPECT_FALSE (counters.getSkipPresetDirScan (serial));
        // Removes the whole folder and not just the file, since one case renamed the sample inside
        // it.
        sample.getParentDirectory().deleteRecursively();
    }
}

TEST_F (MediaTransferTest, ASampleJustSavedIntoItsPoolIsSentBeforeAnyScanFiledIt)
{
    // savedUnder is the folder the file is written to, and null means that no file is written at
    // all.
    struct Case { const char* name; const char* savedUnder; bool sent; };
    const Case cases[] = {
        { "in the user pool",       "Veltrano/Common/SamplePools/User/Rec/",    true  },
        { "nowhere",                nullptr,                                    false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No record is added after this, so in the first case the transfer has to find the file in
        // the pool by itself.
        samples.removeUrlsContaining ("file://");
        samples.removeUrlsContaining ("kiru://");
        presets.removeUrlsContaining ("kiru://");
        // Without this, the file written by the first case would still be found in the second.
        overrides.documents.getChildFile ("Veltrano/Common/SamplePools").deleteRecursively();
        localPreset (presetText (presetUuid, "Kiru"));
        if (c.savedUnder != nullptr)
            writeLocal (juce::String (c.savedUnder) + sampleName (0), "RIFF0");
        requests.clear();

        Outcome outcome;
        transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({ { 0, "Rec" } }), serial, outcome.start(), outcome.finish());

        if (c.sent)
        {
            const auto asked = takeRequests();
            EXPECT_EQ (asked[0], "mkdir /SamplePools/User/Rec");
            EXPECT_EQ (asked[1], "open-write /SamplePools/User/Rec|" + sampleName (0));
            answerMarker();
            EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
            // Finding the file also files it: the send leaves both a local and a device record
            // behind, although no scan took place.
            EXPECT_TRUE (samples.hasLocalFile (sampleUuid (0)));
            EXPECT_TRUE (samples.isOnDevice (sampleUuid (0), serial));
        }
        else
        {
            EXPECT_TRUE (takeRequests().isEmpty());
            EXPECT_EQ (outcome.done, 1);
            EXPECT_EQ (outcome.result.getErrorMessage(), "a sample of Kiru is neither on this computer nor on Kiru");
        }
    }
}

//==================================================================================================
// Copying from the device

TEST_F (MediaTransferTest, ACopyIntoTheLocalFileReplacesItWithCrLfAndRenewsItsCrc)
{
    // The local file starts out with CR LF line ends and the device file with LF, as checked two
    // lines below. CR LF in the result must then come from the copy's own conversion.
    const auto local = localPreset (presetText (presetUuid, "Old name").replace ("\n", "\r\n"));
    const auto received = presetText (presetUuid, "New name");
    ASSERT_FALSE (received.contains ("\r"));
    deviceFiles["/Presets/Bass/" + presetFileName] = received;

    Outcome outcome;
    transfer.copyPresetFromDevice (KiruMode::Bass, makePreset ({}), false, outcome.start(), outcome.finish());
    EXPECT_EQ (device.getProgressMessage(), "Copying Kiru from Kiru");
    const auto asked = takeRequests();
    EXPECT_EQ (asked, (juce::StringArray { "open-read /Presets/Bass|" + presetFileName, "read", "close", "marker" }));
    // The device file is read into a second file beside the local one, which is replaced only at
    // the marker. A read that breaks off cannot damage the preset that way.
    EXPECT_EQ (readInto.getParentDirectory(), local.getParentDirectory());
    EXPECT_NE (readInto, local);

    answerMarker();
    ASSERT_EQ (outcome.done, 1);
    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();

    juce::MemoryBlock bytes;
    local.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), received.replace ("\n", "\r\n"));
    // 0xef is the first byte of the UTF-8 byte-order mark.
    EXPECT_NE ((int) static_cast<const unsigned char*> (bytes.getData())[0], 0xef);     // no byte-order mark
    // One entry in the folder means that the file read into did not stay behind.
    EXPECT_EQ (localPresets.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);

    // The recorded CRC is the new file's, by crcmod.
    const auto oracle = test::crcmodOfFile (local);
    // The helper returns -1 when it could not work out a CRC, so this stops the test before a
    // comparison with no meaning.
    ASSERT_NE (oracle, -1) << "crcmod's CRC of " << local.getFullPathName();
    // The expected value comes from an independent CRC implementation. Comparing with the
    // program's own calculation would let a shared mistake pass.
    EXPECT_EQ (test::recordedCrc (presets, presetUuid, juce::URL (local)), oracle);
}

TEST_F (MediaTransferTest, ACopyThatIsNoGoodPresetKeepsTheLocalFile)
{
    // No value in onDevice means that the read delivers nothing and leaves the file alone. An
    // empty string means that an empty file is written.
    struct Case { const char* name; std::optional<juce::String> onDevice; bool readFails; };
    // The song carries the same uuid as the preset, so the type of the root has to be checked too.
    // The other preset has the right type and the wrong uuid. In the last row the content is good,
    // and the link's report alone must stop the copy.
    const Case cases[] = {
        { "nothing received",       std::nullopt,                                   false },
        { "empty",                  juce::String(),                                 false },
        { "no XML",                 juce::String ("not a preset at all"),          false },
        { "a song",                 juce::String ("<?xml version=\"1.0\"?>\n<SongEntry uuid=\"0123456789abcdef0123456789abcdef\"/>\n"), false },
        { "another preset",         presetText (juce::Uuid ("ffffffffffffffffffffffffffffffff"), "Other"), false },
        { "a failed read",          presetText (presetUuid, "New"),                 true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto original = presetText (presetUuid, "Original").replace ("\n", "\r\n");
        const auto local = localPreset (original);
        deviceFiles.clear();
        if (c.onDevice)
            deviceFiles["/Presets/Bass/" + presetFileName] = *c.onDevice;

        Outcome outcome;
        transfer.copyPresetFromDevice (KiruMode::Bass, makePreset ({}), false, outcome.start(), outcome.finish());
        // readInto is the file the transfer chose for this read, which is how it recognises the
        // report as its own. The report comes before the marker, as with writes.
        if (c.readFails)
            transfer.readStored (readInto, { PelundFileFuncs::ReadOutcome::transferFailed, 0, "the device refused the read" });
        answerMarker();

        EXPECT_EQ (outcome.done, 1);
        EXPECT_TRUE (outcome.result.failed());
        // Compared as full text, so a change of line ends alone would also count as touching the
        // file.
        EXPECT_EQ (local.loadFileAsString(), original);
        EXPECT_EQ (localPresets.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
    }
}

TEST_F (MediaTransferTest, ACopyIntoATemporaryFileIsPassedOnOnlyWhenItArrived)
{
    // The device copy lies in the Lead folder although makePreset builds a Bass preset. The
    // request has to follow the record and the mode passed in.
    presets.addUrl (presetUuid, deviceUrl ("/Presets/Lead/" + presetFileName), 7);
    const auto expectedTarget = overrides.temporary.getChildFile ("TempContent/" + presetFileName);

    {
        SCOPED_TRACE ("received");
        deviceFiles["/Presets/Lead/" + presetFileName] = presetText (presetUuid, "Kiru");
        Outcome outcome;
        transfer.copyPresetFromDevice (KiruMode::Lead, makePreset ({}), true, outcome.start(), outcome.finish());
        EXPECT_EQ (readInto, expectedTarget);
        answerMarker();
        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        EXPECT_EQ (transfer.getTemporaryTarget(), expectedTarget);
        // The temporary copy keeps the LF line ends it arrived with, unlike a copy into the local
        // file.
        EXPECT_EQ (expectedTarget.loadFileAsString(), presetText (presetUuid, "Kiru"));
    }
    {
        // The folder helper makes an empty file of the name; it must not pass for a copy.
        SCOPED_TRACE ("nothing received");
        deviceFiles.clear();
        Outcome outcome;
        transfer.copyPresetFromDevice (KiruMode::Lead, makePreset ({}), true, outcome.start(), outcome.finish());
        answerMarker();
        EXPECT_EQ (outcome.done, 1);
        EXPECT_TRUE (outcome.result.failed());
        // The first block left a complete copy at this very path. It has to be gone as well, or
        // the old content would pass for a copy that did not arrive.
        EXPECT_FALSE (expectedTarget.exists());
    }
}

TEST_F (MediaTransferTest, ACopyThatCannotNameItsFilesIsRefusedBeforeStarting)
{
    struct Case { const char* name; std::function<void()> arrange; bool intoTemporaryFile; };
    // The foreign serial begins with all of this device's serial, so comparing the beginning is
    // not enough. In the last row the file name is "..", which as a local name would mean the
    // parent folder.
    const Case cases[] = {
        { "no local copy",                      [] {},                                                                   false },
        { "no device copy",                     [] {},                                                                   true  },
        { "device copy of another device",      [this] { presets.addUrl (presetUuid, juce::URL ("kiru://K2A0001234X/Presets/Bass/" + presetFileName), 1); }, true },
        { "device name that climbs",            [this] { presets.addUrl (presetUuid, juce::URL ("kiru://" + serial + "/Presets/.."), 1); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presets.removeUrlsContaining ("kiru://");
        c.arrange();
        requests.clear();

        Outcome outcome;
        transfer.copyPresetFromDevice (KiruMode::Bass, makePreset ({}), c.intoTemporaryFile, outcome.start(), outcome.finish());
        // onStart has not run, yet onDone has run once with the failure. A caller can therefore
        // rely on onDone even when an operation is refused.
        EXPECT_EQ (outcome.started, 0);
        EXPECT_EQ (outcome.done, 1);
        EXPECT_TRUE (outcome.result.failed());
        EXPECT_TRUE (requests.isEmpty()) << requests.joinIntoString ("\n");
    }
}

//==================================================================================================
// The names inside the files of the items only the device holds

TEST_F (MediaTransferTest, ANameIsReadThroughAHiddenFileOfItsOwnAndTakenOnlyFromTheItemItself)
{
    const juce::String deviceName { "DeviceLead_" + presetUuid.toString() + ".veltpreset" };
    presets.addUrl (presetUuid, deviceUrl ("/Presets/Lead/" + deviceName), 7);
    const auto standIn = PresetEntry::makeDeviceStandIn (deviceUrl ("/Presets/Lead/" + deviceName), presetUuid, "DeviceLead");
    // Set beforehand so that the check at the end of the loop can tell that reading a name leaves
    // the progress message as it was.
    device.setProgressMessage ("what the user asked for");

    struct Case { const char* what; std::optional<juce::String> onDevice; const char* name; const char* failure; };
    // An empty failure text marks the row that must succeed. The name " " is a single blank and
    // counts as no name.
    const Case cases[] = {
        { "a preset of that uuid", presetText (presetUuid, "Device Lead"),   "Device Lead", "" },
        { "another preset",        presetText (sampleUuid (0), "Other"),     "",            "another preset" },
        { "no name inside",        presetText (presetUuid, " "),             "",            "holds no name" },
        { "nothing arrives",       std::nullopt,                             "",            "nothing was received" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        deviceFiles.clear();
        if (c.onDevice)
            deviceFiles["/Presets/Lead/" + deviceName] = *c.onDevice;
        requests.clear();

        int calls = 0;
        juce::Result result = juce::Result::ok();
        juce::String name;
        transfer.readNameFromDevice (standIn, [&] (const juce::Result& r, const juce::String& n) { ++calls; result = r; name = n; });

        // "read head" shows that just the start of the file is asked for, since the uuid and the
        // name are attributes of the root tag.
        EXPECT_EQ (takeRequests(), (juce::StringArray { "open-read /Presets/Lead|" + deviceName, "read head", "close", "marker" }));
        // Hidden, and not the file a copy the user asked for reads into.
        EXPECT_TRUE (readInto.getFileName().startsWithChar ('.'));
        EXPECT_NE (readInto, overrides.temporary.getChildFile ("TempContent/" + deviceName));
        answerMarker();

        EXPECT_EQ (calls, 1);
        EXPECT_EQ (name, c.name);
        // A first character of 0 means an empty string, and so a row that expects success.
        if (c.failure[0] == 0)
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        else
            EXPECT_TRUE (result.failed() && result.getErrorMessage().contains (c.failure)) << result.getErrorMessage();
        EXPECT_FALSE (readInto.exists()) << "the read file goes";
        EXPECT_EQ (device.getProgressMessage(), "what the user asked for");
    }

    // Nothing is asked of the device for an item it holds no copy of.
    const juce::Uuid nowhere;
    requests.clear();
    juce::Result refused = juce::Result::ok();
    transfer.readNameFromDevice (PresetEntry::makeDeviceStandIn (deviceUrl ("/Presets/Lead/Gone.veltpreset"), nowhere, "Gone"),
                                 [&] (const juce::Result& r, const juce::String&) { refused = r; });
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (requests.isEmpty());
}

TEST_F (MediaTransferTest, DeviceOnlyItemsTakeTheNamesInsideTheirFilesReadOneAtATimeAndKeptWithTheCopies)
{
    KiruAppProperties app;
    app.attachOrCreate (persistent);
    // The reader reads over this type of link only, as the end of the test shows by switching to
    // MIDI and back.
    app.setCommType (CommType::serialCommType);
    PresetLibrary library;
    library.attachOrCreate (runtime);
    SongLibrary songLibrary;
    songLibrary.attachOrCreate (runtime);
    MediaLocations songs (MediaLocations::Ids::SongLocations);
    songs.attachOrCreate (persistent);

    // In the Lead list, by name: two presets only the device holds, named after their files, and a
    // local one; a song only the device holds.
    struct Item { const char* fileName; const char* inside; juce::Uuid uuid; };
    // The names are chosen so that the order changes: "Apex" comes first by its file name and last
    // as "Zephyr Lead".
    const Item leads[] = { { "Apex", "Zephyr Lead", sampleUuid (10) }, { "DeviceLead", "Device Lead", sampleUuid (11) } };
    auto leadList = library.getListForMode (KiruMode::Lead);

    // The device's file of the item, and its copy recorded as a listing records it.
    const auto onDevice = [&] (const Item& item, const juce::String& deviceFolder, const juce::String& extension, MediaLocations& locations)
    {
        // An example is /Presets/Lead/Apex_<uuid>.veltpreset. The same string is the key in
        // deviceFiles and the path of the recorded URL, so record and content agree.
        const auto path = deviceFolder + item.fileName + "_" + item.uuid.toString() + extension;
        deviceFiles[path] = extension == ".veltsong" ? "<SongEntry uuid=\"" + item.uuid.toString() + "\" name=\"" + item.inside + "\"/>"
                                                     : presetText (item.uuid, item.inside);
        locations.addUrl (item.uuid, deviceUrl (path), 7);
        return deviceUrl (path);
    };

    const auto fillLibraries = [&]
    {
        leadList.removeAllChildren (nullptr);
        songLibrary.getTree().removeAllChildren (nullptr);

        for (const auto& lead : leads)
            insertChildInNameOrder (leadList, PresetEntry::makeDeviceStandIn (onDevice (lead, "/Presets/Lead/", ".veltpreset", presets),
                                                                              lead.uuid, lead.fileName));
        // This entry has a local file URL and no device copy, so it must not be queued. It also
        // shows that entries are sorted among local ones.
        PresetEntry local (KiruMode::Lead);
        local.setName ("Middle");
        local.setUrl (localPresets.getChildFile ("Middle.veltpreset"));
        insertChildInNameOrder (leadList, local.getTree());

        const Item song { "PeerSong", "Evening Tune", sampleUuid (12) };
        SongEntry stub;
        stub.setUrl (onDevice (song, "/Songs/", ".veltsong", songs));
        stub.setName (song.fileName);
        stub.setUuid (song.uuid);
        songLibrary.getTree().appendChild (stub.getTree(), nullptr);
    };

    const auto namesInList = [&]
    {
        juce::StringArray names;
        for (const auto& entry : leadList)
            names.add (entry["name"].toString());
        return names;
    };

    fillLibraries();
    ASSERT_EQ (namesInList(), juce::StringArray ({ "Apex", "DeviceLead", "Middle" }));

    bool syncIdle = false;
    // The reader keeps a callback that refers to syncIdle, so changing the variable changes the
    // answer at its next question. The variable is declared first and therefore outlives the
    // reader.
    DeviceNameReader reader ([&syncIdle] { return syncIdle; });
    reader.setTrees (persistent, runtime);

    // A sync still busy: queued, nothing asked.
    reader.refresh();
    // Two leads and the song are queued. "Middle" has a local file and is left out.
    EXPECT_EQ (reader.getQueuedCount(), 3);
    EXPECT_TRUE (takeRequests().isEmpty());

    // Idle: one read at a time, each begun once the one before it is through; what the page
    // shows first (the song, then, scrolled on, the second lead), then the libraries' order.
    DeviceNameReader::setShownItems (runtime, { sampleUuid (12), sampleUuid (3) });
    syncIdle = true;
    reader.refresh();
    juce::StringArray reads;

    for (int read = 0; read < 3; ++read)
    {
        const auto asked = takeRequests();
        // One read makes four requests: open, read head, close and marker. Eight would mean that
        // two reads were begun together.
        ASSERT_EQ (asked.size(), 4) << asked.joinIntoString (", ");
        reads.add (asked[0]);
        // Changed while the song is still being read. DeviceLead must now come before Apex, though
        // Apex is first in the list, so the order is decided at each read and not once at the
        // start.
        if (read == 0)
            DeviceNameReader::setShownItems (runtime, { sampleUuid (12), sampleUuid (11) });
        answerMarker();
        EXPECT_TRUE (takeRequests().isEmpty()) << "the next read waits for its turn on the message thread";
        // Runs the message loop so that the reader can begin its next read, which it does not do
        // from within the marker's answer.
        test::pumpMessages (50);
    }

    EXPECT_EQ (reads, (juce::StringArray { "open-read /Songs|PeerSong_" + sampleUuid (12).toString() + ".veltsong",
                                          "open-read /Presets/Lead|DeviceLead_" + sampleUuid (11).toString() + ".veltpreset",
                                          "open-read /Presets/Lead|Apex_" + sampleUuid (10).toString() + ".veltpreset" }));
    DeviceNameReader::setShownItems (runtime, {});
    EXPECT_TRUE (takeRequests().isEmpty());
    EXPECT_FALSE (reader.isReading());

    // Each entry carries the name inside its file, at its place in the name order; the copies keep them.
    EXPECT_EQ (namesInList(), juce::StringArray ({ "Device Lead", "Middle", "Zephyr Lead" }));
    EXPECT_EQ (songLibrary.getTree().getChild (0)["name"].toString(), "Evening Tune");
    // The name is stored with that one device URL and its CRC in the persistent tree. This lets it
    // be used again after a restart, and read again once the file has changed.
    EXPECT_EQ (presets.getCopyName (sampleUuid (10), deviceUrl ("/Presets/Lead/Apex_" + sampleUuid (10).toString() + ".veltpreset")), "Zephyr Lead");

    // Read once in a connection: a refresh asks for nothing more.
    reader.refresh();
    EXPECT_TRUE (takeRequests().isEmpty());

    // The next connection (the program started again: stand-ins named after their files) names
    // them at once, and reads nothing.
    reader.stop();
    fillLibraries();
    reader.refresh();
    EXPECT_TRUE (takeRequests().isEmpty());
    EXPECT_EQ (namesInList(), juce::StringArray ({ "Device Lead", "Middle", "Zephyr Lead" }));
    EXPECT_EQ (songLibrary.getTree().getChild (0)["name"].toString(), "Evening Tune");

    // A device file that changed (another CRC) is read again; over a link that is not USB, not yet.
    reader.stop();
    // The copy was recorded with CRC 7, and 8 makes the stored name out of date for this item
    // alone. That is why a single item is queued below.
    presets.addUrl (sampleUuid (11), deviceUrl ("/Presets/Lead/DeviceLead_" + sampleUuid (11).toString() + ".veltpreset"), 8);
    app.setCommType (CommType::midiCommType);
    reader.refresh();
    EXPECT_TRUE (takeRequests().isEmpty());
    EXPECT_EQ (reader.getQueuedCount(), 1);
    app.setCommType (CommType::serialCommType);
    reader.refresh();
    // Four requests are one read, for the changed item. The other two still use their stored
    // names.
    EXPECT_EQ (takeRequests().size(), 4);
}

TEST_F (MediaTransferTest, CopiesOnlyTheMissingSamplesAndOnlyIntoTheUserPool)
{
    // Sample 0 has a local file and a record, so it must not be asked for.
    samples.addUrl (sampleUuid (0), juce::URL (writeLocal ("Veltrano/Common/SamplePools/User/Kicks/" + sampleName (0), "here")), 1);
    for (int i = 1; i < 3; ++i)
        deviceFiles["/SamplePools/User/" + juce::String (i == 1 ? "Kicks" : "Snares") + "/" + sampleName (i)] = "RIFF" + juce::String (i);
    // Sample 4 has an empty subfolder, so it lies directly in /SamplePools/User, and the request
    // must not end in a slash.
    deviceFiles["/SamplePools/User/" + sampleName (4)] = "RIFF4";

    const auto preset = makePreset ({ { 0, "Kicks" }, { 1, "Kicks" }, { 2, "Snares" }, { 4, "" } });
    Outcome outcome;
    transfer.copySamplesFromDevice (preset, outcome.start(), outcome.finish());
    EXPECT_EQ (device.getProgressMessage(), "Copying samples from Kiru");

    // No device copies are recorded here, so the paths are built from the preset's subdirectory
    // and file name. One marker stands for the three reads together.
    const juce::StringArray expected {
        "open-read /SamplePools/User/Kicks|" + sampleName (1), "read", "close",
        "open-read /SamplePools/User/Snares|" + sampleName (2), "read", "close",
        "open-read /SamplePools/User|" + sampleName (4), "read", "close",
        "marker",
    };
    EXPECT_EQ (takeRequests(), expected);

    answerMarker();
    EXPECT_EQ (outcome.done, 1);
    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();

    const auto pool = overrides.documents.getChildFile ("Veltrano/Common/SamplePools/User");
    // Sample 0 lives in Kicks. A file of that name directly in the pool would mean that it had
    // been copied after all.
    EXPECT_EQ (pool.getChildFile (sampleName (0)).exists(), false);
    EXPECT_EQ (pool.getChildFile ("Kicks/" + sampleName (1)).loadFileAsString(), "RIFF1");
    EXPECT_EQ (pool.getChildFile ("Snares/" + sampleName (2)).loadFileAsString(), "RIFF2");
    EXPECT_EQ (pool.getChildFile (sampleName (4)).loadFileAsString(), "RIFF4");
}

TEST_F (MediaTransferTest, ASameNamedUserSampleStaysAndTheCopyGetsAFreeNameThePresetPointsAt)
{
    const auto pool = overrides.documents.getChildFile ("Veltrano/Common/SamplePools/User");
    const auto theirs = juce::String ("RIFF-from-the-device");

    // known: the folder scan has filed the user's file as the sample's local copy.
    struct Case { const char* name; juce::String localContent; bool known; bool renamed; };
    // Renaming must depend on the content and not on the name or on being filed. Equal bytes keep
    // the one file, and different bytes call for a second name.
    const Case cases[] = {
        { "another sample of that name",          "RIFF-the-users-own", false, true  },
        { "the very same sample",                 theirs,               false, false },
        { "another sample, filed by the scan",    "RIFF-the-users-own", true,  true  },
        { "the very same sample, filed",          theirs,               true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pool.deleteRecursively();
        samples.removeUrlsContaining ("file://");
        samples.removeUrlsContaining ("kiru://");
        const auto mine = writeLocal ("Veltrano/Common/SamplePools/User/Kicks/" + sampleName (1), c.localContent);
        if (c.known)
            samples.addUrl (sampleUuid (1), juce::URL (mine), Crc16().calculateForFile (mine));
        const auto deviceText = juce::MemoryBlock (theirs.toRawUTF8(), theirs.getNumBytesAsUTF8());
        // The recorded CRC is the real one of the device's bytes, so it can be compared with that
        // of the local file. With a made-up value the same-content rows would look different.
        samples.addUrl (sampleUuid (1), deviceUrl ("/SamplePools/User/Kicks/" + sampleName (1)),
                        Crc16().calculate (deviceText.getData(), (long long) deviceText.getSize()));
        deviceFiles["/SamplePools/User/Kicks/" + sampleName (1)] = theirs;

        // The preset also exists as a file, because a renamed sample has to be renamed in the file
        // as well as in the tree.
        const auto presetFile = localPreset (presetText (presetUuid, "Kiru"));
        auto preset = makePreset ({ { 1, "Kicks" } });
        requests.clear();

        Outcome outcome;
        transfer.copySamplesFromDevice (preset, outcome.start(), outcome.finish());
        // A row may have nothing to read and end at once. Tokens of earlier rows remain in the
        // list, so the requests of this row decide whether there is a marker to answer.
        if (! markers.empty() && takeRequests().contains ("marker"))
            answerMarker();

        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        // Holds for all four rows: the user's own file is never written over.
        EXPECT_EQ (mine.loadFileAsString(), c.localContent);

        // Looks for a sample of the original uuid in the preset. An empty answer means that the
        // preset now names another file.
        const auto named = PresetEntry (preset).findSampleFile (sampleUuid (1));
        const auto copies = pool.getChildFile ("Kicks").findChildFiles (juce::File::findFiles, false, "*.wav");

        if (c.renamed)
        {
            ASSERT_EQ (copies.size(), 2);
            EXPECT_TRUE (named.isEmpty()) << "the preset no longer names the user's file";
            // The new name is not known beforehand, so it is looked up through what the preset
            // itself now lists, and then in the pool.
            const auto renamedTo = PresetEntry (preset).getSampleFileNames();
            ASSERT_EQ (renamedTo.size(), 1u);
            const auto copy = pool.getChildFile ("Kicks/" + PresetEntry (preset).findSampleFile (renamedTo[0]));
            EXPECT_NE (copy, mine);
            EXPECT_EQ (copy.loadFileAsString(), theirs);
            // The label before the underscore stays and the uuid part is new, so the copy can
            // still be recognised by its name.
            EXPECT_TRUE (copy.getFileName().startsWith ("Hit1_"));
            // The preset file on disk has to name the copy too. Otherwise the change would be lost
            // when the preset is loaded again.
            EXPECT_TRUE (presetFile.loadFileAsString().contains (copy.getFileName()));
        }
        else
        {
            EXPECT_EQ (copies.size(), 1);
            EXPECT_EQ (named, sampleName (1));
            EXPECT_TRUE (samples.hasLocalFile (sampleUuid (1)));
        }
    }
}

TEST_F (MediaTransferTest, SamplesThatCannotBeCopiedAreEachNamedAndWhatDidArriveGoesAgain)
{
    // Hit0's folder is no folder name here, Hit1's listed device name is longer than a request
    // carries, Hit2 is not on the device; Hit3 arrives.
    samples.addUrl (sampleUuid (1), deviceUrl ("/SamplePools/User/Kicks/" + juce::String::repeatedString ("a", 130) + "_"
                                               + sampleUuid (1).toString() + ".wav"), 1);
    deviceFiles["/SamplePools/User/Kicks/" + sampleName (3)] = "RIFF3";
    auto preset = makePreset ({ { 0, "../Escape" }, { 1, "Kicks" }, { 2, "Kicks" }, { 3, "Kicks" } });
    // A deep copy is needed. A second handle to the same tree would change along with it, and the
    // comparison below would hold whatever happened.
    const auto before = preset.createCopy();

    test::ScopedLogCapture log;
    Outcome outcome;
    transfer.copySamplesFromDevice (preset, outcome.start(), outcome.finish());
    // Hit0 and Hit1 are turned down before a request is made. Hit2 is asked for, and nothing
    // arrives, which is noticed only at the marker.
    const juce::StringArray expected {
        "open-read /SamplePools/User/Kicks|" + sampleName (2), "read", "close",
        "open-read /SamplePools/User/Kicks|" + sampleName (3), "read", "close",
        "marker",
    };
    EXPECT_EQ (takeRequests(), expected);
    answerMarker();

    ASSERT_EQ (outcome.done, 1);
    ASSERT_TRUE (outcome.result.failed());
    const auto said = outcome.result.getErrorMessage();
    // The count covers both kinds of failure: two refused beforehand and one that did not arrive.
    EXPECT_TRUE (said.startsWith ("3 of its 4 samples could not be copied: ")) << said;

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (said.contains ("Hit" + juce::String (i) + " (")) << said;
        EXPECT_EQ (log.count ("sample not copied: Hit" + juce::String (i)), 1) << "each refused sample is logged";
    }

    EXPECT_FALSE (said.contains ("Hit3")) << said;
    EXPECT_FALSE (overrides.documents.getChildFile ("Veltrano/Common/SamplePools/User/Kicks/" + sampleName (3)).exists())
        << "the sample that did arrive goes again";
    EXPECT_TRUE (preset.isEquivalentTo (before)) << "the preset is not pointed anywhere";
    // User/../Escape would resolve to SamplePools/Escape, which is where a folder would appear if
    // the name were followed.
    EXPECT_FALSE (overrides.documents.getChildFile ("Veltrano/Common/SamplePools/Escape").exists());
}

TEST_F (MediaTransferTest, APresetWithoutSamplesCopiesNothingAndIsDoneAtOnce)
{
    // Both callbacks run inside the call, the start included. With nothing to read there is no
    // marker to wait for.
    Outcome outcome;
    transfer.copySamplesFromDevice (makePreset ({}), outcome.start(), outcome.finish());
    EXPECT_EQ (outcome.started, 1);
    EXPECT_EQ (outcome.done, 1);
    EXPECT_TRUE (outcome.result.wasOk());
    EXPECT_TRUE (requests.isEmpty());
}

//==================================================================================================
// One operation at a time, each ended once by its own marker

TEST_F (MediaTransferTest, ASecondOperationWhileOneIsPendingIsRefusedAtOnce)
{
    localPreset (presetText (presetUuid, "Kiru"));
    Outcome first, second;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, first.start(), first.finish());
    requests.clear();

    // The refusal comes inside this call, through the second operation's own callback. The first
    // one stays pending and its requests are not disturbed.
    transfer.copyPresetFromDevice (KiruMode::Bass, makePreset ({}), false, second.start(), second.finish());
    EXPECT_EQ (second.started, 0);
    EXPECT_EQ (second.done, 1);
    EXPECT_TRUE (second.result.failed());
    EXPECT_TRUE (requests.isEmpty());
    EXPECT_EQ (first.done, 0);

    answerMarker();
    answerMarker();     // a marker reached twice ends nothing twice
    EXPECT_EQ (first.done, 1);
    EXPECT_EQ (second.done, 1);
}

TEST_F (MediaTransferTest, OnlyTheOperationsOwnMarkerCompletesIt)
{
    localPreset (presetText (presetUuid, "Kiru"));
    // The second transfer works on the same trees, so both see every token that the link reports.
    // Telling them apart is what is tested here.
    DeviceMediaTransfer other;
    other.initialise (persistent, runtime);

    Outcome first, fromOther;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, first.start(), first.finish());
    const auto firstToken = markers.back();

    // The link drops: the operation ends with a failure, its marker is lost with the queue.
    link.setConnectedStatus (ConnectionStatus::notConnected, false);
    // The failure is reported as soon as the status changes, without waiting for a marker.
    EXPECT_EQ (first.done, 1);
    EXPECT_TRUE (first.result.failed());
    link.setConnectedStatus (ConnectionStatus::connected, false);

    Outcome second;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, second.start(), second.finish());
    const auto secondToken = markers.back();
    // The other transfer may start while the first is busy, as being busy belongs to one transfer
    // and not to the link.
    other.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, fromOther.start(), fromOther.finish());
    const auto otherToken = markers.back();
    EXPECT_NE (firstToken, secondToken);
    EXPECT_NE (secondToken, otherToken);

    // The first token is of an operation that has already ended. It must not finish the second
    // one, which belongs to the same transfer.
    link.setUserCallback (firstToken);      // a stale marker
    link.setUserCallback (otherToken);      // another transfer's
    EXPECT_EQ (second.done, 0);
    EXPECT_EQ (fromOther.done, 1);

    // The second send is still open after two foreign tokens, and its own completes it with
    // success.
    link.setUserCallback (secondToken);
    EXPECT_EQ (second.done, 1);
    EXPECT_TRUE (second.result.wasOk()) << second.result.getErrorMessage();
    EXPECT_EQ (first.done, 1);
}

TEST_F (MediaTransferTest, NothingStartsWithoutAConnectedDevice)
{
    // The status is changed after initialise, so the transfer has to use the current state of the
    // link and not the one it started with.
    link.setConnectedStatus (ConnectionStatus::notConnected, false);
    localPreset (presetText (presetUuid, "Kiru"));

    Outcome outcome;
    transfer.sendPresetToDevice (KiruMode::Bass, makePreset ({}), serial, outcome.start(), outcome.finish());
    EXPECT_EQ (outcome.started, 0);
    EXPECT_EQ (outcome.done, 1);
    EXPECT_TRUE (outcome.result.failed());
    EXPECT_TRUE (requests.isEmpty());
}
