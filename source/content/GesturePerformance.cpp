/*
 * Holds the active mode index, the MIDI mode and the list of modes in one tree. Mode access goes
 * through the "modes" child, and a missing child yields invalid trees and a count of zero.
 * Changing the active mode first clears the playing state of the one being left.
 */
#include "content/GesturePerformance.h"

#include "content/GestureMode.h"
#include "content/GestureModeList.h"

namespace Gesture
{
    Performance::Performance (juce::ValueTree treeToUse)
        : ValueTreeWrapper (Ids::treeType)
    {
        attachOrCreate (std::move (treeToUse));
    }

    juce::ValueTree Performance::createDefaultTree()
    {
        Performance performance { juce::ValueTree() };
        return performance.getTree();
    }

    void Performance::setActiveMode (int index)
    {
        // A new tree has no "modes" yet: then there is nothing to reset.
        if (auto previous = getActiveMode(); previous.hasType (Mode::Ids::treeType))
            Mode (previous).resetState();

        // Stored after the reset, while getActiveMode could still give the old mode. Choosing the
        // current index again also resets that mode, as the two are not compared.
        activeMode.set (index, true);
    }

    juce::ValueTree Performance::getModes() const
    {
        return tree.getChildWithName (ModeList::Ids::treeType);
    }

    juce::ValueTree Performance::getMode (int index) const
    {
        return getModes().getChild (index);
    }

    int Performance::getNumModes() const
    {
        return getModes().getNumChildren();
    }

    void Performance::addMode (juce::ValueTree mode)
    {
        if (auto modes = getModes(); modes.isValid() && mode.isValid())
            modes.appendChild (mode, nullptr);
    }

    void Performance::resetAllModes()
    {
        // The type check keeps the Mode wrapper from appending a new mode inside a foreign child.
        for (const auto& mode : getModes())
            if (mode.hasType (Mode::Ids::treeType))
                Mode (mode).resetState();
    }

    void Performance::initialiseNewTree()
    {
        setActiveMode (0);
        midiMode.writeDefault (true);
        tree.appendChild (juce::ValueTree (ModeList::Ids::treeType), nullptr);
    }
}
