/*
 * Makes the small version tree a list carries; create sets 1.0 over the defaults before handing
 * the tree out.
 */
#include "content/CompatibilityEntry.h"

CompatibilityEntry::CompatibilityEntry()
    : ValueTreeWrapper (Ids::treeType)
{
}

juce::ValueTree CompatibilityEntry::create()
{
    CompatibilityEntry entry;
    entry.createNewTree();
    entry.setMajorVersion (1);
    entry.setMinorVersion (0);
    return entry.getTree();
}

void CompatibilityEntry::initialiseNewTree()
{
    majorVersion.writeDefault (false);
    minorVersion.writeDefault (false);
}
