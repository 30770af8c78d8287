// The protocol engine over a socat pseudo-terminal against the Python device peer, with the real
// serial transport: request round trips per second (requests queued back to back), the latency
// of one GET (queued to decoded), and the payload throughput of a 64 KiB bulk push. The peer's
// own answer time is part of every figure; the same round trips against the simulator in the
// process show what the engine and a transport thread cost without it.
//
//   build/release/bench/comm/comm_engine_bench   (a Release build gives the figures worth quoting)

#include "harness/DevicePeerProcess.h"

#include "comm/engine/BulkTransferHelper.h"
#include "comm/engine/Comm.h"
#include "comm/KiruDeviceSimulator.h"
#include "comm/KiruProtocolNames.h"
#include "comm/VeltCommSimulator.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <sys/resource.h>

namespace
{
    /** A command layer that counts the GET replies it decodes. */
    class CountingComm : public Comm
    {
    public:
        explicit CountingComm (CommOptions commOptions) : Comm (std::move (commOptions)) {}
        ~CountingComm() override { stop(); }

        std::mutex mutex;
        std::condition_variable changed;
        std::int64_t replies = 0;

        bool waitForReplies (std::int64_t count, int timeoutMs)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return replies >= count; });
        }

    protected:
        void initialise (juce::ValueTree, juce::ValueTree) override {}

        void parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion) override
        {
            storeBulkTransferReply (reply, length);
            completeGetResponse (sequence, completion);

            std::lock_guard<std::mutex> lock (mutex);
            ++replies;
            changed.notify_all();
        }
    };

    /** The peer, the engine connected to it, and a message loop for the link state. */
    struct Link
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::File folder { juce::File::createTempFile ("engine-bench") };
        DevicePeerProcess peer;
        juce::ValueTree applicationTree { "PelundType" }, runtimeTree { "RuntimeRoot" };
        std::unique_ptr<CountingComm> comm;

        bool connect (bool onSimulator = false)
        {
            folder.createDirectory();
            CommOptions options;

            if (onSimulator)
            {
                options.serialTransport = std::make_unique<VeltCommSimulator> (std::make_unique<KiruDeviceSimulator> (folder, "K2SIM00001"));
            }
            else
            {
                if (! peer.start (folder) || ! peer.command ("value 3 15 55"))
                    return false;

                const auto port = peer.getPortPath();
                options.listSerialPorts = [port] { return juce::StringArray { port }; };
            }

            options.useMidiHub = false;
            options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
            options.cleanUpTempUpdateFolder = [] {};

            comm = std::make_unique<CountingComm> (std::move (options));
            comm->start (applicationTree, runtimeTree);
            comm->setEnabled (true);

            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (! comm->isConnected() && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            return comm->isConnected();
        }

        ~Link()
        {
            comm.reset();
            folder.deleteRecursively();
        }
    };

    void queueBatteryGet (Comm& comm)
    {
        comm.queueGetRequest ("bench", kiruGroupState, 15, {}, {}, {});
    }

    void requestRoundTripsPerSecond (benchmark::State& state)
    {
        Link link;
        if (! link.connect (state.range (0) != 0))
        {
            state.SkipWithError ("no connection to the device peer (python3-serial, socat)");
            return;
        }

        constexpr int requests = 500;
        std::int64_t done = 0;

        for (auto _ : state)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            for (int i = 0; i < requests; ++i)
                queueBatteryGet (*link.comm);

            if (! link.comm->waitForReplies (done + requests, 60000))
            {
                state.SkipWithError ("replies missing");
                return;
            }

            done += requests;
            state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        }

        state.counters["round_trips_per_s"] = benchmark::Counter ((double) done, benchmark::Counter::kIsRate);
    }

    void oneGetLatency (benchmark::State& state)
    {
        Link link;
        if (! link.connect())
        {
            state.SkipWithError ("no connection to the device peer (python3-serial, socat)");
            return;
        }

        std::int64_t done = 0;

        for (auto _ : state)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            queueBatteryGet (*link.comm);

            if (! link.comm->waitForReplies (++done, 10000))
            {
                state.SkipWithError ("reply missing");
                return;
            }

            state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        }
    }

    double processCpuMs()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
        return ms (usage.ru_utime) + ms (usage.ru_stime);
    }

    /** What a connected engine with nothing to send costs (no polls: the command layer's). */
    void idleConnectedEngine (benchmark::State& state)
    {
        Link link;
        if (! link.connect())
        {
            state.SkipWithError ("no connection to the device peer (python3-serial, socat)");
            return;
        }

        for (auto _ : state)
        {
            const auto cpuBefore = processCpuMs();
            const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
            std::this_thread::sleep_for (std::chrono::seconds (5));
            const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wallBefore;
            state.SetIterationTime (wallMs / 1000.0);
            state.counters["cpu_percent_of_one_core"] = 100.0 * (processCpuMs() - cpuBefore) / wallMs;
        }
    }

    void bulkPushThroughput (benchmark::State& state)
    {
        Link link;
        if (! link.connect())
        {
            state.SkipWithError ("no connection to the device peer (python3-serial, socat)");
            return;
        }

        constexpr std::uint32_t size = 64 * 1024;
        std::vector<std::uint8_t> data (size);
        for (std::uint32_t i = 0; i < size; ++i)
            data[i] = (std::uint8_t) (i * 31);

        std::int64_t bytes = 0;

        for (auto _ : state)
        {
            BulkTransferHelper push (TYPE_FILE_TRANSFER, 8, BulkTransferHelper::bySize, size, [&] (BulkTransferHelper* helper)
            {
                helper->appendChunkHeader();
                helper->appendBytes (data.data() + helper->chunkOffset, helper->chunkLength);
            });

            const auto start = juce::Time::getMillisecondCounterHiRes();
            link.comm->addBulkTransfer (std::move (push), {}, {}, "bench push");

            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
            while (link.comm->getBulkTransferCount() > 0 && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            if (link.comm->getBulkTransferCount() > 0)
            {
                state.SkipWithError ("the push did not finish");
                return;
            }

            state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
            bytes += size;
        }

        state.counters["payload_bytes_per_s"] = benchmark::Counter ((double) bytes, benchmark::Counter::kIsRate);
    }
}

// Argument 0: the Python peer over a pseudo-terminal; 1: the simulator in the process.
BENCHMARK (requestRoundTripsPerSecond)->Arg (0)->Arg (1)->Iterations (4)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (oneGetLatency)->Iterations (500)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (idleConnectedEngine)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bulkPushThroughput)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
