/*
 * Wraps the list of modes; appending gives a mode the next index, and an invalid tree on either
 * side changes nothing.
 */
#include "content/GestureModeList.h"

namespace Gesture
{
    ModeList::ModeList (juce::ValueTree treeToUse)
        : ValueTreeWrapper (Ids::treeType)
    {
        attachOrCreate (std::move (treeToUse));
    }

    void ModeList::addMode (juce::ValueTree mode)
    {
        if (tree.isValid() && mode.isValid())
            tree.appendChild (mode, nullptr);
    }
}
