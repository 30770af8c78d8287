/*
 * Writes a set's samples to disk in two phases and then brings the live tree in line with the
 * files. First each sound is encoded into a FileReplacement, which leaves its target untouched;
 * once all are encoded, the replacements are committed one after another. What was created is kept
 * in last, so that a failure, or a later call to removeLastWrite, can take it back. Only after
 * every commit do the sounds get their new names, stale files go and the tree for the preset is
 * copied, in that order.
 */
#include "engine/SampleSetWriter.h"

#include "filenames/MediaFileNames.h"
#include "engine/SamplePoolFolders.h"
#include "engine/SampleSetManager.h"
#include "engine/Wav16Mono.h"
#include "shell/FileReplacement.h"

#include <memory>
#include <vector>

namespace
{
    // The raw 16 bytes, as fileNameWithId takes them; newIdDigits gives an id as text for use as a
    // folder name.
    std::array<uint8_t, 16> newId()
    {
        juce::Uuid uuid;
        std::array<uint8_t, 16> bytes {};
        std::copy (uuid.getRawData(), uuid.getRawData() + 16, bytes.begin());
        return bytes;
    }

    juce::String newIdDigits()
    {
        return juce::Uuid().toString();    // 32 lowercase hex digits
    }

    /** Names this code gives its files: a base, "_", 32 hex digits, ".wav". */
    bool isGeneratedWavName (const juce::String& name)
    {
        return name.endsWithIgnoreCase (".wav") && ! uuidFromFileName (name).isNull();
    }

    using Ids = SampleSetUtilities;
}

// Both are held by reference and must outlive the writer.
SampleSetWriter::SampleSetWriter (SampleSetManager& managerToWrite, const SamplePoolFolders& poolFolders)
    : manager (managerToWrite), folders (poolFolders)
{
}

juce::Result SampleSetWriter::writeSoundFile (FileReplacement& out, int slot)
{
    const int frames = manager.getCurrentRecord().samples[slot]->length;
    const auto* buffer = manager.getSlot (slot);
    // The shorter of the recorded length and the audio held: 1000 frames with 800 in the buffer
    // write 800, and a negative length counts as 0. With 0 frames the encoder is not called and
    // the sound counts as encoded.
    const int available = buffer != nullptr ? (int) juce::jmin ((uint32_t) juce::jmax (0, frames), buffer->getCount()) : 0;
    const bool encoded = available == 0 || writeWav16Mono (out, buffer->getData(), available);

    out.flush();   // a full disk shows now, not only when the file takes its place
    // Asked before the encoder's answer, so that a stream error is reported with its own reason
    // and not with the general message below.
    if (out.getStatus().failed())
        return out.getStatus();
    return encoded ? juce::Result::ok() : FileReplacement::failure (out.getTarget(), "the samples could not be encoded");
}

void SampleSetWriter::fail (const juce::File& file, const juce::Result& failure)
{
    const auto reason = FileReplacement::reasonOf (failure);
    // This is also the stop signal: write and writeBeside check last.result before they go on to
    // the next sound or file.
    last.result = FileReplacement::failure (file, reason);
    manager.reportError (manager.getSetTreeType().toString() + " couldn't write " + file.getFullPathName() + ": " + reason);
}

void SampleSetWriter::removeLastWrite()
{
    // The files go first, as the folder can be removed only once it is empty.
    for (int i = last.created.size(); --i >= 0;)
        last.created.getReference (i).deleteFile();

    // Only a folder this write made, and only when nothing else has come into it.
    if (last.madeFolder.isDirectory() && last.madeFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        last.madeFolder.deleteFile();

    // A second call then finds nothing to delete. The result stays, so getLastResult still tells
    // why a failed write ended.
    last.created.clear();
    last.madeFolder = juce::File();
}

juce::ValueTree SampleSetWriter::write (const juce::String& path)
{
    // Forgets the previous write, whose files removeLastWrite can no longer take back from here
    // on.
    last = {};
    auto set = manager.getSampleSetTree();
    if (! set.isValid())
        return {};   // nothing to write, and nothing failed
    if (! juce::File::isAbsolutePath (path))
    {
        last.result = juce::Result::fail ("\"" + path + "\" is no folder");
        manager.reportError (manager.getSetTreeType().toString() + " couldn't write " + path);
        return {};
    }

    const auto target = targetOf (juce::File (path));

    // Any sample to be written needs the folder, not only local ones.
    if (Ids::usesLocalOrPool (set, folders.getUserPoolName()) && ! target.folder.isDirectory())
    {
        // madeFolder is set only when the folder was not there before, so undoing a write leaves
        // an existing folder alone, even an empty one.
        if (const auto made = target.folder.createDirectory(); made.failed())
            fail (target.folder, made);
        else
            last.madeFolder = target.folder;
    }

    std::vector<Planned> planned;
    if (last.result.wasOk())
        planned = writeBeside (set, target);

    // A set is written whole or not at all: the files take their places only now, and a failure
    // on the way removes those that were new.
    for (size_t i = 0; i < planned.size() && last.result.wasOk(); ++i)
    {
        const auto file = planned[i].out->getTarget();
        // Has to be asked before the commit, after which the file exists in either case. Only
        // files that were absent are listed, so removeLastWrite deletes none that was there
        // earlier.
        const bool existed = file.existsAsFile();
        if (const auto committed = planned[i].out->commit(); committed.failed())
            fail (file, committed);
        else if (! existed)
            last.created.add (file);
    }

    if (last.result.failed())
    {
        // Must come before removeLastWrite: replacements still waiting beside their targets would
        // count as children and keep the new folder from being removed.
        planned.clear();   // what was not committed goes
        removeLastWrite();
        return {};
    }

    // The order matters: removeStaleFiles compares the folder with the names in the tree, so files
    // just written under new names would be deleted if the tree did not name them yet. storedTree
    // then copies the finished names.
    nameSounds (set, path, target, planned);
    if (target.poolName.isEmpty())
        removeStaleFiles (set, target.folder);
    return storedTree (set, target);
}

SampleSetWriter::Target SampleSetWriter::targetOf (const juce::File& folder) const
{
    // An empty poolName marks a local folder in all later steps.
    Target target { folder, folders.poolNameOf (folder), {} };
    if (target.poolName.isNotEmpty())
    {
        target.subName = makeSafeFileName (manager.getName());
        // A set name that yields no usable folder name gets 32 hex digits instead, new on every
        // write.
        if (! SamplePoolFolders::isSinglePathComponent (target.subName))
            target.subName = newIdDigits();
        target.folder = folder.getChildFile (target.subName);
    }
    return target;
}

std::vector<SampleSetWriter::Planned> SampleSetWriter::writeBeside (const juce::ValueTree& set, const Target& target)
{
    std::vector<Planned> planned;
    // Each child is a handle on the live node, so the one kept in Planned is what nameSounds
    // changes later.
    for (auto child : set)
    {
        if (last.result.failed())
            break;
        if (! child.hasType (Ids::sampledSoundType))
            continue;
        const auto pool = child[Ids::poolId].toString();
        // Into a pool go only sounds that have no pool yet; into a local folder also those of the
        // user pool. Sounds of other pools keep pointing to their own files.
        if (pool.isNotEmpty() && (target.poolName.isNotEmpty() || pool != folders.getUserPoolName()))
            continue;
        auto name = child[Ids::fileNameId].toString();
        const int slot = Ids::getSampleIndex (child);
        if (! juce::isPositiveAndBelow (slot, stSampleSet::numSlots) || manager.getSlot (slot) == nullptr)
            continue;
        if (name.isNotEmpty() && ! SamplePoolFolders::isSinglePathComponent (name))
            continue;    // a name that leaves the folder is never written

        // A name that already carries an id is kept, so writing again to the same folder replaces
        // that file instead of adding another.
        const bool rename = uuidFromFileName (name).isNull();
        if (rename)
        {
            // The base is the file name, else the sound's name, else the set's name. A sound
            // called "Kick" without a file name becomes "Kick_", 32 hex digits and ".wav".
            juce::String base = name;
            if (base.isEmpty())
                base = child[Ids::nameId].toString();
            if (makeSafeFileName (base).isEmpty())
                base = manager.getName();
            name = makeSafeFileName (fileNameWithId (makeSafeFileName (base), ".wav", 63, newId()));
        }

        const auto file = target.folder.getChildFile (name);
        auto out = std::make_unique<FileReplacement> (file);
        if (const auto encoded = writeSoundFile (*out, slot); encoded.failed())
        {
            fail (file, encoded);
            // The failed replacement is dropped here, and the check at the top of the loop ends
            // the run at the next child.
            continue;
        }
        planned.push_back ({ child, name, rename, std::move (out) });
    }
    return planned;
}

void SampleSetWriter::nameSounds (juce::ValueTree& set, const juce::String& path, const Target& target, std::vector<Planned>& planned)
{
    // The manager does not hear the names: they change no sound it holds.
    auto* unheardBy = static_cast<juce::ValueTree::Listener*> (&manager);
    // Stores the path as the caller gave it, without the set's subfolder in a pool. The null undo
    // manager keeps these changes out of any undo history.
    set.setPropertyExcludingListener (unheardBy, Ids::localDirectoryId, path, nullptr);
    for (auto& p : planned)
    {
        if (target.poolName.isNotEmpty())
        {
            p.sound.setPropertyExcludingListener (unheardBy, Ids::poolId, target.poolName, nullptr);
            p.sound.setPropertyExcludingListener (unheardBy, Ids::subdirectoryId, target.subName, nullptr);
        }
        if (p.rename)
            p.sound.setPropertyExcludingListener (unheardBy, Ids::fileNameId, p.fileName, nullptr);
    }
}

void SampleSetWriter::removeStaleFiles (const juce::ValueTree& set, const juce::File& folder) const
{
    // A set without local or user pool sounds has no files of its own here, so nothing in the
    // folder is judged stale.
    if (! Ids::usesLocalOrPool (set, folders.getUserPoolName()) || ! folder.isDirectory())
        return;

    juce::StringArray named;
    // Takes the names of all sounds, also those skipped in this write, such as one whose slot
    // holds no audio, so their files stay.
    for (const auto& child : set)
        if (child.hasType (Ids::sampledSoundType))
            named.add (child[Ids::fileNameId].toString());
    // Only stale files of our own naming go; whatever else lies there is the user's.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        if (isGeneratedWavName (f.getFileName()) && ! named.contains (f.getFileName()))
            f.deleteFile();
}

juce::ValueTree SampleSetWriter::storedTree (const juce::ValueTree& set, const Target& target) const
{
    // A deep copy, so the removals below leave the live tree as it is.
    auto result = set.createCopy();
    result.removeProperty (Ids::localDirectoryId, nullptr);
    for (auto child : result)
    {
        child.removeAllChildren (nullptr);
        // In a local folder, user pool sounds were written beside the preset's own, so the stored
        // tree lists them as local, without a pool. For a pool target both properties stay, since
        // they tell where the files lie.
        if (target.poolName.isEmpty() && child[Ids::poolId].toString() == folders.getUserPoolName() && child.hasProperty (Ids::poolId))
        {
            child.removeProperty (Ids::poolId, nullptr);
            child.removeProperty (Ids::subdirectoryId, nullptr);
        }
    }
    return result;
}
