/*
 * Wraps one output tree: create() fills a new tree through a short-lived wrapper, and later
 * property changes come back through the listener to one callback per property.
 */
#include "content/ModifierMetricOut.h"

ModifierMetricOut::ModifierMetricOut()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree ModifierMetricOut::create (int indexValue, const juce::String& lengthText, const juce::String& strideText,
                                           const juce::String& curveText)
{
    ModifierMetricOut output;
    output.createNewTree();
    output.setIndex (indexValue);
    output.setLength (lengthText);
    output.setStride (strideText);
    output.setCurve (curveText);
    return output.getTree();
}

void ModifierMetricOut::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // A tree listener also hears changes in subtrees, hence the comparison. The chain stops at the
    // first property whose dispatch returns true, so the later ones are not tried.
    if (changedTree == tree)
        index.dispatch (property, onIndexChanged)
            || length.dispatch (property, onLengthChanged)
            || stride.dispatch (property, onStrideChanged)
            || curve.dispatch (property, onCurveChanged);
}

void ModifierMetricOut::initialiseNewTree()
{
    index.writeDefault (true);
    length.writeDefault (true);
    stride.writeDefault (true);
    curve.writeDefault (true);
}
