#include "SliceProbe.h"

#include <algorithm>
#include <thread>

SliceProbe::SliceProbe (std::chrono::microseconds periodToUse)
    : juce::Thread ("SliceProbe"), period (periodToUse)
{
    delays->ms.reserve (1 << 16);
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
    stopThread (2000);

    const auto arrived = [this]
    {
        const std::lock_guard<std::mutex> hold (delays->lock);
        return (int) delays->ms.size() >= delays->posted;
    };

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! arrived() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void SliceProbe::run()
{
    auto next = Clock::now();

    while (! threadShouldExit())
    {
        next += period;
        std::this_thread::sleep_until (next);

        const auto posted = Clock::now();
        {
            const std::lock_guard<std::mutex> hold (delays->lock);
            ++delays->posted;
        }

        juce::MessageManager::callAsync ([shared = delays, posted]
        {
            const auto delay = std::chrono::duration<double, std::milli> (Clock::now() - posted).count();
            const std::lock_guard<std::mutex> hold (shared->lock);
            shared->ms.push_back (delay);
        });

        // After a stall (the machine is shared) the probe carries on from now rather than bursting.
        if (Clock::now() > next + 10 * period)
            next = Clock::now();
    }
}

SliceProbe::Figures SliceProbe::getFigures() const
{
    std::vector<double> sorted;
    {
        const std::lock_guard<std::mutex> hold (delays->lock);
        sorted = delays->ms;
    }

    if (sorted.empty())
        return {};

    std::sort (sorted.begin(), sorted.end());
    const auto at = [&sorted] (double share) { return sorted[(size_t) (share * (double) (sorted.size() - 1))]; };
    return { sorted.back(), at (0.99), at (0.5), (int) sorted.size() };
}

void SliceProbe::addCounters (benchmark::State& state) const
{
    const auto figures = getFigures();
    state.counters["slice_max_ms"] = figures.maxMs;
    state.counters["slice_p99_ms"] = figures.p99Ms;
    state.counters["slice_median_ms"] = figures.medianMs;
    state.counters["probes"] = figures.probes;
}
