/*
 * Gives the shared curve-block base this entry's tree type, data property, default name and
 * default block, and fills new trees through a temporary entry.
 */
#include "content/EventCurveAssignmentsEntry.h"

#include "content/DefaultContent.h"

EventCurveAssignmentsEntry::EventCurveAssignmentsEntry()
    : CurveBlockEntry (Ids::treeType, Ids::curveAssignmentsData, defaultEntryName, defaultEventCurveAssignmentsData)
{
}

juce::ValueTree EventCurveAssignmentsEntry::create (const juce::String& name, const juce::String& data)
{
    EventCurveAssignmentsEntry entry;
    return entry.createFilled (name, data);
}
