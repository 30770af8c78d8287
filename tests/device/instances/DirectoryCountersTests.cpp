// The stored directory write counters, and the listing queue that stores them only once every
// listing of a sync has been answered.

#include "device/instances/DirectoryListingQueue.h"
#include "shell/ValueTreeFile.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String serial { "K2A0001234" };
}

TEST (DirectoryCounters, OneChildPerDeviceMadeByItsFirstCounter)
{
    juce::ValueTree persistent ("PelundType");
    DirectoryCounters counters;
    counters.attachOrCreate (persistent);

    // -1 means that nothing is stored for this device, which must stay distinct from a stored 0,
    // as the second device below shows.
    EXPECT_EQ (counters.getSongDirCounter (serial), -1);

    // Flags and the forced scan of an unknown device make nothing.
    counters.setSkipPresetDirScan (serial, true);
    counters.triggerForcedDirScan (serial);
    EXPECT_EQ (counters.getTree().getNumChildren(), 0);
    EXPECT_FALSE (counters.getSkipPresetDirScan (serial));

    counters.setSongDirCounter (serial, 3);
    counters.setPresetDirCounter (serial, 4);
    counters.setSamplePoolDirCounter ("K2B0009999", 0);
    ASSERT_EQ (counters.getTree().getNumChildren(), 2);
    EXPECT_EQ (counters.getTree().getChild (0)[DirectoryCounters::Ids::serialNumber].toString(), serial);

    struct Case { juce::String serial; int song, preset, pool; };
    // The last serial is the first one without its final digit: a lookup has to match the whole
    // number, not a beginning of it. The -1 entries are counters not set for a device that has a
    // child, or belong to a device that has none.
    const Case cases[] = { { serial, 3, 4, -1 }, { "K2B0009999", -1, -1, 0 }, { "K2A000123", -1, -1, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.serial);
        EXPECT_EQ (counters.getSongDirCounter (c.serial), c.song);
        EXPECT_EQ (counters.getPresetDirCounter (c.serial), c.preset);
        EXPECT_EQ (counters.getSamplePoolDirCounter (c.serial), c.pool);
    }

    counters.setSkipSamplePoolDirScan (serial, true);
    EXPECT_TRUE (counters.getSkipSamplePoolDirScan (serial));
    EXPECT_FALSE (counters.getSkipSongDirScan (serial));
}

TEST (DirectoryCounters, AForcedScanIsHeardByEveryOtherListenerEachTime)
{
    juce::ValueTree persistent ("PelundType");
    DirectoryCounters dialog, instance;
    dialog.attachOrCreate (persistent);
    // Needs the counters tree that the line above made; both wrappers now share it.
    instance.attachExisting (persistent);
    // A forced scan does nothing for a device without a child, so a counter has to make one first.
    dialog.setPresetDirCounter (serial, 1);

    juce::StringArray heardByInstance, heardByDialog;
    instance.onForcedDirScan = [&] (juce::String s) { heardByInstance.add (s); };
    dialog.onForcedDirScan = [&] (juce::String s) { heardByDialog.add (s); };
    instance.setListening (true);
    dialog.setListening (true);

    dialog.triggerForcedDirScan (serial);
    EXPECT_EQ (heardByInstance, juce::StringArray { serial });
    // The wrapper that triggers the scan is not told of it itself.
    EXPECT_TRUE (heardByDialog.isEmpty());

    // juce::ValueTree sends no change message when a property is set to the value it has, so a
    // plain second set would go unheard.
    dialog.triggerForcedDirScan (serial);     // already true: heard again
    EXPECT_EQ (heardByInstance, (juce::StringArray { serial, serial }));
}

//==================================================================================================
class ListingQueueTest : public testing::Test
{
protected:
    ListingQueueTest()
    {
        counters.attachOrCreate (persistent);
    }

    juce::ValueTree persistent { "PelundType" };
    DirectoryCounters counters;
    juce::StringArray asked;
    // Takes the place of the link: a request is only noted in asked, and a test plays the device's
    // reply by calling listingReceived. Declared last because it refers to the two members before
    // it.
    DirectoryListingQueue queue { counters, [this] (const juce::String& folder) { asked.add (folder); } };
};

TEST_F (ListingQueueTest, ListsThePresetFoldersOneByOneAndStoresTheCounterAfterTheLast)
{
    test::ScopedLogCapture logs;
    queue.setPending (DirectoryListingQueue::Kind::presets, serial, 12);
    // listNow asks at once, while the enqueued folders wait; each reply then sends the next one,
    // which keeps one listing out at a time.
    queue.listNow ("/Presets/Drum");
    for (auto* f : { "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" })
        queue.enqueue (f);

    for (auto* f : { "/Presets/Drum", "/Presets/Bass", "/Presets/Chord" })
    {
        EXPECT_TRUE (queue.listingReceived (f));
        EXPECT_EQ (counters.getPresetDirCounter (serial), -1) << f;
    }

    // Now the queue is empty and nothing is outstanding, so the pending 12 is stored and the
    // pending entry goes back to -1.
    EXPECT_TRUE (queue.listingReceived ("/Presets/Lead"));
    EXPECT_EQ (asked, (juce::StringArray { "/Presets/Drum", "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" }));
    EXPECT_EQ (counters.getPresetDirCounter (serial), 12);
    EXPECT_EQ (queue.getPendingCounter (DirectoryListingQueue::Kind::presets), -1);
    EXPECT_TRUE (logs.contains ("Storing preset directory counter: 12 for device " + serial));
}

TEST_F (ListingQueueTest, NoCounterIsStoredWhileAListingIsOutstandingNorAfterALinkDrop)
{
    // Songs and presets changed: two listings are out at once, so the queue empties before the
    // last reply.
    queue.setPending (DirectoryListingQueue::Kind::songs, serial, 3);
    queue.setPending (DirectoryListingQueue::Kind::presets, serial, 7);
    queue.listNow ("/Songs");
    queue.listNow ("/Presets/Drum");
    for (auto* f : { "/Presets/Bass", "/Presets/Chord", "/Presets/Lead" })
        queue.enqueue (f);

    // The replies for Songs, Drum and Bass send Bass, Chord and Lead in turn. The queue is empty
    // after the third reply with two listings still out, and after the fourth only Lead is
    // missing.
    for (auto* f : { "/Songs", "/Presets/Drum", "/Presets/Bass", "/Presets/Chord" })
        EXPECT_TRUE (queue.listingReceived (f));

    EXPECT_TRUE (queue.isQueueEmpty());
    EXPECT_EQ (queue.getOutstandingCount(), 1);     // "/Presets/Lead"
    // The songs are fully listed, but their counter waits too: counters are stored only when the
    // whole sync is answered.
    EXPECT_EQ (counters.getSongDirCounter (serial), -1);
    EXPECT_EQ (counters.getPresetDirCounter (serial), -1);

    // The link drops; the Lead listing is lost. A reply that still comes is stale.
    queue.reset();
    EXPECT_FALSE (queue.listingReceived ("/Presets/Lead"));
    EXPECT_EQ (counters.getTree().getNumChildren(), 0);
    EXPECT_EQ (queue.getPendingCounter (DirectoryListingQueue::Kind::songs), -1);

    // The next connection's sync stores its own counter.
    queue.setPending (DirectoryListingQueue::Kind::songs, serial, 4);
    queue.listNow ("/Songs");
    // A reply left over from the earlier connection must not be taken for the one outstanding
    // listing, or the counter 4 would be stored without the songs.
    EXPECT_FALSE (queue.listingReceived ("/Presets/Drum"));
    EXPECT_EQ (counters.getSongDirCounter (serial), -1);
    EXPECT_TRUE (queue.listingReceived ("/Songs"));
    EXPECT_EQ (counters.getSongDirCounter (serial), 4);
    EXPECT_EQ (counters.getPresetDirCounter (serial), -1);
}

TEST_F (ListingQueueTest, SamplePoolFoldersQueuedByAListingAreListedBeforeTheCounterIsStored)
{
    queue.setPending (DirectoryListingQueue::Kind::samplePools, serial, 2);
    queue.listNow ("/SamplePools");
    // Has to come before the reply is reported below: with an empty queue and nothing outstanding,
    // the counter would be stored before the pool folders were listed.
    queue.enqueue ("/SamplePools/User");          // what the parser found in the reply
    queue.enqueue ("/SamplePools/VeltranoBasic");
    EXPECT_TRUE (queue.listingReceived ("/SamplePools"));
    EXPECT_TRUE (queue.listingReceived ("/SamplePools/User"));
    EXPECT_EQ (counters.getSamplePoolDirCounter (serial), -1);
    EXPECT_TRUE (queue.listingReceived ("/SamplePools/VeltranoBasic"));
    EXPECT_EQ (counters.getSamplePoolDirCounter (serial), 2);
}

TEST_F (ListingQueueTest, StoredCountersAndFlagsAreInTheSettingsFileAndReadBack)
{
    test::ScopedTestFolder files;
    const auto settings = files / "app.properties";
    juce::ValueTree root ("PersistentRoot");

    {
        ValueTreeFile file;
        file.bind (root, settings);
        // The counters are attached inside persistent, and the appended child shares its data, so
        // what they store from now on changes root and reaches the file.
        root.appendChild (persistent, nullptr);
        queue.setPending (DirectoryListingQueue::Kind::presets, serial, 7);
        queue.listNow ("/Presets/Drum");
        queue.listingReceived ("/Presets/Drum");
        counters.setSkipSongDirScan (serial, true);
    }   // written as it goes

    const auto xpath = [&] (const juce::String& expression)
    {
        // Reads the file with xmllint, not with the code under test, so the stored names and form
        // are checked as well.
        return test::runProcess (juce::StringArray { SOLVANE_XMLLINT, "--xpath", expression, settings.getFullPathName() }).output.trim();
    };
    const juce::String device ("/PersistentRoot/PelundType/DirectoryCounters/DeviceDirectoryCounters[@serialNumber='" + serial + "']");
    EXPECT_EQ (xpath ("string(" + device + "/@presetDir)"), "7");
    EXPECT_EQ (xpath ("string(" + device + "/@skipSongDirScan)"), "1");
    EXPECT_EQ (xpath ("count(" + device + ")"), "1");

    juce::ValueTree restarted ("PersistentRoot");
    ValueTreeFile file;
    file.bind (restarted, settings);
    DirectoryCounters readBack;
    readBack.attachExisting (restarted.getChildWithName ("PelundType"));
    EXPECT_EQ (readBack.getPresetDirCounter (serial), 7);
    EXPECT_TRUE (readBack.getSkipSongDirScan (serial));
    // A counter that was never stored still reads as -1 after the restart, not as 0.
    EXPECT_EQ (readBack.getSongDirCounter (serial), -1);
}
