/*
 * Converts a preset tree in place and keeps one converted copy as a template. The conversion runs
 * lazily: setTemplate only copies and clears the flag, and the first getConvertedTemplate after it
 * does the work.
 */
#include "content/PresetTemplateParts.h"

#include "content/CompatibilityEntry.h"
#include "content/ModifierChain.h"
#include "content/ModifierEntry.h"
#include "content/ModifierList.h"
#include "content/SeekerEntry.h"
#include "content/SeekerList.h"

#include <map>
#include <vector>

juce::ValueTree copySeekersAndModifiers (juce::ValueTree preset)
{
    SeekerList seekers;
    seekers.attachExisting (preset.getChildWithName (SeekerList::Ids::treeType));

    if (seekers.isBound())
    {
        seekers.forEachEntry ([] (juce::ValueTree entry) { SeekerEntry::fromSeekerData (entry); });
        seekers.setCompatibility (CompatibilityEntry::create());
    }

    ModifierList modifiers;
    modifiers.attachExisting (preset.getChildWithName (ModifierList::Ids::treeType));

    if (modifiers.isBound())
    {
        auto listTree = modifiers.getTree();
        std::map<int, std::vector<juce::ValueTree>> chains;

        for (auto child : listTree)
        {
            // Decoding comes first because the next line files the entry by its chainIndex
            // property.
            ModifierEntry::fromModifierData (child);
            chains[static_cast<int> (child.getProperty (ModifierEntry::Ids::chainIndex))].push_back (child);
        }

        // A ValueTree can have only one parent, so the entries leave the list before they join a
        // chain. The handles in the map keep them alive meanwhile.
        modifiers.clear();

        // Chain indices 2, 0, 2 in list order give chain 0 with one entry, then chain 2 with two.
        for (auto& [chainIndex, entries] : chains)
        {
            ModifierChain chain;
            chain.createNewTree();
            chain.setChainIndex (chainIndex);

            for (auto& entry : entries)
                chain.addEntry (entry);

            chain.setCompatibility (CompatibilityEntry::create());
            preset.appendChild (chain.getTree(), nullptr);
        }

        preset.removeChild (listTree, nullptr);
    }

    return preset;
}

void PresetTemplateParts::setTemplate (const juce::ValueTree& presetTree)
{
    templateTree = presetTree.createCopy();
    converted = false;
}

juce::ValueTree PresetTemplateParts::getConvertedTemplate()
{
    if (! converted)
    {
        // The result can be ignored, since the parameter is a handle to the same tree.
        copySeekersAndModifiers (templateTree);
        converted = true;
    }

    return templateTree.createCopy();
}
