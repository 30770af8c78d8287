// The media transfer end to end: the second-generation command layer over a pseudo-terminal against
// the Python device peer, whose file store stands for the device's storage. What arrives in the
// store is compared with cmp, CRCs with crcmod, and the File-group requests the peer saw are read
// from the record of each case's barrier. One peer and one connection for the suite.

#include "PeerLinkSession.h"

#include "harness/SendQueueGate.h"

#include "device/KiruFileRequest.h"
#include "device/instances/DeviceListing.h"
#include "device/instances/PelundDeviceInstance.h"
#include "library/LibraryOracle.h"
#include "library/PresetEntry.h"

#include <gtest/gtest.h>

namespace
{
    using peerlink::serial;
    // Passed to `record.files()` to pick one kind of request out of a barrier's record. The tests
    // count these to see what was really sent.
    constexpr int fileOpenForRead = 0, fileOpenForWrite = 1, fileClose = 2, fileDelete = 3, fileCreateDirectory = 8;

    juce::String presetFileName (const juce::Uuid& uuid)   { return "Kiru_" + uuid.toString() + ".veltpreset"; }
    // The name and `sampleUuid` are both built from 0x500 + i, so the uuid in a file name is the
    // one the sample is registered under. Change one and the other has to follow.
    juce::String sampleName (int i)                         { return "Pad" + juce::String (i) + "_" + juce::String::formatted ("%032x", 0x500 + i) + ".wav"; }
    juce::Uuid sampleUuid (int i)                           { return juce::Uuid (juce::String::formatted ("%032x", 0x500 + i)); }

    // The text of a preset file with this uuid and name. Calls with the same uuid and different
    // names give different contents, which is how the tests tell the device's copy from the local
    // one.
    juce::String presetText (const juce::Uuid& uuid, const juce::String& name)
    {
        PresetEntry preset (KiruMode::Chords);
        preset.setUuid (uuid);
        preset.setName (name);
        return MediaEntry::toFileText (preset.getTree());
    }

    // A preset that refers to its samples by index and device subfolder. With an empty list it
    // gets no SampleSet at all, so sending it involves the preset file alone. The returned tree is
    // reference-counted and outlives the local PresetEntry.
    juce::ValueTree makePreset (const juce::Uuid& uuid, std::initializer_list<std::pair<int, const char*>> samples)
    {
        PresetEntry preset (KiruMode::Chords);
        preset.setUuid (uuid);
        preset.setName ("Peer");
        if (samples.size() > 0)
        {
            juce::ValueTree set ("SampleSet");
            for (const auto& [index, subfolder] : samples)
            {
                juce::ValueTree sound ("SampledSound");
                sound.setProperty ("fileName", sampleName (index), nullptr);
                sound.setProperty ("subdirectory", subfolder, nullptr);
                set.appendChild (sound, nullptr);
            }
            preset.getSoundPreset().appendChild (set, nullptr);
        }
        return preset.getTree();
    }

    // `cmp` exits with 0 only for identical bytes. A missing or unreadable file gives another
    // code, so it counts as different too.
    bool sameFiles (const juce::File& a, const juce::File& b)
    {
        return test::runProcess ({ "cmp", a.getFullPathName(), b.getFullPathName() }).exitCode == 0;
    }

    /** Runs the operation and the message loop until its onDone (the transfer runs on the link's
        clock); its result. */
    juce::Result runTransfer (const std::function<void (DeviceMediaTransfer::Start, DeviceMediaTransfer::Done)>& operation)
    {
        // The callback holds these by shared pointer, because after a time-out it may still run
        // when this function has returned, and references to locals would then dangle.
        auto done = std::make_shared<int> (0);
        auto result = std::make_shared<juce::Result> (juce::Result::ok());
        operation ({}, [done, result] (const juce::Result& r) { ++*done; *result = r; });
        EXPECT_TRUE (test::pumpMessagesUntil ("the transfer's end", [&] { return *done > 0; }));
        // Counted rather than flagged, so that an end reported twice is noticed. After a time-out
        // the result is still its initial ok, and it is these expectations that mark the test as
        // failed.
        EXPECT_EQ (*done, 1);
        return *result;
    }

    /** The peer's link, and the transfer on it. */
    struct TransferSession : peerlink::LayerSession
    {
        TransferSession()
        {
            // The base class has made the trees by now. The transfer is attached to them before
            // the link comes up.
            transfer.initialise (persistent, runtime);
            connect();
        }

        // A member of the derived class is destroyed before the base, so the transfer goes while
        // the session it works on still exists.
        DeviceMediaTransfer transfer;
    };

    // The session, with its store and its libraries, is shared by the tests of this suite, so what
    // one test leaves behind is there for the next. Each test uses uuids of its own to stay clear
    // of the others.
    class MediaTransferPeer : public peerlink::SharedSessionTest<TransferSession>
    {
    protected:
        DeviceMediaTransfer& transfer()  { return session->transfer; }

        juce::Result run (const std::function<void (DeviceMediaTransfer::Start, DeviceMediaTransfer::Done)>& operation)
        {
            return runTransfer (operation);
        }

        juce::File localFile (const juce::String& relative, const juce::String& content)
        {
            const auto file = session->overrides.documents.getChildFile ("Veltrano/Common/" + relative);
            file.getParentDirectory().createDirectory();
            // The null line ending keeps the text's own line breaks, so the file holds exactly
            // what the caller passed.
            file.replaceWithText (content, false, false, nullptr);
            return file;
        }

        // The leading slash has to go, because `getChildFile` takes an absolute path as it stands
        // and would leave the store.
        juce::File inStore (const juce::String& devicePath) const   { return session->store.getChildFile (devicePath.substring (1)); }
        // `path` has to begin with a slash, as nothing else separates it from the serial number.
        static juce::URL deviceUrl (const juce::String& path)       { return juce::URL ("kiru://" + serial + path); }
    };
}

TEST_F (MediaTransferPeer, SendsThePresetAndItsSamplesMakingEachFolderOnce)
{
    const juce::Uuid uuid ("11111111111111111111111111111111");
    // A fixed seed gives the same sample bytes on each run.
    juce::Random random (7);
    std::vector<juce::File> sampleFiles;
    for (int i = 0; i < 3; ++i)
    {
        juce::MemoryBlock bytes;
        // The files are 3000, 3700 and 4400 bytes long, so a sample stored under another's name
        // would show in its size as well.
        for (int b = 0; b < 3000 + 700 * i; ++b)
        {
            const auto byte = (char) random.nextInt (256);
            bytes.append (&byte, 1);
        }
        // The local folder is "local" while the preset names "Warm" and "Cold". The device paths
        // checked below can therefore come only from the preset's subdirectory property.
        const auto file = session->overrides.documents.getChildFile ("Veltrano/Common/SamplePools/User/local/" + sampleName (i));
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        session->samples.addUrl (sampleUuid (i), juce::URL (file), 1);
        sampleFiles.push_back (file);
    }
    const auto local = localFile ("Presets/Chord/" + presetFileName (uuid), presetText (uuid, "Peer"));
    session->presets.addUrl (uuid, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));
    session->counters.setPresetDirCounter (serial, 0);

    const auto preset = makePreset (uuid, { { 0, "Warm" }, { 1, "Warm" }, { 2, "Cold" } });
    const auto result = run ([&] (auto start, auto done) { transfer().sendPresetToDevice (KiruMode::Chords, preset, serial, start, done); });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // The barrier comes after the transfer has reported its end, and the record it returns holds
    // the file requests as well as the slot load that follows them.
    const auto record = session->settle();

    EXPECT_TRUE (sameFiles (local, inStore ("/Presets/Chord/" + presetFileName (uuid))));
    EXPECT_TRUE (sameFiles (sampleFiles[0], inStore ("/SamplePools/User/Warm/" + sampleName (0))));
    EXPECT_TRUE (sameFiles (sampleFiles[1], inStore ("/SamplePools/User/Warm/" + sampleName (1))));
    EXPECT_TRUE (sameFiles (sampleFiles[2], inStore ("/SamplePools/User/Cold/" + sampleName (2))));
    // Three samples lie in two subfolders, and "Warm" may be made only once, hence 2. The preset
    // and its three samples make 4 writes. No copy was known on the device, so nothing is deleted
    // first.
    EXPECT_EQ (record.files (fileCreateDirectory).size(), 2u);
    EXPECT_EQ (record.files (fileOpenForWrite).size(), 4u);
    EXPECT_EQ (record.files (fileDelete).size(), 0u);

    // The preset is loaded into its slot by file name, and the counters asked for with their scan skipped.
    const auto assigned = record.slots ("assign");
    ASSERT_EQ (assigned.size(), 1u) << record.describe();
    EXPECT_EQ (assigned[0]["name"].toString(), presetFileName (uuid));
    EXPECT_TRUE (session->counters.getSkipPresetDirScan (serial));
}

TEST_F (MediaTransferPeer, DeletesAndWritesThePresetOnlyWhenTheDeviceCopyIsOutOfSync)
{
    const juce::Uuid uuid ("22222222222222222222222222222222");
    const auto onDevice = inStore ("/Presets/Chord/" + presetFileName (uuid));
    // The device's copy differs from the local one in its name from the start, so a write that did
    // not happen cannot go unnoticed in the final comparison.
    onDevice.replaceWithText (presetText (uuid, "Device"), false, false, "\r\n");
    const auto local = localFile ("Presets/Chord/" + presetFileName (uuid), presetText (uuid, "Local"));
    session->presets.addUrl (uuid, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));

    struct Case { const char* name; bool inSync; int deletes, writes; };
    // The recorded CRC decides, not the content: in the first case the files differ, yet equal
    // CRCs mean that nothing is sent. In the second the device's entry says 1, so the old copy is
    // deleted and the new one written.
    const Case cases[] = { { "in sync", true, 0, 0 }, { "out of sync", false, 1, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same device URL is entered again for each case, and the CRC given last is the one
        // that has to count.
        session->presets.addUrl (uuid, deviceUrl ("/Presets/Chord/" + presetFileName (uuid)),
                                 c.inSync ? MediaLocations::computeCrc (juce::URL (local)) : 1);
        const auto result = run ([&] (auto start, auto done) { transfer().sendPresetToDevice (KiruMode::Chords, makePreset (uuid, {}), serial, start, done); });
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        const auto record = session->settle();
        EXPECT_EQ (record.files (fileDelete).size(), (size_t) c.deletes);
        EXPECT_EQ (record.files (fileOpenForWrite).size(), (size_t) c.writes);
    }

    EXPECT_TRUE (sameFiles (local, onDevice));
}

TEST_F (MediaTransferPeer, CopiesTheDevicePresetOverTheLocalOneWithCrLf)
{
    const juce::Uuid uuid ("33333333333333333333333333333333");
    const auto onDevice = inStore ("/Presets/Chord/" + presetFileName (uuid));
    // The device's file is given bare line feeds, so that the conversion to CR LF in the local
    // copy can be seen.
    onDevice.replaceWithText (presetText (uuid, "From the device").replace ("\r\n", "\n"), false, false, nullptr);
    const auto local = localFile ("Presets/Chord/" + presetFileName (uuid), presetText (uuid, "Local"));
    // Only the local URL is entered, so the copy has to work out the device's path without a
    // device entry. The CRC of 1 is a stale value that the copy has to replace.
    session->presets.addUrl (uuid, juce::URL (local), 1);

    const auto result = run ([&] (auto start, auto done) { transfer().copyPresetFromDevice (KiruMode::Chords, makePreset (uuid, {}), false, start, done); });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (local.loadFileAsString(), onDevice.loadFileAsString().replace ("\n", "\r\n"));
    // The pattern matches any name with this uuid, so a temporary file left beside the target or a
    // second copy under another name would raise the count.
    EXPECT_EQ (local.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*" + uuid.toString() + "*").size(), 1);

    // The recorded CRC has to be that of the converted local file, not of the bytes the device
    // sent. It is checked against a separate implementation.
    EXPECT_EQ (test::recordedCrc (session->presets, uuid, juce::URL (local)), test::crcmodOfFile (local));
}

TEST_F (MediaTransferPeer, CopiesTheDevicePresetIntoATemporaryFile)
{
    const juce::Uuid uuid ("44444444444444444444444444444444");
    const auto onDevice = inStore ("/Presets/Chord/" + presetFileName (uuid));
    onDevice.replaceWithText (presetText (uuid, "Temporary"), false, false, nullptr);
    // No local URL is entered for this uuid: a copy into a temporary file needs only the device's.
    session->presets.addUrl (uuid, deviceUrl ("/Presets/Chord/" + presetFileName (uuid)), 1);

    const auto result = run ([&] (auto start, auto done) { transfer().copyPresetFromDevice (KiruMode::Chords, makePreset (uuid, {}), true, start, done); });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (transfer().getTemporaryTarget().getParentDirectory(), session->overrides.temporary.getChildFile ("TempContent"));
    EXPECT_TRUE (sameFiles (onDevice, transfer().getTemporaryTarget()));
}

TEST_F (MediaTransferPeer, ACopyOfAFileTheDeviceLacksKeepsEverythingAndSaysWhy)
{
    const juce::Uuid uuid ("55555555555555555555555555555555");
    const auto original = presetText (uuid, "Keep me");
    const auto local = localFile ("Presets/Chord/" + presetFileName (uuid), original);
    session->presets.addUrl (uuid, juce::URL (local), 1);
    // The library claims a device copy that the store does not have, so the copy starts and is
    // then turned down by the device.
    session->presets.addUrl (uuid, deviceUrl ("/Presets/Chord/" + presetFileName (uuid)), 1);

    // Both destinations are tried because they lose different things: one could damage the
    // existing local file, the other could leave an empty temporary file.
    for (const bool intoTemporaryFile : { false, true })
    {
        SCOPED_TRACE (intoTemporaryFile ? "into a temporary file" : "into the local file");
        const auto result = run ([&] (auto start, auto done)
        {
            transfer().copyPresetFromDevice (KiruMode::Chords, makePreset (uuid, {}), intoTemporaryFile, start, done);
        });
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (local.loadFileAsString(), original);
    }

    EXPECT_FALSE (session->overrides.temporary.getChildFile ("TempContent/" + presetFileName (uuid)).exists());
    // Counts names with this uuid, to show that no partial file stays beside the untouched
    // original.
    EXPECT_EQ (local.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*" + uuid.toString() + "*").size(), 1);
}

TEST_F (MediaTransferPeer, ALocalFileThatShrinksOrGoesBeforeItsBlocksLeaveFailsTheSendAndLeavesNoPartialCopy)
{
    struct Case { const char* name; juce::Uuid uuid; std::function<void (const juce::File&)> change; };
    // One file is left with 4 bytes, fewer than even its first block needs, and the other is gone
    // altogether. Each case has its own uuid, so the first leaves nothing in the store for the
    // second.
    const Case cases[] = {
        { "shrinks", juce::Uuid ("66666666666666666666666666666666"), [] (const juce::File& f) { f.replaceWithText ("<Pre"); } },
        { "goes",    juce::Uuid ("77777777777777777777777777777777"), [] (const juce::File& f) { f.deleteFile(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Several blocks' worth, checked readable when the send starts.
        const auto local = localFile ("Presets/Chord/" + presetFileName (c.uuid), presetText (c.uuid, juce::String::repeatedString ("Long name ", 300)));
        // More than 2000 bytes need at least four blocks of 504, so the write depends on several
        // reads of the file.
        ASSERT_GT (local.getSize(), 2000);
        session->presets.addUrl (c.uuid, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));
        // An earlier send in the shared session may have left this flag set. It is cleared here so
        // that the check at the end of the case says something about this send.
        session->counters.setSkipPresetDirScan (serial, false);

        // The open, write and close wait behind the gate while the file changes under them.
        juce::WaitableEvent gate;
        // The queue has to be held before the send starts. Otherwise blocks could leave with the
        // file's old bytes, and the send might succeed.
        holdSendQueue (*session->layer, gate);
        const auto result = run ([&] (auto start, auto done)
        {
            transfer().sendPresetToDevice (KiruMode::Chords, makePreset (c.uuid, {}), serial, start, done);
            // The order matters: the send has accepted the file and queued its requests, then the
            // file changes, and only then does the gate open.
            c.change (local);
            gate.signal();
        });

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Kiru did not take the preset");

        // The close went (the device keeps no file open), then the partial copy was deleted; nothing
        // treats the preset as sent: no slot load, no skipped scan.
        const auto record = session->settle();
        // One open, one close and one delete: the failed write is not tried again, and the cleanup
        // does not skip the close.
        EXPECT_EQ (record.files (fileOpenForWrite).size(), 1u);
        EXPECT_EQ (record.files (fileClose).size(), 1u);
        EXPECT_EQ (record.files (fileDelete).size(), 1u);
        EXPECT_FALSE (inStore ("/Presets/Chord/" + presetFileName (c.uuid)).exists());
        EXPECT_TRUE (record.slots().empty()) << record.describe();
        EXPECT_FALSE (session->counters.getSkipPresetDirScan (serial));
    }

    // The device is free for the next send.
    const juce::Uuid next ("88888888888888888888888888888888");
    const auto local = localFile ("Presets/Chord/" + presetFileName (next), presetText (next, "Next"));
    session->presets.addUrl (next, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));
    const auto result = run ([&] (auto start, auto done) { transfer().sendPresetToDevice (KiruMode::Chords, makePreset (next, {}), serial, start, done); });
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (sameFiles (local, inStore ("/Presets/Chord/" + presetFileName (next))));
}

TEST_F (MediaTransferPeer, AFileAnotherToolNamedIsCopiedPlayedAndDeletedByTheNameItWasListedUnder)
{
    // Names the program would never write, put on the device by another tool, and what each
    // operation does with them: a "|" or a double quote would change a file request's fields.
    struct Case { const char* name; const char* stem; bool requested; };
    // `requested` says whether the name can travel in a file request at all. Where it is false,
    // copy and delete have to be refused before anything is sent, while a slot load still has to
    // work.
    const Case cases[] = {
        { "blank",           "Warm Pad",           true },
        { "accent",          "Caf\xc3\xa9 Keys",   true },
        { "hash",            "No#1",               true },
        { "question mark",   "Why?",               true },
        { "carriage return", "Two\rLines",         true },
        { "line feed",       "Two\nLines",         true },
        { "bar",             "Left|Right",         false },
        { "double quote",    "Say \"Hi\"",         false },
    };

    const juce::String folder ("/Presets/Chord");
    KiruDeviceProperties device { KiruDeviceProperties::Ids::treeType };
    device.attachExisting (session->runtime);
    std::vector<juce::String> fileNames;

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        // Numbering from 0xa00 gives each name its own uuid. The uuid is plain hex in the listing
        // too, so it finds an entry whose stem is written with escapes.
        const juce::Uuid uuid (juce::String::formatted ("%032x", 0xa00 + i));
        fileNames.push_back (juce::String::fromUTF8 (cases[i].stem) + "_" + uuid.toString() + ".veltpreset");
        ASSERT_TRUE (inStore (folder + "/" + fileNames.back()).replaceWithText (presetText (uuid, cases[i].name)));
    }

    // The device's own listing, entered as the instance enters it.
    ASSERT_TRUE (device.requestListDirectory (folder));
    // Compares only the part from the last "_" on, the uuid and extension, since these stand in
    // the listing unchanged. The stem may not: "No#1" is listed as "No\231".
    const auto listed = [&]
    {
        const auto text = session->layer->getDeviceProperties().getTree()["fileListDirectoryData"].toString();
        return std::count_if (fileNames.begin(), fileNames.end(), [&] (const juce::String& n) { return text.contains (n.fromLastOccurrenceOf ("_", true, false)); });
    };
    // All eight names have to be there, so a listing left in the tree from before does not satisfy
    // the wait.
    ASSERT_TRUE (test::pumpMessagesUntil ("the listing's entry in the device tree", [&] { return listed() == (long) fileNames.size(); }));
    const auto entries = DeviceListing::parse (session->layer->getDeviceProperties().getTree()["fileListDirectoryData"].toString());

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const juce::Uuid uuid (juce::String::formatted ("%032x", 0xa00 + i));
        const auto onDevice = inStore (folder + "/" + fileNames[(size_t) i]);
        const auto entry = std::find_if (entries.begin(), entries.end(), [&] (const DeviceListing::Entry& e) { return e.name.contains (uuid.toString()); });
        // Has to stop the test here, because the entry is dereferenced below.
        ASSERT_NE (entry, entries.end());

        // The name makes a full round: from the listing into a URL, from there into the library,
        // and back to the device's name. "No\231" has to come out as "No#1" again, byte for byte,
        // or the requests below would ask for a file the device does not have.
        const auto url = PelundDeviceInstance::makeDeviceUrl (serial, folder + "/" + entry->name);
        session->presets.addUrl (uuid, url, 1);
        const auto deviceName = KiruFileRequest::deviceFileNameOfUrl (session->presets.getDeviceUrl (uuid, serial));
        EXPECT_EQ (KiruFileRequest::deviceNameBytes (deviceName), std::string (fileNames[(size_t) i].toRawUTF8()));

        // Copy: the device's very file, or a failure that says why.
        session->settle();
        const auto copied = run ([&] (auto start, auto done) { transfer().copyPresetFromDevice (KiruMode::Chords, makePreset (uuid, {}), true, start, done); });
        EXPECT_EQ (copied.wasOk(), c.requested) << copied.getErrorMessage();
        // A refused copy has to fail before its open is sent, so the device sees no request at
        // all.
        EXPECT_EQ (session->settle().files (fileOpenForRead).size(), c.requested ? 1u : 0u);

        if (c.requested)
            EXPECT_TRUE (sameFiles (onDevice, transfer().getTemporaryTarget()));
        else
            EXPECT_TRUE (copied.getErrorMessage().contains ("double quote")) << copied.getErrorMessage();

        // Play: a slot takes the name in a field of its own, so every listed name plays.
        device.loadPresetToSlot (KiruMode::Chords, c.name, deviceName);
        const auto played = session->settle().slots ("assign");
        ASSERT_EQ (played.size(), 1u);
        // The slot gets the real name, not its listed form, and this holds for the bar and the
        // double quote as well.
        EXPECT_EQ (played[0]["name"].toString(), fileNames[(size_t) i]);

        // Delete: the device's file goes, or the request is refused and the file stays.
        EXPECT_EQ (device.requestFileDelete (folder, deviceName), c.requested);
        EXPECT_EQ (session->settle().files (fileDelete).size(), c.requested ? 1u : 0u);
        // The return value, the request count and the store have to agree: a refused delete
        // reports false, sends nothing and leaves the file.
        EXPECT_EQ (onDevice.existsAsFile(), ! c.requested);
        // Removes the files whose delete was refused, so that the shared store does not keep them
        // for later tests. For the others it has nothing left to do.
        onDevice.deleteFile();
    }
}

namespace
{
    // A pull is ended once it has run 1.5 s below 4 kB/s: the peer answering 150 ms late carries
    // about 500 bytes/s, the healthy link several times the least (a 20 kB file is through before
    // the window ends).
    constexpr PullRateLimit shortPullRateLimit { 1500, 4000 };

    /** The transfer on a link whose least pull rate is shortPullRateLimit. */
    struct SlowPullSession : peerlink::LayerSession
    {
        // The limit goes to the base class, so the link has it from the start and not only once it
        // is connected.
        SlowPullSession() : peerlink::LayerSession (shortPullRateLimit)
        {
            transfer.initialise (persistent, runtime);
            connect();
        }

        DeviceMediaTransfer transfer;
    };

    // A session type of its own gives this suite a separate link, so the short limit does not
    // reach the tests above.
    class SlowPullPeer : public peerlink::SharedSessionTest<SlowPullSession> {};
}

TEST_F (SlowPullPeer, ACopyThatTricklesFarBelowTheLinksRateIsEndedWithAMessageAndTheNextOneRuns)
{
    const juce::Uuid uuid ("abababababababababababababababab");
    const auto name = presetFileName (uuid);
    // The name alone is 10 * 2000 = 20000 characters. The file has to be this long so that the
    // slow pull is still running when the window ends.
    auto text = presetText (uuid, juce::String::repeatedString ("Long name ", 2000));
    ASSERT_GT (text.length(), 20000);
    ASSERT_TRUE (session->store.getChildFile ("Presets/Chord/" + name).replaceWithText (text));
    session->presets.addUrl (uuid, juce::URL ("kiru://" + serial + "/Presets/Chord/" + name), 1);

    // Used for both the slow and the healthy run, so the peer's delay is the only thing that
    // differs between them.
    const auto copy = [&]
    {
        return runTransfer ([&] (auto start, auto done)
        {
            session->transfer.copyPresetFromDevice (KiruMode::Chords, makePreset (uuid, {}), true, start, done);
        });
    };

    // The delay starts only now, after the connection is made. At some 500 bytes/s the first 1.5 s
    // bring about 750 bytes, where the limit asks for 6000.
    ASSERT_TRUE (session->peer.command ("delay 150"));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto trickled = copy();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    // Taken back before the results are checked, so that the second copy runs at full rate even if
    // an expectation fails.
    ASSERT_TRUE (session->peer.command ("delay 0"));

    EXPECT_TRUE (trickled.failed());
    EXPECT_EQ (trickled.getErrorMessage(), "the transfer from Kiru broke off");
    // The log line shows that the rate limit ended the pull, as the message to the user would not
    // tell that from another break.
    EXPECT_TRUE (session->logs.contains ("below the least of 4000 bytes/s"));
    // The whole file would take some 40 s at that rate.
    EXPECT_LT (tookMs, 15000.0);
    // The part that did arrive must not stay behind as a temporary file that looks like a finished
    // copy.
    EXPECT_FALSE (session->transfer.getTemporaryTarget().exists());

    // The link stays up and the same copy at the link's own rate goes through.
    const auto healthy = copy();
    ASSERT_TRUE (healthy.wasOk()) << healthy.getErrorMessage();
    // The full size shows that the second copy started afresh and ran to its end.
    EXPECT_EQ (session->transfer.getTemporaryTarget().getSize(), session->store.getChildFile ("Presets/Chord/" + name).getSize());
}
