/*
 * Wraps one source tree: create() fills a new tree through a short-lived wrapper, and later
 * changes to its text properties come back through the listener to their callbacks.
 */
#include "content/ModifierMetricSource.h"

ModifierMetricSource::ModifierMetricSource()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree ModifierMetricSource::create (int indexValue, const juce::String& typeText, const juce::String& lengthText,
                                              const juce::String& strideText, const juce::String& gainText)
{
    ModifierMetricSource source;
    source.createNewTree();
    source.setIndex (indexValue);
    source.setSourceType (typeText);
    source.setLength (lengthText);
    source.setStride (strideText);
    source.setGain (gainText);
    // The tree is reference-counted, so it stays valid after the local wrapper is gone.
    return source.getTree();
}

void ModifierMetricSource::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // Changes in subtrees arrive here too and are dropped by this comparison. Index has no link in
    // the chain.
    if (changedTree == tree)
        type.dispatch (property, onTypeChanged)
            || length.dispatch (property, onLengthChanged)
            || stride.dispatch (property, onStrideChanged)
            || gain.dispatch (property, onGainChanged);
}

void ModifierMetricSource::initialiseNewTree()
{
    index.writeDefault (true);
    type.writeDefault (true);
    length.writeDefault (true);
    stride.writeDefault (true);
    gain.writeDefault (true);
}
