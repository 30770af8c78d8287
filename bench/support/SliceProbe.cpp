/*
 * A background thread stamps the time and posts a message once per period. Each message, run by
 * the message thread, adds its delay and the CPU time used since the previous arrival to a shared
 * record. Stopping ends the posting, then pumps the message loop so that late messages still
 * count. One mutex guards the record because both threads write to it.
 */
#include "SliceProbe.h"

#include <algorithm>
#include <thread>
#include <time.h>

double SliceProbe::threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

SliceProbe::SliceProbe (std::chrono::microseconds periodToUse)
    : juce::Thread ("SliceProbe"), period (periodToUse)
{
    delays->ms.reserve (1 << 16);
    delays->cpuMs.reserve (1 << 16);
}

SliceProbe::~SliceProbe()
{
    stopThread (2000);
}

void SliceProbe::start()
{
    startThread (juce::Thread::Priority::high);
}

void SliceProbe::stop()
{
    // Posting ends first, so the count waited for below no longer grows.
    stopThread (2000);

    const auto arrived = [this]
    {
        const std::lock_guard<std::mutex> hold (delays->lock);
        return (int) delays->ms.size() >= delays->posted;
    };

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // This thread delivers the messages itself, so merely sleeping here would keep them from
    // arriving.
    while (! arrived() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void SliceProbe::run()
{
    auto next = Clock::now();

    while (! threadShouldExit())
    {
        // Stepping from the planned time, not from the wake-up, keeps lateness from adding up.
        next += period;
        std::this_thread::sleep_until (next);

        const auto posted = Clock::now();
        {
            const std::lock_guard<std::mutex> hold (delays->lock);
            ++delays->posted;
        }

        // The message holds its own reference to the record and never touches the probe.
        juce::MessageManager::callAsync ([shared = delays, posted]
        {
            const auto delay = std::chrono::duration<double, std::milli> (Clock::now() - posted).count();
            const auto cpu = threadCpuMs();
            const std::lock_guard<std::mutex> hold (shared->lock);
            shared->ms.push_back (delay);

            // The first arrival has no predecessor, so there is one CPU figure fewer than delays.
            if (shared->lastCpuMs >= 0.0)
                shared->cpuMs.push_back (cpu - shared->lastCpuMs);
            shared->lastCpuMs = cpu;
        });

        // After a stall (the machine is shared) the probe carries on from now rather than bursting.
        if (Clock::now() > next + 10 * period)
            next = Clock::now();
    }
}

SliceProbe::Figures SliceProbe::getFigures() const
{
    std::vector<double> sorted, cpu;
    {
        const std::lock_guard<std::mutex> hold (delays->lock);
        sorted = delays->ms;
        cpu = delays->cpuMs;
    }

    if (sorted.empty())
        return {};

    const auto at = [] (std::vector<double>& values, double share)
    {
        // The index is cut to a whole number: for 1000 sorted values, 0.99 gives 989.01, so
        // element 989.
        return values.empty() ? 0.0 : values[(size_t) (share * (double) (values.size() - 1))];
    };

    std::sort (sorted.begin(), sorted.end());
    std::sort (cpu.begin(), cpu.end());
    return { sorted.back(), at (sorted, 0.99), at (sorted, 0.5), at (cpu, 1.0), at (cpu, 0.99), (int) sorted.size() };
}

void SliceProbe::addCounters (benchmark::State& state) const
{
    const auto figures = getFigures();
    state.counters["slice_max_ms"] = figures.maxMs;
    state.counters["slice_p99_ms"] = figures.p99Ms;
    state.counters["slice_median_ms"] = figures.medianMs;
    state.counters["slice_cpu_max_ms"] = figures.cpuMaxMs;
    state.counters["slice_cpu_p99_ms"] = figures.cpuP99Ms;
    state.counters["probes"] = figures.probes;
}
