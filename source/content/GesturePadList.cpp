/*
 * Wraps a mode's pad list; appending puts a pad at the next index, and equal notes give separate
 * pads.
 */
#include "content/GesturePadList.h"

#include "content/GesturePad.h"

namespace Gesture
{
    PadList::PadList (juce::ValueTree treeToUse)
        : ValueTreeWrapper (Ids::treeType)
    {
        attachOrCreate (std::move (treeToUse));
    }

    void PadList::addPad (int note)
    {
        if (tree.isValid())
            tree.appendChild (Pad::create (note), nullptr);
    }
}
