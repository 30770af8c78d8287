/*
 * Files presets in one list per play mode and answers lookups by uuid. Filing takes the preset's
 * own tree, not a copy: addToList finds the list, refuses a uuid already there, detaches the tree
 * from its old parent and places it at the end or in name order. The mode comes from the caller or
 * from the folder in the preset's url. Lookups go through findInList, which walks the list or asks
 * its index.
 */
#include "library/PresetLibrary.h"

#include "library/PresetEntry.h"
#include "library/PresetList.h"

PresetLibrary::PresetLibrary()
    : ValueTreeWrapper (Ids::treeType)
{
}

void PresetLibrary::initialiseNewTree()
{
    // Each list is tagged with the same KiruMode::getName text that getListForMode searches by;
    // the two must stay in step.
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
    addToList (entry, modeId, false);
}

void PresetLibrary::insertPresetInMode (const PresetEntry& entry, KiruMode::ModeId modeId)
{
    addToList (entry, modeId, true);
}

void PresetLibrary::addPresetFromFolder (const PresetEntry& entry)
{
    addToList (entry, modeOfFolder (entry), false);
}

void PresetLibrary::insertPresetFromFolder (const PresetEntry& entry)
{
    addToList (entry, modeOfFolder (entry), true);
}

KiruMode::ModeId PresetLibrary::modeOfFolder (const PresetEntry& entry)
{
    return modeOfFolderInUrl (entry.getUrlText());
}

KiruMode::ModeId PresetLibrary::modeOfFolderInUrl (const juce::String& urlText)
{
    // Read off the text: turning the URL into a file costs more than the rest of filing a preset.
    // juce::URL writes a file's path one escaped name after another, so the folder is the name
    // before the last "/", unescaped as juce::URL::getLocalFile does it (a "+" stays a "+"). Only a
    // file is in a folder.
    if (! urlText.startsWith ("file://"))
        return KiruMode::Invalid;

    const auto folder = juce::URL::removeEscapeChars (urlText.upToLastOccurrenceOf ("/", false, false)
                                                             .fromLastOccurrenceOf ("/", false, false)
                                                             .replace ("+", "%2B"));
    // Only the last extension goes: "Drum.set" has its dot at 4 and becomes "Drum". A name that
    // merely starts with a dot is kept whole.
    const auto dot = folder.lastIndexOfChar ('.');
    return KiruMode::fromName (dot > 0 ? folder.substring (0, dot) : folder);
}

void PresetLibrary::addToList (const PresetEntry& entry, KiruMode::ModeId modeId, bool inNameOrder)
{
    const auto listTree = getListForMode (modeId);

    if (! listTree.hasType (PresetList::Ids::treeType))
        return;

    PresetList list (listTree);

    // Must come before the detaching below, so that a refused preset stays under the parent it
    // has. Only the target list is searched: one uuid can stand in the lists of several modes.
    if (entry.getTree().hasType (PresetEntry::Ids::treeType) && findInList (listTree, entry.getUuid()).isValid())
        return;

    auto presetTree = entry.getTree();

    // A JUCE tree has one parent at a time, so filing a preset that stands elsewhere moves it.
    if (auto parent = presetTree.getParent(); parent.isValid())
        parent.removeChild (presetTree, nullptr);

    if (inNameOrder)
    {
        // The type check above has turned away modes without a list, Invalid (-1) among them,
        // before the id serves as an index.
        auto& hint = insertionHints[static_cast<size_t> (modeId)];
        // The next search starts just past this preset: placed at 5, the hint becomes 6. A hint
        // made stale by removals costs extra comparisons but not the right place, as long as the
        // list is in name order.
        hint = insertChildInNameOrder (listTree, presetTree, hint) + 1;
    }
    else
    {
        list.addPreset (presetTree);
    }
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

    return findInList (getListForMode (modeId), uuid).isValid();
}

void PresetLibrary::removePreset (const PresetEntry& entry)
{
    auto listTree = getListForMode (entry.getMode());

    if (! listTree.hasType (PresetList::Ids::treeType))
        return;

    // The entry serves as a key: what goes is the list's preset with that uuid, which may be
    // another tree than the entry's.
    if (const auto preset = findInList (listTree, entry.getUuid()); preset.isValid())
        listTree.removeChild (preset, nullptr);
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

        if (auto preset = findInList (child, uuid); preset.isValid())
            return preset;
    }

    return {};
}

juce::ValueTree PresetLibrary::findInList (const juce::ValueTree& listTree, const juce::Uuid& uuid) const
{
    if (! indexing)
        return PresetList (listTree).findByUuid (uuid);

    // The first lookup in a mode creates its index here, hence the mutable map in a const method.
    return indexes[listTree.getProperty (PresetList::Ids::mode).toString()].find (listTree, uuid);
}

void PresetLibrary::sortListForMode (KiruMode::ModeId modeId)
{
    // Presets filed by addPresetToMode stand in order of arrival until this runs;
    // insertPresetInMode expects a list already in name order.
    PresetList list (getListForMode (modeId));

    if (list.getTree().hasType (PresetList::Ids::treeType))
        list.sortByName();
}

void PresetLibrary::sortAllLists()
{
    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId modeId) { sortListForMode (modeId); });
}
