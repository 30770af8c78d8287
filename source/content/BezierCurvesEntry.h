#pragma once

#include "content/CurveBlockEntry.h"

/**
    A preset's response curves: the 256-byte block of eight cubic Bezier curves (four (x, y) points
    of little-endian floats each) in a "BezierCurvesEntry" tree.

    Binding an existing tree checks the block: data that does not decode to exactly 256 bytes is
    replaced by the default block (onDataChanged runs; the name stays). Only the length is checked.
*/
class BezierCurvesEntry : public CurveBlockEntry
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType         { "BezierCurvesEntry" };
        static inline const juce::Identifier bezierCurvesData { "bezierCurvesData" };
    };

    static inline const juce::String defaultEntryName { "Default BezierCurves" };

    BezierCurvesEntry();

    /** A new parentless tree: empty data gives "Default BezierCurves" with the default block (the
        given name is dropped); otherwise the name and data as given, unchecked. */
    static juce::ValueTree create (const juce::String& name, const juce::String& data);

    juce::String getCurvesData() const              { return getData(); }
    void setCurvesData (const juce::String& base64) { setData (base64); }

protected:
    void treeAttached() override;
};
