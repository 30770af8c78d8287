#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

/**
    A thread that posts a timestamped message to the message thread every period. A message runs
    only once the message thread has finished what was ahead of it, so each one's delay bounds the
    slice the message thread spent elsewhere: the largest delay is an upper bound of the longest
    slice, and the delays' percentiles describe the slices without instrumenting the code under test.

    On a loaded machine a delay also holds the time the message thread waited for a core, so each
    arrival also takes the message thread's own CPU time since the one before: what it worked
    between two probes, whatever else the machine ran (its largest is the robust bound of a slice's
    work; a blocking wait on the message thread shows in the delays only).

    start and stop are called on the message thread; stop waits (bounded) for the posted messages
    to arrive, so a slow last slice (a flush at the end, say) is counted too.
*/
class SliceProbe : private juce::Thread
{
public:
    explicit SliceProbe (std::chrono::microseconds period = std::chrono::milliseconds (1));
    ~SliceProbe() override;

    void start();
    /** Stops posting and runs the message loop until every posted message has arrived (at most 10 s). */
    void stop();

    struct Figures
    {
        double maxMs = 0.0;
        double p99Ms = 0.0;
        double medianMs = 0.0;
        double cpuMaxMs = 0.0;      // the message thread's CPU time between two arrivals
        double cpuP99Ms = 0.0;
        int probes = 0;
    };

    /** The delays of the messages that arrived, after stop. */
    Figures getFigures() const;
    /** The calling thread's CPU time in ms (on a loaded machine a call's wall time also holds its
        waits for a core; this does not). */
    static double threadCpuMs();

    /** The figures as the benchmark's counters slice_max_ms, slice_p99_ms, slice_median_ms,
        slice_cpu_max_ms, slice_cpu_p99_ms and probes. */
    void addCounters (benchmark::State& state) const;

private:
    using Clock = std::chrono::steady_clock;

    // Shared with the posted messages, which may outlive the probe if stop's wait ran out.
    struct Delays
    {
        std::mutex lock;
        std::vector<double> ms;
        std::vector<double> cpuMs;
        double lastCpuMs = -1.0;
        int posted = 0;
    };

    void run() override;

    const std::chrono::microseconds period;
    std::shared_ptr<Delays> delays = std::make_shared<Delays>();
};
