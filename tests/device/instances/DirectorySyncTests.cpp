// The directory sync of the second-generation instance, driven through its trees as the link
// would write them: the link state's serial number and status, the counter replies and the
// listings. A test wrapper of the device tree records the requests the instance makes.

#include "InstanceFixture.h"

#include "filenames/MediaFileNames.h"
#include "library/PresetManager.h"
#include "shell/ValueTreeFile.h"

using namespace instances_test;

namespace
{
    const juce::String serial { "K2A0001234" };
    const juce::String songUuid { "11111111111111111111111111111111" };
    const juce::String presetUuid { "22222222222222222222222222222222" };
    const juce::String sampleUuid { "33333333333333333333333333333333" };

    /** The second-generation instance with the link's trees but no link. */
    class LinklessPelundInstance : public PelundDeviceInstance
    {
    public:
        LinklessPelundInstance() : PelundDeviceInstance ({}) {}

        // No factory content: the local folders' first scan starts at once, and the libraries are
        // to hold only what the device lists.
        ArchiveBytes getContentBundle() const override      { return {}; }

        void createComm() override
        {
            CommProperties link;
            link.attachOrCreate (runtimeTree);
            KiruDeviceProperties mirror;
            mirror.attachOrCreate (runtimeTree);
            bindDeviceTrees();
        }
    };

    juce::String dirLine (const juce::String& name)                { return name + "  DIR 0\r\n"; }
    juce::String fileLine (const juce::String& name, int crc)      { return name + "  FILE  ARCHIVE " + juce::String (crc) + "\r\n"; }

    class DirectorySyncTest : public InstanceTest
    {
    protected:
        void SetUp() override
        {
            instance.initialise (persistentRoot, runtimeRoot);
            instance.attachAppProperties();
            instance.createComm();
            instance.createMediaManagers();
            // The listing retries wait for the test's ticks.
            retryTicks = &instance.getListingQueue().useManualRetryTicks();

            const auto runtimeTree = runtimeRoot.getChildWithName ("PelundType");
            link.attachExisting (runtimeTree);
            device.attachExisting (runtimeTree);
            device.onFileListDirectory = [this] (const juce::String& listed) { listings.add (listed); };
            device.onRequestSongDirWriteCounter = [this] { counterRequests.add ("song"); };
            device.onRequestPresetDirWriteCounter = [this] { counterRequests.add ("preset"); };
            device.onRequestSamplePoolDirWriteCounter = [this] { counterRequests.add ("samplePool"); };
            device.setListening (true);
        }

        void connect (const juce::String& serialNumber = serial)
        {
            link.setConnectedStatus (ConnectionStatus::connected, false);
            link.setHardwareSerialNumber (serialNumber);
        }

        void disconnect()           { link.resetConnection(); }

        /** The link drops and comes back; the new connection's counters are as given. */
        void reconnectWithCounters (int song, int preset, int samplePool)
        {
            disconnect();
            listings.clear();
            connect();
            replyCounters (song, preset, samplePool);
        }

        /** Plain writes, as the link makes them: a value equal to the one in the tree is not heard. */
        void replyCounters (int song, int preset, int samplePool)
        {
            device.setSongDirWriteCounter (song);
            device.setPresetDirWriteCounter (preset);
            device.setSamplePoolDirWriteCounter (samplePool);
        }

        void replyListing (const juce::String& listed, const juce::String& text = {})
        {
            device.setFileListDirectoryPath (listed);
            device.setFileListDirectoryData (text);
        }

        /** Answers every listing asked for, in order, with the texts given per folder (none: empty). */
        void answerAllListings (const std::map<juce::String, juce::String>& texts = {})
        {
            for (int i = 0; i < listings.size(); ++i)
            {
                const auto it = texts.find (listings[i]);
                replyListing (listings[i], it != texts.end() ? it->second : juce::String());
            }
        }

        DirectoryCounters& counters()   { return instance.getDirectoryCounters(); }

        /** Ticks the listing retries (manual ticks) until the folder is asked for again; the ticks
            that took, or -1 when it was not within `maximumTicks`. */
        int ticksUntilAsked (const juce::String& folderName, int maximumTicks = 64)
        {
            const auto before = listings.size();

            for (int tick = 1; tick <= maximumTicks; ++tick)
            {
                retryTicks->tick();

                for (int i = before; i < listings.size(); ++i)
                    if (listings[i] == folderName)
                        return tick;
            }

            return -1;
        }

        /** Runs the message loop until every listing received is entered (bounded). */
        bool enterListings()
        {
            return test::pumpMessagesUntil ("the listing intake's entering", [this] { return ! instance.getListingIntake().isEntering(); });
        }

        LinklessPelundInstance instance;
        ManualTickSource* retryTicks = nullptr;
        CommProperties link;
        KiruDeviceProperties device;
        juce::StringArray listings, counterRequests;
    };
}

TEST_F (DirectorySyncTest, AFirstConnectionListsEveryFolderInOrderAndStoresTheCountersAfterTheLastReply)
{
    test::ScopedLogCapture log;
    connect();
    EXPECT_EQ (counterRequests, juce::StringArray ({ "song", "preset", "samplePool" }));

    replyCounters (5, 7, 9);
    EXPECT_EQ (listings, juce::StringArray ({ "/Songs", "/Presets/Drum", "/SamplePools" }));

    answerAllListings ({ { "/SamplePools", dirLine ("User") + dirLine ("Other") } });

    EXPECT_EQ (listings, juce::StringArray ({ "/Songs", "/Presets/Drum", "/SamplePools", "/Presets/Bass", "/Presets/Chord",
                                              "/Presets/Lead", "/SamplePools/User", "/SamplePools/Other" }));
    EXPECT_EQ (counters().getCounter (serial, "songDir"), 5);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 7);
    EXPECT_EQ (counters().getCounter (serial, "samplePoolDir"), 9);
    EXPECT_TRUE (log.contains ("Storing preset directory counter: 7 for device " + serial));
    EXPECT_TRUE (log.contains ("Storing sample pool directory counter: 9 for device " + serial));
    EXPECT_FALSE (log.contains ("User sample pool"));
}

TEST_F (DirectorySyncTest, ACounterWaitsUntilTheLastOutstandingListingIsAnswered)
{
    connect();
    replyCounters (5, 7, 9);

    // /Songs answered while /Presets/Drum and /SamplePools are still out: nothing is stored.
    replyListing ("/Songs");
    EXPECT_EQ (counters().getCounter (serial, "songDir"), -1);

    for (const auto* listed : { "/Presets/Drum", "/SamplePools", "/Presets/Bass", "/Presets/Chord" })
        replyListing (listed, juce::String (listed) == "/SamplePools" ? dirLine ("User") : juce::String());

    EXPECT_EQ (counters().getCounter (serial, "presetDir"), -1);
    replyListing ("/Presets/Lead");
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), -1);   // the User pool is still out
    replyListing ("/SamplePools/User");
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 7);
}

TEST_F (DirectorySyncTest, ALinkDropAfterTheThirdPresetListingStoresNoCounter)
{
    connect();
    device.setPresetDirWriteCounter (7);

    replyListing ("/Presets/Drum");
    replyListing ("/Presets/Bass");
    replyListing ("/Presets/Chord");
    ASSERT_EQ (listings.size(), 4);      // Lead was asked for, and the link drops before it answers

    disconnect();
    EXPECT_TRUE (instance.getListingQueue().isQueueEmpty());
    EXPECT_EQ (instance.getListingQueue().getOutstandingCount(), 0);

    // The next connection finds the counter unstored and lists again.
    listings.clear();
    connect();
    device.setPresetDirWriteCounter (7);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), -1);
    EXPECT_EQ (listings, juce::StringArray ("/Presets/Drum"));
}

TEST_F (DirectorySyncTest, AFailedListingIsAskedAgainAfterGrowingPausesAndTheCountersWaitForIt)
{
    test::ScopedLogCapture log;
    connect();
    replyCounters (5, 7, 9);

    // The Drum listing fails twice; the sync goes on with the next preset folder meanwhile.
    instance.onDirectoryListingFailed ("/Presets/Drum");
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (listings.size(), 4) << "the next folder is asked for, Drum not yet again";
    EXPECT_TRUE (log.contains ("The listing of /Presets/Drum failed (attempt 1 of 8): it is asked for again in 0.5 s"));

    for (const auto* listed : { "/Songs", "/SamplePools", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" })
        replyListing (listed);
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (counters().getCounter (serial, "songDir"), -1) << "no counter is stored while a folder waits";
    EXPECT_FALSE (instance.isSyncIdle());

    EXPECT_EQ (ticksUntilAsked ("/Presets/Drum"), 2) << "0.5 s";
    instance.onDirectoryListingFailed ("/Presets/Drum");
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (ticksUntilAsked ("/Presets/Drum"), 4) << "1 s";

    // Listed at the third attempt: every counter is stored, the presets' too.
    replyListing ("/Presets/Drum", fileLine ("Kick_" + presetUuid + ".veltpreset", 33));
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (counters().getCounter (serial, "songDir"), 5);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 7);
    EXPECT_EQ (counters().getCounter (serial, "samplePoolDir"), 9);
    EXPECT_TRUE (instance.getPresetLocations().isOnDevice (juce::Uuid (presetUuid), serial));
    EXPECT_TRUE (instance.isSyncIdle());
    EXPECT_FALSE (retryTicks->isRunning());
}

TEST_F (DirectorySyncTest, AFolderThatFailsEveryAttemptIsGivenUpAndListedAgainAtTheNextCounterReply)
{
    test::ScopedLogCapture log;
    connect();
    replyCounters (5, 7, 9);
    replyListing ("/Songs");
    replyListing ("/SamplePools");

    // The pauses double from 0.5 s to at most 8 s, in ticks of 250 ms.
    std::vector<int> pauses;
    for (int attempt = 1; attempt < DirectoryListingQueue::maxAttempts; ++attempt)
    {
        instance.onDirectoryListingFailed ("/Presets/Drum");
        ASSERT_TRUE (enterListings());
        pauses.push_back (ticksUntilAsked ("/Presets/Drum"));
    }
    EXPECT_EQ (pauses, (std::vector<int> { 2, 4, 8, 16, 32, 32, 32 }));

    for (const auto* listed : { "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" })
        replyListing (listed);
    instance.onDirectoryListingFailed ("/Presets/Drum");
    ASSERT_TRUE (enterListings());

    EXPECT_TRUE (log.contains ("The listing of /Presets/Drum failed 8 times in a row"));
    EXPECT_EQ (ticksUntilAsked ("/Presets/Drum", 200), -1) << "given up";
    EXPECT_TRUE (instance.isSyncIdle());
    EXPECT_EQ (counters().getCounter (serial, "songDir"), 5);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), -1);
    EXPECT_EQ (counters().getCounter (serial, "samplePoolDir"), 9);

    // The next counter reply, without a reconnect: the presets are listed again.
    listings.clear();
    device.setPresetDirWriteCounter (8);
    EXPECT_EQ (listings, juce::StringArray ("/Presets/Drum"));
    for (const auto* listed : { "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" })
        replyListing (listed);
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 8);

    // A failure reported for a folder nobody waits for changes nothing; a forced scan is not held up.
    instance.onDirectoryListingFailed ("/Presets/Drum");
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (instance.getListingQueue().getWaitingRetryCount(), 0);
    listings.clear();
    counters().triggerForcedDirScan (serial);
    EXPECT_EQ (listings, juce::StringArray ("/Songs"));
}

TEST_F (DirectorySyncTest, ARetryWaitingWhenTheDeviceLeavesIsNeverAsked)
{
    connect();
    replyCounters (5, 7, 9);
    instance.onDirectoryListingFailed ("/Songs");
    ASSERT_TRUE (enterListings());
    ASSERT_EQ (instance.getListingQueue().getWaitingRetryCount(), 1);

    disconnect();
    EXPECT_EQ (instance.getListingQueue().getWaitingRetryCount(), 0);
    EXPECT_FALSE (retryTicks->isRunning());
    EXPECT_EQ (ticksUntilAsked ("/Songs", 100), -1);
    EXPECT_EQ (counters().getCounter (serial, "songDir"), -1);
}

TEST_F (DirectorySyncTest, ADeviceFoundInAnyOfItsModesEndsTheWelcomeStepsForGood)
{
    // Wherever the program is: the instance hears the link, not the steps.
    struct Case { const char* name; ConnectionStatus status; bool welcomeAfter; };
    const Case cases[] = {
        { "connected",                ConnectionStatus::connected,      false },
        { "in its DFU bootloader",    ConnectionStatus::dfuMode,        false },
        { "its update volume",        ConnectionStatus::bootloaderMode, false },
        { "its fallback volume",      ConnectionStatus::fallbackMode,   false },
        { "the older comms",          ConnectionStatus::legacyComms,    false },
        { "no device",                ConnectionStatus::notConnected,   true },
    };

    auto& settings = instance.getAppProperties();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        link.resetConnection();
        settings.setWelcomeScreenActive (true);
        test::ScopedLogCapture log;

        link.setConnectedStatus (c.status, false);
        EXPECT_EQ (settings.getWelcomeScreenActive(), c.welcomeAfter);
        EXPECT_EQ (log.count ("A device was found: the welcome steps will not show again"), c.welcomeAfter ? 0 : 1);

        // Found again, or gone: nothing more to clear or say.
        link.resetConnection();
        link.setConnectedStatus (c.status, false);
        EXPECT_EQ (log.count ("the welcome steps will not show again"), c.welcomeAfter ? 0 : 1);
    }
}

TEST_F (DirectorySyncTest, EqualCountersListNothingAndAnnounceTheKnownDeviceItems)
{
    connect();
    replyCounters (5, 7, 9);
    answerAllListings ({ { "/Songs", fileLine ("Tune_" + songUuid + ".veltsong", 100) },
                         { "/Presets/Bass", fileLine ("Low_" + presetUuid + ".veltpreset", 200) },
                         { "/SamplePools", dirLine ("User") } });
    ASSERT_EQ (counters().getCounter (serial, "songDir"), 5);

    // Drop the library entries: the next connection must bring them back from the locations.
    auto& songs = instance.getSongManager()->getLibrary();
    songs.getTree().removeAllChildren (nullptr);
    instance.getPresetLibrary().getListForMode (KiruMode::Bass).removeAllChildren (nullptr);

    reconnectWithCounters (5, 7, 9);

    EXPECT_TRUE (listings.isEmpty());
    ASSERT_EQ (songs.getNumSongs(), 1);
    EXPECT_EQ (songs.getSongAt (0)["name"].toString(), "Tune");
    EXPECT_EQ (instance.getPresetLibrary().getListForMode (KiruMode::Bass).getNumChildren(), 1);
}

TEST_F (DirectorySyncTest, AReconnectListsOnlyTheFolderWhoseCounterChanged)
{
    connect();
    replyCounters (5, 7, 9);
    answerAllListings ({ { "/SamplePools", dirLine ("User") } });

    disconnect();
    listings.clear();
    connect();
    replyCounters (5, 8, 9);
    answerAllListings();

    EXPECT_EQ (listings, juce::StringArray ({ "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" }));
    EXPECT_EQ (counters().getCounter (serial, "songDir"), 5);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 8);
    EXPECT_EQ (counters().getCounter (serial, "samplePoolDir"), 9);
}

TEST_F (DirectorySyncTest, ASkipFlagStoresTheNewCounterAtOnceAndListsNothing)
{
    connect();
    replyCounters (5, 7, 9);
    answerAllListings ({ { "/SamplePools", dirLine ("User") } });
    listings.clear();

    counters().setSkipSongDirScan (serial, true);
    counters().setSkipPresetDirScan (serial, true);
    counters().setSkipSamplePoolDirScan (serial, true);

    replyCounters (6, 8, 10);

    EXPECT_TRUE (listings.isEmpty());
    EXPECT_EQ (counters().getCounter (serial, "songDir"), 6);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 8);
    EXPECT_EQ (counters().getCounter (serial, "samplePoolDir"), 10);
    EXPECT_FALSE (counters().getSkipSongDirScan (serial));
    EXPECT_FALSE (counters().getSkipPresetDirScan (serial));
    EXPECT_FALSE (counters().getSkipSamplePoolDirScan (serial));
}

TEST_F (DirectorySyncTest, ListingLinesEnterOnlyTheirOwnKinds)
{
    connect();
    device.setSongDirWriteCounter (1);

    const auto uuidA = juce::String::repeatedString ("a", 32), uuidB = juce::String::repeatedString ("b", 32);
    replyListing ("/Songs", dirLine (".") + dirLine ("..")
                                + fileLine ("New Song (1)_" + uuidA + ".veltsong", 4660)
                                + fileLine ("DefaultSavedSong.veltsong", 1)
                                + fileLine ("._Hidden_" + uuidB + ".veltsong", 2)
                                + fileLine ("notes.txt", 3)
                                + fileLine ("../Escaped_" + uuidB + ".veltsong", 8)
                                + dirLine ("Sub_" + uuidB + ".veltsong"));

    auto& songs = instance.getSongManager()->getLibrary();
    ASSERT_EQ (songs.getNumSongs(), 1);
    EXPECT_EQ (songs.getSongAt (0)["name"].toString(), "New Song (1)");
    const auto url = instance.getSongLocations().getDeviceUrl (juce::Uuid (uuidA), serial);
    EXPECT_EQ (url.toString (false), "kiru://" + serial + "/Songs/New Song (1)_" + uuidA + ".veltsong");
    EXPECT_FALSE (instance.getSongLocations().isOnDevice (juce::Uuid (uuidB), serial));
}

TEST_F (DirectorySyncTest, SamplePoolListingsQueueTheirFoldersAndOnlySubfolderFilesAreSamples)
{
    test::ScopedLogCapture log;
    connect();
    device.setSamplePoolDirWriteCounter (3);

    replyListing ("/SamplePools", dirLine ("Other") + fileLine ("Loose_" + sampleUuid + ".wav", 5));
    EXPECT_TRUE (log.contains ("Firware didn't list the User sample pool as existing"));

    replyListing ("/SamplePools/Other", dirLine ("Kick") + fileLine ("Direct_" + sampleUuid + ".wav", 6));
    EXPECT_FALSE (instance.getSampleLocations().isOnDevice (juce::Uuid (sampleUuid), serial));

    replyListing ("/SamplePools/Other/Kick", fileLine ("Kick_" + sampleUuid + ".wav", 7));
    EXPECT_EQ (instance.getSampleLocations().getDeviceUrl (juce::Uuid (sampleUuid), serial).toString (false),
               "kiru://" + serial + "/SamplePools/Other/Kick/Kick_" + sampleUuid + ".wav");
    EXPECT_EQ (listings, juce::StringArray ({ "/SamplePools", "/SamplePools/Other", "/SamplePools/Other/Kick" }));
    EXPECT_EQ (counters().getCounter (serial, "samplePoolDir"), 3);
}

TEST_F (DirectorySyncTest, AForcedScanListsEverythingAgainAndStoresNoCounter)
{
    connect();
    replyCounters (5, 7, 9);

    // Folders still queued: the forced scan does nothing.
    counters().setSongDirCounter (serial, 5);
    const auto asked = listings;
    counters().triggerForcedDirScan (serial);
    EXPECT_EQ (listings, asked);

    answerAllListings ({ { "/SamplePools", dirLine ("User") } });
    listings.clear();

    counters().triggerForcedDirScan (serial);
    EXPECT_EQ (listings, juce::StringArray ("/Songs"));
    answerAllListings ({ { "/SamplePools", dirLine ("User") } });
    EXPECT_EQ (listings, juce::StringArray ({ "/Songs", "/Presets/Drum", "/Presets/Bass", "/Presets/Chord",
                                              "/Presets/Lead", "/SamplePools", "/SamplePools/User" }));
    EXPECT_EQ (counters().getCounter (serial, "songDir"), 5);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 7);
}

TEST_F (DirectorySyncTest, OnlyTheListedDevicesCopiesAreForgotten)
{
    const juce::String shorter { "K2A000123" };   // a prefix of the connected serial number
    const juce::Uuid other (juce::String::repeatedString ("c", 32)), mine (juce::String::repeatedString ("d", 32));
    instance.getSongLocations().addUrl (other, juce::URL ("kiru://" + shorter + "/Songs/A_" + other.toString() + ".veltsong"), 1);
    instance.getSongLocations().addUrl (mine, juce::URL ("kiru://" + serial + "/Songs/B_" + mine.toString() + ".veltsong"), 2);

    connect();
    device.setSongDirWriteCounter (1);

    EXPECT_TRUE (instance.getSongLocations().isOnDevice (other, shorter));
    EXPECT_FALSE (instance.getSongLocations().isOnDevice (mine, serial));
}

TEST_F (DirectorySyncTest, StoredCountersAreSavedInTheSettingsFile)
{
    const auto file = folder / "app.properties";
    {
        ValueTreeFile saved;
        saved.bind (persistentRoot, file);
        connect();
        replyCounters (5, 7, 9);
        answerAllListings ({ { "/SamplePools", dirLine ("User") } });
    }

    const auto xpath = [&] (const juce::String& attribute)
    {
        return test::runProcess ({ SOLVANE_XMLLINT, "--xpath",
                                   "string(//PelundType/DirectoryCounters/DeviceDirectoryCounters[@serialNumber='" + serial + "']/@" + attribute + ")",
                                   file.getFullPathName() }).output.trim();
    };
    EXPECT_EQ (xpath ("songDir"), "5");
    EXPECT_EQ (xpath ("presetDir"), "7");
    EXPECT_EQ (xpath ("samplePoolDir"), "9");
}

//==================================================================================================
// Listings entered in steps

namespace
{
    constexpr int perStep = DeviceListingIntake::defaultLinesPerStep;

    struct ListedPreset
    {
        juce::String name;      // the device file's name
        juce::Uuid uuid;
        int crc;
    };

    /** Preset files named so that the listing's order is not the name order: names fall as the
        lines go on, every seventh repeats the name before it. */
    std::vector<ListedPreset> makeListedPresets (int count, int crcBase = 100)
    {
        std::vector<ListedPreset> presets;

        for (int i = 0; i < count; ++i)
        {
            const auto number = (i % 7 == 6) ? count - i + 1 : count - i;
            presets.push_back ({ "Listed " + juce::String (number) + "_" + juce::Uuid().toString() + ".veltpreset", {}, crcBase + i });
            presets.back().uuid = uuidFromFileName (presets.back().name);
        }

        return presets;
    }

    juce::String listingText (const std::vector<ListedPreset>& presets)
    {
        juce::String text;

        for (const auto& p : presets)
            text << fileLine (p.name, p.crc);

        return text;
    }

    /** The preset library and locations as the device instance filled them when it entered a
        listing in one go: PresetManager::fileFound for each line, then the four lists sorted. */
    struct OneStepEntry
    {
        OneStepEntry()
        {
            persistent.appendChild (juce::ValueTree (PresetManager::locationsType), nullptr);
            manager = std::make_unique<PresetManager> (persistent, runtime, pool);
        }

        void enter (const juce::String& folder, KiruMode::ModeId mode, const std::vector<ListedPreset>& presets)
        {
            for (const auto& p : presets)
                manager->fileFound (juce::URL ("kiru://" + serial + folder + "/" + p.name), p.uuid, p.crc, mode);

            manager->getLibrary().sortAllLists();
        }

        juce::ValueTree library() const     { return runtime.getChildWithName (PresetLibrary::Ids::treeType); }
        juce::ValueTree locations() const   { return persistent.getChildWithName (PresetManager::locationsType); }

        juce::ValueTree persistent { "PelundType" }, runtime { "PelundType" };
        juce::ThreadPool pool { 1 };
        std::unique_ptr<PresetManager> manager;
    };

    bool isDeviceUrl (const juce::ValueTree& tree)   { return tree["url"].toString().startsWith ("kiru://"); }

    /** The device's part of a library (its lists with only the device placeholders, in their
        order) or of a locations tree (only the device copies): the local folders' scan (the
        factory presets) runs on its own time and is not under test. */
    juce::ValueTree devicePart (const juce::ValueTree& tree)
    {
        auto copy = tree.createCopy();

        for (auto child : copy)
        {
            for (int i = child.getNumChildren(); --i >= 0;)
                if (! isDeviceUrl (child.getChild (i)))
                    child.removeChild (i, nullptr);
        }

        if (copy.hasType (PresetManager::locationsType))
            for (int i = copy.getNumChildren(); --i >= 0;)
                if (copy.getChild (i).getNumChildren() == 0)
                    copy.removeChild (i, nullptr);

        return copy;
    }

    void expectSameTrees (const juce::ValueTree& enteredTree, const juce::ValueTree& oneStepTree)
    {
        ASSERT_TRUE (enteredTree.isValid());
        const auto entered = devicePart (enteredTree), oneStep = devicePart (oneStepTree);
        EXPECT_TRUE (entered.isEquivalentTo (oneStep)) << "entered:\n" << entered.toXmlString().substring (0, 2000)
                                                       << "\none step:\n" << oneStep.toXmlString().substring (0, 2000);
    }
}

// What a listing leaves in the preset library and its locations is what entering it in one go
// left, whatever its length against the step; the next folder is asked for only once the last
// line is in, and the counter stored only after the last listing of the sync is entered.
TEST_F (DirectorySyncTest, AListingEnteredInStepsFillsTheListsAsEnteringItAtOnceDid)
{
    struct Case { const char* name; int lines; };
    const Case cases[] = {
        { "empty", 0 }, { "one line", 1 }, { "one step exactly", perStep }, { "a line over a step", perStep + 1 },
        { "two steps exactly", 2 * perStep }, { "many", 6 * perStep + 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto presets = makeListedPresets (c.lines);
        const auto leadPresets = makeListedPresets (c.lines, 5000);
        OneStepEntry oneStep;
        oneStep.enter ("/Presets/Drum", KiruMode::Drums, presets);
        oneStep.enter ("/Presets/Lead", KiruMode::Lead, leadPresets);

        connect();
        device.setPresetDirWriteCounter (7);
        ASSERT_EQ (listings, juce::StringArray ("/Presets/Drum"));

        replyListing ("/Presets/Drum", listingText (presets));
        EXPECT_EQ (listings.size(), c.lines <= perStep ? 2 : 1);   // Bass asked for only after the last line
        ASSERT_TRUE (enterListings());
        ASSERT_EQ (listings.size(), 2);

        replyListing ("/Presets/Bass");
        replyListing ("/Presets/Chord");
        replyListing ("/Presets/Lead", listingText (leadPresets));
        EXPECT_EQ (counters().getCounter (serial, "presetDir"), c.lines <= perStep ? 7 : -1);
        ASSERT_TRUE (enterListings());
        EXPECT_EQ (counters().getCounter (serial, "presetDir"), 7);

        expectSameTrees (instance.getPresetLibrary().getTree(), oneStep.library());
        expectSameTrees (instance.getPresetLocations().getTree(), oneStep.locations());

        // The next case starts from nothing again.
        disconnect();
        instance.getPresetLocations().getTree().removeAllChildren (nullptr);
        for (auto list : instance.getPresetLibrary().getTree())
            list.removeAllChildren (nullptr);
        counters().setPresetDirCounter (serial, -1);
        listings.clear();
    }
}

// Three folders are asked for at once at connection; their replies come back to back, so each
// waits while the one before is entered. They are entered in the order they came, and the
// folders asked for next come in the order entering each at once gave.
TEST_F (DirectorySyncTest, ListingsThatComeWhileOneIsEnteredWaitTheirTurn)
{
    const auto presets = makeListedPresets (3 * perStep);
    juce::String songs;

    for (int i = 0; i < 2 * perStep + 3; ++i)
        songs << fileLine ("Song " + juce::String (500 - i) + "_" + juce::Uuid().toString() + ".veltsong", i);

    connect();
    replyCounters (5, 7, 9);
    ASSERT_EQ (listings, juce::StringArray ({ "/Songs", "/Presets/Drum", "/SamplePools" }));

    replyListing ("/Songs", songs);
    replyListing ("/Presets/Drum", listingText (presets));
    replyListing ("/SamplePools", dirLine ("User"));
    EXPECT_EQ (listings.size(), 3);
    EXPECT_EQ (instance.getListingQueue().getOutstandingCount(), 3);

    ASSERT_TRUE (enterListings());
    EXPECT_EQ (listings, juce::StringArray ({ "/Songs", "/Presets/Drum", "/SamplePools", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" }));
    EXPECT_EQ (instance.getListingQueue().getQueuedFolders(), std::vector<juce::String> { "/SamplePools/User" });

    auto& songLibrary = instance.getSongManager()->getLibrary();
    ASSERT_EQ (songLibrary.getNumSongs(), 2 * perStep + 3);
    EXPECT_EQ (songLibrary.getSongAt (0)["name"].toString(), "Song " + juce::String (500 - (2 * perStep + 2)));

    OneStepEntry oneStep;
    oneStep.enter ("/Presets/Drum", KiruMode::Drums, presets);
    expectSameTrees (instance.getPresetLibrary().getTree(), oneStep.library());

    answerAllListings();
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (counters().getCounter (serial, "songDir"), 5);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 7);
    EXPECT_EQ (counters().getCounter (serial, "samplePoolDir"), 9);
}

// A disconnect while a listing is being entered: its lines are still entered (they are what the
// device held), but it answers nothing any more: no next folder, no counter. The reconnection's
// counter reply first enters whatever still waits, then forgets the device's copies, so the old
// lines neither survive the reply nor take the new listing's place as the answer.
TEST_F (DirectorySyncTest, ADisconnectWhileAListingIsEnteredEndsItsPartInTheSync)
{
    const auto before = makeListedPresets (3 * perStep + 5);
    const auto after = makeListedPresets (perStep + 2, 7000);

    connect();
    device.setPresetDirWriteCounter (7);
    replyListing ("/Presets/Drum", listingText (before));
    ASSERT_TRUE (instance.getListingIntake().isEntering());

    disconnect();
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (listings, juce::StringArray ("/Presets/Drum"));
    EXPECT_EQ (instance.getListingQueue().getOutstandingCount(), 0);
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), -1);
    {
        OneStepEntry oneStep;
        oneStep.enter ("/Presets/Drum", KiruMode::Drums, before);
        expectSameTrees (instance.getPresetLibrary().getTree(), oneStep.library());
        expectSameTrees (instance.getPresetLocations().getTree(), oneStep.locations());
    }

    // Again, and the device comes back before the lines are in.
    for (auto list : instance.getPresetLibrary().getTree())
        list.removeAllChildren (nullptr);
    listings.clear();
    connect();
    device.setPresetDirWriteCounter (8);
    replyListing ("/Presets/Drum", listingText (before));
    ASSERT_TRUE (instance.getListingIntake().isEntering());
    disconnect();
    connect();
    device.setPresetDirWriteCounter (8);

    EXPECT_FALSE (instance.getListingIntake().isEntering());
    EXPECT_EQ (listings, juce::StringArray ({ "/Presets/Drum", "/Presets/Drum" }));
    EXPECT_EQ (instance.getListingQueue().getOutstandingCount(), 1);
    for (const auto& p : before)
        ASSERT_FALSE (instance.getPresetLocations().isOnDevice (p.uuid, serial));

    replyListing ("/Presets/Drum", listingText (after));
    ASSERT_TRUE (enterListings());
    EXPECT_EQ (listings.size(), 3);     // the new reply answered the new request: Bass is asked for
    replyListing ("/Presets/Bass");
    replyListing ("/Presets/Chord");
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), -1);
    replyListing ("/Presets/Lead");
    EXPECT_EQ (counters().getCounter (serial, "presetDir"), 8);

    // Entering both at once, with the copies forgotten between them, gives the same.
    OneStepEntry oneStep;
    oneStep.enter ("/Presets/Drum", KiruMode::Drums, before);
    MediaLocations (PresetManager::locationsType, oneStep.persistent).removeUrlsContaining (MediaLocations::deviceUrlPrefix (serial));
    oneStep.enter ("/Presets/Drum", KiruMode::Drums, after);
    expectSameTrees (instance.getPresetLibrary().getTree(), oneStep.library());
    expectSameTrees (instance.getPresetLocations().getTree(), oneStep.locations());
}

// An unchanged counter announces the device copies the locations know: in steps as well, and
// the lists end as announcing every copy at once left them (in the locations' order, unsorted).
TEST_F (DirectorySyncTest, KnownDeviceCopiesAreAnnouncedInStepsAsAtOnce)
{
    const auto presets = makeListedPresets (2 * perStep + 3);
    connect();
    replyCounters (5, 7, 9);
    answerAllListings ({ { "/Presets/Bass", listingText (presets) }, { "/SamplePools", dirLine ("User") } });
    ASSERT_TRUE (enterListings());
    replyListing ("/SamplePools/User");
    ASSERT_EQ (counters().getCounter (serial, "presetDir"), 7);

    OneStepEntry oneStep;
    instance.getPresetLocations().forEachLocation ([&] (const juce::Uuid& uuid, const juce::URL& url, std::uint16_t crc)
    {
        if (PelundDeviceInstance::isDeviceUrlFor (url, serial))
            oneStep.manager->fileFound (url, uuid, crc, static_cast<KiruMode::ModeId> (modeFromDevicePresetUrl (url)));
    });

    instance.getPresetLibrary().getListForMode (KiruMode::Bass).removeAllChildren (nullptr);
    reconnectWithCounters (5, 7, 9);

    EXPECT_TRUE (listings.isEmpty());
    EXPECT_TRUE (instance.getListingIntake().isEntering());
    ASSERT_TRUE (enterListings());
    expectSameTrees (instance.getPresetLibrary().getTree(), oneStep.library());
}
