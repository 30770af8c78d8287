#pragma once

#include "shell/ValueTreeWrapper.h"

namespace Gesture
{
    /**
        A mode's gesture table, in a "gestureList" tree: which MIDI control drives which gesture
        type, one "gesture" row (GestureMap) per control.

        The default table, in order: controller 1 tilt, controller 2 shake, controller 74 radiate,
        controller 112 spin, controller 113 move, channel pressure pressure, pitch bend vibrato,
        note 39 bump, note 69 shakeOn, controller 123 reset.
    */
    class GestureList : public ValueTreeWrapper
    {
    public:
        struct Ids
        {
            static inline const juce::Identifier treeType { "gestureList" };
        };

        /** Binds to the tree when it is a gesture table, else to its first "gestureList" child,
            else appends a new empty one to it (a parentless new table when the tree is invalid). */
        explicit GestureList (juce::ValueTree treeToUse);

        /** A new parentless table holding the ten default rows. */
        static juce::ValueTree createDefaultTree();

        /** The first row for (control, num); an invalid tree when there is none. */
        juce::ValueTree find (int control, int num) const;

        /** The type of the row for (control, num); 11 (nothing) when there is none. */
        int getType (int control, int num) const;

        /** Replaces the type of the row for (control, num), notifying this wrapper too, or appends
            a new row when there is none. */
        void setGesture (int gestureType, int control, int num);
    };
}
