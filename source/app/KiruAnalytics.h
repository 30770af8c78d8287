#pragma once

#include <juce_analytics/juce_analytics.h>

#include <deque>
#include <memory>

/**
    A usage-analytics destination that records events and keeps those not yet handed on in an XML
    file (root "events", one "google_analytics_event" element per event). It sends nothing: a batch
    is taken as handled at once. Nothing in the program makes one; tests do.

    Event types: 0 "event", 1 "sessionStart", 2 "sessionEnd", 3 "screenView", 4 "exception".

    The destructor waits one initial batch period, stops the dispatcher thread (at most 1000 ms)
    and saves whatever is still queued.
*/
class KiruAnalytics : public juce::ThreadedAnalyticsDestination,
                      public juce::DeletedAtShutdown
{
public:
    enum EventType { event = 0, sessionStart = 1, sessionEnd = 2, screenView = 3, exception = 4 };

    KiruAnalytics (const juce::File& unsentEventsFile, int initialBatchPeriodMs);
    ~KiruAnalytics() override;

    int getMaximumBatchSize() override      { return 20; }
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) override;
    void stopLoggingEvents() override;

    void saveUnloggedEvents (const std::deque<AnalyticsEvent>& events) override    { saveEvents (unsentEventsFile, events); }
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>& events) override        { restoreEvents (unsentEventsFile, events); }

    /** Appends the events to the file (a missing file or another root starts a new "events"). */
    static void saveEvents (const juce::File& file, const std::deque<AnalyticsEvent>& events);
    /** Appends the file's events, when its root is "events". */
    static void restoreEvents (const juce::File& file, std::deque<AnalyticsEvent>& events);

    /** Logs "sessionStart" with "group" "public" and notes the time. */
    static void logSessionStart (juce::Analytics& analytics);
    /** Logs "sessionEnd" with "group" "public" and the seconds since the session started. */
    static void logSessionEnd (juce::Analytics& analytics);

private:
    juce::CriticalSection lock;
    bool stopping = false;
    std::unique_ptr<juce::WebInputStream> pendingRequest;
    const juce::File unsentEventsFile;
    const int initialBatchPeriod;
    int batchPeriod;
};
