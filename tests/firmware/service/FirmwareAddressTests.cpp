/*
 * Plays a local update server and checks which addresses the updater service will read a feed or
 * an archive from, and how long a feed may be. The tests write an appcast into the server's
 * folder, let a fresh rig check it, wait for the job, and then compare the service's log, its
 * latest version and the state branch that views listen to. Refusals are looked for in two places,
 * the service's own log and the captured debug log. The wait must come before the comparisons,
 * because a check runs as a job of its own.
 */
#include "UpdateTestRig.h"

using namespace fwtest;
using Status = FirmwareUpdateProperties::Status;

namespace
{
    // Escapes slashes, colons and percent signs too, so a whole address fits into one path segment
    // after "redirect/". An address that already holds escapes can be wrapped again, since its "%"
    // becomes "%25".
    juce::String percentEncoded (const juce::String& text)
    {
        return juce::URL::addEscapeChars (text, false);
    }

    // A feed of exactly `size` bytes: the items, padded with a comment before the closing tag.
    juce::String feedOfSize (const juce::Array<FeedItem>& items, int size)
    {
        auto text = makeFeed (items);
        const auto close = text.lastIndexOf ("</rss>");
        // The 7 is the length of the comment's own marks, four characters for "<!--" and three for
        // "-->". A feed of 400 bytes asked for at 1000 gets 593 x's: 400 + 7 + 593 = 1000. The
        // size must be at least the feed's length plus 7.
        const auto padding = size - (int) text.getNumBytesAsUTF8() - 7;
        jassert (padding >= 0);
        return text.substring (0, close) + "<!--" + juce::String::repeatedString ("x", padding) + "-->" + text.substring (close);
    }
}

TEST (FirmwareFeedAddress, EveryAddressAndEveryRedirectIsCheckedBeforeItIsAsked)
{
    UpdateServer server;
    server.folder().getChildFile ("appcast_fw2.xml").replaceWithText (makeFeed ({ { "2.1.0", server.url ("u.zip"), "", "1" } }));
    const auto here = server.url ("appcast_fw2.xml");
    // Builds the chain from the inside out: with 2 it gives redirect/(redirect/(here)), so the
    // server answers two redirects before the feed itself is asked for.
    const auto redirectedTimes = [&] (int times)
    {
        auto address = here;
        for (int i = 0; i < times; ++i)
            address = server.url ("redirect/" + percentEncoded (address));
        return address;
    };
    // The server's port, cut out of its address, lets the "localhost" case reach the same server
    // under its other name.
    const auto port = here.fromFirstOccurrenceOf ("127.0.0.1:", false, false).upToFirstOccurrenceOf ("/", false, false);

    struct Case
    {
        const char* name;
        juce::String address;
        bool read;
        juce::String refusedLine;       // in the update log and the debug log; empty: none
    };

    // The five cases with read set to true each fetch the feed once, which is the 5 counted after
    // the loop. The chain of seven redirects stays on loopback all the way, so it fails by its
    // length and leaves no "Refused" line, unlike the cases that carry a refusedLine.
    const Case cases[] = {
        { "loopback http",                 here, true, {} },
        { "localhost",                     "http://localhost:" + port + "/appcast_fw2.xml", true, {} },
        { "redirect to loopback",          server.url ("redirect/" + percentEncoded (here)), true, {} },
        { "redirect to a path",            server.url ("redirect/" + percentEncoded ("/appcast_fw2.xml")), true, {} },
        { "two redirects",                 server.url ("redirect/" + percentEncoded (server.url ("redirect/" + percentEncoded (here)))), true, {} },
        { "http elsewhere",                "http://updates.invalid/appcast_fw2.xml", false,
          "Refused address http://updates.invalid/appcast_fw2.xml" },
        { "a look-alike host",             "http://127.0.0.1.invalid/appcast_fw2.xml", false,
          "Refused address http://127.0.0.1.invalid/appcast_fw2.xml" },
        { "ftp",                           "ftp://127.0.0.1/appcast_fw2.xml", false, "Refused address ftp://127.0.0.1/appcast_fw2.xml" },
        { "redirect to http elsewhere",    server.url ("redirect/" + percentEncoded ("http://updates.invalid/appcast_fw2.xml")), false,
          "Refused redirect to http://updates.invalid/appcast_fw2.xml" },
        { "redirect to a file",            server.url ("redirect/" + percentEncoded ("file:///etc/passwd")), false,
          "Refused redirect to file:///etc/passwd" },
        { "seven redirects",               redirectedTimes (7), false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case, so that a version or log line from the case before cannot
        // satisfy this one. The capture below is renewed as well, which makes its count of 1 hold
        // per case.
        UpdateRig rig;
        FirmwareUpdateProperties state;
        state.attachExisting (rig.branch());
        test::ScopedLogCapture logs;

        rig.service.checkForUpdatesAt (c.address);
        ASSERT_TRUE (rig.waitForJob());

        const auto log = rig.service.getLogText();
        // The log is streamed into the failure message, as the state alone would not tell why an
        // address was turned down.
        EXPECT_EQ (state.isUpdateInfoDownloaded(), c.read) << log;
        EXPECT_EQ (rig.service.getLatestVersion(), c.read ? "2.1.0" : "") << log;
        // What the views are told: the version row's claim of "latest" rests on the second.
        EXPECT_EQ (FirmwareUpdaterService::getLatestListedVersion(), c.read ? "2.1.0" : "");
        EXPECT_EQ (FirmwareUpdaterService::hasReadItsFeed(), c.read);
        EXPECT_EQ (log.contains ("Unable to download FW Update appcast file"), ! c.read) << log;

        if (c.refusedLine.isNotEmpty())
        {
            EXPECT_TRUE (log.contains (c.refusedLine)) << log;
            // The debug log carries the reason after the address and must hold the whole line
            // exactly once; the update log is searched for the address part.
            EXPECT_EQ (logs.count (c.refusedLine + " (only https, or http to this computer, is used)"), 1);
        }
        else
        {
            EXPECT_FALSE (log.contains ("Refused")) << log;
        }
    }

    // The refused host was never asked: only the loopback server saw requests, none for it.
    EXPECT_EQ (server.countRequests ("appcast_fw2.xml"), 5);
}

TEST (FirmwareFeedAddress, ARefusedRedirectOfTheDownloadStopsTheUpdateWithItsAddress)
{
    UpdateServer server;
    // The archive is made first because the feed quotes its digest and size. Both are right, so
    // the redirect is left as the one cause for the update to fail.
    const auto archive = makeArchive (server.folder().getChildFile ("u.zip"), { "b.bin=nxp" });
    const auto elsewhere = "http://updates.invalid/u.zip";
    server.folder().getChildFile ("appcast_fw2.xml")
        .replaceWithText (makeFeed ({ { "2.1.0", server.url ("redirect/" + percentEncoded (elsewhere)), sha256Of (archive),
                                        juce::String (archive.getSize()) } }));

    UpdateRig rig;
    rig.service.checkForUpdatesAt (server.url ("appcast_fw2.xml"));
    ASSERT_TRUE (rig.waitForJob());
    // Drops the statuses of the check, so that the joined list below holds those of the requested
    // update alone.
    rig.statuses.clear();

    ASSERT_TRUE (rig.service.requestUpdate ("2.1.0", "/dev/ttyTEST0"));
    ASSERT_TRUE (rig.waitForJob());

    const auto log = rig.service.getLogText();
    EXPECT_EQ (rig.statuses.joinIntoString (" | "), "Downloading Update | Upload Failed");
    EXPECT_TRUE (log.contains ("Refused redirect to " + juce::String (elsewhere))) << log;
    EXPECT_TRUE (log.contains ("Unable to download requested update - 2.1.0")) << log;
    // No install was begun and nothing was unpacked: the job ended in its download step.
    EXPECT_EQ (rig.installed->calls, 0);
    EXPECT_FALSE (rig.service.getDroppedFolder().getChildFile ("b.bin").exists());
}

TEST (FirmwareFeedAddress, AFeedUpToOneMebibyteIsReadAndOneByteMoreIsNot)
{
    UpdateServer server;
    const juce::Array<FeedItem> items { { "2.1.0", server.url ("u.zip"), "", "1" } };
    // The explicit "\n" keeps the line ends as they are. JUCE's default would write each as two
    // bytes and the file would miss the size that feedOfSize worked out.
    server.folder().getChildFile ("at-cap.xml").replaceWithText (feedOfSize (items, FirmwareUpdaterService::maximumFeedLength), false, false, "\n");
    server.folder().getChildFile ("over-cap.xml").replaceWithText (feedOfSize (items, FirmwareUpdaterService::maximumFeedLength + 1), false, false, "\n");
    // Pins the limit as a number, 1048576 bytes, and proves the padding right before either feed
    // is served.
    ASSERT_EQ (server.folder().getChildFile ("at-cap.xml").getSize(), 1024 * 1024);
    ASSERT_EQ (server.folder().getChildFile ("over-cap.xml").getSize(), 1024 * 1024 + 1);

    struct Case { const char* file; bool read; };

    for (const auto& c : { Case { "at-cap.xml", true }, Case { "over-cap.xml", false } })
    {
        SCOPED_TRACE (c.file);
        UpdateRig rig;
        FirmwareUpdateProperties state;
        state.attachExisting (rig.branch());

        rig.service.checkForUpdatesAt (server.url (c.file));
        ASSERT_TRUE (rig.waitForJob());

        EXPECT_EQ (state.isUpdateInfoDownloaded(), c.read);
        EXPECT_EQ (rig.service.getLatestVersion(), c.read ? "2.1.0" : "");
    }

    // A read that fails after one that worked leaves the feed read in this run, with its list.
    UpdateRig rig;
    rig.service.checkForUpdatesAt (server.url ("at-cap.xml"));
    ASSERT_TRUE (rig.waitForJob());
    rig.service.checkForUpdatesAt (server.url ("over-cap.xml"));
    ASSERT_TRUE (rig.waitForJob());
    // The same rig did both reads, so the failed second one had a list to lose.
    EXPECT_TRUE (FirmwareUpdaterService::hasReadItsFeed());
    EXPECT_EQ (FirmwareUpdaterService::getLatestListedVersion(), "2.1.0");
}

TEST (FirmwareFeedAddress, ACheckTellsItsResultWhenItsJobIsOver)
{
    // The offer looks at the result and gives up while a job is under way: it must find none.
    UpdateServer server;
    server.folder().getChildFile ("appcast_fw2.xml").replaceWithText (makeFeed ({ { "2.1.0", server.url ("u.zip"), "", "1" } }));

    for (const auto& [address, read] : { std::pair { server.url ("appcast_fw2.xml"), true },
                                         std::pair { server.url ("missing/appcast_fw2.xml"), false } })
    {
        SCOPED_TRACE (address);
        UpdateRig rig;
        FirmwareUpdateProperties state;
        std::vector<bool> jobUnderWay;
        // Runs at the moment the result is published and notes whether the job still counts as
        // running then. Looking after waitForJob would come too late to tell.
        state.onUpdateInfoDownloadedChanged = [&] (bool) { jobUnderWay.push_back (FirmwareUpdaterService::isUpdateThreadRunning()); };
        state.attachExisting (rig.branch());
        state.setListening (true);

        // The other value before, so that the result is heard.
        state.getTree().setProperty ("firmwareUpdateInfoDownloaded", ! read, nullptr);
        // Setting the opposite value may itself call the listener, so what it noted is thrown away
        // before the check starts.
        jobUnderWay.clear();

        rig.service.checkForUpdatesAt (address);
        ASSERT_TRUE (rig.waitForJob());
        // One entry, and it is false: the result was heard exactly once, with no job under way.
        EXPECT_EQ (jobUnderWay, std::vector<bool> (1, false));
        EXPECT_EQ (state.isUpdateInfoDownloaded(), read);
    }
}
