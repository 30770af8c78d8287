#pragma once

#include "content/CurveBlockEntry.h"

/**
    Which curve each of the 47 gesture inputs uses: one byte per input, base64 in a
    "GestureCurveAssignmentsEntry" tree. Any text is accepted; the length is not checked.
*/
class GestureCurveAssignmentsEntry : public CurveBlockEntry
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType             { "GestureCurveAssignmentsEntry" };
        static inline const juce::Identifier curveAssignmentsData { "curveAssignmentsData" };
    };

    static inline const juce::String defaultEntryName { "Default GestureCurveAssignments" };

    GestureCurveAssignmentsEntry();

    /** As BezierCurvesEntry::create, with this entry's default name and block (47 bytes of 1). */
    static juce::ValueTree create (const juce::String& name, const juce::String& data);

    juce::String getAssignmentsData() const              { return getData(); }
    void setAssignmentsData (const juce::String& base64) { setData (base64); }
};
