#pragma once

#include "content/ChildListWrapper.h"

#include <vector>

/** What a modifier chain and a modifier list have in common: counting and collecting the entries
    that are not excluded. */
namespace ModifierEntries
{
    int countActive (const ChildListWrapper& list);
    std::vector<juce::String> collectActiveRecords (const ChildListWrapper& list);
}
