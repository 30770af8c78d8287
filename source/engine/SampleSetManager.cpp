/*
 * Keeps the sample set of one part in step with a ValueTree and passes it to the engine as a plain
 * record with pointers to 16-bit audio. Tree changes arrive through the listener methods, which
 * update the record being edited or load files into slots and then call triggerHandover.
 * handleAsyncUpdate gives the record to the callback, switches to the other of two records and
 * brings that one up to date. Reference-counted buffers are held from one handover to the next, so
 * replacing a slot does not free audio still being read.
 */
#include "engine/SampleSetManager.h"

#include "engine/HalfBandFilter.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace
{
    constexpr int minCopyFrames = 32;

    float pitchOf (const juce::var& value)
    {
        // Text that is no number reads as 0, and a value that is not finite becomes 0 as well, so
        // the record never holds an infinite or undefined pitch.
        const float p = (float) value.toString().getDoubleValue();
        return std::isfinite (p) ? p : 0.0f;
    }
}

juce::String SampleSetManager::numberText (double value)
{
    // Six significant digits: 440.0 becomes 440 and 0.123456789 becomes 0.123457.
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

SampleSetManager::SampleSetManager (juce::ValueTree parent, int partNumber, SampleSetCallback callback)
    : setTreeType ("p" + juce::String (partNumber) + ".sampleset"),
      sampleSetCallback (std::move (callback)),
      part (partNumber)
{
    for (auto& r : records)
    {
        r.set.firstSlot = part * stSampleSet::numSlots;
        // Each record's sample pointers lead into its own info array and are set only here.
        // Copying them from one record to the other would make the engine read values while they
        // are being edited.
        for (int s = 0; s < stSampleSet::numSlots; ++s)
            r.set.samples[s] = &r.info[s];
    }
    // The listener is added only after attach, so the default set and the first load cause no
    // notifications. attach also hands over directly, which means the callback runs before this
    // constructor returns.
    attach (parent);
    setTree.addListener (this);
}

SampleSetManager::~SampleSetManager()
{
    // The listener and the pending update go first, so no notification or handover can run while
    // the buffers are released. These include the buffers of the last handover, so the engine must
    // have stopped reading them by now.
    setTree.removeListener (this);
    cancelPendingUpdate();
    for (auto& s : slots)
        s = nullptr;
    heldBuffers.clear();
}

void SampleSetManager::attach (juce::ValueTree parent)
{
    setTree = parent.getChildWithName (setTreeType);
    if (! setTree.isValid())
    {
        setTree = juce::ValueTree (setTreeType);
        parent.appendChild (setTree, nullptr);
    }
    if (! setTree.getChildWithName (sampleSetType).isValid())
        setTree.addChild (createDefaultSampleSet(), 0, nullptr);
    reloadAllSamples();
    // Called directly and not through triggerHandover, so the first record is delivered without
    // waiting for a message loop.
    handleAsyncUpdate();
}

void SampleSetManager::addPoolDirectory (const juce::String& path) { folders.addPoolDirectory (path); }
void SampleSetManager::setUserPoolName (const juce::String& name) { folders.setUserPoolName (name); }

void SampleSetManager::reportError (const juce::String& text)
{
    if (errorCallback)
        errorCallback (text);
}

const RefCountedBuffer16* SampleSetManager::getSlot (int slot) const
{
    // The pointer carries no reference of its own: it stays valid only while the slot, the last
    // handover or another owner holds the buffer.
    return juce::isPositiveAndBelow (slot, stSampleSet::numSlots) ? slots[slot].get() : nullptr;
}

void SampleSetManager::setName (const juce::String& name)
{
    auto set = getSampleSetTree();
    if (set.isValid())
        set.setPropertyExcludingListener (this, nameId, name, nullptr);
}

juce::String SampleSetManager::getName() const { return getSampleSetTree()[nameId].toString(); }

juce::File SampleSetManager::findPoolDirectory (const juce::String& name) const
{
    return folders.findPoolDirectory (name);
}

//==============================================================================
void SampleSetManager::reloadAllSamples()
{
    auto& r = editRecord();
    r.set.firstSlot = part * stSampleSet::numSlots;
    parseRangeLists();
    // loadSampledSound counts each success from here, so the count afterwards covers this reload
    // alone.
    loadedCount = 0;
    auto set = getSampleSetTree();
    for (int i = 0; i < set.getNumChildren(); ++i)
    {
        auto child = set.getChild (i);
        if (child.hasType (sampledSoundType))
            loadSampledSound (child);
    }
}

void SampleSetManager::parseRangeLists()
{
    auto& r = editRecord();
    const auto set = getSampleSetTree();
    parseNoteThresholds (r.set, set);
    parseVelocityThresholds (r.set, set);
    parseSampleMap (r.set, set);
}

std::unique_ptr<juce::AudioFormatReader> SampleSetManager::openReader (const juce::File& file)
{
    return fileReader.openReader (file);
}

void SampleSetManager::loadSampledSound (juce::ValueTree sound)
{
    // Loads one sound into its slot, either from its own file name in the set's folders or, when
    // that is empty, from the path of its import child. A failed read leaves the slot's buffer as
    // it was and goes to reportUnreadable. A success replaces the buffer and the slot's info, but
    // leaves the handover to the caller.
    const int slot = getSampleIndex (sound);
    if (! juce::isPositiveAndBelow (slot, stSampleSet::numSlots))
        return;

    auto import = sound.getChildWithName (sampleFileImportType);
    const auto fileName = sound[fileNameId].toString();
    juce::File file;
    // An end that does not lie after start means up to the end of the file, so these values read
    // all of it.
    juce::int64 start = 0, end = -1;
    bool readable = true;

    if (fileName.isEmpty())
    {
        if (! import.isValid() || ! import.hasProperty (filePathId))
            return;
        const auto path = import[filePathId].toString();
        file = SamplePoolFolders::absoluteFile (path);
        readable = file != juce::File();
        if (! readable)
            file = juce::File::getCurrentWorkingDirectory().getChildFile (path.isEmpty() ? "?" : path);
        start = juce::jmax ((juce::int64) 0, import.hasProperty (startIndexId) ? (juce::int64) import[startIndexId] : 0);
        end = import.hasProperty (endIndexId) ? (juce::int64) import[endIndexId] : -1;
    }
    else
    {
        const auto single = SamplePoolFolders::isSinglePathComponent (fileName);
        const auto folder = folders.folderOf (sound, getSampleSetTree(), readable);
        // The question mark only fills the path shown in the error: readable is false in that
        // case, so the file is not opened.
        file = folder.getChildFile (single ? fileName : juce::String ("?"));
        readable = readable && single;
    }

    auto read = readable ? fileReader.read (file, start, end) : std::nullopt;
    if (! read)
    {
        reportUnreadable (sound, file);
        return;
    }

    auto& audio = read->audio;
    auto rate = read->rate;

    if (fileName.isEmpty())
    {
        const auto pitchText = import[pitchId].toString();
        // Pitch is scaled to playback at 48 kHz: 440 in a 96 kHz file becomes 220, and a missing
        // pitch counts as 440. The loop below acts on negative values only: -1 at 96 kHz gives
        // -0.5, so the audio is halved once, leaving -1 and 48 kHz, while at 44.1 kHz it gives
        // about -1.09 and nothing is halved.
        float p = 48000.0f / rate * (pitchText.isEmpty() ? 440.0f : pitchOf (pitchText));
        // Unpitched sources come down to about 48 kHz; pitched ones play at their own rate.
        while (p < 0 && p > -0.875f && audio.getNumSamples() >= minCopyFrames)
        {
            audio = halveRate (audio, audio.getNumSamples());
            p *= 2;
            rate *= 0.5f;
        }
        if (import.hasProperty (importGainId))
        {
            const auto g = (float) import[importGainId].toString().getDoubleValue();
            // Applied while the audio is still float, so clipping happens only in the 16-bit
            // conversion. A gain that is not finite silences the sample.
            if (g != 1.0f)
                audio.applyGain (std::isfinite (g) ? g : 0.0f);
        }
        // Written without notifying this object, which would otherwise treat its own result as an
        // outside edit. The info below reads the pitch back from this text, so a later load from
        // the saved property gives the same value.
        sound.setPropertyExcludingListener (this, pitchId, numberText (p), nullptr);
        import.setPropertyExcludingListener (this, sampleRateId, (double) rate, nullptr);
    }

    // The previous buffer may still be in the engine's hands; the reference in heldBuffers keeps
    // it alive until the next handover is done.
    slots[slot] = new RefCountedBuffer16 (audio);
    auto& info = editRecord().info[slot];
    info.length = audio.getNumSamples();
    info.loopStart = sound[loopStartId].toString().getIntValue();
    info.loopEnd = sound[loopEndId].toString().getIntValue();
    sanitiseLoop (sound, info, true);
    info.pitch = pitchOf (sound[pitchId]);
    ++loadedCount;
}

void SampleSetManager::sanitiseLoop (juce::ValueTree sound, stSampleInfo& info, bool writeBack)
{
    // Loop start must lie in 0..n-1 and loop end in 0..n+1. With 1000 frames, a start of 1000
    // becomes 0, an end of 1500 becomes 1001 and an end of -5 becomes 0. Without writeBack only
    // the record is limited and the tree keeps the text it was given.
    const int n = info.length;
    if (info.loopStart >= n || info.loopStart < 0)
    {
        info.loopStart = 0;
        if (writeBack)
            sound.setPropertyExcludingListener (this, loopStartId, "0", nullptr);
    }
    if (info.loopEnd > n + 1 || info.loopEnd < 0)
    {
        info.loopEnd = info.loopEnd < 0 ? 0 : n + 1;
        if (writeBack)
            sound.setPropertyExcludingListener (this, loopEndId, juce::String (info.loopEnd), nullptr);
    }
}

void SampleSetManager::reportUnreadable (juce::ValueTree sound, const juce::File& file)
{
    // Clearing the file name notifies this listener, which calls loadSampledSound again; with no
    // name and no import it returns at once, so the recursion ends there. Clearing an import's
    // path is ignored by the listener.
    auto import = sound.getChildWithName (sampleFileImportType);
    if (import.isValid())
        import.setProperty (filePathId, juce::String(), nullptr);
    else
        sound.setProperty (fileNameId, juce::String(), nullptr);
    reportError (setTreeType.toString() + " couldn't open " + file.getFullPathName());
}

//==============================================================================
void SampleSetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes are told apart by level: the set's own lists, a sound, or a sound's import child.
    // Each branch updates only the record being edited, and the engine sees nothing before the
    // handover. Properties not named here cause no work.
    const auto set = getSampleSetTree();
    if (tree == set)
    {
        if (property == noteThresholdsId || property == velocityThresholdsId || property == sampleMapId)
        {
            // All three, in order: the velocity lists pad up to the range count the notes give.
            parseRangeLists();
            triggerHandover();
        }
        return;
    }

    if (tree.hasType (sampledSoundType) && tree.getParent() == set)
    {
        const int slot = getSampleIndex (tree);
        if (! juce::isPositiveAndBelow (slot, stSampleSet::numSlots))
            return;
        auto& info = editRecord().info[slot];
        if (property == fileNameId)
            loadSampledSound (tree);
        else if (property == pitchId)
            info.pitch = pitchOf (tree[pitchId]);
        else if (property == loopStartId || property == loopEndId)
        {
            // Both ends are read again whichever one changed, because the record may hold a
            // limited value in place of the text in the tree.
            info.loopStart = tree[loopStartId].toString().getIntValue();
            info.loopEnd = tree[loopEndId].toString().getIntValue();
            sanitiseLoop (tree, info, false);
        }
        else
            return;
        triggerHandover();
        return;
    }

    if (tree.hasType (sampleFileImportType) && tree.getParent().getParent() == set)
    {
        auto sound = tree.getParent();
        const int slot = getSampleIndex (sound);
        if (! juce::isPositiveAndBelow (slot, stSampleSet::numSlots))
            return;
        if (property == pitchId)
        {
            const float h = pitchOf (tree[pitchId]);
            // Zero, negative and very high pitches are ignored and the old value stays. The rate
            // is the one stored when the import was loaded, after any halving: 440 with 96000
            // gives 220, and without a stored rate the pitch is taken as it is.
            if (h > 0 && h < 20000)
            {
                const float r = (float) (double) tree[sampleRateId];
                editRecord().info[slot].pitch = r > 0 ? h * 48000.0f / r : h;
                triggerHandover();
            }
        }
        else if (property == importGainId)
        {
            // The gain is already part of the 16-bit samples, so a new one can only be applied by
            // reading the file again.
            loadSampledSound (sound);
            triggerHandover();
        }
    }
}

void SampleSetManager::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (child.hasType (automateOperationType))
    {
        // An operation is a command and not data: it runs as soon as it is added and is then taken
        // out, so it does not stay in the tree.
        runAutomation (child);
        parent.removeChild (child, nullptr);
        return;
    }
    if (child.hasType (sampledSoundType) && parent == getSampleSetTree())
    {
        loadSampledSound (child);
        triggerHandover();
    }
    else if (child.hasType (sampleSetType) && parent == setTree)
    {
        reloadAllSamples();
        triggerHandover();
    }
}

void SampleSetManager::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // The child has already left the tree here, so the check for belonging to this set goes
    // through the parent passed in.
    if (! child.hasType (sampledSoundType) || ! parent.hasType (sampleSetType) || parent.getParent() != setTree)
        return;
    const int slot = getSampleIndex (child);
    if (! juce::isPositiveAndBelow (slot, stSampleSet::numSlots))
        return;
    // Only the slot's reference is dropped; the engine gets a null pointer for this slot at the
    // next handover, and until then the held reference keeps the audio alive.
    slots[slot] = nullptr;
    triggerHandover();
}

void SampleSetManager::runAutomation (const juce::ValueTree& operation)
{
    // Having the property is what starts a fill; its value is not read. An operation with both
    // properties fills first and normalizes afterwards.
    if (operation.hasProperty (autoFillRangesId))
        autoFillRanges (part == 3);
    if (operation.hasProperty (normalizeRangeId))
        normalizeRange (operation[normalizeRangeId].toString().getIntValue());
}

//==============================================================================
void SampleSetManager::triggerHandover()
{
    handoverPending = true;

    // On the message thread the loop coalesces the changes of one turn into one handover. An
    // owner working elsewhere hands over itself (handOverNow): no message may run it meanwhile.
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void SampleSetManager::handOverNow()
{
    if (handoverPending)
    {
        // Cancelled so that a queued update does not deliver the same changes a second time. With
        // nothing pending the call does nothing, so it can be made at any point on the owner's
        // thread.
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
}

void SampleSetManager::handleAsyncUpdate()
{
    handoverPending = false;

    auto& r = editRecord();
    // The pointers are gathered anew for every slot, since any buffer may have been replaced or
    // removed since the last handover.
    for (int s = 0; s < stSampleSet::numSlots; ++s)
        r.data[s] = slots[s] != nullptr ? slots[s]->getData() : nullptr;
    if (sampleSetCallback)
        sampleSetCallback (part, &r.set, r.data);
    ++handoverCount;

    // The engine has let go of the previous record: only now may its buffers go.
    heldBuffers.clear();
    // One more reference to each buffer just handed over. A slot may now be changed freely, as its
    // old audio lives until the following callback has returned.
    for (auto& s : slots)
        heldBuffers.add (s);
    // The record just delivered belongs to the engine from here on, so further edits must go to
    // the other one. That one is a handover behind and has to be brought up to date before the
    // next edit.
    current ^= 1;
    copyRecordForEditing();
}

void SampleSetManager::copyRecordForEditing()
{
    const auto& from = records[current ^ 1];
    auto& to = records[current];
    // The info values are copied and not the pointers to them, since each record must keep
    // pointing at its own array.
    std::copy (std::begin (from.info), std::end (from.info), std::begin (to.info));
    to.set.firstSlot = from.set.firstSlot;
    to.set.numRanges = from.set.numRanges;
    const int ranges = juce::jmin ((int) from.set.numRanges, stSampleSet::maxRanges);
    // Thresholds lie between neighbours, so there is one fewer than there are ranges: three ranges
    // have two. The same holds for velocity thresholds and layers below. Counts are limited to the
    // array sizes for the loops, but copied as they are.
    for (int i = 0; i + 1 < ranges; ++i)
        to.set.noteThreshold[i] = from.set.noteThreshold[i];
    for (int i = 0; i < ranges; ++i)
    {
        const int layers = juce::jmin ((int) from.set.numLayers[i], stSampleSet::maxLayers);
        to.set.numLayers[i] = from.set.numLayers[i];
        for (int j = 0; j + 1 < layers; ++j)
            to.set.velocityThreshold[i][j] = from.set.velocityThreshold[i][j];
        for (int j = 0; j < layers; ++j)
            to.set.sampleIndex[i][j] = from.set.sampleIndex[i][j];
    }
}

//==============================================================================
bool SampleSetManager::loadSampleSet (const juce::String& localDirectory, const juce::ValueTree& source)
{
    // The directory is checked before anything is changed, so a bad path leaves the current set
    // untouched. It matters only when the source has local samples.
    if (hasLocalSamples (source))
    {
        const auto dir = SamplePoolFolders::absoluteFile (localDirectory);
        if (localDirectory.isEmpty() || dir == juce::File() || ! dir.exists())
        {
            reportError (setTreeType.toString() + " path does not exist: " + localDirectory);
            return false;
        }
        if (! dir.isDirectory())
        {
            reportError (setTreeType.toString() + " path is not a directory: " + localDirectory);
            return false;
        }
    }

    auto target = getSampleSetTree();
    // Each removed sound reaches valueTreeChildRemoved, which empties its slot.
    if (target.isValid())
        target.removeAllChildren (nullptr);
    else
    {
        setTree.appendChild (createDefaultSampleSet(), nullptr);
        target = getSampleSetTree();
    }

    if (source != target)
        target.copyPropertiesFrom (source, nullptr);
    // Must be set before the children are added: each added sound is loaded at once by
    // valueTreeChildAdded, and folderOf looks up this directory for sounds without a pool.
    target.setProperty (localDirectoryId, localDirectory, nullptr);

    loadedCount = 0;
    int total = 0;
    for (int i = 0; i < source.getNumChildren(); ++i)
    {
        // A tree node can have only one parent, so the source's children are copied and the source
        // keeps its own. Import children must be gone before the copy is appended, because
        // appending loads it.
        auto copy = source.getChild (i).createCopy();
        if (copy.hasType (sampledSoundType))
        {
            ++total;
            // Import sources name files on the machine that made the preset: never ours to read.
            for (int c = copy.getNumChildren(); --c >= 0;)
                if (copy.getChild (c).hasType (sampleFileImportType))
                    copy.removeChild (c, nullptr);
        }
        target.appendChild (copy, nullptr);
    }

    // loadedCount was raised by the listener during the appends. A sound without a file name or
    // with a slot out of range is not counted as loaded and so makes the result false, yet the
    // sounds that did load stay in place.
    if (total == loadedCount)
        return true;
    reportError (setTreeType.toString() + " loaded " + juce::String (loadedCount) + " of " + juce::String (total) + " samples");
    return false;
}

void SampleSetManager::clearSampleSet()
{
    auto set = getSampleSetTree();
    if (! set.isValid())
        return;
    // The slots are emptied by the removal notifications, not here; the range lists are reset
    // separately below.
    set.removeAllChildren (nullptr);
    set.setProperty (noteThresholdsId, juce::String(), nullptr);
    set.setProperty (velocityThresholdsId, "[]", nullptr);
    set.setProperty (sampleMapId, "[]", nullptr);
    // Unchanged texts send no notification, yet the record may have been edited directly.
    parseRangeLists();
    triggerHandover();
}

//==============================================================================
juce::ValueTree SampleSetManager::writeSampleSet (const juce::String& folder)   { return writer.write (folder); }
juce::Result SampleSetManager::getLastWriteResult() const                      { return writer.getLastResult(); }
void SampleSetManager::removeLastWrite()                                        { writer.removeLastWrite(); }
