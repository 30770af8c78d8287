/*
 * Builds and reads the value tree of a song: a tuning plus one part per play mode, each part
 * holding its loop data and a reference to its preset. A preset lookup goes from mode id to part,
 * from part to reference, and from there to the file name and its uuid. The wrappers share the
 * tree they are bound to, so a setting made on a part that was found lands in the song itself. A
 * part or reference that is not found is replaced by a detached one, and what is written to that
 * never reaches the song.
 */
#include "library/SongEntry.h"

#include "library/PresetEntry.h"
#include "content/KiruLoopData.h"
#include "content/TuningEntry.h"
#include "filenames/MediaFileNames.h"

namespace
{
    juce::String newSongName()  { return TRANS ("New Song"); }

    juce::ValueTree makeModeTree (KiruMode::ModeId modeId)
    {
        juce::ValueTree mode (SongEntry::Ids::Mode);
        mode.setProperty (SharedIds::name, KiruMode::getName (modeId), nullptr);
        mode.setProperty (SongEntry::Ids::quantizationMode, 0, nullptr);
        mode.setProperty (SongEntry::Ids::volume, 0, nullptr);

        // The wrapper goes at the end of this function, but its tree lives on as a child of the
        // part, because value trees are reference counted.
        KiruLoopData loop;
        loop.attachOrCreate ({});
        mode.appendChild (loop.getTree(), nullptr);

        mode.appendChild (SongEntry::PresetRef().getTree(), nullptr);
        return mode;
    }
}

//==================================================================================================
SongEntry::PresetRef::PresetRef()
    : ValueTreeWrapper (Ids::PresetRef)
{
    tree = juce::ValueTree (Ids::PresetRef);
    name.set (newSongName(), false);
    fileName.set ({}, false);
}

SongEntry::PresetRef::PresetRef (juce::ValueTree treeToWrap)
    : ValueTreeWrapper (Ids::PresetRef)
{
    attachOrCreate (treeToWrap);
}

void SongEntry::PresetRef::setName (const juce::String& text)
{
    // Without a tree of the right type the text is dropped silently.
    if (tree.hasType (Ids::PresetRef))
        name.set (text, true);
}

void SongEntry::PresetRef::setFileName (const juce::String& text)
{
    if (tree.hasType (Ids::PresetRef))
        fileName.set (text, true);
}

//==================================================================================================
SongEntry::Mode::Mode (KiruMode::ModeId modeId)
    : ValueTreeWrapper (Ids::Mode)
{
    tree = makeModeTree (modeId);
}

SongEntry::Mode::Mode (juce::ValueTree treeToWrap)
    : Mode (KiruMode::Invalid)
{
    attachOrCreate (treeToWrap);
}

// The name property is the part's only identity here, so renaming a part changes which mode it
// counts as.
KiruMode::ModeId SongEntry::Mode::getModeId() const
{
    return KiruMode::fromName (name.get());
}

int SongEntry::Mode::getQuantizationMode() const
{
    return isModeTree() ? quantizationMode.get() : 0;
}

void SongEntry::Mode::setQuantizationMode (int modeValue)
{
    if (isModeTree())
        quantizationMode.set (modeValue, true);
}

void SongEntry::Mode::setQuantizationModeChecked (int modeValue)
{
    // 1 and 2 pass, anything else becomes 0: 3 and -1 both store 0.
    setQuantizationMode (modeValue == 1 || modeValue == 2 ? modeValue : 0);
}

int SongEntry::Mode::getVolume() const
{
    return isModeTree() ? (volume.get() & 0xff) : 0;
}

void SongEntry::Mode::setVolume (int newVolume)
{
    // Only the low eight bits are kept, so values wrap instead of clamping: 300 is stored as 44,
    // -1 as 255.
    if (isModeTree())
        volume.set (newVolume & 0xff, true);
}

SongEntry::PresetRef SongEntry::Mode::getPresetRef() const
{
    // Not created in the part: a part without a reference stays as it is.
    return PresetRef (tree.getChildWithName (Ids::PresetRef));
}

//==================================================================================================
SongEntry::SongEntry()
    : MediaEntry (Ids::treeType, juce::ValueTree())
{
    buildNewSong();
}

SongEntry::SongEntry (juce::ValueTree treeToWrap)
    : MediaEntry (Ids::treeType, juce::ValueTree())
{
    // A new song only when there is none to wrap: every song tile wraps two.
    attachExisting (treeToWrap);

    // Still invalid here means that nothing was found to wrap.
    if (! tree.isValid())
        buildNewSong();
}

void SongEntry::buildNewSong()
{
    // None of the media entry's defaults: whoever stores or lists the song sets them.
    tree = juce::ValueTree (Ids::treeType);
    setName (newSongName());
    setTempo (120.0f);
    tree.appendChild (TuningEntry::createPercussion (TuningEntry::tonalType), nullptr);

    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId modeId)
    {
        tree.appendChild (makeModeTree (modeId), nullptr);
    });
}

// The first part whose name maps to the mode wins, so a duplicate further down is never reached.
SongEntry::Mode SongEntry::getMode (KiruMode::ModeId modeId) const
{
    for (const auto& child : tree)
        if (child.hasType (Ids::Mode) && KiruMode::fromName (child.getProperty (SharedIds::name).toString()) == modeId)
            return Mode (child);

    return Mode (KiruMode::Invalid);
}

SongEntry::PresetRef SongEntry::getPresetRef (KiruMode::ModeId modeId) const
{
    return getMode (modeId).getPresetRef();
}

juce::String SongEntry::getPresetFileName (KiruMode::ModeId modeId) const
{
    return getPresetRef (modeId).getFileName();
}

juce::Uuid SongEntry::getPresetFile (KiruMode::ModeId modeId) const
{
    return uuidFromFileName (getPresetFileName (modeId));
}

std::vector<juce::Uuid> SongEntry::getPresetFiles() const
{
    std::vector<juce::Uuid> uuids;
    // Each play mode adds an entry, even one without a usable preset, so positions follow the
    // visiting order of forEachPlayMode.
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId modeId) { uuids.push_back (getPresetFile (modeId)); });
    return uuids;
}

void SongEntry::setPreset (KiruMode::ModeId modeId, const PresetEntry& preset)
{
    auto reference = getPresetRef (modeId);
    reference.setName (preset.getName());
    reference.setFileName (preset.getFile().getFileName());
}

//==================================================================================================
bool songNameEquals (const juce::String& name, juce::ValueTree tree)
{
    if (! tree.isValid())
        return false;

    // Bound to the tree or its child; a song of its own means the tree held none.
    const SongEntry song (tree);
    const auto songTree = song.getTree();

    // Without this check a tree holding no song would match "New Song", the name of the song built
    // in its place.
    if (songTree != tree && songTree.getParent() != tree)
        return false;

    // A song lacking the name property equals no name, not even an empty one.
    return songTree.hasProperty (SharedIds::name) && song.getName() == name;
}

// Unlike wrapping in a SongEntry, this builds nothing: the result is invalid when neither the tree
// nor a direct child is a song.
juce::ValueTree songEntryTreeOf (const juce::ValueTree& tree)
{
    return tree.hasType (SongEntry::Ids::treeType) ? tree : tree.getChildWithName (SongEntry::Ids::treeType);
}
