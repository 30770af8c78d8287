/*
 * Sets up the surroundings in which the update service is tested: a Python HTTP server in a child
 * process, a runtime tree that describes a device, and an installer that records file names and
 * flashes nothing. UpdateRig builds the tree, makes the service over it, listens for statuses and
 * hands over the installer. A test then starts a job, calls waitForJob and reads what was
 * recorded. The installer and the test share one record, whose lock guards the names and the call
 * count. The free functions produce feeds, archives and checksums.
 */
#include "UpdateTestRig.h"

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"

namespace fwtest
{
    UpdateServer::UpdateServer()
    {
        const auto portFile = root / "port";
        const auto started = process.start (juce::StringArray { SOLVANE_PYTHON, SOLVANE_TESTS_DIR "/firmware/service/update_server.py",
                                                                root.get().getFullPathName(), portFile.getFullPathName() }, 0);
        EXPECT_TRUE (started);

        // The port is known only once the server has written it to the file; the wait is at most
        // 200 times 50 ms, or 10 seconds.
        for (int i = 0; i < 200 && ! portFile.existsAsFile(); ++i)
            juce::Thread::sleep (50);

        // A file that is missing or empty reads as 0, which the next check reports.
        port = portFile.loadFileAsString().getIntValue();
        EXPECT_GT (port, 0) << "the update server did not start";
    }

    UpdateServer::~UpdateServer()
    {
        // The process is ended and waited for here because the folder it serves is removed right
        // after this body, with the members.
        process.kill();
        process.waitForProcessToFinish (5000);
    }

    juce::String UpdateServer::url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (port) + "/" + path;
    }

    int UpdateServer::countRequests (const juce::String& path) const
    {
        juce::StringArray lines;
        lines.addLines (root.get().getChildFile ("requests.log").loadFileAsString());
        int count = 0;

        // The log is matched by whole lines with a leading slash, so "a.zip" counts "/a.zip" but
        // not "/b/a.zip". A log that does not exist yet gives 0.
        for (const auto& line : lines)
            count += line == "/" + path ? 1 : 0;

        return count;
    }

    void RecordingInstaller::installUpdate (FirmwareUpdaterService& service)
    {
        {
            // Released before the wait at the gate, so a test can read the names while the
            // installer is held.
            const juce::ScopedLock sl (record->lock);
            ++record->calls;

            for (const auto& path : service.getUpdateFiles())
                record->names.add (juce::File (path).getFileName());
        }

        if (record->holdGate)
        {
            // The request lock is taken before entered is signalled, so a test woken by that
            // signal knows the lock is held. The gate stays open once signalled, and the wait is
            // bounded by patienceMs.
            const juce::ScopedReadLock sl (service.getRequestLock());
            record->entered.signal();
            record->gate.wait (test::patienceMs);
        }

        service.setStatusAndLog (FirmwareUpdateProperties::Status::uploadSuccessful);
    }

    FirmwareUpdaterService& UpdateRig::makeService (const juce::File& utilities, juce::ValueTree branch)
    {
        FirmwareUpdaterService::deleteInstance();
        return FirmwareUpdaterService::getInstance (utilities.getFullPathName(), {}, branch);
    }

    juce::ValueTree UpdateRig::makeBranch (int generation)
    {
        juce::ValueTree branch ("PelundType");
        CommProperties link;
        link.attachOrCreate (branch);
        KiruDeviceProperties device;
        device.attachOrCreate (branch);

        if (generation > 0)
        {
            // Generation 2 gets a serial number of ten digits, any other positive one nine.
            link.setHardwareSerialNumber (generation == 2 ? "0123456789" : "012345678");
            link.setConnectedStatus (ConnectionStatus::connected, true);
        }

        return branch;
    }

    // Members are built in the order of their declaration: folder, branch, service, and only then
    // the record. That is why the installer, which needs the record, is handed over in the body.
    UpdateRig::UpdateRig (int generation)
        : runtimeBranch (makeBranch (generation)),
          service (makeService (folder / "UpdateUtilities", runtimeBranch))
    {
        // Set before listening starts, so that no status is missed.
        state.onUploadStatusChanged = [this] (juce::String status) { statuses.add (status); };
        // makeBranch adds only the link and device properties, so this attach comes after the
        // service has been made over the branch.
        state.attachExisting (runtimeBranch);
        state.setListening (true);

        FirmwareUpdaterService::Timing timing;
        timing.connectionTimeoutMs = 1000;
        timing.connectionPollMs = 10;
        service.setTiming (timing);
        service.setInstaller (std::make_unique<RecordingInstaller> (installed));
    }

    UpdateRig::~UpdateRig()
    {
        // The service goes first; messages it has already posted are then delivered while the
        // listener and the status list still exist.
        FirmwareUpdaterService::deleteInstance();
        test::pumpMessages (20);
    }

    bool UpdateRig::waitForJob()
    {
        // The thread may post its last status just before it ends, so the posts are handled once
        // more afterwards.
        return test::pumpMessagesUntil ("the update service's thread to end", [this] { return ! service.isThreadRunning(); })
            && test::handlePostedMessages();
    }

    juce::StringArray UpdateRig::installedNames()
    {
        const juce::ScopedLock sl (installed->lock);
        // Sorting a copy makes the result independent of the order of the files and leaves the
        // record as it was.
        auto names = installed->names;
        names.sort (false);
        return names;
    }

    int UpdateRig::countFinalStatuses() const
    {
        int count = 0;

        for (const auto& status : statuses)
            count += FirmwareUpdateProperties::Status::isFinal (status) ? 1 : 0;

        return count;
    }

    juce::String sha256Of (const juce::File& file)
    {
        const auto result = test::runProcess ({ "sha256sum", file.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // sha256sum prints 64 hex digits followed by the file name; only the digits are kept.
        return result.output.substring (0, 64);
    }

    juce::File makeArchive (const juce::File& file, const juce::StringArray& entries)
    {
        juce::StringArray args { SOLVANE_TESTS_DIR "/firmware/service/make_archive.py", file.getFullPathName() };
        args.addArray (entries);
        const auto made = test::runPython (args, 120000);
        EXPECT_EQ (made.exitCode, 0) << made.output;
        return file;
    }

    juce::String makeFeed (const juce::Array<FeedItem>& items)
    {
        juce::String text ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\">\n  <channel>\n    <title>Firmware</title>\n");

        // Values go into the attributes as they are, so they must not hold quotes, ampersands or
        // angle brackets. An empty list still gives a well-formed feed with a title.
        for (const auto& item : items)
            text << "    <item>\n      <pubDate>2022-10-03T21:05:07Z</pubDate>\n"
                 << "      <enclosure version=\"" << item.version << "\" url=\"" << item.url
                 << "\" sha256=\"" << item.sha256 << "\" length=\"" << item.length << "\"/>\n    </item>\n";

        return text + "  </channel>\n</rss>\n";
    }
}
