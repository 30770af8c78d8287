/*
 * Runs whole update jobs against a local server, from reading the feed to the final status, with
 * archives that are good, damaged or hostile. Each test writes an archive or a feed into the
 * server's folder, has the service check the feed, and most then request an update or a second
 * check. A check must have finished before an update is requested, since the request names a
 * version from the list that the check read. The rig records the statuses as they are set, and the
 * tests clear that record between the check and the step they are about.
 */
#include "UpdateTestRig.h"

using namespace fwtest;
using Status = FirmwareUpdateProperties::Status;

namespace
{
    // How the digest in the feed relates to the archive. The upper-case form has the same value
    // and is still expected to be turned down, so the comparison goes by the exact lower-case
    // text.
    enum class Digest { right, upperCase, wrong };

    // One archive, how the feed describes it, and how the job must end. The error is looked for as
    // part of the log, not as a whole line.
    struct DownloadCase
    {
        const char* name;
        // The cases write an entry as "name=content", with "/" at the end for a folder, "->" for a
        // link, "#" for a size in bytes and "~" for content that does not fit its CRC.
        juce::StringArray entries;
        Digest digest;
        const char* urlPrefix;          // "", "truncated/" or "missing/"
        const char* length;             // nullptr: the archive's size
        const char* error;              // nullptr: the update installs
    };

    // Six entries, of which three are to be installed: the folder, the file inside it and the dot
    // file are passed over. That is the 3 in "Extracted 3 files".
    const juce::StringArray goodEntries { "a.cyacd=capsense", "b.bin=nxp", "c.zip=esp32 archive", "sub/", "sub/x.bin=nested", ".hidden=dot file" };

    // The refused archives carry a right digest, so they get as far as the look at their entries.
    // Each begins with a harmless a.bin, which must not be written either. The zeros.bin entry
    // inflates to 270000000 bytes, 1564544 more than the 268435456 allowed, though its packed form
    // is small. The 300000000 length is over the same figure, and 10^15 does not fit into 32 bits;
    // both end as a failed download.
    const DownloadCase downloadCases[] = {
        { "good",                 goodEntries,                              Digest::right,     "",           nullptr,            nullptr },
        { "upper-case digest",    goodEntries,                              Digest::upperCase, "",           nullptr,            "Downloaded invalid update - 1.2.3" },
        { "wrong digest",         goodEntries,                              Digest::wrong,     "",           nullptr,            "Downloaded invalid update - 1.2.3" },
        { "truncated body",       goodEntries,                              Digest::right,     "truncated/", nullptr,            "Unable to download requested update - 1.2.3" },
        { "404",                  goodEntries,                              Digest::right,     "missing/",   nullptr,            "Unable to download requested update - 1.2.3" },
        { "length 10^15",         goodEntries,                              Digest::right,     "",           "1000000000000000", "Unable to download requested update - 1.2.3" },
        { "length 300 MB",        goodEntries,                              Digest::right,     "",           "300000000",        "Unable to download requested update - 1.2.3" },
        { "parent step",          { "a.bin=fine", "../evil.bin=escaped" },  Digest::right,     "",           nullptr,
          "Refused the update 1.2.3: the entry \"../evil.bin\" climbs out of the folder it is unpacked into (\"..\")" },
        { "absolute name",        { "a.bin=fine", "/abs.bin=escaped" },     Digest::right,     "",           nullptr,
          "Refused the update 1.2.3: the entry \"/abs.bin\" is an absolute path" },
        { "backslash",            { "a.bin=fine", "sub\\x.bin=escaped" },   Digest::right,     "",           nullptr,
          "Refused the update 1.2.3: the entry \"sub\\x.bin\" holds a backslash" },
        { "drive name",           { "a.bin=fine", "C:evil.bin=escaped" },   Digest::right,     "",           nullptr,
          "Refused the update 1.2.3: the entry \"C:evil.bin\" names a drive" },
        { "symbolic link",        { "a.bin=fine", "link.bin->../evil.bin" }, Digest::right,    "",           nullptr,
          "Refused the update 1.2.3: the entry \"link.bin\" is a link" },
        { "inflates past the cap", { "a.bin=fine", "zeros.bin#270000000" }, Digest::right,     "",           nullptr,
          "Refused the update 1.2.3: the entries up to \"zeros.bin\" unpack to more than 256 MiB (268435456 bytes), the most an update may hold" },
        { "entry unlike its CRC", { "a.bin=fine", "b.bin~tampered" },       Digest::right,     "",           nullptr,
          "Refused the update 1.2.3: the entry \"b.bin\" does not match its archive entry (its size or CRC-32 differs)" },
    };
}

TEST (FirmwareDownload, EachRequestedUpdateEndsWithOneFinalStatus)
{
    UpdateServer server;

    for (int i = 0; i < (int) std::size (downloadCases); ++i)
    {
        const auto& c = downloadCases[i];
        SCOPED_TRACE (c.name);

        // Numbered names keep the cases apart on the one server they share.
        const auto archiveName = "update-" + juce::String (i) + ".zip";
        const auto archive = makeArchive (server.folder().getChildFile (archiveName), c.entries);
        auto digest = sha256Of (archive);

        if (c.digest == Digest::upperCase)
            digest = digest.toUpperCase();
        else if (c.digest == Digest::wrong)
            digest = juce::String::repeatedString ("0", 64);

        const auto feedName = "feed-" + juce::String (i) + ".xml";
        // Without a length of its own, a case quotes the archive's real size, so the length cannot
        // be what stops it.
        const auto length = c.length != nullptr ? juce::String (c.length) : juce::String (archive.getSize());
        server.folder().getChildFile (feedName)
            .replaceWithText (makeFeed ({ { "1.2.3", server.url (c.urlPrefix + archiveName), digest, length } }));

        UpdateRig rig;
        const auto dropped = rig.service.getDroppedFolder();
        ASSERT_TRUE (dropped.createDirectory().wasOk());
        // A file from before shows whether the folder was replaced or left alone. It must be there
        // before the job starts.
        ASSERT_TRUE (dropped.getChildFile ("leftover.bin").replaceWithText ("from an earlier job"));

        rig.service.checkForUpdatesAt (server.url (feedName));
        ASSERT_TRUE (rig.waitForJob());
        // Holds for the bad cases too: the check lists what the feed says, and digest, length and
        // entries are judged when the update is requested.
        EXPECT_EQ (rig.service.getLatestVersion(), "1.2.3");
        EXPECT_EQ (rig.countFinalStatuses(), 0) << "the check sets no final status";
        rig.statuses.clear();

        ASSERT_TRUE (rig.service.requestUpdate ("1.2.3", "/dev/ttyTEST0"));
        ASSERT_TRUE (rig.waitForJob());
        const auto log = rig.service.getLogText();

        // The check left "Downloading Update Info" standing, so the job's own is not heard again.
        const auto refused = juce::String (c.error).startsWith ("Refused");
        // Exactly one final status, whether the job installs or fails. A second one would tell the
        // user two endings for the same update.
        EXPECT_EQ (rig.countFinalStatuses(), 1) << rig.statuses.joinIntoString (" | ");
        EXPECT_EQ (rig.statuses[0], Status::downloadingUpdate);
        EXPECT_EQ (dropped.getChildFile ("leftover.bin").exists(), c.error != nullptr)
            << "a finished unpack takes the place of the earlier folder, anything else leaves it as it was";
        EXPECT_EQ (dropped.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0)
            << "no staging folder is left beside it";
        // Places where a climbing or absolute entry could have landed: beside or above the unpack
        // folder, and in the root of the file system.
        EXPECT_FALSE (rig.utilities().getChildFile ("evil.bin").exists());
        EXPECT_FALSE (rig.root().getChildFile ("evil.bin").exists());
        EXPECT_FALSE (juce::File ("/abs.bin").exists());

        if (c.error == nullptr)
        {
            // The full order of statuses for a good update, with nothing in between and nothing
            // after the success.
            EXPECT_EQ (rig.statuses.joinIntoString (" | "), "Downloading Update | Extracting Update | Upload Successful");
            EXPECT_TRUE (log.contains ("Extracted 3 files for Firmware update")) << log;
            EXPECT_EQ (rig.installedNames(), (juce::StringArray { "a.cyacd", "b.bin", "c.zip" }));
            EXPECT_FALSE (dropped.getChildFile ("x.bin").exists()) << "entries in subfolders are skipped";
        }
        else
        {
            // The failure must also be the last status, so nothing set later hides it from the
            // views.
            EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], Status::uploadFailed);
            // With a wrong or upper-case digest the extracting status must not show up at all: the
            // digest is settled before unpacking begins.
            EXPECT_FALSE (rig.statuses.contains (Status::extractingUpdate) && c.digest != Digest::right);
            EXPECT_TRUE (log.contains (c.error)) << log;
            EXPECT_EQ (rig.installed->calls, 0);

            if (refused)
            {
                // The one thing found is leftover.bin. An a.bin beside it would mean that entries
                // were written before all of them had been looked at.
                EXPECT_EQ (dropped.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1)
                    << "nothing of a refused archive is written";
            }
        }
    }
}

// The server takes the request for the archive and then stalls. The first round waits for the
// service's own time-out, the second cancels, and the final status must tell the two apart.
TEST (FirmwareDownload, AStalledServerEndsWithinTheTimeOutAndAStopEndsItAtOnce)
{
    UpdateServer server;
    const auto archive = makeArchive (server.folder().getChildFile ("update.zip"), goodEntries);
    server.folder().getChildFile ("feed.xml")
        .replaceWithText (makeFeed ({ { "1.2.3", server.url ("stall/update.zip"), sha256Of (archive), juce::String (archive.getSize()) } }));

    for (const bool stop : { false, true })
    {
        SCOPED_TRACE (stop ? "stopped" : "timed out");
        UpdateRig rig;

        if (stop)
        {
            // A long time-out: only the stop can end the read in time.
            auto timing = rig.service.getTiming();
            // Two minutes. The other timings are kept as read from the service, so this one value
            // is what differs from the first round.
            timing.connectionTimeoutMs = 120000;
            rig.service.setTiming (timing);
        }

        rig.service.checkForUpdatesAt (server.url ("feed.xml"));
        ASSERT_TRUE (rig.waitForJob());
        rig.statuses.clear();
        // An empty port is enough here, because the job ends in its download and does not reach
        // the device.
        ASSERT_TRUE (rig.service.requestUpdate ("1.2.3", {}));

        if (stop)
        {
            // Cancelling before the request has arrived would test a stop between steps instead of
            // one during a blocked read. The further 200 ms let the job settle into that read.
            ASSERT_TRUE (test::pumpMessagesUntil ("the download's request", [&] { return server.countRequests ("stall/update.zip") == 1; }));
            test::pumpMessages (200);
            FirmwareUpdateProperties state;
            state.attachExisting (rig.branch());
            // The cancel goes through the shared state branch, the way a view asks for it, so the
            // path from the property to the running job is covered as well.
            state.requestCancel();
        }

        ASSERT_TRUE (rig.waitForJob());
        EXPECT_EQ (rig.countFinalStatuses(), 1) << rig.statuses.joinIntoString (" | ");
        EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], stop ? Status::uploadCanceled : Status::uploadFailed);

        if (! stop)
        {
            EXPECT_TRUE (rig.service.getLogText().contains ("Unable to download requested update - 1.2.3"));
        }
    }
}

TEST (FirmwareFeed, AnUnreadableFeedKeepsTheListAndSetsNoStatus)
{
    UpdateServer server;
    server.folder().getChildFile ("feed.xml").replaceWithText (makeFeed ({ { "1.2.3", server.url ("u.zip"), "00", "10" } }));
    // The page arrives without trouble but is not well-formed XML, because its br element is left
    // open. It therefore fails in the parsing, not in the download.
    server.folder().getChildFile ("page.html").replaceWithText ("<!DOCTYPE html><html><body><p>Moved<br></body></html>");

    UpdateRig rig;
    FirmwareUpdateProperties state;
    state.attachExisting (rig.branch());

    // A good read first, so that the failing ones have a list to keep and a flag to clear.
    rig.service.checkForUpdatesAt (server.url ("feed.xml"));
    ASSERT_TRUE (rig.waitForJob());
    EXPECT_TRUE (state.isUpdateInfoDownloaded());

    struct Case { const char* name; juce::String address; bool unreachable; };
    // The last field says whether the download line is due in the log: not for the page, which was
    // fetched, but for the other three, among them the address refused before it is asked.
    const Case cases[] = {
        { "HTML page",       server.url ("page.html"),         false },
        { "unreachable",     "http://127.0.0.1:9/feed.xml",     true  },
        { "not found",       server.url ("missing/feed.xml"),  true  },
        { "http elsewhere",  "http://updates.invalid/feed.xml", true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one rig, as the kept list is the point, so statuses and log are emptied
        // for each.
        rig.statuses.clear();
        rig.service.clearLog();

        rig.service.checkForUpdatesAt (c.address);
        ASSERT_TRUE (rig.waitForJob());

        // The flag speaks of the latest check and drops back, while the list below still comes
        // from the earlier one.
        EXPECT_FALSE (state.isUpdateInfoDownloaded());
        EXPECT_EQ (rig.service.getLatestVersion(), "1.2.3");
        EXPECT_EQ (rig.countFinalStatuses(), 0) << rig.statuses.joinIntoString (" | ");
        const auto log = rig.service.getLogText();
        EXPECT_EQ (log.contains ("Unable to download FW Update appcast file"), c.unreachable) << log;
        EXPECT_FALSE (log.contains ("Upload Failed")) << log;
    }
}

TEST (FirmwareFeed, TwoQuickChecksReadTheFeedOnce)
{
    UpdateServer server;
    server.folder().getChildFile ("feed.xml").replaceWithText (makeFeed ({ { "1.0.9", server.url ("u.zip"), "", "1" } }));
    UpdateRig rig;
    test::ScopedLogCapture logs;

    // The stall holds the first job in its feed read while the second check comes.
    rig.service.checkForUpdatesAt (server.url ("stall/feed.xml"));
    rig.service.checkForUpdates();
    // The second check is turned away with a log line while the first job lives; it is neither
    // queued nor does it replace that job.
    EXPECT_EQ (logs.count ("requestUpdate -- thread already running."), 1);

    rig.service.cancel();
    ASSERT_TRUE (rig.waitForJob());
    // At most one, not exactly one: the cancel may come before the first job has sent its request.
    EXPECT_LE (server.countRequests ("stall/feed.xml"), 1);
}

TEST (FirmwareFeed, MixedVersionShapesSortTheSameWhateverTheirOrder)
{
    UpdateServer server;
    // Besides plain versions there are two spellings of 1.2, an empty one, one without digits and
    // one whose last component overflows an integer. The empty one sorts last, which is why the
    // expected text at the end closes with a space.
    const juce::StringArray versions { "1.0.9", "1.0.10", "1.1.0", "1.2", "1.2.0", "", "abc", "1.0.99999999999999999999" };
    juce::StringArray firstOrder;

    for (int round = 0; round < 3; ++round)
    {
        juce::Array<FeedItem> items;
        // The seeds 1, 2 and 3 give shuffles that are the same in each run, so a failure can be
        // repeated.
        juce::Random random (round + 1);
        auto shuffled = versions;

        // Walks from the last place down to the second and swaps each with a random place at or
        // before it, so no version is lost or doubled.
        for (int i = shuffled.size() - 1; i > 0; --i)
            shuffled.strings.swap (i, random.nextInt (i + 1));

        for (const auto& v : shuffled)
            items.add ({ v, server.url ("u.zip"), "", "1" });

        const auto feedName = "feed-" + juce::String (round) + ".xml";
        server.folder().getChildFile (feedName).replaceWithText (makeFeed (items));

        UpdateRig rig;
        rig.service.checkForUpdatesAt (server.url (feedName));
        ASSERT_TRUE (rig.waitForJob());

        juce::StringArray order;

        for (const auto& update : rig.service.getUpdates())
            order.add (update.version);

        // All eight are counted, so the odd versions are kept and sorted, not dropped.
        EXPECT_TRUE (rig.service.getLogText().contains ("There are 8 updates available."));

        // Round 0 sets the order and the later rounds must match it. A comparison that contradicts
        // itself for mixed shapes would give an order that depends on the feed's.
        if (round == 0)
            firstOrder = order;
        else
            EXPECT_EQ (order, firstOrder);
    }

    // Same-shape versions come out newest first; a saturated component is the largest.
    EXPECT_EQ (firstOrder.joinIntoString (" "), "1.2.0 1.2 1.1.0 1.0.99999999999999999999 1.0.10 1.0.9 abc ");
}
