#include "library/MediaLocations.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/PresetList.h"
#include "library/SongEntry.h"
#include "comm/state/CommProperties.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String device ("A00000001");
    const juce::String otherDevice ("B00000002");

    juce::URL deviceUrl (const juce::String& id, const juce::String& path)   { return juce::URL ("kiru://" + id + path); }

    // A ValueTree listener also hears of changes in the subtrees below, so one counter on the
    // register's root sees new entries, new copies inside an entry and changed checksums alike.
    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { ++changes; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override               { ++changes; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override        { ++changes; }
    };

    // root is declared first and therefore destroyed last, after the registers and trees that hold
    // URLs of files inside it.
    struct LocationsTest : ::testing::Test
    {
        test::ScopedTestFolder root;
        juce::ValueTree persistent { "Kiru" };
        juce::ValueTree runtime { "Kiru" };
        MediaLocations songs { MediaLocations::Ids::SongLocations };
        MediaLocations presets { MediaLocations::Ids::PresetLocations };
        MediaLocations samples { MediaLocations::Ids::SampleLocations };
        PresetLibrary library;
        CommProperties comm;

        // The three location trees are put into the persistent root before attachExisting looks
        // for them there. The library and comm hang in the same run-time root, which matters to
        // the availability test: getAvailability is handed comm's tree but not the library.
        LocationsTest()
        {
            for (auto* locations : { &songs, &presets, &samples })
                persistent.appendChild (juce::ValueTree (locations->getType()), nullptr);
            songs.attachExisting (persistent);
            presets.attachExisting (persistent);
            samples.attachExisting (persistent);
            library.attachOrCreate (runtime);
            comm.attachOrCreate (runtime);
        }

        // The name may contain folders, so the parent is created before the text is written. The
        // checks are EXPECT and not ASSERT because GoogleTest's ASSERT macros return without a
        // value, which a function returning a File can't do.
        juce::File makeFile (const juce::String& name, const juce::String& content = "x")
        {
            const auto file = root / name;
            EXPECT_TRUE (file.getParentDirectory().createDirectory());
            EXPECT_TRUE (file.replaceWithText (content));
            return file;
        }
    };
}

TEST_F (LocationsTest, AddAndRemoveUrls)
{
    const juce::Uuid uuid;
    const auto publicFile = makeFile ("Public/Songs/a.veltsong");
    const auto userFile = makeFile ("Documents/Songs/a.veltsong");

    Counter counter;
    auto songsTree = songs.getTree();     // listeners belong to one tree handle
    songsTree.addListener (&counter);
    // The first call counts as one change although it brings both an entry and its copy, so the
    // entry has to be complete when it joins the tree. The third call alters just the checksum, 10
    // to 11, which is the second change.
    songs.addUrl (uuid, juce::URL (publicFile), 10);
    songs.addUrl (uuid, juce::URL (publicFile), 10);
    EXPECT_EQ (counter.changes, 1) << "the same URL and crc again changes nothing";
    songs.addUrl (uuid, juce::URL (publicFile), 11);
    EXPECT_EQ (counter.changes, 2);
    // From here the uuid has four copies: the public file with 11, the user's file with 12, and
    // the two devices with 11 and 13.
    songs.addUrl (uuid, juce::URL (userFile), 12);
    songs.addUrl (uuid, deviceUrl (device, "/Songs/a.veltsong"), 11);
    songs.addUrl (uuid, deviceUrl (otherDevice, "/Songs/a.veltsong"), 13);
    songsTree.removeListener (&counter);

    // A ValueTree is a handle to shared data, so this entry shows later changes too; the check
    // after the empty removal reads it again.
    const auto entry = songs.getTree().getChild (0);
    ASSERT_EQ (songs.getTree().getNumChildren(), 1);
    ASSERT_EQ (entry.getNumChildren(), 4);
    // The new checksum replaced the old one in the copy's place: the public file is still the
    // first child, now with 11 and not 10.
    EXPECT_EQ ((int) entry.getChild (0)["crc"], 11);
    EXPECT_EQ (songs.getLocalFile (uuid), publicFile) << "the copy recorded first";
    EXPECT_TRUE (songs.isOnDevice (uuid, device));
    EXPECT_TRUE (songs.isOnDevice (uuid, otherDevice));
    // This id is the first device's without its last digit. A comparison by prefix alone would
    // wrongly find it.
    EXPECT_FALSE (songs.isOnDevice (uuid, "A0000000"));
    EXPECT_EQ (songs.getDeviceUrl (uuid, otherDevice).toString (false), "kiru://B00000002/Songs/a.veltsong");

    // The last local copy (12) against the device's (11 and 13).
    EXPECT_FALSE (songs.isDeviceCopyInSync (uuid, device));
    // Recording the user's file again with 11 changes the verdict. The public file, recorded
    // first, had 11 all along, so the earlier false shows that the first local copy is not the one
    // compared.
    songs.addUrl (uuid, juce::URL (userFile), 11);
    EXPECT_TRUE (songs.isDeviceCopyInSync (uuid, device));

    {
        // A null uuid is refused with a log line that names the URL, and the register still holds
        // its single entry.
        test::ScopedLogCapture log;
        songs.addUrl (juce::Uuid::null(), juce::URL (publicFile), 1);
        EXPECT_TRUE (log.contains ("Attempting to add this URL to MediaLocations but it has no UUID: " + juce::URL (publicFile).toString (true)));
        EXPECT_EQ (songs.getTree().getNumChildren(), 1);
    }

    juce::StringArray visited;
    songs.forEachLocation ([&] (const juce::Uuid& u, const juce::URL& url, std::uint16_t crc)
    {
        visited.add (u.toString() + " " + url.toString (false).fromLastOccurrenceOf ("/", true, false) + " " + juce::String (crc));
    });
    EXPECT_EQ (visited.size(), 4);
    // An empty callback has to be accepted and left uncalled; invoking an empty std::function
    // would throw.
    songs.forEachLocation ({});

    {
        // An empty text is contained in any URL, so a plain search for it would match the four
        // copies and wipe the entry.
        test::ScopedLogCapture log;
        songs.removeUrlsContaining ({});
        EXPECT_EQ (entry.getNumChildren(), 4) << "an empty id removes nothing";
    }
    songs.removeUrlsContaining (MediaLocations::deviceUrlPrefix (device));
    EXPECT_FALSE (songs.isOnDevice (uuid, device));
    EXPECT_TRUE (songs.isOnDevice (uuid, otherDevice));
    EXPECT_TRUE (songs.hasLocalFile (uuid));

    // The second removal meets a copy that is already gone and has to do nothing. With the public
    // file out, the user's file becomes the local one.
    songs.removeUrl (uuid, juce::URL (publicFile));
    songs.removeUrl (uuid, juce::URL (publicFile));
    EXPECT_EQ (songs.getLocalFile (uuid), userFile);
    ASSERT_TRUE (userFile.deleteFile());
    // Deleting a file does not touch the register; this call drops the copies whose files are
    // gone. The device copy stays, which is why the entry survives until that copy is removed as
    // well.
    songs.removeMissingLocalFiles();
    EXPECT_EQ (songs.getLocalFile (uuid), juce::File());
    EXPECT_EQ (songs.getFileName (uuid, otherDevice), "a.veltsong");
    songs.removeUrl (uuid, deviceUrl (otherDevice, "/Songs/a.veltsong"));
    EXPECT_EQ (songs.getTree().getNumChildren(), 0) << "an entry without copies goes";
}

TEST_F (LocationsTest, FileNamesAndUrlsFallBackToTheDevice)
{
    const juce::Uuid uuid;
    const auto file = makeFile ("Songs/local name.veltsong");
    // The two copies bear different file names, so each answer below tells which copy it was taken
    // from.
    songs.addUrl (uuid, juce::URL (file), 1);
    songs.addUrl (uuid, deviceUrl (device, "/Songs/device_name.veltsong"), 1);

    EXPECT_EQ (songs.getFileName (uuid, device), "local name.veltsong");
    EXPECT_EQ (songs.getFileOrDeviceUrl (uuid, device).getLocalFile(), file);
    // The register isn't told of this deletion. The answers change to the device's copy
    // regardless, so the lookups have to check the disk and not just what is recorded.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (songs.getFileName (uuid, device), "device_name.veltsong");
    EXPECT_EQ (songs.getFileOrDeviceUrl (uuid, device).toString (false), "kiru://A00000001/Songs/device_name.veltsong");
    EXPECT_EQ (songs.getFileName (uuid, otherDevice), "");
    // juce::Uuid() creates a new random uuid, not the null one, so this asks for an item that was
    // not recorded.
    EXPECT_TRUE (songs.getFileOrDeviceUrl (juce::Uuid(), device).isEmpty());
}

TEST_F (LocationsTest, ANameReadFromACopyStaysWithItUntilTheCopyChanges)
{
    const juce::Uuid uuid;
    const auto copy = deviceUrl (device, "/Presets/Lead/DeviceLead_x.veltpreset");
    const auto other = deviceUrl (otherDevice, "/Presets/Lead/DeviceLead_x.veltpreset");
    presets.addUrl (uuid, copy, 7);
    presets.addUrl (uuid, other, 7);

    // copyName and otherName are the names expected of the two copies once act has run.
    struct Step { const char* what; std::function<void()> act; const char* copyName; const char* otherName; };
    // The steps build on each other and can't be reordered: the name set in the second survives
    // the same checksum 7 in the third and is lost in the fourth, when the checksum becomes 8. The
    // last step names the second copy, removes it and records it again with its old checksum, and
    // the name must not come back.
    const Step steps[] = {
        { "none read yet",                    [] {},                                              "",            "" },
        { "kept with that copy alone",        [&] { presets.setCopyName (uuid, copy, "Device Lead"); }, "Device Lead", "" },
        { "the same CRC again keeps it",      [&] { presets.addUrl (uuid, copy, 7); },              "Device Lead", "" },
        { "another CRC: the file changed",    [&] { presets.addUrl (uuid, copy, 8); },              "",            "" },
        { "a copy not recorded takes none",   [&] { presets.setCopyName (uuid, deviceUrl (device, "/Songs/x"), "No"); }, "", "" },
        { "gone with its copy",               [&] { presets.setCopyName (uuid, other, "Other Lead");
                                                    presets.removeUrlsContaining (MediaLocations::deviceUrlPrefix (otherDevice));
                                                    presets.addUrl (uuid, other, 7); },            "",            "" },
    };

    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ (presets.getCopyName (uuid, copy), step.copyName) << step.what;
        EXPECT_EQ (presets.getCopyName (uuid, other), step.otherName) << step.what;
    }

    // Kept in the tree that "app.properties" saves, with the copy.
    presets.setCopyName (uuid, copy, "Device Lead");
    // The expected text has crc 8 because the fourth step left it there. The second copy is in the
    // register too but has no name.
    const auto xml = persistent.toXmlString (juce::XmlElement::TextFormat().singleLine());
    EXPECT_TRUE (xml.contains ("<Location url=\"kiru://A00000001/Presets/Lead/DeviceLead_x.veltpreset\" crc=\"8\" name=\"Device Lead\"/>")) << xml;
}

// The mode comes from the folder directly below Presets, and the file has to lie directly in that
// folder. "Presets/Drum/k.veltpreset" gives 0, while a further folder "Sub", a lower-case "drum"
// or a URL without a path gives 255.
TEST (MediaLocationsModes, DevicePresetFolders)
{
    struct Case { const char* url; int mode; };
    const Case cases[] = {
        { "kiru://A1/Presets/Drum/k.veltpreset", 0 },
        { "kiru://A1/Presets/Bass/b.veltpreset", 1 },
        { "kiru://A1/Presets/Chord/c.veltpreset", 2 },
        { "kiru://A1/Presets/Lead/l.veltpreset", 3 },
        { "kiru://A1/Presets/Drum/Sub/k.veltpreset", 255 },
        { "kiru://A1/k.veltpreset", 255 },
        { "kiru://A1/Presets/drum/k.veltpreset", 255 },
        { "kiru://A1", 255 },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((int) modeFromDevicePresetUrl (juce::URL (c.url)), c.mode) << c.url;
}

TEST_F (LocationsTest, CrcOfAFileAgreesWithCrcmod)
{
    // The text runs through the alphabet and stops partway, at 'j' (2999 % 26 = 9), so bytes
    // dropped or swapped at the end would change the checksum.
    juce::String content;
    for (int i = 0; i < 3000; ++i)
        content << juce::String::charToString ((juce::juce_wchar) ('a' + i % 26));
    const auto file = makeFile ("data.bin", content);

    // Python's crcmod computes the expected value from the same file, so the test doesn't depend
    // on a second C++ implementation or on a number typed in by hand.
    const auto oracle = test::runPython ({ "-c", "import crcmod.predefined,sys; f=crcmod.predefined.mkCrcFun('crc-16'); print(f(open(sys.argv[1],'rb').read()))",
                                           file.getFullPathName() });
    ASSERT_EQ (oracle.exitCode, 0) << oracle.output;
    EXPECT_EQ ((int) MediaLocations::computeCrc (juce::URL (file)), oracle.output.trim().getIntValue());
    // A device URL has no local file to read, and its checksum comes back as 0.
    EXPECT_EQ ((int) MediaLocations::computeCrc (deviceUrl (device, "/Songs/x.veltsong")), 0);
}

//==================================================================================================
namespace
{
    using A = MediaAvailability;
    // The values say where record puts copies of an item. inSync and differ both mean one local
    // and one device copy; they are told apart by the checksums, 5 and 5 against 5 and 6.
    enum class Copy { none, local, onDevice, inSync, differ };
}

TEST_F (LocationsTest, AvailabilityOfEveryRow)
{
    const auto localSample = juce::Uuid();
    const auto deviceSample = juce::Uuid();
    const auto bothSample = juce::Uuid();
    // This uuid is not recorded anywhere below, which makes it the missing sample of the table.
    const auto missingSample = juce::Uuid();
    samples.addUrl (localSample, juce::URL (makeFile ("s/l_" + localSample.toString() + ".wav")), 0);
    samples.addUrl (deviceSample, deviceUrl (device, "/Samples/d.wav"), 0);
    samples.addUrl (bothSample, juce::URL (makeFile ("s/b_" + bothSample.toString() + ".wav")), 0);
    samples.addUrl (bothSample, deviceUrl (device, "/Samples/b.wav"), 0);

    // Copy::none falls through both conditions and records nothing, so an item can be known to a
    // song or the library without having a copy.
    const auto record = [&] (MediaLocations& locations, const juce::Uuid& uuid, Copy copy)
    {
        if (copy == Copy::local || copy == Copy::inSync || copy == Copy::differ)
            locations.addUrl (uuid, juce::URL (makeFile ("items/" + uuid.toString())), 5);
        if (copy == Copy::onDevice || copy == Copy::inSync || copy == Copy::differ)
            locations.addUrl (uuid, deviceUrl (device, "/Items/" + uuid.toString()), copy == Copy::differ ? 6 : 5);
    };

    // A preset names its samples just through the fileName of its sounds, "x_<uuid>.wav", so the
    // uuid has to be taken from that text. Without samples no SampleSet is appended at all.
    // inLibrary decides whether a song's reference to this preset can be resolved.
    const auto makePreset = [&] (Copy copy, std::vector<juce::Uuid> sampleUuids, bool inLibrary)
    {
        PresetEntry preset (KiruMode::Drums);
        preset.setUuid (juce::Uuid());
        juce::ValueTree set ("SampleSet");
        for (const auto& s : sampleUuids)
        {
            juce::ValueTree sound ("SampledSound");
            sound.setProperty ("fileName", "x_" + s.toString() + ".wav", nullptr);
            set.appendChild (sound, nullptr);
        }
        if (! sampleUuids.empty())
            preset.getSoundPreset().appendChild (set, nullptr);
        record (presets, preset.getUuid(), copy);
        if (inLibrary)
            library.addPresetToMode (preset, KiruMode::Drums);
        return preset.getTree();
    };

    // Communication type and port name together decide whether the link counts as USB. Type 1 does
    // with "Kiru USB MIDI" but not with "Kiru BLE"; type 0 does without a port name, and type 2
    // does not even with "USB".
    struct Link { int commType; const char* port; bool usb; };
    const Link links[] = { { 0, "", true }, { 1, "Kiru USB MIDI", true }, { 1, "Kiru BLE", false }, { 2, "USB", false } };

    // entry is a function so that a row's files and records are made when its turn comes, not
    // while the table is built.
    struct Row
    {
        const char* what;
        std::function<juce::ValueTree()> entry;
        std::function<MediaAvailabilityPair (bool usb)> expected;
    };

    // The presets fill the song's parts in order from mode 0. The song refers to them by file name
    // alone, "p_<uuid>.veltpreset", so it depends on the library to lead from that uuid to a
    // preset.
    const auto makeSong = [&] (Copy copy, std::vector<juce::ValueTree> partPresets)
    {
        SongEntry song;
        song.setUuid (juce::Uuid());
        record (songs, song.getUuid(), copy);
        int part = 0;
        for (const auto& p : partPresets)
            song.getPresetRef ((KiruMode::ModeId) part++).setFileName ("p_" + PresetEntry (p).getUuid().toString() + ".veltpreset");
        return song.getTree();
    };

    // Song rows: matching copies settle the answer, and so does a copy on one side only. When the
    // copies differ or there are none, the presets found in the library decide, and one that is
    // only local outweighs another in sync. Preset rows: matching copies give Play even with a
    // sample missing, whereas a preset without copies is judged by its samples. The link changes
    // just some rows; a preset that is only local and has no samples gives SendToDevice over
    // either.
    const std::vector<Row> rows = {
        { "song in sync", [&] { return makeSong (Copy::inSync, {}); }, [] (bool) { return MediaAvailabilityPair { A::Play, A::Play }; } },
        { "song only local", [&] { return makeSong (Copy::local, {}); },
          [] (bool usb) { return MediaAvailabilityPair { usb ? A::SendToDevice : A::PleaseConnectViaUsb, A::FilesMissing }; } },
        { "song only on the device", [&] { return makeSong (Copy::onDevice, {}); },
          [] (bool usb) { return MediaAvailabilityPair { A::Play, usb ? A::SendToDevice : A::CopyFromDevice }; } },
        { "song copies differ, no preset found", [&] { return makeSong (Copy::differ, {}); }, [] (bool) { return MediaAvailabilityPair { A::Play, A::Play }; } },
        { "song copies differ, one preset only local",
          [&] { return makeSong (Copy::differ, { makePreset (Copy::inSync, {}, true), makePreset (Copy::local, {}, true) }); },
          [] (bool) { return MediaAvailabilityPair { A::SendToDevice, A::FilesMissing }; } },
        { "song nowhere, presets in sync and only on the device",
          [&] { return makeSong (Copy::none, { makePreset (Copy::inSync, {}, true), makePreset (Copy::onDevice, {}, true) }); },
          [] (bool) { return MediaAvailabilityPair { A::Play, A::CopyFromDevice }; } },
        { "song differs, its preset is not in the run-time library",
          [&] { return makeSong (Copy::differ, { makePreset (Copy::local, {}, false) }); },
          [] (bool) { return MediaAvailabilityPair { A::Play, A::Play }; } },

        { "preset in sync", [&] { return makePreset (Copy::inSync, { missingSample }, false); }, [] (bool) { return MediaAvailabilityPair { A::Play, A::Play }; } },
        { "preset nowhere, no samples", [&] { return makePreset (Copy::none, {}, false); }, [] (bool) { return MediaAvailabilityPair { A::Play, A::Play }; } },
        { "preset nowhere, samples everywhere", [&] { return makePreset (Copy::none, { bothSample }, false); }, [] (bool) { return MediaAvailabilityPair { A::Play, A::Play }; } },
        { "preset nowhere, a sample only local", [&] { return makePreset (Copy::none, { bothSample, localSample }, false); },
          [] (bool usb) { return MediaAvailabilityPair { usb ? A::SendToDevice : A::PleaseConnectViaUsb, A::FilesMissing }; } },
        { "preset nowhere, a sample only on the device", [&] { return makePreset (Copy::none, { deviceSample, localSample }, false); },
          [] (bool usb) { return MediaAvailabilityPair { A::Play, usb ? A::SendToDevice : A::PleaseConnectViaUsb }; } },
        { "preset nowhere, a sample missing", [&] { return makePreset (Copy::none, { missingSample }, false); },
          [] (bool) { return MediaAvailabilityPair { A::FilesMissing, A::FilesMissing }; } },
        { "preset only on the device", [&] { return makePreset (Copy::onDevice, { missingSample }, false); },
          [] (bool) { return MediaAvailabilityPair { A::Play, A::CopyFromDevice }; } },
        { "preset only local, no samples", [&] { return makePreset (Copy::local, {}, false); },
          [] (bool) { return MediaAvailabilityPair { A::SendToDevice, A::FilesMissing }; } },
        { "preset only local, a sample only on the device", [&] { return makePreset (Copy::local, { deviceSample }, false); },
          [] (bool usb) { return MediaAvailabilityPair { A::Play, usb ? A::SendToDevice : A::PleaseConnectViaUsb }; } },
        { "preset copies differ, samples everywhere", [&] { return makePreset (Copy::differ, { bothSample }, false); },
          [] (bool) { return MediaAvailabilityPair { A::PleaseSelectVersion, A::SendToDevice }; } },
        { "preset copies differ, a sample only local", [&] { return makePreset (Copy::differ, { localSample }, false); },
          [] (bool usb) { return MediaAvailabilityPair { A::PleaseSelectVersion, usb ? A::SendToDevice : A::PleaseConnectViaUsb }; } },

        { "another type", [] { return juce::ValueTree ("Mode"); }, [] (bool) { return MediaAvailabilityPair { A::SendToDevice, A::SendToDevice }; } },
        { "no tree", [] { return juce::ValueTree(); }, [] (bool) { return MediaAvailabilityPair { A::SendToDevice, A::SendToDevice }; } },
    };

    for (const auto& row : rows)
    {
        // Built once per row: calling entry again for each link would create a new uuid and record
        // further copies.
        const auto entry = row.entry();
        // hasType is false for an invalid tree, so the "no tree" row, like "another type", goes to
        // the song register.
        const auto& locations = entry.hasType ("PresetEntry") ? presets : songs;

        for (const auto& link : links)
        {
            SCOPED_TRACE (juce::String (row.what) + " over " + juce::String (link.commType) + " " + link.port);
            comm.getTree().setProperty (CommProperties::Ids::midiPortNameId, link.port, nullptr);
            comm.getTree().setProperty (CommProperties::Ids::hardwareSerialNumber, device, nullptr);

            // While disconnected, both halves have to be PleaseConnect whatever the row and the
            // link. Status 1 then brings out the row's own answer, for the same entry.
            comm.getTree().setProperty (CommProperties::Ids::connectedStatus, 0, nullptr);
            EXPECT_EQ (locations.getAvailability (comm.getTree(), link.commType, entry), (MediaAvailabilityPair { A::PleaseConnect, A::PleaseConnect }));

            comm.getTree().setProperty (CommProperties::Ids::connectedStatus, 1, nullptr);
            EXPECT_EQ (locations.getAvailability (comm.getTree(), link.commType, entry), row.expected (link.usb));
        }
    }
}

TEST_F (LocationsTest, AMissingSampleIsLogged)
{
    const juce::Uuid missing;
    test::ScopedLogCapture log;
    EXPECT_EQ (samples.getSampleAvailability (true, device, { missing }), (MediaAvailabilityPair { A::FilesMissing, A::FilesMissing }));
    EXPECT_TRUE (log.contains ("Missing UUID: " + missing.toString()));
    // With no samples to look for, nothing can be missing, so an empty list counts as playable.
    EXPECT_EQ (samples.getSampleAvailability (true, device, {}), (MediaAvailabilityPair { A::Play, A::Play }));
}
