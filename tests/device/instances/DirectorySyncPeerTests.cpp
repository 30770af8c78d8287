// The directory sync end to end: the second-generation instance with its real link to the Python
// device peer, whose file store holds a song with blanks in its name, a preset and a sample.

#include "InstanceFixture.h"

#include "harness/DevicePeerProcess.h"

using namespace instances_test;

TEST_F (InstanceTest, AFirstConnectionToThePeerListsItsFoldersAndStoresItsCounters)
{
    const juce::String songUuid { "44444444444444444444444444444444" }, presetUuid { "55555555555555555555555555555555" };
    const auto store = folder / "store";
    ASSERT_TRUE (store.getChildFile ("Songs").createDirectory());
    ASSERT_TRUE (store.getChildFile ("Presets/Lead").createDirectory());
    ASSERT_TRUE (store.getChildFile ("Songs/New Song (1)_" + songUuid + ".veltsong").replaceWithText ("<SongEntry/>"));
    ASSERT_TRUE (store.getChildFile ("Presets/Lead/Lead_" + presetUuid + ".veltpreset").replaceWithText ("<PresetEntry/>"));

    DevicePeerProcess peer;
    const auto link = folder / "link";
    link.createDirectory();
    ASSERT_TRUE (peer.start (link, { "--store", store.getFullPathName() })) << "the peer did not start (python3-serial, socat)";

    const auto port = peer.getPortPath();
    PelundDeviceInstance instance ([port]
    {
        auto options = idleLinkOptions();
        options.listSerialPorts = [port] { return juce::StringArray { port }; };
        options.useMidiHub = false;
        options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
        options.cleanUpTempUpdateFolder = [] {};
        return options;
    });
    instance.initialise (persistentRoot, runtimeRoot);
    instance.attachAppProperties();
    instance.createComm();
    instance.startFirmwareUpdateCheck();
    instance.createMediaManagers();
    instance.enable();

    const juce::String serial { "K2A0001234" };
    auto& counters = instance.getDirectoryCounters();
    ASSERT_TRUE (test::pumpMessagesUntil ([&]
    {
        return counters.getCounter (serial, "songDir") != -1 && counters.getCounter (serial, "presetDir") != -1
            && counters.getCounter (serial, "samplePoolDir") != -1;
    }, 60000));

    auto& songs = instance.getSongManager()->getLibrary();
    ASSERT_EQ (songs.getNumSongs(), 1);
    EXPECT_EQ (songs.getSongAt (0)["name"].toString(), "New Song (1)");
    EXPECT_TRUE (instance.getPresetLocations().isOnDevice (juce::Uuid (presetUuid), serial));
    EXPECT_EQ (instance.getPresetLibrary().getListForMode (KiruMode::Lead).getNumChildren(), 1);
    instance.disable();
}
