/*
 * Builds and resets one mode tree. A new tree first gets its defaults and its two child lists, and
 * create then overwrites the name, adds channel and colours and fills the pad list. Resetting
 * touches the pads and the motion values, leaving the name, channel, colours and gesture table as
 * they were.
 */
#include "content/GestureMode.h"

#include "content/GestureList.h"
#include "content/GesturePadList.h"

namespace Gesture
{
    Mode::Mode (juce::ValueTree treeToUse)
        : ValueTreeWrapper (Ids::treeType)
    {
        attachOrCreate (std::move (treeToUse));
    }

    juce::ValueTree Mode::create (const juce::String& newName, int newChannel, juce::Colour newColor,
                                  juce::Colour newFillColor, const std::vector<juce::uint8>& notes)
    {
        Mode mode { juce::ValueTree() };
        mode.setName (newName);
        mode.setChannel (newChannel);
        mode.setColor (newColor);
        mode.setFillColor (newFillColor);

        // Binds to the "pads" child made by initialiseNewTree. Without that child the list would
        // wrap a detached tree and the notes would not reach the mode.
        PadList pads { mode.getPads() };

        for (auto note : notes)
            pads.addPad (note);

        return mode.getTree();
    }

    void Mode::resetState()
    {
        const auto pads = getPads();

        for (const auto& child : pads)
            if (child.hasType (Pad::Ids::treeType))   // a wrapper would append a pad to anything else
                Pad (child).reset();

        writeMotionDefaults();
    }

    juce::ValueTree Mode::getPads() const
    {
        return tree.getChildWithName (PadList::Ids::treeType);
    }

    juce::ValueTree Mode::getGestureList() const
    {
        return tree.getChildWithName (GestureList::Ids::treeType);
    }

    // Shared by initialiseNewTree and resetState, so a reset mode has the same motion values as a
    // new one.
    void Mode::writeMotionDefaults()
    {
        tilt.writeDefault (true);
        spin.writeDefault (true);
        move.writeDefault (true);
        bump.writeDefault (true);
        shakeOn.writeDefault (true);
        shake.writeDefault (true);
    }

    void Mode::initialiseNewTree()
    {
        name.writeDefault (true);
        writeMotionDefaults();
        tree.appendChild (juce::ValueTree (PadList::Ids::treeType), nullptr);
        tree.appendChild (GestureList::createDefaultTree(), nullptr);
    }
}
