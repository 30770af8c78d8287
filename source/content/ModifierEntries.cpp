/*
 * Walks a list's entries in order and skips the excluded ones, either counting the rest or
 * gathering their record texts. Both functions use the same test, so the count equals the number
 * of records.
 */
#include "content/ModifierEntries.h"

#include "content/ModifierEntry.h"

namespace ModifierEntries
{
    int countActive (const ChildListWrapper& list)
    {
        int count = 0;

        list.forEachEntry ([&count] (juce::ValueTree entry)
        {
            if (! ModifierEntry::isExcluded (entry))
                ++count;
        });

        return count;
    }

    std::vector<juce::String> collectActiveRecords (const ChildListWrapper& list)
    {
        std::vector<juce::String> records;

        list.forEachEntry ([&records] (juce::ValueTree entry)
        {
            // An entry without modifierData still adds an empty text.
            if (! ModifierEntry::isExcluded (entry))
                records.push_back (entry.getProperty (ModifierEntry::Ids::modifierData).toString());
        });

        return records;
    }
}
