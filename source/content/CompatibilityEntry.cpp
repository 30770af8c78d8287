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

int CompatibilityEntry::getMajorVersion() const          { return getInt (Ids::majorVersion); }
int CompatibilityEntry::getMinorVersion() const          { return getInt (Ids::minorVersion); }
void CompatibilityEntry::setMajorVersion (int version)   { setInt (version, Ids::majorVersion, false); }
void CompatibilityEntry::setMinorVersion (int version)   { setInt (version, Ids::minorVersion, false); }

void CompatibilityEntry::initialiseNewTree()
{
    setMajorVersion (0);
    setMinorVersion (0);
}
