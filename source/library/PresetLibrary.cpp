#include "library/PresetLibrary.h"

#include "library/PresetEntry.h"
#include "library/PresetList.h"

PresetLibrary::PresetLibrary()
    : ValueTreeWrapper (Ids::treeType)
{
}

void PresetLibrary::initialiseNewTree()
{
    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId modeId)
    {
        tree.appendChild (PresetList::create (KiruMode::getName (modeId)), nullptr);
    });
}

juce::ValueTree PresetLibrary::getListForModeName (const juce::String& modeName) const
{
    for (const auto& child : tree)
        if (child.getProperty (PresetList::Ids::mode).toString() == modeName)
            return child;

    return {};
}

juce::ValueTree PresetLibrary::getListForMode (KiruMode::ModeId modeId) const
{
    return getListForModeName (KiruMode::getName (modeId));
}

void PresetLibrary::addPresetToMode (const PresetEntry& entry, KiruMode::ModeId modeId)
{
    const auto listTree = getListForMode (modeId);

    if (! listTree.hasType (PresetList::Ids::treeType))
        return;

    PresetList list (listTree);

    if (list.contains (entry))
        return;

    auto presetTree = entry.getTree();

    if (auto parent = presetTree.getParent(); parent.isValid())
        parent.removeChild (presetTree, nullptr);

    list.addPreset (presetTree);
}

void PresetLibrary::addPresetFromFolder (const PresetEntry& entry)
{
    const auto folderName = entry.getFile().getParentDirectory().getFileNameWithoutExtension();
    addPresetToMode (entry, KiruMode::fromName (folderName));
}

bool PresetLibrary::containsPreset (const PresetEntry& entry) const
{
    if (! entry.getTree().hasType (PresetEntry::Ids::treeType) || entry.getUuid().isNull())
        return false;

    const auto modeId = entry.getMode();
    return modeId != KiruMode::Invalid && containsUuidInMode (modeId, entry.getUuid());
}

bool PresetLibrary::containsUuidInMode (KiruMode::ModeId modeId, const juce::Uuid& uuid) const
{
    if (uuid.isNull() || modeId == KiruMode::Invalid)
        return false;

    return PresetList (getListForMode (modeId)).containsUuid (uuid);
}

void PresetLibrary::removePreset (const PresetEntry& entry)
{
    PresetList list (getListForMode (entry.getMode()));

    if (list.getTree().hasType (PresetList::Ids::treeType))
        list.removePresetByUuid (entry.getUuid());
}

void PresetLibrary::removePresetFromAllLists (const juce::Uuid& uuid)
{
    if (uuid.isNull())
        return;

    KiruMode::forEachPlayMode ([this, &uuid] (KiruMode::ModeId modeId)
    {
        PresetList list (getListForMode (modeId));

        if (list.isBound())
            list.removePresetByUuid (uuid);
    });
}

juce::ValueTree PresetLibrary::findPresetByUuid (const juce::Uuid& uuid) const
{
    for (const auto& child : tree)
    {
        if (! child.hasType (PresetList::Ids::treeType))
            continue;

        if (auto preset = PresetList (child).findByUuid (uuid); preset.isValid())
            return preset;
    }

    return {};
}

void PresetLibrary::sortListForMode (KiruMode::ModeId modeId)
{
    PresetList list (getListForMode (modeId));

    if (list.getTree().hasType (PresetList::Ids::treeType))
        list.sortByName();
}

void PresetLibrary::sortAllLists()
{
    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId modeId) { sortListForMode (modeId); });
}
