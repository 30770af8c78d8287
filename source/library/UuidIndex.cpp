/*
 * Keeps a map from uuid text to the first child that carries it, for one tree at a time. find
 * attaches the listener to the tree it is asked about and rebuilds the map when it is stale. From
 * then on the callbacks either patch the map or just clear upToDate, which leaves the work to the
 * next find.
 */
#include "library/UuidIndex.h"

#include "shell/SharedIds.h"

namespace
{
    juce::String uuidTextOf (const juce::ValueTree& child)
    {
        return child.getProperty (SharedIds::uuid).toString();
    }
}

UuidIndex::~UuidIndex()
{
    indexed.removeListener (this);
}

juce::ValueTree UuidIndex::find (const juce::ValueTree& parent, const juce::Uuid& uuid)
{
    if (parent != indexed)
    {
        // Off first, so that re-pointing the handle is not heard as a redirection.
        indexed.removeListener (this);
        indexed = parent;
        indexed.addListener (this);
        upToDate = false;
    }

    if (! upToDate)
        rebuild();

    const auto found = children.find (uuid.toString());
    return found != children.end() ? found->second : juce::ValueTree();
}

void UuidIndex::rebuild()
{
    children.clear();
    repeats = false;

    for (const auto& child : indexed)
        add (child);

    upToDate = true;
}

void UuidIndex::add (const juce::ValueTree& child)
{
    const auto text = uuidTextOf (child);

    if (text.isEmpty())
        return;

    const auto [place, added] = children.try_emplace (text, child);

    if (added)
        return;

    repeats = true;

    // The earliest child wins: with the held child at index 3 and a repeat inserted at index 1,
    // the repeat replaces it. indexOf searches the children, so it is kept to repeated uuids.
    if (indexed.indexOf (child) < indexed.indexOf (place->second))
        place->second = child;
}

void UuidIndex::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (upToDate && parent == indexed)
        add (child);
}

void UuidIndex::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! upToDate || parent != indexed)
        return;

    const auto found = children.find (uuidTextOf (child));

    // Removing a later child of a repeated uuid, or one that has no uuid, leaves the answers as
    // they were.
    if (found == children.end() || found->second != child)
        return;

    if (repeats)
        upToDate = false;
    else
        children.erase (found);
}

void UuidIndex::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (repeats && parent == indexed)
        upToDate = false;
}

void UuidIndex::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (property == SharedIds::uuid && changed.getParent() == indexed)
        upToDate = false;
}

void UuidIndex::valueTreeRedirected (juce::ValueTree&)
{
    upToDate = false;
}
