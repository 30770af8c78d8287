#include "library/DeviceListingIntake.h"

DeviceListingIntake::DeviceListingIntake (int linesPerStepToUse)
    : linesPerStep (juce::jmax (1, linesPerStepToUse))
{
}

DeviceListingIntake::~DeviceListingIntake()
{
    cancelPendingUpdate();
    onStep = nullptr;
}

int DeviceListingIntake::getWaitingLineCount() const noexcept
{
    int lines = 0;

    for (const auto& w : waiting)
        lines += w.listing.numLines - w.nextLine;

    return lines;
}

void DeviceListingIntake::add (Listing listing)
{
    const bool wasIdle = waiting.empty();
    listing.numLines = juce::jmax (0, listing.numLines);
    waiting.push_back ({ std::move (listing), 0 });

    // Inside a step the loop there reaches it; behind other listings, their next step does.
    if (wasIdle && ! inStep)
        runStep (linesPerStep);
}

void DeviceListingIntake::enterAllNow()
{
    if (inStep)
    {
        // Called from a line or an onEntered: the step that runs it goes on to the end.
        unbounded = true;
        return;
    }

    cancelPendingUpdate();
    runStep (-1);
}

void DeviceListingIntake::detachAll()
{
    for (auto& w : waiting)
        w.listing.onAnswered = nullptr;
}

void DeviceListingIntake::runStep (int budget)
{
    inStep = true;
    unbounded = budget < 0;
    const auto entered = enterLines (budget);
    inStep = false;
    unbounded = false;

    if (! waiting.empty())
        triggerAsyncUpdate();

    if (onStep)
        onStep (entered);
}

int DeviceListingIntake::enterLines (int budget)
{
    int entered = 0;

    while (! waiting.empty())
    {
        auto& front = waiting.front();

        while (front.nextLine < front.listing.numLines && (unbounded || entered < budget))
        {
            // Advanced first: a line that adds a listing or empties the queue leaves it consistent.
            const auto line = front.nextLine++;
            ++entered;

            if (front.listing.enterLine)
                front.listing.enterLine (line);
        }

        if (front.nextLine < front.listing.numLines)
            break;

        // Taken out before its callbacks, so one that adds a listing queues it behind the rest.
        auto done = std::move (front.listing);
        waiting.pop_front();

        if (done.onEntered)
            done.onEntered();

        if (done.onAnswered)
            done.onAnswered();
    }

    return entered;
}

void DeviceListingIntake::handleAsyncUpdate()
{
    runStep (linesPerStep);
}
