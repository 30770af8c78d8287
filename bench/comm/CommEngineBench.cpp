// The protocol engine over a pseudo-terminal with the real serial transport.
//
// requestPathSideBySide measures what the engine costs, each figure against a baseline taken in
// the same run on the same kind of link, with the bare C responder (bare/kiru_responder.c) on the
// device's end so that no Python peer time is in either figure:
//   get_over_echo      one GET, queued to decoded, over a raw echo of a frame of the same size
//   sim_us_per_request requests queued back to back on the in-process simulator, per request
//   push_over_bare     a 64 KiB bulk push's payload rate over the rate of the same request
//                      sequence, recorded by the responder, replayed by a bare C client
//   push_cpu_ms        the processor time of the whole process during one push (median)
//   push_sleeps_per_request
//                      how often its threads went to sleep during a push, per request (median)
//
// The other benchmarks run against the Python device peer: round trips per second, the latency of
// one GET, an idle connected engine (kept polled, as the command layer keeps it) and the push.
//
//   build/release/bench/comm/comm_engine_bench   (a Release build gives the figures worth quoting)

#include "harness/DevicePeerProcess.h"
#include "bare/bare_client.h"

#include "comm/protocol/BulkTransferHelper.h"
#include "comm/protocol/Comm.h"
#include "comm/KiruDeviceSimulator.h"
#include "comm/KiruProtocolNames.h"
#include "comm/VeltCommSimulator.h"
#include "shell/VeltLogger.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    /** A command layer that counts the GET replies it decodes, but for the bulk exchange's. */
    class CountingComm : public Comm
    {
    public:
        CountingComm (CommOptions commOptions, bool keepPolled)
            : Comm (std::move (commOptions)), polled (keepPolled)
        {
        }

        ~CountingComm() override { stop(); }

        std::mutex mutex;
        std::condition_variable changed;
        std::int64_t replies = 0;
        std::int64_t awaited = 0;      // the count a waiter waits for; 0: nobody waits

        std::int64_t getReplies()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return replies;
        }

        bool waitForReplies (std::int64_t count, int timeoutMs)
        {
            std::unique_lock<std::mutex> lock (mutex);
            awaited = count;
            const bool reached = changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return replies >= count; });
            awaited = 0;
            return reached;
        }

    protected:
        void initialise (juce::ValueTree, juce::ValueTree) override
        {
            // The battery level once a second, as the command layer polls it: without traffic the
            // stall watchdog would take the link down after five seconds.
            if (polled)
                addPoll (PollPriority::low, PollEntry (&pollInFlight, [this] { queuePollRequest ("bench poll", KiruProtocol::kiruGroupState, 15, &pollInFlight); },
                                                       KiruProtocol::kiruGroupState, 15));
        }

        void parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion) override
        {
            pollInFlight = 0;
            const bool bulkStep = storeBulkTransferReply (reply, length);
            completeGetResponse (sequence, completion);

            // Only the benchmark's own GETs count: a push's last status reply is counted after
            // the push has ended, and would answer a GET queued right after it.
            if (bulkStep)
                return;

            bool reached = false;

            {
                std::lock_guard<std::mutex> lock (mutex);
                ++replies;
                reached = awaited != 0 && replies >= awaited;
            }

            // Only the reply waited for wakes the waiter, and after the lock is released: the
            // figures are the engine's hand-offs, not the benchmark's.
            if (reached)
                changed.notify_all();
        }

    private:
        const bool polled;
        std::atomic<std::uint8_t> pollInFlight { 0 };
    };

    enum class Device { pythonPeer, simulator, bareResponder };

    /** Keeps the log off the terminal but for the comms errors, which would drown the figures
        (the simulator's line per request is switched off where it is made). */
    class ErrorsOnlyLogger : public juce::Logger
    {
    public:
        ErrorsOnlyLogger()           { VeltLogger::setCurrentLogger (this); }
        ~ErrorsOnlyLogger() override { VeltLogger::flushNow(); VeltLogger::setCurrentLogger (nullptr); }

        void logMessage (const juce::String& message) override
        {
            if (message.contains ("comms error"))
                std::cerr << message << std::endl;
        }
    };

    /** The peer, the engine connected to it, and a message loop for the link state. */
    struct Link
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        ErrorsOnlyLogger logger;
        juce::File folder { juce::File::createTempFile ("engine-bench") };
        DevicePeerProcess peer;
        juce::ValueTree applicationTree { "PelundType" }, runtimeTree { "RuntimeRoot" };
        std::unique_ptr<CountingComm> comm;

        bool connect (Device device = Device::pythonPeer, const juce::String& barePort = {}, bool polled = false)
        {
            folder.createDirectory();
            CommOptions options;

            if (device == Device::simulator)
            {
                auto simulated = std::make_unique<KiruDeviceSimulator> (folder, "K2SIM00001");
                simulated->setLogsEachRequest (false);
                options.serialTransport = std::make_unique<VeltCommSimulator> (std::move (simulated));
            }
            else if (device == Device::bareResponder)
            {
                options.listSerialPorts = [barePort] { return juce::StringArray { barePort }; };
            }
            else
            {
                if (! peer.start (folder.getChildFile ("link/port")) || ! peer.command ("value 3 15 55"))
                    return false;

                const auto port = peer.getPortPath();
                options.listSerialPorts = [port] { return juce::StringArray { port }; };
            }

            options.useMidiHub = false;
            options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
            options.cleanUpTempUpdateFolder = [] {};

            comm = std::make_unique<CountingComm> (std::move (options), polled);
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
        comm.queueGetRequest ("bench", KiruProtocol::kiruGroupState, 15, {}, {}, {});
    }

    void requestRoundTripsPerSecond (benchmark::State& state)
    {
        Link link;
        if (! link.connect (state.range (0) != 0 ? Device::simulator : Device::pythonPeer))
        {
            state.SkipWithError ("no connection to the device peer (python3-serial)");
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
            state.SkipWithError ("no connection to the device peer (python3-serial)");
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

    /** How often the process's threads have gone to sleep so far: the wake-ups that a busy
        machine does not add to, unlike the switches it forces. */
    double processVoluntarySwitches()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_nvcsw;
    }

    /** What a connected engine with nothing to send but its one poll a second costs. */
    void idleConnectedEngine (benchmark::State& state)
    {
        Link link;
        if (! link.connect (Device::pythonPeer, {}, true))
        {
            state.SkipWithError ("no connection to the device peer (python3-serial)");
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

    constexpr std::uint32_t pushSize = 64 * 1024;

    /** Pushes 64 KiB; the seconds it took, or -1 when it did not finish within a minute. */
    double pushOnce (Comm& comm)
    {
        std::vector<std::uint8_t> data (pushSize);
        for (std::uint32_t i = 0; i < pushSize; ++i)
            data[i] = (std::uint8_t) (i * 31);

        BulkTransferHelper push (TYPE_FILE_TRANSFER, 8, BulkTransferHelper::bySize, pushSize, [&] (BulkTransferHelper* helper)
        {
            helper->appendChunkHeader();
            helper->appendBytes (data.data() + helper->chunkOffset, helper->chunkLength);
        });

        // The transfer's steps go to the front of the queue: an entry queued behind it starts
        // once the last step is done. The waiter sleeps until then, so that it takes neither a
        // processor nor the engine's locks from the push it times.
        auto ended = std::make_shared<juce::WaitableEvent>();   // outlives a push given up on
        const auto start = juce::Time::getMillisecondCounterHiRes();
        comm.addBulkTransfer (std::move (push), {}, {}, "bench push");
        comm.enqueue ([&comm, ended] (SendQueueAction action)
        {
            if (action != SendQueueAction::start)
                return;

            ended->signal();
            comm.resetActiveSendEvent();
        }, "bench push end", true);

        if (! ended->wait (60000) || comm.getBulkTransferCount() > 0)
            return -1.0;

        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }

    void bulkPushThroughput (benchmark::State& state)
    {
        Link link;
        if (! link.connect())
        {
            state.SkipWithError ("no connection to the device peer (python3-serial)");
            return;
        }

        std::int64_t bytes = 0;

        for (auto _ : state)
        {
            const auto seconds = pushOnce (*link.comm);

            if (seconds < 0)
            {
                state.SkipWithError ("the push did not finish");
                return;
            }

            state.SetIterationTime (seconds);
            bytes += pushSize;
        }

        state.counters["payload_bytes_per_s"] = benchmark::Counter ((double) bytes, benchmark::Counter::kIsRate);
    }

    /** The bare responder on one end of a socat pair of its own, stopped at the end of the scope. */
    struct BareLink
    {
        juce::File folder { juce::File::createTempFile ("bare-link") };
        bare_link processes {};
        bool started = false;

        bool start (const char* argument1 = nullptr, const char* argument2 = nullptr)
        {
            folder.createDirectory();
            started = bare_link_start (&processes, getPortPath().toRawUTF8(), SOLVANE_BENCH_RESPONDER, argument1, argument2) == 0;
            return started;
        }

        juce::String getPortPath() const    { return folder.getChildFile ("port").getFullPathName(); }

        ~BareLink()
        {
            if (started)
                bare_link_stop (&processes);

            folder.deleteRecursively();
        }
    };

    /** One GET at a time, queued to decoded, each one's microseconds appended to `samples`;
        false when a reply is missing. */
    bool timeGets (CountingComm& comm, int count, std::vector<double>& samples)
    {
        auto done = comm.getReplies();

        for (int i = 0; i < count; ++i)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            queueBatteryGet (comm);

            if (! comm.waitForReplies (++done, 10000))
                return false;

            samples.push_back ((juce::Time::getMillisecondCounterHiRes() - start) * 1000.0);
        }

        return true;
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }

    /** The engine against the bare responder and each figure's baseline, taken in turns so that
        a busy machine slows both alike; medians, so that a stray pause weighs nothing. */
    void requestPathSideBySide (benchmark::State& state)
    {
        constexpr int turns = 10;
        constexpr int roundsPerTurn = 200;
        constexpr int pushes = 9;
        constexpr int simulatorRequests = 4000;
        constexpr size_t getFrameSize = 7 + 4;   // the frame of a GET without data

        for (auto _ : state)
        {
            // The floor: the same kind of pseudo-terminal pair, a frame's worth of bytes echoed.
            BareLink echo;
            if (! echo.start ("--echo"))
                return state.SkipWithError ("the bare responder did not start (socat)");

            const int echoFd = bare_open_port (echo.getPortPath().toRawUTF8());
            if (echoFd < 0)
                return state.SkipWithError ("cannot open the echo's port");

            // The engine against one responder, which records the pushes' requests; a bare client
            // replays them against a second one.
            const auto recording = juce::File::createTempFile ("push-requests");
            const auto firstPush = juce::File::createTempFile ("first-push-requests");
            BareLink responder, replayResponder;
            if (! responder.start ("--record", recording.getFullPathName().toRawUTF8()) || ! replayResponder.start())
                return state.SkipWithError ("the bare responder did not start (socat)");

            const int replayFd = bare_open_port (replayResponder.getPortPath().toRawUTF8());
            if (replayFd < 0)
                return state.SkipWithError ("cannot open the responder's port");

            std::vector<double> echoUs, getUs, pushSeconds, bareSeconds, pushCpuMs, pushSwitches;
            int replayed = 0;
            {
                Link link;
                if (! link.connect (Device::bareResponder, responder.getPortPath()))
                    return state.SkipWithError ("no connection to the bare responder");

                std::vector<double> samples (roundsPerTurn);
                std::vector<double> warmUp;
                timeGets (*link.comm, roundsPerTurn, warmUp);

                for (int turn = 0; turn < turns; ++turn)
                {
                    if (bare_echo_round_trips (echoFd, getFrameSize, roundsPerTurn, samples.data()) != 0)
                        return state.SkipWithError ("the echo broke off");

                    echoUs.insert (echoUs.end(), samples.begin(), samples.end());

                    if (! timeGets (*link.comm, roundsPerTurn, getUs))
                        return state.SkipWithError ("a reply went missing");
                }

                for (int i = 0; i < pushes; ++i)
                {
                    // While it runs, the process does nothing but the push: the benchmark's
                    // thread sleeps until it ends.
                    const auto cpuBefore = processCpuMs();
                    const auto switchesBefore = processVoluntarySwitches();
                    const auto seconds = pushOnce (*link.comm);
                    if (seconds < 0)
                        return state.SkipWithError ("the push did not finish");

                    pushSeconds.push_back (seconds);
                    pushCpuMs.push_back (processCpuMs() - cpuBefore);
                    pushSwitches.push_back (processVoluntarySwitches() - switchesBefore);

                    // The requests of the first push, one at a time, from a client with nothing
                    // else to do (in turns with the engine's pushes, each shorter than the stall
                    // time-out of the idle engine). The GET after the push ends the recording:
                    // its answer comes once the file is complete.
                    std::vector<double> endOfRecording;
                    if (i == 0 && (! timeGets (*link.comm, 1, endOfRecording) || ! recording.copyFileTo (firstPush)))
                        return state.SkipWithError ("cannot copy the recorded requests");

                    const auto bare = bare_replay_seconds (replayFd, firstPush.getFullPathName().toRawUTF8(), &replayed);
                    if (bare <= 0)
                        return state.SkipWithError ("the replay broke off");

                    bareSeconds.push_back (bare);
                }
            }

            ::close (echoFd);
            ::close (replayFd);
            recording.deleteFile();
            firstPush.deleteFile();

            // The engine on the simulator: no port, no peer.
            double simulatorUs = -1.0;
            {
                Link link;
                if (! link.connect (Device::simulator))
                    return state.SkipWithError ("no connection to the simulator");

                const auto target = link.comm->getReplies() + simulatorRequests;
                const auto start = juce::Time::getMillisecondCounterHiRes();
                for (int i = 0; i < simulatorRequests; ++i)
                    queueBatteryGet (*link.comm);

                if (! link.comm->waitForReplies (target, 60000))
                    return state.SkipWithError ("simulator replies missing");

                simulatorUs = (juce::Time::getMillisecondCounterHiRes() - start) * 1000.0 / simulatorRequests;
            }

            const auto pushRate = (double) pushSize / median (pushSeconds);
            const auto bareRate = (double) pushSize / median (bareSeconds);

            state.SetIterationTime (median (getUs) * turns * roundsPerTurn / 1e6);
            state.counters["echo_us"] = median (echoUs);
            state.counters["get_us"] = median (getUs);
            state.counters["get_over_echo"] = median (getUs) / median (echoUs);
            state.counters["sim_us_per_request"] = simulatorUs;
            state.counters["push_kB_per_s"] = pushRate / 1000.0;
            state.counters["bare_kB_per_s"] = bareRate / 1000.0;
            state.counters["push_over_bare"] = pushRate / bareRate;
            state.counters["push_requests"] = replayed;
            state.counters["push_cpu_ms"] = median (pushCpuMs);
            state.counters["push_sleeps_per_request"] = replayed > 0 ? median (pushSwitches) / replayed : 0.0;
        }
    }
}

BENCHMARK (requestPathSideBySide)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
// Argument 0: the Python peer over a pseudo-terminal; 1: the simulator in the process.
BENCHMARK (requestRoundTripsPerSecond)->Arg (0)->Arg (1)->Iterations (4)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (oneGetLatency)->Iterations (500)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (idleConnectedEngine)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bulkPushThroughput)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
