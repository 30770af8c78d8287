#pragma once

#include "shell/ValueTreeWrapper.h"

namespace Gesture
{
    /** The pads of a mode, in a "pads" tree: "pad" children in pad order. */
    class PadList : public ValueTreeWrapper
    {
    public:
        struct Ids
        {
            static inline const juce::Identifier treeType { "pads" };
        };

        /** Binds to the tree when it is a pad list, else to its first "pads" child, else appends
            a new one to it (a parentless new list when the tree is invalid). */
        explicit PadList (juce::ValueTree treeToUse);

        /** The pad at the index; an invalid tree when out of range. */
        juce::ValueTree getPad (int index) const    { return tree.getChild (index); }
        int getNumPads() const                      { return tree.getNumChildren(); }

        /** Appends a new pad of that note. */
        void addPad (int note);
    };
}
