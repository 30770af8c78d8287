// The directory sync end to end: the second-generation instance with its real link to the Python
// device peer, over and over: a first connection, reconnections to a device whose counters did
// or did not change, a second start of the program on its saved settings, and a link cut in the
// middle of a sync. What the instance asked to list is read from the peer's record.

#include "InstanceFixture.h"

#include "device/commands/PelundComm.h"
#include "harness/PeerSession.h"
#include "harness/SendQueueGate.h"
#include "shell/ValueTreeFile.h"

using namespace instances_test;

namespace
{
    using peerlink::serial;
    const juce::String songUuid { "44444444444444444444444444444444" }, presetUuid { "55555555555555555555555555555555" };
    const juce::String bassUuid { "66666666666666666666666666666666" }, hiddenUuid { "77777777777777777777777777777777" };
    const juce::String kickUuid { "88888888888888888888888888888888" }, padUuid { "99999999999999999999999999999999" };
    const juce::String looseUuid { "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" };
    constexpr int fileOpenForRead = 0, fileCreateDirectory = 8;

    /** How many entries of a preset list carry a uuid. */
    int entriesWithUuid (const juce::ValueTree& list, const juce::String& uuid)
    {
        return (int) std::count_if (list.begin(), list.end(), [&uuid] (const juce::ValueTree& entry) { return entry["uuid"].toString() == uuid; });
    }

    /** The program's instance without factory content: the local folders' first scan starts at
        once, and the libraries are to hold only what the device lists. */
    class DeviceItemsOnlyInstance : public PelundDeviceInstance
    {
    public:
        using PelundDeviceInstance::PelundDeviceInstance;

        ArchiveBytes getContentBundle() const override      { return {}; }
    };

    class DirectorySyncPeerTest : public ::testing::Test
    {
    protected:
        ~DirectorySyncPeerTest() override
        {
            // The instance first: it closes its end while the peer still serves the other.
            instance.reset();
        }

        void SetUp() override
        {
            ASSERT_TRUE (session.started) << session.peer.getLastError();
        }

        void TearDown() override
        {
            FirmwareUpdaterService::deleteInstance();
        }

        void addToStore (const juce::String& path, const juce::String& content = "<x/>")
        {
            const auto file = session.store.getChildFile (path);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (content));
        }

        /** Another device at the link's path, given its control commands; the instance reconnects
            to it. What it is asked is heard from its start. */
        bool startPeer (const juce::StringArray& commands = {})
        {
            heard = {};
            return session.replacePeer (commands);
        }

        /** The program's end: its instance goes, with its link. */
        void stopInstance()
        {
            session.commandLayer = nullptr;
            instance.reset();
        }

        /** A program start: a fresh run-time root, the instance's slots in the registry's order. */
        void startInstance()
        {
            stopInstance();
            runtimeRoot = juce::ValueTree ("RuntimeRoot");
            const auto port = session.peer.getPortPath();
            instance = std::make_unique<DeviceItemsOnlyInstance> ([port] { return peerLinkOptions (port); });
            instance->initialise (persistentRoot, runtimeRoot);
            instance->attachAppProperties();
            instance->createComm();
            instance->startFirmwareUpdateCheck();
            instance->createMediaManagers();
            instance->enable();
            session.commandLayer = instance->getComm();
        }

        /** Waits until the counters of the `count`th connection have been answered and every listing
            they started is in: the sync runs on the instance's clock. */
        bool waitForSync (int count)
        {
            return test::pumpMessagesUntil ("the directory sync's counters and listings", [&]
            {
                const auto& queue = instance->getListingQueue();
                return session.logs.count ("got sample pool dir write counter") >= count && queue.isQueueEmpty()
                    && queue.getOutstandingCount() == 0;
            });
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

        /** What the current peer was asked since it started, once the link is settled. */
        const PeerRecord& heardSoFar()
        {
            heard += session.settle();
            return heard;
        }

        /** The folders the current peer was asked to list, in order. */
        juce::StringArray listedFolders()   { return heardSoFar().listings(); }

        int counter (const char* name)      { return instance->getDirectoryCounters().getCounter (serial, name); }

        peerlink::Session session;
        juce::ValueTree persistentRoot { "PersistentRoot" };
        juce::ValueTree runtimeRoot { "RuntimeRoot" };
        PeerRecord heard;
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

    const auto settings = session.folder / "app.properties";
    {
        ValueTreeFile saved;
        saved.bind (persistentRoot, settings);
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
    EXPECT_FALSE (session.logs.contains ("User sample pool"));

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
    ASSERT_TRUE (test::pumpMessagesUntil ("the sample pools' counter and the missing pool's line", [&]
    {
        return counter ("samplePoolDir") == 1 && session.logs.contains ("Firware didn't list the User sample pool as existing");
    }));
    EXPECT_EQ (listedFolders(), juce::StringArray ("/SamplePools"));
    const auto made = heardSoFar().files (fileCreateDirectory);
    EXPECT_TRUE (std::any_of (made.begin(), made.end(), [] (const PeerRecord::Event& e)
    {
        return juce::JSON::toString (e["fields"]).contains ("/SamplePools/User");
    })) << "the User pool is made again";
}

TEST_F (DirectorySyncPeerTest, AWriteOfTheProgramsOwnWithItsSkipFlagStoresTheRaisedCounterWithoutAListing)
{
    startInstance();
    ASSERT_TRUE (waitForSync (1));
    const auto listedBefore = listedFolders().size();

    // As the media transfer does after a send: the flag, then the counter the write raised.
    instance->getDirectoryCounters().setSkipPresetDirScan (serial, true);
    dynamic_cast<PelundComm&> (*instance->getComm()).queueCreateDirectory ("/Presets/Lead/Mine");
    instance->getDeviceProperties().requestPresetDirWriteCounter();

    ASSERT_TRUE (test::pumpMessagesUntil ("the presets' counter", [&] { return counter ("presetDir") == 1; }));
    EXPECT_TRUE (session.logs.contains ("skipping preset scan"));
    EXPECT_FALSE (instance->getDirectoryCounters().getSkipPresetDirScan (serial));
    EXPECT_EQ (instance->getListingQueue().getOutstandingCount(), 0) << "no listing asked for";
    EXPECT_EQ (listedFolders().size(), listedBefore);
}

TEST_F (DirectorySyncPeerTest, ASecondStartOnTheSavedCountersListsNothingAndAnnouncesTheKnownItems)
{
    addToStore ("Songs/Evening Tune_" + songUuid + ".veltsong", "<SongEntry/>");
    addToStore ("Presets/Lead/Lead_" + presetUuid + ".veltpreset", "<PresetEntry/>");
    const auto settings = session.folder / "app.properties";
    {
        ValueTreeFile saved;
        saved.bind (persistentRoot, settings);
        startInstance();
        ASSERT_TRUE (waitForSync (1));
        stopInstance();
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
    startInstance();

    // Whatever the instance asks after the Chord listing waits behind a gate: the Lead listing
    // is still unsent when the link goes.
    juce::WaitableEvent gate;
    KiruDeviceProperties watcher;
    watcher.attachExisting (instance->getRuntimeTree());
    watcher.onFileListDirectory = [&] (const juce::String& listed)
    {
        if (listed == "/Presets/Chord")
            holdSendQueue (*instance->getComm(), gate);
    };
    watcher.setListening (true);

    ASSERT_TRUE (test::pumpMessagesUntil ("the Chord listing", [&] { return session.logs.contains ("file listing for /Presets/Chord"); }));
    session.peer.unplug();
    ASSERT_TRUE (test::pumpMessagesUntil ("the link to notice the unplug", [&]
    {
        return instance->getCommProperties().getConnectedStatus() != ConnectionStatus::connected;
    }));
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
    const auto settings = session.folder / "app.properties";

    const auto presetName = [this]
    {
        return instance->getPresetLibrary().findPresetByUuid (juce::Uuid (presetUuid))["name"].toString();
    };
    const auto songName = [this] { return instance->getSongManager()->getLibrary().findByUuid (juce::Uuid (songUuid))["name"].toString(); };
    const auto reads = [this]
    {
        juce::StringArray opened;
        for (const auto& e : heardSoFar().files (fileOpenForRead))
            opened.add (juce::JSON::toString (e["fields"], true));
        return opened;
    };

    {
        ValueTreeFile saved;
        saved.bind (persistentRoot, settings);
        startInstance();
        ASSERT_TRUE (waitForSync (1));
        ASSERT_TRUE (test::pumpMessagesUntil ("the names read from the device's files", [&]
        {
            return presetName() == "Device Lead" && songName() == "Evening Tune";
        })) << presetName() << " / " << songName();
        EXPECT_EQ (reads().size(), 2) << reads().joinIntoString ("; ");
        stopInstance();
    }

    // The next start reads "app.properties": the names are known, nothing is read for them.
    ValueTreeFile saved;
    ASSERT_TRUE (startAgainFrom (settings, saved));
    ASSERT_TRUE (test::pumpMessagesUntil ("the names kept from the first start", [&]
    {
        return presetName() == "Device Lead" && songName() == "Evening Tune";
    })) << presetName() << " / " << songName();
    EXPECT_TRUE (reads().isEmpty()) << reads().joinIntoString ("; ");
}
