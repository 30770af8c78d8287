/*
 * Forwards to the current source, and keeps the work and the last interval here so that a source
 * swapped in can carry on the same period.
 */
#include "shell/Ticker.h"

#include "shell/TimerTickSource.h"

Ticker::Ticker (std::function<void()> workToRun)
    : work (std::move (workToRun)),
      source (std::make_unique<TimerTickSource>())
{
}

Ticker::~Ticker()
{
    source->stop();
}

void Ticker::start (int intervalMs)
{
    interval = intervalMs;
    source->start (intervalMs, work);
}

void Ticker::stop()
{
    source->stop();
}

bool Ticker::isRunning() const
{
    return source->isRunning();
}

void Ticker::setSource (std::unique_ptr<TickSource> newSource)
{
    jassert (newSource != nullptr);
    // Must be read before stop, which ends the running state that decides whether the new source
    // is started.
    const bool wasRunning = source->isRunning();
    source->stop();
    source = std::move (newSource);

    if (wasRunning)
        source->start (interval, work);
}

ManualTickSource& Ticker::useManualSource()
{
    auto manual = std::make_unique<ManualTickSource>();
    auto& result = *manual;
    setSource (std::move (manual));
    return result;
}
