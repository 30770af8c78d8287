#pragma once

#include "shell/TreeProperty.h"

namespace Gesture
{
    /**
        The live picture of what the player does on the device, in a "performance" tree: one
        "mode" per device part under "modes", in mode index order, and which of them the device
        plays (activeMode, an index into "modes").

        midiMode 1 means every incoming MIDI channel drives the active mode; 0 that each part has
        its own channel. Nothing stores this tree; each perform view builds its own.

        Setters notify this wrapper too. The wrapper does not listen to its tree.
    */
    class Performance : public ValueTreeWrapper
    {
    public:
        struct Ids
        {
            static inline const juce::Identifier treeType   { "performance" };
            static inline const juce::Identifier activeMode { "activeMode" };
            static inline const juce::Identifier midiMode   { "midiMode" };
        };

        /** Binds to the tree when it is a performance, else to its first "performance" child, else
            appends a new one to it (a parentless new performance when the tree is invalid). */
        explicit Performance (juce::ValueTree treeToUse);

        /** A new parentless performance: activeMode 0, midiMode 0 and an empty "modes". */
        static juce::ValueTree createDefaultTree();

        /** Resets the mode that is active now (when there is one), then writes the new index. */
        void setActiveMode (int index);
        int getActiveModeIndex() const              { return activeMode.get(); }

        /** The mode at activeMode; an invalid tree when there is none. */
        juce::ValueTree getActiveMode() const       { return getMode (getActiveModeIndex()); }

        /** The mode at the index of "modes"; an invalid tree when out of range. */
        juce::ValueTree getMode (int index) const;
        int getNumModes() const;
        void addMode (juce::ValueTree mode);

        /** resetState on every mode, in index order. */
        void resetAllModes();

        bool isMpe() const                          { return midiMode.get() == 1; }
        void setMidiMode (bool everyChannelDrivesActiveMode)  { midiMode.set (everyChannelDrivesActiveMode ? 1 : 0, true); }

        /** The "modes" child; an invalid tree when missing. */
        juce::ValueTree getModes() const;

    protected:
        /** setActiveMode (0), midiMode 0, then an empty "modes". */
        void initialiseNewTree() override;

    private:
        TreeProperty<int> activeMode    { *this, Ids::activeMode, 0 };
        TreeProperty<int> midiMode      { *this, Ids::midiMode, 0 };
    };
}
