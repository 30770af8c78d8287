// SampleSetManager: writing a set's samples as pool WAV files.
#include "engine/SampleSetManager.h"

#include "engine/names/MediaFileNames.h"
#include "engine/Wav16Mono.h"
#include "shell/FileReplacement.h"

#include <memory>
#include <vector>

namespace
{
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
}

juce::Result SampleSetManager::writeSoundFile (FileReplacement& out, int slot)
{
    const int frames = editRecord().info[slot].length;
    const auto* buffer = slots[slot].get();
    const int available = buffer != nullptr ? (int) juce::jmin ((uint32_t) juce::jmax (0, frames), buffer->getCount()) : 0;
    const bool encoded = available == 0 || writeWav16Mono (out, buffer->getData(), available);

    out.flush();   // a full disk shows now, not only when the file takes its place
    if (out.getStatus().failed())
        return out.getStatus();
    return encoded ? juce::Result::ok() : FileReplacement::failure (out.getTarget(), "the samples could not be encoded");
}

void SampleSetManager::failWrite (const juce::File& file, const juce::Result& failure)
{
    const auto reason = FileReplacement::reasonOf (failure);
    lastWrite.result = FileReplacement::failure (file, reason);
    reportError (setTreeType.toString() + " couldn't write " + file.getFullPathName() + ": " + reason);
}

juce::Result SampleSetManager::getLastWriteResult() const
{
    return lastWrite.result;
}

void SampleSetManager::removeLastWrite()
{
    for (int i = lastWrite.created.size(); --i >= 0;)
        lastWrite.created.getReference (i).deleteFile();

    // Only a folder this write made, and only when nothing else has come into it.
    if (lastWrite.madeFolder.isDirectory() && lastWrite.madeFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        lastWrite.madeFolder.deleteFile();

    lastWrite.created.clear();
    lastWrite.madeFolder = juce::File();
}

juce::ValueTree SampleSetManager::writeSampleSet (const juce::String& path)
{
    lastWrite = {};
    auto set = getSampleSetTree();
    if (! set.isValid())
        return {};   // nothing to write, and nothing failed
    if (! juce::File::isAbsolutePath (path))
    {
        lastWrite.result = juce::Result::fail ("\"" + path + "\" is no folder");
        reportError (setTreeType.toString() + " couldn't write " + path);
        return {};
    }

    juce::File folder (path);
    juce::String poolName;
    for (const auto& d : poolDirectories)
        if (juce::File::isAbsolutePath (d) && juce::File (d) == folder.getParentDirectory())
        {
            poolName = folder.getFileName();
            break;
        }

    juce::String subName;
    if (poolName.isNotEmpty())
    {
        subName = makeSafeFileName (getName());
        if (! isSinglePathComponent (subName))
            subName = newIdDigits();
        folder = folder.getChildFile (subName);
    }

    // Any sample to be written needs the folder, not only local ones.
    if (usesLocalOrPool (set, userPoolName) && ! folder.isDirectory())
    {
        if (const auto made = folder.createDirectory(); made.failed())
            failWrite (folder, made);
        else
            lastWrite.madeFolder = folder;
    }

    /** One sound to be written, and the names it takes once the whole set is written. */
    struct Planned
    {
        juce::ValueTree sound;
        juce::String fileName;
        bool rename = false;
    };
    std::vector<Planned> planned;
    std::vector<std::unique_ptr<FileReplacement>> written;

    for (auto child : set)
    {
        if (lastWrite.result.failed())
            break;
        if (! child.hasType (sampledSoundType))
            continue;
        const auto pool = child[poolId].toString();
        if (pool.isNotEmpty() && (poolName.isNotEmpty() || pool != userPoolName))
            continue;
        auto name = child[fileNameId].toString();
        const int slot = getSampleIndex (child);
        if (! juce::isPositiveAndBelow (slot, stSampleSet::numSlots) || slots[slot] == nullptr)
            continue;
        if (name.isNotEmpty() && ! isSinglePathComponent (name))
            continue;    // a name that leaves the folder is never written

        const bool rename = uuidFromFileName (name).isNull();
        if (rename)
        {
            juce::String base = name;
            if (base.isEmpty())
                base = child[nameId].toString();
            if (makeSafeFileName (base).isEmpty())
                base = getName();
            name = makeSafeFileName (fileNameWithId (makeSafeFileName (base), ".wav", 63, newId()));
        }

        const auto file = folder.getChildFile (name);
        auto out = std::make_unique<FileReplacement> (file);
        if (const auto encoded = writeSoundFile (*out, slot); encoded.failed())
        {
            failWrite (file, encoded);
            continue;
        }
        planned.push_back ({ child, name, rename });
        written.push_back (std::move (out));
    }

    // A set is written whole or not at all: the files take their places only now, and a failure
    // on the way removes those that were new.
    for (size_t i = 0; i < written.size() && lastWrite.result.wasOk(); ++i)
    {
        const auto target = written[i]->getTarget();
        const bool existed = target.existsAsFile();
        if (const auto committed = written[i]->commit(); committed.failed())
            failWrite (target, committed);
        else if (! existed)
            lastWrite.created.add (target);
    }

    if (lastWrite.result.failed())
    {
        written.clear();   // what was not committed goes
        removeLastWrite();
        return {};
    }

    set.setPropertyExcludingListener (this, localDirectoryId, path, nullptr);
    for (auto& p : planned)
    {
        if (poolName.isNotEmpty())
        {
            p.sound.setPropertyExcludingListener (this, poolId, poolName, nullptr);
            p.sound.setPropertyExcludingListener (this, subdirectoryId, subName, nullptr);
        }
        if (p.rename)
            p.sound.setPropertyExcludingListener (this, fileNameId, p.fileName, nullptr);
    }

    if (poolName.isEmpty() && usesLocalOrPool (set, userPoolName) && folder.isDirectory())
    {
        juce::StringArray named;
        for (const auto& child : set)
            if (child.hasType (sampledSoundType))
                named.add (child[fileNameId].toString());
        // Only stale files of our own naming go; whatever else lies there is the user's.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
            if (isGeneratedWavName (f.getFileName()) && ! named.contains (f.getFileName()))
                f.deleteFile();
    }

    auto result = set.createCopy();
    result.removeProperty (localDirectoryId, nullptr);
    for (auto child : result)
    {
        child.removeAllChildren (nullptr);
        if (poolName.isEmpty() && child[poolId].toString() == userPoolName && child.hasProperty (poolId))
        {
            child.removeProperty (poolId, nullptr);
            child.removeProperty (subdirectoryId, nullptr);
        }
    }
    return result;
}
