/*
 * Ties the curve block wrapper to the Bezier type and its defaults, and on attach replaces a block
 * of the wrong length.
 */
#include "content/BezierCurvesEntry.h"

#include "content/Base64Text.h"
#include "content/DefaultContent.h"

BezierCurvesEntry::BezierCurvesEntry()
    : CurveBlockEntry (Ids::treeType, Ids::bezierCurvesData, defaultEntryName, defaultBezierCurvesData)
{
}

juce::ValueTree BezierCurvesEntry::create (const juce::String& name, const juce::String& data)
{
    BezierCurvesEntry entry;
    return entry.createFilled (name, data);
}

void BezierCurvesEntry::treeAttached()
{
    // The lenient decode gives fewer bytes for cut-off text, so the length test catches that too.
    const auto block = Base64Text::decode (getCurvesData());

    if (block.size() != static_cast<size_t> (DefaultContentSizes::bezierCurvesBlock))
        setCurvesData (defaultBezierCurvesData());
}
