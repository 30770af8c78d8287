// The directory sync of the second-generation instance, driven through its trees as the link
// would write them: the link state's serial number and status, the counter replies and the
// listings. A test wrapper of the device tree records the requests the instance makes.

#include "InstanceFixture.h"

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

        LinklessPelundInstance instance;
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

    disconnect();
    listings.clear();
    connect();
    replyCounters (5, 7, 9);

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
