// What an open serial link costs while nothing is sent: the process's CPU time (every thread:
// transport, reader, writer, port streams, logger) over 10 s with the device peer connected.

#include "harness/DevicePeerProcess.h"

#include "comm/VeltCommSerial.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <sys/resource.h>

namespace
{
    // User plus system time of this process, summed over its threads; time spent in other
    // processes is not included. The total runs from process start, so callers subtract two
    // readings.
    double processCpuMs()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        // For example, 2 s and 500000 µs give 2500.0 ms.
        const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
        return ms (usage.ru_utime) + ms (usage.ru_stime);
    }

    void idleOpenSerialLink (benchmark::State& state)
    {
        const auto folder = juce::File::createTempFile ("idle-link");
        folder.createDirectory();

        DevicePeerProcess peer;
        if (! peer.start (folder.getChildFile ("link/port")))
        {
            state.SkipWithError (("the device peer did not start: " + peer.getLastError()).toRawUTF8());
            return;
        }

        // Declared before the transport and so destroyed after it on every return path, because
        // both callbacks hold references to these variables.
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false, replied = false;

        VeltCommSerial transport;
        transport.setStatusCallback ([&] (VeltCommStatus status, std::uint16_t)
        {
            std::lock_guard<std::mutex> lock (mutex);
            // Latched: a later status of another kind does not clear it.
            open = open || status == VeltCommStatus::openingSuccess;
            changed.notify_all();
        });
        transport.setPacketCallback ([&] (const std::uint8_t*, std::uint16_t, std::uint8_t sequence)
        {
            // Reported before the lock is taken, so the transport's code does not run under this
            // mutex.
            transport.setResponseReceived (sequence);
            std::lock_guard<std::mutex> lock (mutex);
            replied = true;
            changed.notify_all();
        });

        transport.setPortName (peer.getPortPath());
        transport.open();

        // Connected: open, and one SystemInfo exchange answered.
        {
            // A time-out here does not end the run; the wait for the reply below decides that.
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait_for (lock, std::chrono::seconds (20), [&] { return open; });
        }
        const std::uint8_t systemInfo[] { 0x02, 0x01, 0x00, 0x01 };
        transport.sendNext (systemInfo, sizeof (systemInfo), true, 2);
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The predicate is checked before sleeping, so a reply that arrived before this wait
            // still counts.
            if (! changed.wait_for (lock, std::chrono::seconds (20), [&] { return replied; }))
            {
                state.SkipWithError ("no connection to the device peer");
                return;
            }
        }

        constexpr double seconds = 10.0;

        for (auto _ : state)
        {
            const auto cpuBefore = processCpuMs();
            const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
            // The benchmark's own thread sleeps, so it adds next to nothing to the CPU time
            // measured.
            std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
            const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wallBefore;
            const auto cpuMs = processCpuMs() - cpuBefore;

            state.SetIterationTime (wallMs / 1000.0);
            state.counters["cpu_ms"] = cpuMs;
            // For example, 50 ms of CPU over 10000 ms of wall time gives 0.5. Several busy threads
            // could take it above 100.
            state.counters["cpu_percent_of_one_core"] = 100.0 * cpuMs / wallMs;
        }

        transport.close();
        folder.deleteRecursively();
    }
}

BENCHMARK (idleOpenSerialLink)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
