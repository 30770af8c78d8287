#pragma once

#include "shell/ValueTreeWrapper.h"

#include <functional>

/**
    Actions and trees passed through a navigation request: the opener stores the address of an
    object it owns as a 64-bit property; the dialog reads the address back and copies the object
    while it is being built. The opener keeps the object alive until then. Only addresses of
    objects of this process mean anything; such properties are never saved.
*/
void setObjectProperty (ValueTreeWrapper& wrapper, const juce::Identifier& id, const void* address, bool notifySelf = false);

/** A copy of the function whose address the property holds; empty for a missing or zero address. */
std::function<void()> copyFunctionFromProperty (const juce::ValueTree& tree, const juce::Identifier& id);

/** The tree whose address the property holds; invalid for a missing or zero address. */
juce::ValueTree copyTreeFromProperty (const juce::ValueTree& tree, const juce::Identifier& id);

/** Stores the address of a tree handle the caller owns under "valueTreePointer" (listeners hear
    it when it changes); the view gets the same tree back with copyTreeFromProperty. The caller
    keeps the handle alive until the view has copied it. */
void setValueTreePointerProperty (ValueTreeWrapper& wrapper, const juce::ValueTree& tree, bool notifySelf = false);

/** The identifier setValueTreePointerProperty writes. */
const juce::Identifier& getValueTreePointerId();
