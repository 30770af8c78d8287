#pragma once

#include "firmware/service/FirmwareUpdaterService.h"
#include "support/TestHelpers.h"
#include "shell/Pathfinder.h"

#include <gtest/gtest.h>

namespace fwtest
{
    /** A local HTTP server (update_server.py) over a folder of its own, on 127.0.0.1 and a port
        the system picks; stopped with the object. */
    class UpdateServer
    {
    public:
        UpdateServer();
        ~UpdateServer();

        const juce::File& folder() const noexcept   { return root.get(); }
        juce::String url (const juce::String& path) const;
        int countRequests (const juce::String& path) const;

    private:
        test::ScopedTestFolder root;
        juce::ChildProcess process;
        int port = 0;
    };

    /** The installer the tests hand the service: records the file names it was given and says
        every file went on (or, with a gate, waits for it first while read-holding the request
        lock, as a tool run does). */
    class RecordingInstaller : public FirmwareInstaller
    {
    public:
        struct Record
        {
            juce::CriticalSection lock;
            juce::StringArray names;
            int calls = 0;
            juce::WaitableEvent entered, gate { true };
            bool holdGate = false;
        };

        explicit RecordingInstaller (std::shared_ptr<Record> r) : record (std::move (r)) {}
        void installUpdate (FirmwareUpdaterService& service) override;

    private:
        std::shared_ptr<Record> record;
    };

    /** One service over a runtime branch of its own, with the statuses heard on the message
        thread; the service is deleted with the rig. */
    class UpdateRig
    {
    private:
        test::ScopedTestFolder folder;
        juce::ValueTree runtimeBranch;

    public:
        /** generation 0 leaves the device unconnected. */
        explicit UpdateRig (int generation = 2);
        ~UpdateRig();

        FirmwareUpdaterService& service;
        std::shared_ptr<RecordingInstaller::Record> installed = std::make_shared<RecordingInstaller::Record>();
        juce::StringArray statuses;

        /** Pumps until the thread ended and its posts were delivered. */
        bool waitForJob();
        juce::StringArray installedNames();
        int countFinalStatuses() const;
        juce::ValueTree branch() const              { return runtimeBranch; }
        juce::File utilities() const                { return folder / "UpdateUtilities"; }
        const juce::File& root() const              { return folder.get(); }

    private:
        static juce::ValueTree makeBranch (int generation);
        static FirmwareUpdaterService& makeService (const juce::File& utilities, juce::ValueTree branch);

        FirmwareUpdateProperties state;
    };

    /** The lower-case SHA-256 of a file by sha256sum. */
    juce::String sha256Of (const juce::File& file);

    /** A zip archive from make_archive.py (entries as it documents them). */
    juce::File makeArchive (const juce::File& file, const juce::StringArray& entries);

    struct FeedItem
    {
        juce::String version, url, sha256, length;
    };

    /** An RSS-style feed of the items. */
    juce::String makeFeed (const juce::Array<FeedItem>& items);
}
