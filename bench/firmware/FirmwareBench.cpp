// The firmware update's costly parts, one core:
//   BM_Sha256         juce::SHA256 of a 16 MB image; MB/s as bytes_per_second. The baselines beside
//                     it come from compare_sha256.sh (sha256sum and Python's hashlib, same size).
//   BM_GoodUpdatePath the whole good path of a 16 MB update from a local HTTP server (the tests'
//                     update_server.py): feed read, download, digest, unpacking, a recording installer.
//                     Its CPU time is the message thread's share.
//   BM_GoodUpdatePathCommandLine  its baseline: curl, sha256sum and unzip on the same server and archive.
// Goals: digest under 200 ms, path under 2 s. Run a Release build with SOLVANE_*_DIR pointing at a
// scratch folder.
#include "firmware/service/FirmwareUpdaterService.h"
#include "shell/SystemFolders.h"

#include <benchmark/benchmark.h>

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

namespace
{
    constexpr size_t imageBytes = 16 * 1024 * 1024;

    juce::MemoryBlock makeImage()
    {
        juce::MemoryBlock bytes (imageBytes);
        juce::Random random (7);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    void BM_Sha256 (benchmark::State& state)
    {
        const auto image = makeImage();

        for (auto _ : state)
            benchmark::DoNotOptimize (juce::SHA256 (image).toHexString());

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) imageBytes);
    }
    BENCHMARK (BM_Sha256)->Unit (benchmark::kMillisecond);

    struct Installed : FirmwareInstaller
    {
        void installUpdate (FirmwareUpdaterService& service) override
        {
            service.setStatusAndLog (FirmwareUpdateProperties::Status::uploadSuccessful);
        }
    };

    juce::String run (const juce::StringArray& args)
    {
        juce::ChildProcess process;
        process.start (args);
        return process.readAllProcessOutput();
    }

    // A scratch folder serving a feed and a 16 MB archive from the tests' update server, for the
    // service and for its baseline alike.
    struct LocalUpdate
    {
        LocalUpdate()
        {
            folder.deleteRecursively();
            folder.getChildFile ("www").createDirectory();

            // The archive holds a random 16 MB image stored (not deflated), as real firmware barely shrinks.
            const auto image = folder.getChildFile ("b.bin");
            const auto bytes = makeImage();
            image.replaceWithData (bytes.getData(), bytes.getSize());
            run ({ "/usr/bin/zip", "-j", "-0", "-q", archive.getFullPathName(), image.getFullPathName() });
            digest = run ({ "sha256sum", archive.getFullPathName() }).substring (0, 64);

            const auto portFile = folder.getChildFile ("port");
            server.start (juce::StringArray { "/usr/bin/python3", SOLVANE_FIRMWARE_TEST_DIR "/update_server.py",
                                              folder.getChildFile ("www").getFullPathName(), portFile.getFullPathName() }, 0);

            for (int i = 0; i < 200 && ! portFile.existsAsFile(); ++i)
                juce::Thread::sleep (50);

            base = "http://127.0.0.1:" + portFile.loadFileAsString().trim() + "/";
            folder.getChildFile ("www/feed.xml").replaceWithText (
                "<rss><channel><item><enclosure version=\"1.2.3\" url=\"" + base + "update.zip\" sha256=\"" + digest
                + "\" length=\"" + juce::String (archive.getSize()) + "\"/></item></channel></rss>");
        }

        ~LocalUpdate()
        {
            server.kill();
            folder.deleteRecursively();
        }

        const juce::File folder = SystemFolders::getTemporaryFolder().getChildFile ("solvane-firmware-bench");
        const juce::File archive = folder.getChildFile ("www/update.zip");
        juce::String digest, base;
        juce::ChildProcess server;
    };

    void BM_GoodUpdatePath (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        LocalUpdate update;

        juce::ValueTree branch ("PelundType");
        CommProperties link;
        link.attachOrCreate (branch);
        link.setHardwareSerialNumber ("0123456789");
        link.setConnectedStatus (ConnectionStatus::connected, true);

        FirmwareUpdaterService::deleteInstance();
        auto& service = FirmwareUpdaterService::getInstance (update.folder.getChildFile ("UpdateUtilities").getFullPathName(), {}, branch);
        service.setInstaller (std::make_unique<Installed>());
        service.checkForUpdatesAt (update.base + "feed.xml");

        const auto waitForJob = [&]
        {
            while (service.isThreadRunning())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        };
        waitForJob();

        for (auto _ : state)
        {
            if (! service.requestUpdate ("1.2.3", {}))
                state.SkipWithError ("refused");

            waitForJob();
        }

        if (! service.getLogText().contains ("Upload Successful"))
            state.SkipWithError ("the update did not install");

        FirmwareUpdaterService::deleteInstance();
    }
    BENCHMARK (BM_GoodUpdatePath)->Unit (benchmark::kMillisecond)->Iterations (5);

    // The baseline: the same feed and archive fetched by curl, checked by sha256sum and unpacked by
    // unzip, one process after the other, from the same server.
    void BM_GoodUpdatePathCommandLine (benchmark::State& state)
    {
        LocalUpdate update;
        const auto feed = update.folder.getChildFile ("feed.xml").getFullPathName();
        const auto fetched = update.folder.getChildFile ("fetched.zip").getFullPathName();
        const auto dropped = update.folder.getChildFile ("dropped").getFullPathName();

        for (auto _ : state)
        {
            run ({ "curl", "-s", "-o", feed, update.base + "feed.xml" });
            run ({ "curl", "-s", "-o", fetched, update.base + "update.zip" });

            if (run ({ "sha256sum", fetched }).substring (0, 64) != update.digest)
                state.SkipWithError ("digest differs");

            run ({ "unzip", "-o", "-q", fetched, "-d", dropped });
        }
    }
    BENCHMARK (BM_GoodUpdatePathCommandLine)->Unit (benchmark::kMillisecond)->Iterations (5);
}
