/*
 * Wraps one pad's note and playing state; new pads get every default, while reset leaves the note
 * out.
 */
#include "content/GesturePad.h"

namespace Gesture
{
    Pad::Pad (juce::ValueTree treeToUse)
        : ValueTreeWrapper (Ids::treeType)
    {
        attachOrCreate (std::move (treeToUse));
    }

    juce::ValueTree Pad::create (int newNote)
    {
        Pad pad { juce::ValueTree() };
        pad.setNote (newNote);
        return pad.getTree();
    }

    void Pad::reset()
    {
        // Velocity goes first, so a listener told that the channel became -1 already reads a
        // silent pad.
        velocity.writeDefault (true);
        channel.writeDefault (true);
        pressure.writeDefault (true);
        vibrato.writeDefault (true);
        radiate.writeDefault (true);
    }

    void Pad::initialiseNewTree()
    {
        note.writeDefault (true);
        channel.writeDefault (true);
        velocity.writeDefault (true);
        pressure.writeDefault (true);
        vibrato.writeDefault (true);
        radiate.writeDefault (true);
    }
}
