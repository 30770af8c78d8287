// A song sent to the device whole: the second-generation command layer over a pseudo-terminal
// against the Python device peer, whose file store stands for the device's storage and whose
// record says what it received, and in which order. Files are compared with cmp. A local file name
// with blanks or accents has its own encoded name on the device (KiruFileRequest::deviceFileNameFor),
// which the file and the slot both take.

#include "PeerLinkSession.h"

#include "device/instances/SongDeviceSender.h"
#include "library/PresetEntry.h"
#include "library/PresetList.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "shell/RuntimeRootProperties.h"
#include "shell/ValueTreeHelpers.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int fileOpenForWrite = 1;
    // The types of the "rx-block" events that bring a loop's events and its metadata.
    constexpr int loopEventsType = 5, loopMetaType = 6;

    bool sameFiles (const juce::File& a, const juce::File& b)
    {
        // cmp exits with 0 only for identical bytes. A missing file gives another code, so a file
        // that never arrived counts as different.
        return test::runProcess ({ "cmp", a.getFullPathName(), b.getFullPathName() }).exitCode == 0;
    }

    /** The peer's link, the library's presets and the sender on it, the run-time tree below the
        application's run-time root, as the program has it. */
    struct SenderSession : peerlink::LayerSession
    {
        SenderSession()
        {
            // The sender is given only the persistent and the run-time tree, yet the quit tests
            // expect it to answer the application's quit request. The run-time tree is therefore
            // put below the application's before the sender is initialised, and the link is
            // connected last, when the library and the sender are in place.
            application.attachOrCreate ({});
            application.getTree().appendChild (runtime, nullptr);
            library.attachOrCreate (runtime);
            sender.initialise (persistent, runtime);
            connect();
        }

        /** The application's quit request; true when a listener held the quit back. */
        bool requestQuitIsHeld()
        {
            // The preferred state is set to quitNow first; the toggle then tells the listeners,
            // and one that wants to wait writes holdQuit before the call returns. Without the
            // first step a holdQuit from an earlier request would be read as the answer to this
            // one.
            application.setPreferredQuitState (RuntimeRootProperties::quitNow);
            application.toggleSystemRequestedQuit();
            return application.getPreferredQuitState() == RuntimeRootProperties::holdQuit;
        }

        RuntimeRootProperties application;
        PresetLibrary library;
        // Declared last, so it is destroyed first, while the library and the application's tree
        // still exist.
        SongDeviceSender sender;
    };

    class SongSenderPeer : public peerlink::SharedSessionTest<SenderSession>
    {
    protected:
        juce::Result send (const juce::ValueTree& song, const std::function<void()>& whileSending = {})
        {
            // The counter and the result are shared with the callback, which keeps them alive
            // should it come after the wait has given up and this function has returned.
            auto done = std::make_shared<int> (0);
            auto result = std::make_shared<juce::Result> (juce::Result::ok());
            session->sender.send (song, {}, [done, result] (const juce::Result& r) { ++*done; *result = r; });
            // Runs after send() has returned and before messages are pumped, so it acts on a send
            // that has begun but whose message-driven steps are still to come.
            if (whileSending)
                whileSending();
            EXPECT_TRUE (test::pumpMessagesUntil ("the send's end", [&] { return *done > 0; }));
            EXPECT_EQ (*done, 1);
            return *result;
        }

        juce::File documentsFile (const juce::String& relative, const juce::String& content)
        {
            const auto file = session->overrides.documents.getChildFile ("Veltrano/Common/" + relative);
            file.getParentDirectory().createDirectory();
            // The nullptr leaves the text's line ends as they are, so the file has the characters
            // the caller made.
            file.replaceWithText (content, false, false, nullptr);
            return file;
        }

        /** A library preset of the mode with its own file, not on the device. */
        juce::ValueTree libraryPreset (KiruMode::ModeId mode, const juce::String& name)
        {
            PresetEntry preset (mode);
            // Each call takes a new random uuid, which is also part of the file's name, so presets
            // of the same name from several cases do not meet.
            preset.setUuid (juce::Uuid());
            preset.setName (name);
            const auto file = documentsFile ("Presets/" + name + "_" + preset.getUuid().toString() + ".veltpreset",
                                             MediaEntry::toFileText (preset.getTree()));
            preset.setUrl (file);
            // The CRC is computed from the file, so the file has to be written first.
            session->presets.addUrl (preset.getUuid(), juce::URL (file), MediaLocations::computeCrc (juce::URL (file)));
            PresetList (session->library.getListForMode (mode)).addPreset (preset.getTree());
            return preset.getTree();
        }

        /** A song of the user's with its file: a loop in Lead and, when given, the preset of Chords. */
        juce::ValueTree userSong (const juce::String& name, const juce::ValueTree& chordsPreset, const juce::MemoryBlock& leadEvents)
        {
            SongEntry song;
            song.setName (name);
            song.setUuid (juce::Uuid());
            if (chordsPreset.isValid())
                song.setPreset (KiruMode::Chords, PresetEntry (chordsPreset));
            // The loop is filled in before the file's text is made, so the text comes from a song
            // that already has it. The write index is the number of event bytes, 42 for
            // someEvents(). Without events it is 0 although nBars stays 2, and the tests expect
            // such a part to be empty on the device.
            auto loop = song.getMode (KiruMode::Lead).getLoopData();
            loop.setProperty (KiruLoopData::Ids::writeIndex, (int) leadEvents.getSize(), nullptr);
            loop.setProperty (KiruLoopData::Ids::nBars, 2, nullptr);
            loop.setProperty (KiruLoopData::Ids::eventData, juce::Base64::toBase64 (leadEvents.getData(), leadEvents.getSize()), nullptr);
            loop.setProperty (KiruLoopData::Ids::eventDataCrc, "1234", nullptr);
            const auto file = documentsFile ("Songs/" + name + "_" + song.getUuid().toString() + ".veltsong",
                                             MediaEntry::toFileText (song.getTree()));
            song.setUrl (file);
            return song.getTree();
        }

        /** The index of the record's first event that matches (repeats passed over), or -1. */
        static int indexOf (const PeerRecord& record, const std::function<bool (const PeerRecord::Event&)>& matches)
        {
            // Passing over repeats gives the index of the first sending, so orders can be
            // compared. The -1 for no match is lower than a real index, so a caller has to check
            // its starting event against 0 before comparing others with it.
            const auto& events = record.all();
            for (size_t i = 0; i < events.size(); ++i)
                if (! events[i].getProperty ("repeat", false) && matches (events[i]))
                    return (int) i;
            return -1;
        }

        static bool isSongAssignment (const PeerRecord::Event& e)
        {
            return e["event"].toString() == "slot" && e["kind"].toString() == "song" && e["action"].toString() == "assign";
        }
    };

    juce::MemoryBlock someEvents()
    {
        // The 42 bytes all differ: 3, 10, 17 and so on up to 255 at i = 36, then 262 wraps to 6,
        // and the last, 290, to 34. A lost or moved byte therefore shows in a comparison.
        juce::MemoryBlock bytes;
        for (int i = 0; i < 42; ++i)
        {
            const auto b = (char) (i * 7 + 3);
            bytes.append (&b, 1);
        }
        return bytes;
    }
}

TEST_F (SongSenderPeer, ASongOnThisComputerReachesTheDeviceWholeInOrder)
{
    const auto chords = libraryPreset (KiruMode::Chords, "SoftKeys");
    const auto song = userSong ("Whole", chords, someEvents());
    const SongEntry entry (song);
    // Asked before the send: Lead is the one part with a loop, and the one preset is lacking
    // because libraryPreset() does not put it on the device.
    EXPECT_EQ (session->sender.partsWithLoops (song), std::vector<KiruMode::ModeId> { KiruMode::Lead });
    ASSERT_EQ (session->sender.presetsTheDeviceLacks (song).size(), 1u);

    const auto result = send (song);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto record = session->settle();

    // The song's file and the preset's, byte for byte in the device's folders.
    const auto songFile = entry.getFile();
    EXPECT_TRUE (sameFiles (songFile, session->store.getChildFile ("Songs/" + songFile.getFileName())));
    const auto presetFile = PresetEntry (chords).getFile();
    EXPECT_TRUE (sameFiles (presetFile, session->store.getChildFile ("Presets/Chord/" + presetFile.getFileName())));

    // In order: the song's file, the Lead loop (device part 0), the preset's file, the slot
    // assigned, then selected.
    const auto songWrite = indexOf (record, [&] (const auto& e)
        { return e["event"].toString() == "file" && (int) e["id"] == fileOpenForWrite && juce::JSON::toString (e["fields"]).contains (songFile.getFileName()); });
    const auto loopMeta = indexOf (record, [] (const auto& e) { return e["event"].toString() == "rx-block" && (int) e["type"] == loopMetaType; });
    const auto loopEvents = indexOf (record, [] (const auto& e) { return e["event"].toString() == "rx-block" && (int) e["type"] == loopEventsType; });
    // Two files are opened for writing in this send. The id alone would find the song's again, so
    // the preset's is picked out by its name in the event's fields.
    const auto presetWrite = indexOf (record, [&] (const auto& e)
        { return e["event"].toString() == "file" && (int) e["id"] == fileOpenForWrite && juce::JSON::toString (e["fields"]).contains (presetFile.getFileName()); });
    const auto slot = indexOf (record, isSongAssignment);
    const auto selected = indexOf (record, [] (const auto& e)
        { return e["event"].toString() == "slot" && e["kind"].toString() == "song" && e["action"].toString() == "select"; });

    // This has to hold before the rest means anything: with songWrite at -1, a loop block found
    // anywhere would count as later. From here on an absent event fails its own line, as its -1 is
    // not greater than a real index. Metadata and events are both held against the song's file, so
    // their order between themselves is left open.
    EXPECT_GE (songWrite, 0) << record.describe();
    EXPECT_GT (loopMeta, songWrite);
    EXPECT_GT (loopEvents, songWrite);
    EXPECT_GT (presetWrite, loopEvents);
    EXPECT_GT (slot, presetWrite);
    EXPECT_GT (selected, slot);
    // An ASSERT, as slot is used as an index next, and -1 cast to size_t would lie far outside the
    // record.
    ASSERT_GE (slot, 0);
    EXPECT_EQ (record.all()[(size_t) slot]["name"].toString(), songFile.getFileName());
}

TEST_F (SongSenderPeer, TheDevicesLoopsAreTheSongsEmptyPartsIncluded)
{
    // The device's loops before the send: the previous song's, in every part.
    // The 20-byte metadata as the device lays it out: the write index, three times, the bars.
    const auto metadata = [] (int writeIndex, int bars)
    {
        // 4 + 3 x 4 + 2 + 2 bytes make the 20. For metadata (42, 2) the text is 2a000000, then 24
        // zeros, then 02000000. The group size of 0 gives hex digits without blanks, the form the
        // peer's command is given and its report is compared in.
        juce::MemoryOutputStream meta;
        meta.writeInt (writeIndex);         // little-endian
        for (int i = 0; i < 3; ++i)
            meta.writeInt (0);
        meta.writeShort ((short) bars);
        meta.writeShort (0);
        return juce::String::toHexString (meta.getData(), (int) meta.getDataSize(), 0);
    };

    struct Case { const char* what; juce::MemoryBlock leadEvents; };
    const Case cases[] = {
        { "a song with a loop in Lead", someEvents() },
        { "a song of no loops",          {} },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        // Each part starts with 64 bytes of 5a, a write index of 64 and 4 bars, none of which the
        // song has, so anything left over from before can be told from what the song brings.
        for (int part = 0; part < 4; ++part)
            ASSERT_TRUE (peer().command ("loop " + juce::String (part) + " " + metadata (64, 4) + " " + juce::String::repeatedString ("5a", 64)));

        const auto song = userSong (juce::String ("Loops") + (test.leadEvents.isEmpty() ? "B" : "A"), {}, test.leadEvents);
        const auto result = send (song);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        const auto record = session->settle();

        ASSERT_TRUE (peer().command ("loops"));
        // The command makes the peer report its loops into the record; back() takes the newest
        // report, the one asked for after this case's send.
        const auto reports = session->settle().of ("loops");
        ASSERT_FALSE (reports.empty());
        const auto parts = reports.back()["parts"];
        KiruDeviceProperties mirror;
        mirror.attachExisting (session->runtime);

        for (int part = 0; part < 4; ++part)
        {
            SCOPED_TRACE (part);
            const auto held = parts[juce::Identifier (juce::String (part))];

            // Lead is device part 0: it holds the song's loop; every other part is empty.
            const auto lead = part == 0 && ! test.leadEvents.isEmpty();
            // Zero-filled to 4096 bytes, the length the report is expected to have for each part.
            // The song's 42 bytes go to the front, so bytes 42 to 63, which held 5a before, must
            // now be 0: writing the new loop over the old one without an erase would fail here.
            juce::MemoryBlock expectedEvents (4096, true);
            if (lead)
                expectedEvents.copyFrom (test.leadEvents.getData(), 0, test.leadEvents.getSize());
            EXPECT_EQ (held["meta"].toString(), lead ? metadata ((int) test.leadEvents.getSize(), 2) : juce::String::repeatedString ("00", 20));
            EXPECT_EQ (held["events"].toString(), juce::String::toHexString (expectedEvents.getData(), (int) expectedEvents.getSize(), 0));

            // The device tree holds the same.
            EXPECT_EQ (mirror.getLoopData (3 - part).getWriteIndex(), lead ? (int) test.leadEvents.getSize() : 0);
        }

        // The erase after the song's file and before any loop.
        const auto erase = indexOf (record, [] (const auto& e) { return e["event"].toString() == "transport-command" && (int) e["code"] == 3; });
        const auto songWrite = indexOf (record, [] (const auto& e) { return e["event"].toString() == "file" && (int) e["id"] == fileOpenForWrite; });
        const auto loopMeta = indexOf (record, [] (const auto& e) { return e["event"].toString() == "rx-block" && (int) e["type"] == loopMetaType; });
        EXPECT_GT (erase, songWrite);
        // Without loops no metadata block is sent, loopMeta is -1 and the comparison is false, as
        // expected. With a loop the metadata must follow the erase, which would otherwise clear it
        // again.
        EXPECT_EQ (loopMeta > erase, ! test.leadEvents.isEmpty());
    }
}

TEST_F (SongSenderPeer, AQuitDuringASendWaitsUntilTheDeviceHoldsTheWholeSong)
{
    const auto chords = libraryPreset (KiruMode::Chords, "QuitKeys");
    const auto song = userSong ("Quitting", chords, someEvents());
    const SongEntry entry (song);
    // Clears what an earlier request left, so the states read below come from this quit.
    session->application.resetQuitState();

    // Asked to quit as the send starts: held, and still held while the send runs.
    bool heldAtStart = false, releasedBeforeTheEnd = true;
    const auto result = send (song, [&]
    {
        heldAtStart = session->requestQuitIsHeld();
        // The preferred state is where a listener answers with holdQuit; the quit state read here
        // turns to quitNow once the quit really goes on.
        releasedBeforeTheEnd = session->application.getQuitState() == RuntimeRootProperties::quitNow;
    });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (heldAtStart);
    EXPECT_FALSE (releasedBeforeTheEnd);

    // At the send's end the quit goes on, and the device holds the song whole: its file, the
    // preset, its loop and its slot.
    EXPECT_EQ (session->application.getQuitState(), RuntimeRootProperties::quitNow);
    EXPECT_TRUE (sameFiles (entry.getFile(), session->store.getChildFile ("Songs/" + entry.getFile().getFileName())));
    const auto presetFile = PresetEntry (chords).getFile();
    EXPECT_TRUE (sameFiles (presetFile, session->store.getChildFile ("Presets/Chord/" + presetFile.getFileName())));
    const auto record = session->settle();
    EXPECT_GE (indexOf (record, isSongAssignment), 0) << "the slot was set before the send ended";
    EXPECT_GE (indexOf (record, [] (const auto& e) { return e["event"].toString() == "rx-block" && (int) e["type"] == loopEventsType; }), 0);
    EXPECT_TRUE (session->logs.contains ("the song's send to the device ended; the quit goes on"));

    // With no send running a quit is not held.
    session->application.resetQuitState();
    EXPECT_FALSE (session->requestQuitIsHeld());
}

TEST (SongSenderQuit, AQuitWaitsForASendThatNeverEndsOnlyUntilTheBound)
{
    // A send whose file request no link answers: the quit goes on after the bound.
    juce::ScopedJuceInitialiser_GUI juce;
    // The folder comes before the overrides that point into it, so it outlives them.
    test::ScopedTestFolder folder;
    test::ScopedFolderOverrides overrides { folder.get() };
    test::ScopedLogCapture log;
    RuntimeRootProperties application;
    application.attachOrCreate ({});
    juce::ValueTree persistent ("PelundType"), runtime ("PelundType");
    application.getTree().appendChild (runtime, nullptr);
    CommProperties link;
    link.attachOrCreate (runtime);
    // The link is set to connected by hand with no peer behind it, so the send starts and then
    // waits on its file request.
    link.setConnectedStatus (ConnectionStatus::connected, false);
    link.setHardwareSerialNumber (peerlink::serial);

    SongEntry song;
    song.setName ("Stuck");
    song.setUuid (juce::Uuid());
    const auto file = folder.get().getChildFile ("Stuck_" + song.getUuid().toString() + ".veltsong");
    // The song needs a real file: without one the send would fail and end, and there would be
    // nothing for the quit to wait for.
    ASSERT_TRUE (song.save (file).wasOk());
    song.setUrl (file);

    int done = 0;
    {
        // The argument is the bound in milliseconds: 300 here, which the log line gives as 0.3 s.
        // The sender has a scope of its own so that it is destroyed before done is read, and done
        // outlives the callback that refers to it.
        SongDeviceSender sender (300);
        sender.initialise (persistent, runtime);
        sender.send (song.getTree(), {}, [&] (const juce::Result&) { ++done; });
        ASSERT_TRUE (sender.isBusy());

        application.setPreferredQuitState (RuntimeRootProperties::quitNow);
        application.toggleSystemRequestedQuit();
        EXPECT_EQ (application.getPreferredQuitState(), RuntimeRootProperties::holdQuit);
        EXPECT_TRUE (test::pumpMessagesUntil ("the quit's bound", [&] { return application.getQuitState() == RuntimeRootProperties::quitNow; }));
        EXPECT_TRUE (log.contains ("the song's send to the device did not end within 0.3 s; the quit goes on"))
            << log.lines().joinIntoString ("\n");
        // The bound lets go of the quit, not of the send, which is still running.
        EXPECT_TRUE (sender.isBusy());
    }
    // Neither the passing of the bound nor the destruction of a sender with its send still open
    // calls the callback.
    EXPECT_EQ (done, 0);
}

TEST_F (SongSenderPeer, TheFileAndTheSlotTakeTheSongsDeviceName)
{
    // juce::String takes a plain char literal as ASCII, so the accented names go through
    // CharPointer_UTF8.
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };

    struct Case { const char* what; juce::String name; juce::String deviceStem; };
    // A blank becomes %20, the brackets %28 and %29, and an accented letter one escape for each of
    // its UTF-8 bytes: \xc3\xa9 gives %C3%A9. Letters, digits and the underscore stay as they are.
    const Case cases[] = {
        { "plain",   "Plain",                                   "Plain_" },
        { "blanks",  "Late Night (2)",                          "Late%20Night%20%282%29_" },
        { "accents", utf8 ("Caf\xc3\xa9 R\xc3\xaave"),        "Caf%C3%A9%20R%C3%AAve_" },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        const auto song = userSong (test.name, {}, {});
        const SongEntry entry (song);
        const auto deviceName = test.deviceStem + entry.getUuid().toString() + ".veltsong";

        const auto result = send (song);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        // The local file keeps its own name, blanks and accents included; the encoded name is
        // looked for on the device's side alone.
        EXPECT_TRUE (sameFiles (entry.getFile(), session->store.getChildFile ("Songs/" + deviceName)))
            << "the peer holds the song's file under its device name";
        const auto record = session->settle();
        const auto assigned = indexOf (record, isSongAssignment);
        ASSERT_GE (assigned, 0) << record.describe();
        EXPECT_EQ (record.all()[(size_t) assigned]["name"].toString(), deviceName) << "the slot is assigned that same name";
    }
}

TEST_F (SongSenderPeer, AFailedStepStopsTheRestAndSaysWhich)
{
    struct Case { const char* what; bool songFile; bool presetGoes; const char* says; };
    // The two cases fail at different steps, the first at the song's file and the second at a
    // preset's. The text in says is only the start of the message, as more may follow it.
    const Case cases[] = {
        { "a song without its file",            false, false, "The song's file did not reach the device" },
        { "a preset whose file goes meanwhile", true,  true,  "The preset GoneLead did not reach the device" },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        const auto lead = libraryPreset (KiruMode::Lead, "GoneLead");
        SongEntry song (userSong (juce::String ("Broken") + (test.songFile ? "B" : "A"), {}, someEvents()));
        // Set after userSong() has written the file, so the preset is in the tree that is sent but
        // not in the song's file. It is what makes the send need the preset's file.
        song.setPreset (KiruMode::Lead, PresetEntry (lead));
        if (! test.songFile)
        {
            ASSERT_TRUE (song.getFile().deleteFile());
        }

        const auto result = send (song.getTree(), [&]
        {
            // The preset's file goes once send() has returned, so the song's own file is still
            // there to be sent and the failure falls on the preset's step.
            if (test.presetGoes)
                PresetEntry (lead).getFile().deleteFile();
        });

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith (test.says)) << result.getErrorMessage();
        const auto record = session->settle();
        EXPECT_LT (indexOf (record, isSongAssignment), 0) << "no slot is assigned after a failure";
        if (! test.songFile)
        {
            EXPECT_TRUE (record.of ("rx-block").empty()) << "no loop is sent after the song's file failed";
        }
    }
}

TEST_F (SongSenderPeer, ASongOnlyTheDeviceHoldsIsCopiedIntoTheUserSongsFolder)
{
    struct Case { const char* what; bool ownUuid; bool ok; const char* says; };
    const Case cases[] = {
        { "the device's song",              true,  true,  "" },
        { "again: it is here already",      true,  false, "the song's file is already on this computer" },
        { "a file holding another song",    false, false, "the device's copy is another song" },
    };

    DeviceMediaTransfer transfer;
    transfer.initialise (session->persistent, session->runtime);

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        const juce::Uuid uuid;
        // The name carries the stub's uuid in each case. In the third the song inside has a uuid
        // of its own, so the name fits and the content does not.
        const auto fileName = juce::String (test.ownUuid ? "Remote" : "Other") + "_" + uuid.toString() + ".veltsong";
        SongEntry onDevice;
        onDevice.setName ("Remote");
        onDevice.setUuid (test.ownUuid ? uuid : juce::Uuid());
        const auto deviceFile = session->store.getChildFile ("Songs/" + fileName);
        deviceFile.getParentDirectory().createDirectory();
        // The last argument writes the file with CR LF line ends, and sameFiles() below asks for a
        // copy with exactly these bytes.
        deviceFile.replaceWithText (MediaEntry::toFileText (onDevice.getTree()), false, false, "\r\n");

        SongEntry stub;
        stub.setName ("Remote");
        stub.setUuid (uuid);
        stub.setUrl (juce::URL ("kiru://" + peerlink::serial + "/Songs/" + fileName));
        const auto target = SongLibrary::getUserSongsFolder().getChildFile (fileName);
        // Each round makes a new uuid and so a new file name, which means the first round's copy
        // is not in the second one's way. The file that blocks the second is therefore written
        // here.
        if (test.ownUuid && ! test.ok)
            target.replaceWithText ("a file of that name, copied before");

        auto done = std::make_shared<juce::Result> (juce::Result::ok());
        auto calls = std::make_shared<int> (0);
        transfer.copySongFromDevice (stub.getTree(), {}, [done, calls] (const juce::Result& r) { *done = r; ++*calls; });
        ASSERT_TRUE (test::pumpMessagesUntil ("the copy's end", [&] { return *calls > 0; }));

        EXPECT_EQ (done->wasOk(), test.ok) << done->getErrorMessage();
        if (test.ok)
        {
            EXPECT_TRUE (sameFiles (deviceFile, target));
            // A successful copy is also recorded as the song's local file, not just written.
            EXPECT_EQ (session->songs.getLocalFile (uuid), target);
            EXPECT_EQ (transfer.getCopiedSongFile(), target);
        }
        else
        {
            EXPECT_TRUE (done->getErrorMessage().contains (test.says)) << done->getErrorMessage();
            // In the second case the file that was there before must stay; in the third there was
            // none, and none may be left. ownUuid is true for the one and false for the other.
            EXPECT_EQ (target.existsAsFile(), test.ownUuid) << "nothing is left of a copy that is refused";
        }

        // Checked after success and failure alike. findFiles by itself does not leave out hidden
        // files, so a temporary file with a leading dot would be found.
        EXPECT_TRUE (SongLibrary::getUserSongsFolder().findChildFiles (juce::File::findFiles, false, ".*.download").isEmpty());
    }
}
