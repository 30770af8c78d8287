/*
 * Gives the shared curve-block base the gesture-side tree type, data property, default name and
 * default block; create fills a tree through a short-lived entry.
 */
#include "content/GestureCurveAssignmentsEntry.h"

#include "content/DefaultContent.h"

GestureCurveAssignmentsEntry::GestureCurveAssignmentsEntry()
    : CurveBlockEntry (Ids::treeType, Ids::curveAssignmentsData, defaultEntryName, defaultGestureCurveAssignmentsData)
{
}

juce::ValueTree GestureCurveAssignmentsEntry::create (const juce::String& name, const juce::String& data)
{
    GestureCurveAssignmentsEntry entry;
    return entry.createFilled (name, data);
}
