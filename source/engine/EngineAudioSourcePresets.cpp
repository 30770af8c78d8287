// The audio source's sound presets: a "SoundPreset" tree into a slot's bytes and back.

#include "engine/EngineAudioSource.h"

#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/SampleSet.h"
#include "engine/SampleSetManager.h"
#include "engine/SampleSetUtilities.h"
#include "engine/SoundPresetTrees.h"
#include "shell/VeltLogger.h"

#include <juce_events/juce_events.h>

using namespace SoundPresetTrees;

namespace
{
    // The slot number sits inside the property name, so slot 3 is stored as "part3name".
    // setPartName, getPartName and loadPatch all build the key here and must keep doing so to meet
    // on the same property. The slot is not range-checked.
    juce::Identifier partNameId (int slot)
    {
        return juce::Identifier ("part" + juce::String (slot) + "name");
    }

    bool isOnMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    /** Ours carry no import children; one from another source would make the manager read a file
        from anywhere on the disk. */
    juce::ValueTree withoutImports (const juce::ValueTree& sampleSet)
    {
        // A ValueTree is a handle to shared data, so removing children from the argument itself
        // would also strip them from the caller's preset; the deep copy prevents that.
        auto copy = sampleSet.createCopy();

        // Each sound is a handle into the copy, so removals take effect there. Counting down keeps
        // the indices still to be visited valid when a child is removed.
        for (auto sound : copy)
            for (int i = sound.getNumChildren(); --i >= 0;)
                if (sound.getChild (i).hasType (SampleSetUtilities::sampleFileImportType))
                    sound.removeChild (i, nullptr);

        return copy;
    }
}

//==============================================================================
void EngineAudioSource::setPartName (int slot, const juce::String& name)
{
    if (slot < 0 || slot >= numSlots)
        return;

    state.setProperty (partNameId (slot), name, nullptr);

    // The mixer, slot 4, has no manager, so the range test must come before the array access. A
    // sample set that already has a name keeps it.
    if (slot < numParts && managers[size_t (slot)]->getName().isEmpty())
        managers[size_t (slot)]->setName (name);
}

juce::String EngineAudioSource::getPartName (int slot) const
{
    return state[partNameId (slot)].toString();
}

// Expects at least getPatchSize (slot) bytes. It goes through setPatchByte because the audio
// thread may be copying the slot at the same time. It does not mark the slot dirty; loadPatch does
// that once everything is in place.
void EngineAudioSource::storeSlot (int slot, const uint8_t* bytes)
{
    for (int i = 0; i < getPatchSize (slot); ++i)
        setPatchByte (slot, i, bytes[i]);
}

void EngineAudioSource::loadKitPatch (const juce::ValueTree& patch)
{
    // Reading starts from the slot's current bytes, so whatever readKitPatch does not write keeps
    // its present value. Skipped entries are only logged and do not make the load fail.
    auto kit = kitPatch;

    for (const auto& skipped : readKitPatch (kit, patch))
        VeltLogger::log ("EngineAudioSource", "skipped " + skipped);

    storeSlot (kitSlot, kit.data());
}

// Each early return comes before the first stored byte, the clearing of the samples and the name
// change, which is what leaves a rejected slot as it was. A sample set that fails to load only
// changes the result: name and dirty flag are still set.
bool EngineAudioSource::loadPatch (int slot, juce::ValueTree soundPreset, const juce::String& sampleDirectory)
{
    if (! soundPreset.hasType (soundPresetType) || slot < 0 || slot >= numSlots)
        return false;

    const juce::String partText = "part" + juce::String (slot);
    bool result = true;

    // The patch child of the slot's type that this engine can play; else the reason is reported.
    auto compatiblePatch = [&] (const juce::Identifier& type, const juce::String& owner)
    {
        // An invalid tree is the failure signal. The reason has been reported by then, so callers
        // just return false.
        const auto patch = soundPreset.getChildWithName (type);

        if (! patch.isValid())
            reportError (owner + ": ValueTree does not contain valid " + type.toString());
        else if (! isPatchCompatible (patch))
            reportError (owner + ": " + type.toString() + " not compatible");
        else
            return patch;

        return juce::ValueTree();
    };

    if (slot < 3)
    {
        const auto patch = compatiblePatch (synthPatchType, partText);
        if (! patch.isValid())
            return false;

        auto bytes = synthPatch[size_t (slot)];
        readSynthPatch (bytes, patch);
        storeSlot (slot, bytes.data());
    }
    else if (slot == kitSlot)
    {
        const auto patch = compatiblePatch (kitPatchType, partText);
        if (! patch.isValid())
            return false;

        loadKitPatch (patch);
    }
    else
    {
        const auto patch = compatiblePatch (mixPatchType, "mixer");
        if (! patch.isValid())
            return false;

        // Unlike the synth and kit slots, the mix starts from zeros rather than from the current
        // bytes, and it reaches the slot only after readMixPatch has accepted it.
        std::array<uint8_t, 52> bytes {};
        if (! readMixPatch (bytes, patch))
        {
            reportError ("mixer: invalid MixPatch data");
            return false;
        }

        storeSlot (mixerSlot, bytes.data());
    }

    if (slot < numParts)
    {
        auto& manager = *managers[size_t (slot)];
        // Cleared even if the preset brings no sample set, so the previous sound's samples do not
        // stay with the new patch.
        manager.clearSampleSet();

        if (const auto sampleSet = soundPreset.getChildWithName (SampleSetUtilities::sampleSetType); sampleSet.isValid())
            result = manager.loadSampleSet (sampleDirectory, withoutImports (sampleSet));

        // Off the message thread (the export) no message loop hands the set over: this thread does.
        if (! isOnMessageThread())
            manager.handOverNow();
    }

    // A preset without a name sets an empty one here, replacing the old.
    state.setProperty (partNameId (slot), soundPreset[nameId].toString(), nullptr);
    // Marked last, so that the bytes are complete when the audio thread is told to copy the slot.
    markPatchDirty (slot);
    return result;
}

//==============================================================================
int EngineAudioSource::countSampleDrumsInUse() const
{
    // Returns the highest sample drum in use plus one, not how many are in use: with only drums 0
    // and 4 usable the result is 5. It looks at the published pair, not at the manager.
    const auto* set = pendingSets[kitSlot].set.load();
    const auto* const* data = pendingSets[kitSlot].data.load();

    if (set == nullptr)
        return 0;

    const int count = std::min (int (set->numRanges), KitRecordLayout::numSampleDrums);

    // Going down from the top, the first usable drum settles the answer.
    for (int k = count; --k >= 0;)
    {
        // A drum with a mix byte of 0, or a note byte of 128 or more (MIDI notes end at 127),
        // counts as unused even if it has samples.
        if (kitPatch[size_t (KitRecordLayout::sampleDrumMix (k))] == 0
            || kitPatch[size_t (KitRecordLayout::midiNote (KitRecordLayout::firstSampleDrumInstrument + k))] >= 128)
            continue;

        for (int layer = 0; layer < std::min (int (set->numLayers[k]), stSampleSet::maxLayers); ++layer)
        {
            // One layer with data is enough. The index is checked against numSlots before it is
            // used on the data pointers.
            const int index = set->sampleIndex[k][layer];
            if (index < stSampleSet::numSlots && data != nullptr && data[index] != nullptr)
                return k + 1;
        }
    }

    return 0;
}

EngineAudioSource::StoredPatch EngineAudioSource::storedSynthPatch (int slot)
{
    const auto& bytes = synthPatch[size_t (slot)];
    StoredPatch stored;

    if (! EngineParameters::isBlockInRange (EngineParameters::synthPatch, bytes))
    {
        reportError (invalidPatchText (slot));
        stored.major = stored.minor = 255;
    }
    else
        stored.minor = synthPatchMinor (bytes);

    // A synthMode above 3 is what makes createSoundPreset write a sample set for this slot, so 3
    // gives none and 4 does.
    stored.hasSamples = bytes[size_t (EngineParameters::findParameter (EngineParameters::synthPatch, "synthMode"))] > 3;
    stored.patch = createSynthPatchTree (bytes);
    return stored;
}

EngineAudioSource::StoredPatch EngineAudioSource::storedKitPatch()
{
    if (! isKitRecordValid (kitPatch))
        reportError (invalidPatchText (kitSlot));

    StoredPatch stored;
    stored.minor = 10;
    // This one number decides whether samples are written, goes into the patch tree and becomes
    // the compatibility child's sample drum count, so the three agree.
    stored.sampleDrums = countSampleDrumsInUse();
    stored.hasSamples = stored.sampleDrums > 0;

    // The slot keeps the ranks the preset stores.
    auto kit = kitPatch;
    renumberPriorities (kit);
    storeSlot (kitSlot, kit.data());

    stored.patch = createKitPatchTree (kit, stored.sampleDrums);
    return stored;
}

EngineAudioSource::StoredPatch EngineAudioSource::storedMixPatch()
{
    if (! EngineParameters::isBlockInRange (EngineParameters::mixPatch, mixPatch))
        reportError (invalidPatchText (mixerSlot));

    StoredPatch stored;
    stored.minor = 1;
    stored.patch = createMixPatchTree (mixPatch);
    return stored;
}

juce::String EngineAudioSource::invalidPatchText (int slot)
{
    return "part" + juce::String (slot) + " patch is invalid";
}

// Saving the kit slot is not a pure read: storedKitPatch writes the renumbered priorities back
// into the slot's bytes.
juce::ValueTree EngineAudioSource::createSoundPreset (int slot, const juce::String& poolDirectory)
{
    if (slot < 0 || slot >= numSlots)
        return {};

    auto stored = slot < 3 ? storedSynthPatch (slot) : slot == kitSlot ? storedKitPatch() : storedMixPatch();

    juce::ValueTree compat (compatibilityType);
    compat.setProperty (audioEngineMajorId, juce::String (stored.major), nullptr);
    compat.setProperty (audioEngineMinorId, juce::String (stored.minor), nullptr);

    if (slot < numParts)
        compat.setProperty (samplePlaybackId, stored.hasSamples ? "1" : "0", nullptr);

    if (slot == kitSlot)
    {
        compat.setProperty (numDrumsId, juce::String (KitRecordLayout::numSynthDrums), nullptr);
        compat.setProperty (numCymbalsId, juce::String (KitRecordLayout::numCymbals), nullptr);
        compat.setProperty (numShakersId, "1", nullptr);
        if (stored.hasSamples)
            compat.setProperty (numSampleDrumsId, juce::String (stored.sampleDrums), nullptr);
    }

    // The compatibility child belongs inside the patch, since loadPatch hands isPatchCompatible
    // the patch alone and not the whole preset.
    stored.patch.appendChild (compat, nullptr);

    juce::ValueTree preset (soundPresetType);
    preset.addChild (stored.patch, 0, nullptr);

    const auto name = getPartName (slot);
    preset.setProperty (nameId, name, nullptr);

    if (stored.hasSamples)
    {
        auto& manager = *managers[size_t (slot)];

        if (name.isNotEmpty() && manager.getName().isEmpty())
            manager.setName (name);

        const auto sampleSet = manager.writeSampleSet (poolDirectory);
        // A failed write gives up the whole preset, whereas an invalid set without a failure still
        // yields a preset holding just the patch.
        if (manager.getLastWriteResult().failed())
            return {};
        if (sampleSet.isValid())
            preset.appendChild (sampleSet, nullptr);
    }

    return preset;
}
