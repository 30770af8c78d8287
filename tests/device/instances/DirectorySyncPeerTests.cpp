// The directory sync end to end: the second-generation instance with its real link to the Python
// device peer, over and over: a first connection, reconnections to a device whose counters did
// or did not change, a second start of the program on its saved settings, and a link cut in the
// middle of a sync. What the instance asked to list is read from the frames the peer saw.

#include "InstanceFixture.h"

#include "device/commands/PelundComm.h"
#include "harness/DevicePeerProcess.h"
#include "harness/PeerLinkOptions.h"
#include "harness/SendQueueGate.h"
#include "shell/ValueTreeFile.h"

using namespace instances_test;

namespace
{
    const juce::String serial { "K2A0001234" };
    const juce::String songUuid { "44444444444444444444444444444444" }, presetUuid { "55555555555555555555555555555555" };
    const juce::String bassUuid { "66666666666666666666666666666666" }, hiddenUuid { "77777777777777777777777777777777" };
    const juce::String kickUuid { "88888888888888888888888888888888" }, padUuid { "99999999999999999999999999999999" };
    const juce::String looseUuid { "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" };

    /** How many entries of a preset list carry a uuid. */
    int entriesWithUuid (const juce::ValueTree& list, const juce::String& uuid)
    {
        return (int) std::count_if (list.begin(), list.end(), [&uuid] (const juce::ValueTree& entry) { return entry["uuid"].toString() == uuid; });
    }

    /** The folder of a listing request (a directory pull's first block: an empty chunk request and
        the folder's 128-byte field), or the empty text for any other frame. */
    juce::String listedFolderOf (const DevicePeerProcess::Event& event)
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (peerEvent::payload (event));
        const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
        constexpr size_t head = 8, chunkRequest = 8, field = 128;

        if (bytes.getSize() < head + chunkRequest + field || p[0] != 3 || p[1] != 1 || (p[2] << 8 | p[3]) != 4)
            return {};

        const bool firstPiece = (p[4] << 8 | p[5]) == 0;
        const bool listing = (p[6] << 8 | p[7]) == TYPE_DIRECTORY_LS;
        const bool emptyRequest = std::all_of (p + head, p + head + chunkRequest, [] (std::uint8_t b) { return b == 0; });

        if (! (firstPiece && listing && emptyRequest))
            return {};

        const auto* name = reinterpret_cast<const char*> (p + head + chunkRequest);
        return juce::String::fromUTF8 (name, (int) strnlen (name, field));
    }

    /** The program's instance without factory content: the local folders' first scan starts at
        once, and the libraries are to hold only what the device lists. */
    class DeviceItemsOnlyInstance : public PelundDeviceInstance
    {
    public:
        using PelundDeviceInstance::PelundDeviceInstance;

        ArchiveBytes getContentBundle() const override      { return {}; }
    };

    class DirectorySyncPeerTest : public InstanceTest
    {
    protected:
        DirectorySyncPeerTest()
        {
            linkFolder.createDirectory();
            store.createDirectory();
        }

        ~DirectorySyncPeerTest() override
        {
            // The instance first: it closes its end while the peer still serves the other.
            instance.reset();
            peer.reset();
        }

        void addToStore (const juce::String& path, const juce::String& content = "<x/>")
        {
            const auto file = store.getChildFile (path);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (content));
        }

        /** A (new) peer on the link's path, given its control commands; the instance reconnects to it. */
        bool startPeer (const juce::StringArray& commands = {})
        {
            peer.reset();       // its socat goes before the next one takes the path
            peer = std::make_unique<DevicePeerProcess>();
            return peer->start (linkFolder, { "--store", store.getFullPathName() })
                && std::all_of (commands.begin(), commands.end(), [this] (const juce::String& line) { return peer->command (line); });
        }

        /** A program start: a fresh run-time root, the instance's slots in the registry's order. */
        void startInstance()
        {
            instance.reset();
            runtimeRoot = juce::ValueTree ("RuntimeRoot");
            const auto port = peer->getPortPath();
            instance = std::make_unique<DeviceItemsOnlyInstance> ([port] { return peerLinkOptions (port); });
            instance->initialise (persistentRoot, runtimeRoot);
            instance->attachAppProperties();
            instance->createComm();
            instance->startFirmwareUpdateCheck();
            instance->createMediaManagers();
            instance->enable();
        }

        /** Waits until the counters of the `count`th connection have been answered and every listing
            they started is in. */
        bool waitForSync (int count)
        {
            // The peer's events come through a pipe of their own, behind the link: the sync can be
            // over before the record of its last listing has been read. A command's "done" comes
            // after every event the peer wrote before it.
            return test::pumpMessagesUntil ([&]
            {
                const auto& queue = instance->getListingQueue();
                return logs.count ("got sample pool dir write counter") >= count && queue.isQueueEmpty()
                    && queue.getOutstandingCount() == 0;
            }, 60000) && peer->command ("delay 0");
        }

        /** The next program start: a new persistent root read from the settings file (and saved
            to it while `saved` lives), a new peer; true once the second connection's sync is in. */
        bool startAgainFrom (const juce::File& settings, ValueTreeFile& saved)
        {
            persistentRoot = juce::ValueTree ("PersistentRoot");
            saved.bind (persistentRoot, settings);

            if (! startPeer())
                return false;

            startInstance();
            return waitForSync (2);
        }

        /** The folders the current peer was asked to list, in order. */
        juce::StringArray listedFolders() const
        {
            juce::StringArray folders;

            for (const auto& e : peer->getEvents ("frame"))
                if (const auto listed = listedFolderOf (e); listed.isNotEmpty())
                    folders.add (listed);

            return folders;
        }

        int counter (const char* name)      { return instance->getDirectoryCounters().getCounter (serial, name); }

        test::ScopedLogCapture logs;
        juce::File linkFolder = folder / "link";
        juce::File store = folder / "store";
        std::unique_ptr<DevicePeerProcess> peer;
        std::unique_ptr<PelundDeviceInstance> instance;
    };

    const juce::StringArray firstSyncOrder { "/Songs", "/Presets/Drum", "/SamplePools", "/Presets/Bass", "/Presets/Chord",
                                             "/Presets/Lead", "/SamplePools/Factory", "/SamplePools/User",
                                             "/SamplePools/Factory/Pads", "/SamplePools/User/Kick" };
}

TEST_F (DirectorySyncPeerTest, AFirstConnectionListsEveryFolderInOrderEntersWhatItFindsAndSavesTheCounters)
{
    addToStore ("Songs/New Song (1)_" + songUuid + ".veltsong", "<SongEntry/>");
    addToStore ("Songs/DefaultSavedSong.veltsong");
    addToStore ("Songs/._Hidden_" + hiddenUuid + ".veltsong");
    addToStore ("Songs/notes.txt");
    addToStore ("Presets/Lead/Lead_" + presetUuid + ".veltpreset", "<PresetEntry/>");
    addToStore ("Presets/Bass/Low End_" + bassUuid + ".veltpreset", "<PresetEntry/>");
    addToStore ("SamplePools/User/Kick/Kick_" + kickUuid + ".wav");
    addToStore ("SamplePools/Factory/Pads/Pad_" + padUuid + ".wav");
    addToStore ("SamplePools/Factory/Loose_" + looseUuid + ".wav");

    const auto settings = folder / "app.properties";
    {
        ValueTreeFile saved;
        saved.bind (persistentRoot, settings);
        ASSERT_TRUE (startPeer()) << "the peer did not start (python3-serial, socat)";
        startInstance();
        ASSERT_TRUE (waitForSync (1));
        instance->disable();
    }

    EXPECT_EQ (listedFolders(), firstSyncOrder);

    auto& songs = instance->getSongManager()->getLibrary();
    ASSERT_EQ (songs.getNumSongs(), 1);
    EXPECT_EQ (songs.getSongAt (0)["name"].toString(), "New Song (1)");
    EXPECT_FALSE (instance->getSongLocations().isOnDevice (juce::Uuid (hiddenUuid), serial));
    EXPECT_TRUE (instance->getPresetLocations().isOnDevice (juce::Uuid (presetUuid), serial));
    EXPECT_EQ (entriesWithUuid (instance->getPresetLibrary().getListForMode (KiruMode::Lead), presetUuid), 1);
    EXPECT_EQ (entriesWithUuid (instance->getPresetLibrary().getListForMode (KiruMode::Bass), bassUuid), 1);

    auto& samples = instance->getSampleLocations();
    EXPECT_EQ (samples.getDeviceUrl (juce::Uuid (kickUuid), serial).toString (false),
               "kiru://" + serial + "/SamplePools/User/Kick/Kick_" + kickUuid + ".wav");
    EXPECT_EQ (samples.getDeviceUrl (juce::Uuid (padUuid), serial).toString (false),
               "kiru://" + serial + "/SamplePools/Factory/Pads/Pad_" + padUuid + ".wav");
    EXPECT_FALSE (samples.isOnDevice (juce::Uuid (looseUuid), serial)) << "a file directly in a pool is no sample";
    EXPECT_FALSE (logs.contains ("User sample pool"));

    // The peer's counters start at 0; they are what "app.properties" keeps for this serial number.
    for (const auto* attribute : { "songDir", "presetDir", "samplePoolDir" })
    {
        const auto stored = test::runProcess ({ SOLVANE_XMLLINT, "--xpath",
                                                "string(//PelundType/DirectoryCounters/DeviceDirectoryCounters[@serialNumber='"
                                                    + serial + "']/@" + attribute + ")",
                                                settings.getFullPathName() }).output.trim();
        EXPECT_EQ (stored, "0") << attribute;
    }
}

TEST_F (DirectorySyncPeerTest, EachReconnectionListsOnlyTheFoldersWhoseCountersChanged)
{
    addToStore ("Presets/Lead/Lead_" + presetUuid + ".veltpreset", "<PresetEntry/>");
    ASSERT_TRUE (startPeer());
    startInstance();
    ASSERT_TRUE (waitForSync (1));
    ASSERT_EQ (counter ("presetDir"), 0);

    // The device comes back with its preset counter raised elsewhere: only the presets are listed.
    ASSERT_TRUE (startPeer ({ "value 3 44 05000000" }));
    ASSERT_TRUE (waitForSync (2));
    EXPECT_EQ (listedFolders(), juce::StringArray ({ "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" }));
    EXPECT_EQ (counter ("presetDir"), 5);
    EXPECT_EQ (counter ("songDir"), 0);
    EXPECT_TRUE (instance->getPresetLocations().isOnDevice (juce::Uuid (presetUuid), serial));

    // Unchanged since: nothing is listed, the known preset is announced again. (The factory presets'
    // scan may still be filling the list: only the device preset's entries are counted.)
    instance->getPresetLibrary().getListForMode (KiruMode::Lead).removeAllChildren (nullptr);
    ASSERT_TRUE (startPeer ({ "value 3 44 05000000" }));
    ASSERT_TRUE (waitForSync (3));
    EXPECT_TRUE (listedFolders().isEmpty());
    EXPECT_EQ (entriesWithUuid (instance->getPresetLibrary().getListForMode (KiruMode::Lead), presetUuid), 1);

    // The device loses its User pool; its next sample-pool counter lists the pools and asks for it back.
    auto& layer = dynamic_cast<PelundComm&> (*instance->getComm());
    layer.queueDeleteDirectory ("/SamplePools/User");
    instance->getDeviceProperties().requestSamplePoolDirWriteCounter();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return counter ("samplePoolDir") == 1; }, 60000));
    EXPECT_EQ (listedFolders(), juce::StringArray ("/SamplePools"));
    EXPECT_TRUE (logs.contains ("Firware didn't list the User sample pool as existing"));
    EXPECT_TRUE (peer->waitForEvents ("file", 1, 30000, [] (const DevicePeerProcess::Event& e)
    {
        return (int) e["id"] == 8 && juce::JSON::toString (e["fields"]).contains ("/SamplePools/User");
    })) << "the User pool is made again";
}

TEST_F (DirectorySyncPeerTest, AWriteOfTheProgramsOwnWithItsSkipFlagStoresTheRaisedCounterWithoutAListing)
{
    ASSERT_TRUE (startPeer());
    startInstance();
    ASSERT_TRUE (waitForSync (1));
    const auto listedBefore = listedFolders().size();

    // As the media transfer does after a send: the flag, then the counter the write raised.
    instance->getDirectoryCounters().setSkipPresetDirScan (serial, true);
    dynamic_cast<PelundComm&> (*instance->getComm()).queueCreateDirectory ("/Presets/Lead/Mine");
    instance->getDeviceProperties().requestPresetDirWriteCounter();

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return counter ("presetDir") == 1; }, 60000));
    EXPECT_TRUE (logs.contains ("skipping preset scan"));
    EXPECT_FALSE (instance->getDirectoryCounters().getSkipPresetDirScan (serial));
    EXPECT_EQ (instance->getListingQueue().getOutstandingCount(), 0) << "no listing asked for";
    EXPECT_EQ (listedFolders().size(), listedBefore);
}

TEST_F (DirectorySyncPeerTest, ASecondStartOnTheSavedCountersListsNothingAndAnnouncesTheKnownItems)
{
    addToStore ("Songs/Evening Tune_" + songUuid + ".veltsong", "<SongEntry/>");
    addToStore ("Presets/Lead/Lead_" + presetUuid + ".veltpreset", "<PresetEntry/>");
    const auto settings = folder / "app.properties";
    ASSERT_TRUE (startPeer());
    {
        ValueTreeFile saved;
        saved.bind (persistentRoot, settings);
        startInstance();
        ASSERT_TRUE (waitForSync (1));
        instance.reset();
    }
    ASSERT_EQ (listedFolders().size(), 7);

    // The next start reads "app.properties" into a new persistent root.
    ValueTreeFile saved;
    ASSERT_TRUE (startAgainFrom (settings, saved));

    EXPECT_TRUE (listedFolders().isEmpty());
    auto& songs = instance->getSongManager()->getLibrary();
    ASSERT_EQ (songs.getNumSongs(), 1);
    EXPECT_EQ (songs.getSongAt (0)["name"].toString(), "Evening Tune");
    EXPECT_EQ (entriesWithUuid (instance->getPresetLibrary().getListForMode (KiruMode::Lead), presetUuid), 1);
}

TEST_F (DirectorySyncPeerTest, ALinkCutAfterTheThirdPresetListingStoresNoCounterAndTheNextConnectionListsAgain)
{
    addToStore ("Presets/Lead/Lead_" + presetUuid + ".veltpreset", "<PresetEntry/>");
    ASSERT_TRUE (startPeer());
    startInstance();

    // Whatever the instance asks after the Chord listing waits behind a gate: the Lead listing
    // is still unsent when the link goes.
    juce::WaitableEvent gate;
    KiruDeviceProperties watcher;
    watcher.attachExisting (instance->getRuntimeTree());
    watcher.onFileListDirectory = [&] (const juce::String& listed)
    {
        if (listed == "/Presets/Chord")
            holdSendQueue (*instance->getComm(), gate, 30000);
    };
    watcher.setListening (true);

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return logs.contains ("file listing for /Presets/Chord"); }, 60000));
    ASSERT_TRUE (peer->command ("vanish"));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return instance->getCommProperties().getConnectedStatus() != ConnectionStatus::connected; }, 20000));
    gate.signal();
    watcher.setListening (false);

    EXPECT_FALSE (listedFolders().contains ("/Presets/Lead"));
    EXPECT_EQ (counter ("songDir"), -1);
    EXPECT_EQ (counter ("presetDir"), -1);
    EXPECT_EQ (counter ("samplePoolDir"), -1);

    // The same device, the same counters: the cut sync is done again, whole.
    ASSERT_TRUE (startPeer());
    ASSERT_TRUE (waitForSync (2));
    EXPECT_EQ (listedFolders(), juce::StringArray ({ "/Songs", "/Presets/Drum", "/SamplePools", "/Presets/Bass", "/Presets/Chord",
                                                     "/Presets/Lead", "/SamplePools/User" }));
    EXPECT_EQ (counter ("presetDir"), 0);
    EXPECT_TRUE (instance->getPresetLocations().isOnDevice (juce::Uuid (presetUuid), serial));
}

TEST_F (DirectorySyncPeerTest, ItemsOnlyTheDeviceHoldsShowTheNamesInsideTheirFilesReadOnceAndKeptForTheNextStart)
{
    addToStore ("Presets/Lead/DeviceLead_" + presetUuid + ".veltpreset",
                "<PresetEntry uuid=\"" + presetUuid + "\" name=\"Device Lead\" mode=\"Lead\"><SoundPreset/></PresetEntry>");
    addToStore ("Songs/PeerSong_" + songUuid + ".veltsong", "<SongEntry uuid=\"" + songUuid + "\" name=\"Evening Tune\"/>");
    const auto settings = folder / "app.properties";

    const auto presetName = [this]
    {
        return instance->getPresetLibrary().findPresetByUuid (juce::Uuid (presetUuid))["name"].toString();
    };
    const auto songName = [this] { return instance->getSongManager()->getLibrary().findByUuid (juce::Uuid (songUuid))["name"].toString(); };
    const auto reads = [this]
    {
        juce::StringArray opened;
        for (const auto& e : peer->getEvents ("file"))
            if ((int) e["id"] == 0)
                opened.add (juce::JSON::toString (e["fields"], true));
        return opened;
    };

    ASSERT_TRUE (startPeer());
    {
        ValueTreeFile saved;
        saved.bind (persistentRoot, settings);
        startInstance();
        ASSERT_TRUE (waitForSync (1));
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return presetName() == "Device Lead" && songName() == "Evening Tune"; }, 60000))
            << presetName() << " / " << songName();
        EXPECT_EQ (reads().size(), 2) << reads().joinIntoString ("; ");
        instance.reset();
    }

    // The next start reads "app.properties": the names are known, nothing is read for them.
    ValueTreeFile saved;
    ASSERT_TRUE (startAgainFrom (settings, saved));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return presetName() == "Device Lead" && songName() == "Evening Tune"; }, 20000))
        << presetName() << " / " << songName();
    test::pumpMessages (500);
    EXPECT_TRUE (reads().isEmpty()) << reads().joinIntoString ("; ");
}
