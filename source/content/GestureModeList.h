#pragma once

#include "shell/ValueTreeWrapper.h"

namespace Gesture
{
    /** The modes of a performance, in a "modes" tree: "mode" children in mode index order. */
    class ModeList : public ValueTreeWrapper
    {
    public:
        struct Ids
        {
            static inline const juce::Identifier treeType { "modes" };
        };

        /** Binds to the tree when it is a mode list, else to its first "modes" child, else
            appends a new one to it (a parentless new list when the tree is invalid). */
        explicit ModeList (juce::ValueTree treeToUse);

        /** The mode at the index; an invalid tree when out of range. */
        juce::ValueTree getMode (int index) const   { return tree.getChild (index); }
        int getNumModes() const                     { return tree.getNumChildren(); }

        /** Appends the mode tree. */
        void addMode (juce::ValueTree mode);
    };
}
