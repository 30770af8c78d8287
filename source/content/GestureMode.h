#pragma once

#include "content/GesturePad.h"
#include "shell/SharedIds.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace Gesture
{
    /**
        One device part in the gesture model, in a "mode" tree: its name, MIDI channel and colours,
        the motion values the player moves (tilt, spin, move, bump, shake, shakeOn), its pads
        ("pads") and its gesture table ("gestureList").

        Colours are stored as one int with the ARGB bytes from the most significant down.
        Setters notify this wrapper too. The wrapper does not listen to its tree.
    */
    class Mode : public ValueTreeWrapper
    {
    public:
        struct Ids
        {
            static inline const juce::Identifier treeType  { "mode" };
            static inline const juce::Identifier& name      = SharedIds::name;
            static inline const juce::Identifier& channel   = Pad::Ids::channel;
            static inline const juce::Identifier color     { "color" };
            static inline const juce::Identifier fillColor { "fillColor" };
            static inline const juce::Identifier tilt      { "tilt" };
            static inline const juce::Identifier spin      { "spin" };
            static inline const juce::Identifier move      { "move" };
            static inline const juce::Identifier bump      { "bump" };
            static inline const juce::Identifier shakeOn   { "shakeOn" };
            static inline const juce::Identifier shake     { "shake" };
        };

        /** Binds to the tree when it is a mode, else to its first "mode" child, else appends a new
            mode to it (a parentless new mode when the tree is invalid). */
        explicit Mode (juce::ValueTree treeToUse);

        /** A new parentless mode: the defaults, then name, channel, color and fillColor, then one
            pad per note in list order. */
        static juce::ValueTree create (const juce::String& name, int channel, juce::Colour color,
                                       juce::Colour fillColor, const std::vector<juce::uint8>& notes);

        /** Every pad reset in pad order, then the motion values back to their defaults. */
        void resetState();

        /** The "pads" child and the "gestureList" child; invalid trees when missing. */
        juce::ValueTree getPads() const;
        juce::ValueTree getGestureList() const;

        juce::String getName() const                { return name.get(); }
        int getChannel() const                      { return channel.get(); }
        juce::Colour getColor() const               { return juce::Colour ((juce::uint32) color.get()); }
        juce::Colour getFillColor() const           { return juce::Colour ((juce::uint32) fillColor.get()); }
        float getTilt() const                       { return tilt.get(); }
        float getSpin() const                       { return spin.get(); }
        float getMove() const                       { return move.get(); }
        float getBump() const                       { return bump.get(); }
        bool isShakeOn() const                      { return shakeOn.get(); }
        float getShake() const                      { return shake.get(); }

        void setName (const juce::String& newName)  { name.set (newName, true); }
        void setChannel (int newChannel)            { channel.set (newChannel, true); }
        void setColor (juce::Colour colour)         { color.set ((int) colour.getARGB(), true); }
        void setFillColor (juce::Colour colour)     { fillColor.set ((int) colour.getARGB(), true); }
        void setTilt (float value)                  { tilt.set (value, true); }
        void setSpin (float value)                  { spin.set (value, true); }
        void setMove (float value)                  { move.set (value, true); }
        void setBump (float value)                  { bump.set (value, true); }
        void setShakeOn (bool shouldBeOn)           { shakeOn.set (shouldBeOn, true); }
        void setShake (float value)                 { shake.set (value, true); }

    protected:
        /** Name empty, tilt 0, spin 0.5, move 0, bump 0, shakeOn false, shake 0, then an empty
            "pads" and the default gesture table. Channel and colours are left to create. */
        void initialiseNewTree() override;

    private:
        void writeMotionDefaults();

        TreeProperty<juce::String> name { *this, Ids::name };
        TreeProperty<int> channel       { *this, Ids::channel };
        TreeProperty<int> color         { *this, Ids::color };
        TreeProperty<int> fillColor     { *this, Ids::fillColor };
        TreeProperty<float> tilt        { *this, Ids::tilt, 0.0f };
        TreeProperty<float> spin        { *this, Ids::spin, 0.5f };
        TreeProperty<float> move        { *this, Ids::move, 0.0f };
        TreeProperty<float> bump        { *this, Ids::bump, 0.0f };
        TreeProperty<bool> shakeOn      { *this, Ids::shakeOn, false };
        TreeProperty<float> shake       { *this, Ids::shake, 0.0f };
    };
}
