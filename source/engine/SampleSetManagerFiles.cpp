// SampleSetManager: writing a set's samples as pool WAV files.
#include "engine/SampleSetManager.h"

#include "engine/names/MediaFileNames.h"
#include "engine/Wav16Mono.h"
#include "shell/FileReplacement.h"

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

bool SampleSetManager::writeSoundFile (const juce::File& file, int slot)
{
    // Written beside the old file and renamed over it only when whole, so a failed save keeps
    // what was there.
    FileReplacement out (file);
    const int frames = editRecord().info[slot].length;
    const auto* buffer = slots[slot].get();
    const int available = buffer != nullptr ? (int) juce::jmin ((uint32_t) juce::jmax (0, frames), buffer->getCount()) : 0;
    bool ok = available == 0 || writeWav16Mono (out, buffer->getData(), available);
    auto written = out.commit();

    if (written.wasOk() && ! ok)
        written = FileReplacement::failure (file, "the samples could not be encoded");

    ok = written.wasOk();

    if (! ok)
        reportError (setTreeType.toString() + " couldn't write " + file.getFullPathName() + ": " + FileReplacement::reasonOf (written));
    return ok;
}

juce::ValueTree SampleSetManager::writeSampleSet (const juce::String& path)
{
    auto set = getSampleSetTree();
    if (! set.isValid())
        return {};
    if (! juce::File::isAbsolutePath (path))
    {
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

    if (usesLocalOrPool (set, userPoolName))
    {
        // Any sample to be written needs the folder, not only local ones.
        if (! folder.isDirectory())
            folder.createDirectory();
        else if (poolName.isEmpty())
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
    }

    set.setPropertyExcludingListener (this, localDirectoryId, path, nullptr);

    for (auto child : set)
    {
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

        if (poolName.isNotEmpty())
        {
            child.setPropertyExcludingListener (this, poolId, poolName, nullptr);
            child.setPropertyExcludingListener (this, subdirectoryId, subName, nullptr);
        }
        if (uuidFromFileName (name).isNull())
        {
            juce::String base = name;
            if (base.isEmpty())
                base = child[nameId].toString();
            if (makeSafeFileName (base).isEmpty())
                base = getName();
            name = makeSafeFileName (fileNameWithId (makeSafeFileName (base), ".wav", 63, newId()));
            child.setPropertyExcludingListener (this, fileNameId, name, nullptr);
        }
        writeSoundFile (folder.getChildFile (name), slot);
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
