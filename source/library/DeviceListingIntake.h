#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>

/**
    Enters the lines of device listings into the media libraries a bounded number per
    message-thread step, so that a long listing (a thousand presets and more) leaves the message
    thread between its steps instead of holding it for the whole listing.

        add          queues a listing behind the ones still being entered; when none is waiting,
                     its first step runs at once, so a listing of at most linesPerStep lines is
                     entered, and its onEntered run, inside add
        a step       enters up to linesPerStep lines of the waiting listings, in the order they
                     came; a listing whose last line is in runs its onEntered (the sort) and then
                     its onAnswered (the sync's bookkeeping: the next request, the counters) in
                     the same step; when lines are left, the next step is posted
        enterAllNow  enters every waiting line at once, with each listing's callbacks: for
                     the caller that is about to change what the listings fill (the device's
                     copies forgotten or announced again), so that change comes after every line
                     received before it, as if each listing had been entered when it came
        detachAll    the waiting listings forget their onAnswered and keep their lines and their
                     onEntered: the lines still say what the device held, but the sync they
                     answered is over (a disconnect, another device), so they must not count as
                     its replies

    A listing added inside a callback or a line waits behind the rest, as any other. Lines and
    callbacks are called only when set; onStep, when set, after every step with the number of
    lines it entered.

    Message thread only (the listings and the libraries live there), so nothing locks. Destroying
    the intake drops what is still waiting without calling it.
*/
class DeviceListingIntake : private juce::AsyncUpdater
{
public:
    /** A new device preset costs 0.1 to 0.5 ms to enter in a Release build, the more the busier
        the machine (its placeholder carries a whole default patch): a step stays well under 16 ms. */
    static constexpr int defaultLinesPerStep = 20;

    struct Listing
    {
        int numLines = 0;
        std::function<void (int lineIndex)> enterLine;
        std::function<void()> onEntered;
        std::function<void()> onAnswered;
    };

    explicit DeviceListingIntake (int linesPerStep = defaultLinesPerStep);
    ~DeviceListingIntake() override;

    void add (Listing listing);
    void enterAllNow();
    void detachAll();

    /** Listings added and not yet through their callbacks (detached ones included). */
    bool isEntering() const noexcept                    { return ! waiting.empty(); }
    int getWaitingLineCount() const noexcept;
    int getLinesPerStep() const noexcept                { return linesPerStep; }

    std::function<void (int linesEntered)> onStep;

private:
    struct Waiting
    {
        Listing listing;
        int nextLine = 0;
    };

    /** Enters up to `budget` lines, or all of them for a negative one or once enterAllNow was
        called inside the step; returns the lines entered. */
    int enterLines (int budget);
    void runStep (int budget);
    void handleAsyncUpdate() override;

    const int linesPerStep;
    std::deque<Waiting> waiting;
    bool inStep = false;
    bool unbounded = false;
};
