/*
 * Keeps analytics events in an XML file between runs and reports the start and end of a session.
 * The constructor starts the base class's dispatcher thread, which hands batches to
 * logBatchedEvents; the destructor stops it, and the base class reaches saveEvents and
 * restoreEvents through the overrides. Those two must agree on tag and attribute names. The
 * session calls share one process-wide start time, so logSessionStart has to come before
 * logSessionEnd.
 */
#include "app/KiruAnalytics.h"

#include "shell/FileReplacement.h"
#include "shell/RegularFileReader.h"
#include "shell/SafeXmlReader.h"
#include "shell/VeltLogger.h"

#include <atomic>

namespace
{
    const juce::String eventsTag { "events" };
    const juce::String eventTag { "google_analytics_event" };
    constexpr int stopTimeoutMs = 1000;

    std::atomic<juce::int64> sessionStartMs { 0 };

    void writeAttributes (juce::XmlElement& element, const juce::StringPairArray& pairs)
    {
        // Each key becomes an XML attribute name, so it has to be a legal one.
        for (int i = 0; i < pairs.size(); ++i)
            element.setAttribute (pairs.getAllKeys()[i], pairs.getAllValues()[i]);
    }

    juce::StringPairArray readAttributes (const juce::XmlElement* element)
    {
        juce::StringPairArray pairs;

        // A missing child element reads as an empty set of pairs.
        if (element != nullptr)
            for (int i = 0; i < element->getNumAttributes(); ++i)
                pairs.set (element->getAttributeName (i), element->getAttributeValue (i));

        return pairs;
    }
}

KiruAnalytics::KiruAnalytics (const juce::File& file, int initialBatchPeriodMs)
    : juce::ThreadedAnalyticsDestination ("KiruAnalytics"),
      unsentEventsFile (file),
      initialBatchPeriod (initialBatchPeriodMs),
      batchPeriod (initialBatchPeriodMs)
{
    // Started in the body, once the members are set, because the new thread calls overrides that
    // read them.
    startAnalyticsThread (initialBatchPeriod);
}

KiruAnalytics::~KiruAnalytics()
{
    // Leaves the dispatcher time for one more batch. The thread is then stopped here and not in
    // the base destructor, because by then these overrides could no longer be reached.
    juce::Thread::sleep (initialBatchPeriod);
    stopAnalyticsThread (stopTimeoutMs);
}

bool KiruAnalytics::logBatchedEvents (const juce::Array<AnalyticsEvent>&)
{
    // Nothing is sent anywhere: the batch counts as handled.
    const juce::ScopedLock scope (lock);
    batchPeriod = initialBatchPeriod;
    setBatchPeriod (batchPeriod);
    // True lets the base class drop the batch; false would keep it queued for another try.
    return true;
}

void KiruAnalytics::stopLoggingEvents()
{
    const juce::ScopedLock scope (lock);
    stopping = true;

    if (pendingRequest != nullptr)
        pendingRequest->cancel();
}

void KiruAnalytics::saveEvents (const juce::File& file, const std::deque<AnalyticsEvent>& events)
{
    // The existing file is read first, so that its events stay and the new ones follow them.
    auto root = SafeXmlReader::parseFile (file, RegularFileReader::settingsLimit, "KiruAnalytics");

    if (root == nullptr || ! root->hasTagName (eventsTag))
        root = std::make_unique<juce::XmlElement> (eventsTag);

    for (const auto& e : events)
    {
        auto* element = root->createNewChildElement (eventTag);
        element->setAttribute ("name", e.name);
        element->setAttribute ("type", juce::String (e.eventType));
        element->setAttribute ("timestamp", juce::String (e.timestamp));
        element->setAttribute ("user_id", e.userID);
        writeAttributes (*element->createNewChildElement ("parameters"), e.parameters);
        writeAttributes (*element->createNewChildElement ("user_properties"), e.userProperties);
    }

    if (const auto written = FileReplacement::replaceWithXml (file, *root); written.failed())
        VeltLogger::log ("KiruAnalytics", "The unsent events were not saved: " + written.getErrorMessage());
}

void KiruAnalytics::restoreEvents (const juce::File& file, std::deque<AnalyticsEvent>& events)
{
    const auto root = SafeXmlReader::parseFile (file, RegularFileReader::settingsLimit, "KiruAnalytics");

    if (root == nullptr || ! root->hasTagName (eventsTag))
        return;

    for (const auto* element : root->getChildIterator())
    {
        AnalyticsEvent e;
        e.name = element->getStringAttribute ("name");
        e.eventType = element->getIntAttribute ("type");
        // Read as 64 bits first: a uint32 timestamp such as 3000000000 is beyond int's 2147483647.
        e.timestamp = (juce::uint32) element->getStringAttribute ("timestamp").getLargeIntValue();
        e.userID = element->getStringAttribute ("user_id");
        e.parameters = readAttributes (element->getChildByName ("parameters"));
        e.userProperties = readAttributes (element->getChildByName ("user_properties"));
        events.push_back (e);
    }
}

void KiruAnalytics::logSessionStart (juce::Analytics& analytics)
{
    sessionStartMs = juce::Time::currentTimeMillis();
    juce::StringPairArray parameters;
    parameters.set ("group", "public");
    analytics.logEvent ("sessionStart", parameters, sessionStart);
}

void KiruAnalytics::logSessionEnd (juce::Analytics& analytics)
{
    // A start at 10000 ms and an end at 12500 ms give 2.5.
    const auto seconds = (double) (juce::Time::currentTimeMillis() - sessionStartMs.load()) / 1000.0;
    // The key is spelled as the receiving side expects it.
    juce::StringPairArray parameters;
    parameters.set ("group", "public");
    parameters.set ("sessionDurtaion", juce::String (seconds));
    analytics.logEvent ("sessionEnd", parameters, sessionEnd);
}
