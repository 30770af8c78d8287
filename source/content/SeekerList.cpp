/*
 * Moves seekerData texts between a plain vector and the list's entries. Passing the result of
 * getSeekerData to setFromSeekerData rebuilds the entries with the same texts in the same order,
 * but with new trees.
 */
#include "content/SeekerList.h"

#include "content/CompatibilityEntry.h"
#include "content/SeekerEntry.h"

SeekerList::SeekerList()
    : ChildListWrapper (Ids::treeType, SeekerEntry::Ids::treeType)
{
}

juce::ValueTree SeekerList::create()
{
    SeekerList list;
    list.createNewTree();
    return list.getTree();
}

std::vector<juce::String> SeekerList::getSeekerData() const
{
    std::vector<juce::String> records;

    forEachEntry ([&records] (juce::ValueTree entry)
    {
        records.push_back (entry.getProperty (SeekerEntry::Ids::seekerData).toString());
    });

    return records;
}

void SeekerList::setFromSeekerData (const std::vector<juce::String>& records)
{
    replaceWithEntries (records, [] (const juce::String& record)
    {
        // Each record needs its own tree, since one tree cannot be a child twice.
        SeekerEntry entry;
        entry.createNewTree();
        entry.setSeekerData (record);
        return entry.getTree();
    });
}

void SeekerList::initialiseNewTree()
{
    tree.appendChild (CompatibilityEntry::create(), nullptr);
}
