#pragma once

#include "shell/SharedIds.h"
#include "shell/TreeProperty.h"

namespace Gesture
{
    /**
        One row of a mode's gesture table, in a "gesture" tree: the kind of MIDI message (control),
        its note or controller number (num, -1 for kinds that have none) and the gesture type the
        message drives.

        Gesture types: 1 pressure, 2 vibrato, 3 radiate (pads); 4 tilt, 5 spin, 6 move, 7 shake,
        8 bump, 9 shakeOn (Drums only) (mode); 10 reset of every mode; 11 nothing (no row).
        Control kinds: 144 note, 192 controller (not 176, the control change's status byte),
        208 channel pressure, 224 pitch bend.
    */
    class GestureMap : public ValueTreeWrapper
    {
    public:
        enum Type : int
        {
            pressure = 1, vibrato, radiate, tilt, spin, move, shake, bump, shakeOn, reset, none
        };

        enum Control : int
        {
            noteControl = 144, controllerControl = 192, pressureControl = 208, bendControl = 224
        };

        struct Ids
        {
            static inline const juce::Identifier treeType { "gesture" };
            static inline const juce::Identifier& type     = SharedIds::type;
            static inline const juce::Identifier control  { "control" };
            static inline const juce::Identifier num      { "num" };
        };

        /** Binds to the tree when it is a gesture row, else to its first "gesture" child, else
            appends a new empty one to it (a parentless new row when the tree is invalid). */
        explicit GestureMap (juce::ValueTree treeToUse);

        /** A new parentless row with the three values, written without notifying this wrapper. */
        static juce::ValueTree create (int type, int control, int num);

        int getType() const                                 { return type.get(); }
        int getControl() const                              { return control.get(); }
        int getNum() const                                  { return num.get(); }

        void setType (int newType, bool notifySelf)         { type.set (newType, notifySelf); }
        void setControl (int newControl, bool notifySelf)   { control.set (newControl, notifySelf); }
        void setNum (int newNum, bool notifySelf)           { num.set (newNum, notifySelf); }

    private:
        TreeProperty<int> type      { *this, Ids::type };
        TreeProperty<int> control   { *this, Ids::control };
        TreeProperty<int> num       { *this, Ids::num };
    };
}
