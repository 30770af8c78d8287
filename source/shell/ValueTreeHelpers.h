#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/**
    Free helpers for property trees and a few small utilities that every subsystem uses.
    Every helper but runOnMessageThread runs on the caller's thread and takes no lock.
*/

//==================================================================================================
// Walking and searching

/** Calls `visit` on each child in order until it returns false. The child count is taken once, so
    a child removed during the walk passes an invalid tree. */
void forEachChild (juce::ValueTree tree, std::function<bool (juce::ValueTree)> visit);

/** The first child for which `matches` is true, else an invalid tree. */
juce::ValueTree findFirstChild (juce::ValueTree tree, std::function<bool (juce::ValueTree)> matches);

/** The nearest ancestor (never the tree itself) of the given type, else an invalid tree. */
juce::ValueTree findAncestorOfType (juce::ValueTree tree, const juce::Identifier& type);

/** The tree itself when it has the type, else findAncestorOfType. */
juce::ValueTree findSelfOrAncestorOfType (juce::ValueTree tree, const juce::Identifier& type);

/** The first child of the given type of the tree's topmost ancestor; invalid when the tree has no
    parent. */
juce::ValueTree getRootChildOfType (juce::ValueTree tree, const juce::Identifier& type);

/** Removes the property when present; every listener of the tree and its ancestors hears it. */
void removeTreeProperty (juce::ValueTree tree, const juce::Identifier& id);

//==================================================================================================
// Content

/** CRC-32 (reflected polynomial 0xEDB88320, start 0, no final inversion) of the tree's binary form
    (juce::ValueTree::writeToStream). Equal content in equal order gives equal CRCs; an invalid tree
    gives 0. */
juce::uint32 calculateTreeCrc32 (const juce::ValueTree& tree);

/** The tree of an XML document's outer element (attributes become String properties), or an
    invalid tree when the text does not parse. The text is parsed as it stands: nothing outside
    it (external entities, DTDs) is ever read. */
juce::ValueTree treeFromXmlText (const juce::String& xmlText);

/** The built-in tuning library: "TuningLibrary" with a "percussion" and a "tonal" "TuningList". */
juce::ValueTree makeBuiltInTuningLibraryTree();
/** Its XML text, lines ended by CR LF. */
const juce::String& getBuiltInTuningLibraryText();

/** Writes an outline of a dynamic object (names and value kinds, not values) to the debugger output. */
void dumpVarOutline (const juce::var& value, const juce::String& name, int depth);

//==================================================================================================
// Utilities

/** Runs `f` now on the message thread, else posts it there. Dropped when there is no message
    manager or the loop was told to quit; a posted function must keep alive, or check, what it uses. */
void runOnMessageThread (std::function<void()> f);

/** The base, else "base (n)" for n = 1 up to 9998 (the base shortened so that the whole is 62
    characters at most), the first that `isTaken` reports free; the empty text when all are taken. */
juce::String makeUniqueName (const juce::String& base, const std::function<bool (const juce::String&)>& isTaken);

/** Appends ", " and the item, or just the item when the text is empty. */
void appendCommaSeparated (juce::String& text, const juce::String& item);
