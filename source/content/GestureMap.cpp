/*
 * Wraps one gesture row; create fills a row through a temporary wrapper, and the returned tree
 * outlives it because ValueTree handles share reference-counted data.
 */
#include "content/GestureMap.h"

namespace Gesture
{
    GestureMap::GestureMap (juce::ValueTree treeToUse)
        : ValueTreeWrapper (Ids::treeType)
    {
        attachOrCreate (std::move (treeToUse));
    }

    juce::ValueTree GestureMap::create (int newType, int newControl, int newNum)
    {
        GestureMap row { juce::ValueTree() };
        row.setType (newType, false);
        row.setControl (newControl, false);
        row.setNum (newNum, false);
        return row.getTree();
    }
}
