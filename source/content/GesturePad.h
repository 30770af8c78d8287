#pragma once

#include "shell/TreeProperty.h"

namespace Gesture
{
    /**
        One pad of a mode, in a "pad" tree: the note it plays and what the player does with it now.

        A pad is silent (velocity 0, channel -1) or sounding (velocity above 0, channel = the MIDI
        channel of its note). Pressure, vibrato and radiate keep their last values when it falls
        silent; only reset clears them.

        Setters notify this wrapper too. The wrapper does not listen to its tree.
    */
    class Pad : public ValueTreeWrapper
    {
    public:
        struct Ids
        {
            static inline const juce::Identifier treeType { "pad" };
            static inline const juce::Identifier note     { "note" };
            static inline const juce::Identifier channel  { "channel" };
            static inline const juce::Identifier velocity { "velocity" };
            static inline const juce::Identifier pressure { "pressure" };
            static inline const juce::Identifier vibrato  { "vibrato" };
            static inline const juce::Identifier radiate  { "radiate" };
        };

        /** Binds to the tree when it is a pad, else to its first "pad" child, else appends a new
            pad to it (a parentless new pad when the tree is invalid). */
        explicit Pad (juce::ValueTree treeToUse);

        /** A new parentless pad with the defaults and the given note. */
        static juce::ValueTree create (int note);

        /** Silent, with pressure, vibrato and radiate at 0; the note stays. */
        void reset();

        int getNote() const                 { return note.get(); }
        int getChannel() const              { return channel.get(); }
        float getVelocity() const           { return velocity.get(); }   // note-on velocity / 127; 0 when silent
        float getPressure() const           { return pressure.get(); }
        float getVibrato() const            { return vibrato.get(); }    // -1 to 1
        float getRadiate() const            { return radiate.get(); }

        void setNote (int newNote)          { note.set (newNote, true); }
        void setChannel (int newChannel)    { channel.set (newChannel, true); }
        void setVelocity (float value)      { velocity.set (value, true); }
        void setPressure (float value)      { pressure.set (value, true); }
        void setVibrato (float value)       { vibrato.set (value, true); }
        void setRadiate (float value)       { radiate.set (value, true); }

    protected:
        /** note 60, channel -1, velocity, pressure, vibrato and radiate 0, in that order. */
        void initialiseNewTree() override;

    private:
        TreeProperty<int> note          { *this, Ids::note, 60 };
        TreeProperty<int> channel       { *this, Ids::channel, -1 };
        TreeProperty<float> velocity    { *this, Ids::velocity, 0.0f };
        TreeProperty<float> pressure    { *this, Ids::pressure, 0.0f };
        TreeProperty<float> vibrato     { *this, Ids::vibrato, 0.0f };
        TreeProperty<float> radiate     { *this, Ids::radiate, 0.0f };
    };
}
