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
        auto copy = sampleSet.createCopy();

        for (auto sound : copy)
            for (int i = sound.getNumChildren(); --i >= 0;)
                if (sound.getChild (i).hasType (SampleSetUtilities::sampleFileImportType))
                    sound.removeChild (i, nullptr);

        return copy;
    }

    void readRows (const juce::ValueTree& child, EngineParameterTable table, uint8_t* bytes)
    {
        for (size_t i = 0; i < table.size(); ++i)
            if (! table[i].isReserved())
                readByteProperty (child, table[i].id, bytes[i]);
    }

    void writeRows (juce::ValueTree& child, EngineParameterTable table, const uint8_t* bytes, bool asSigned)
    {
        for (size_t i = 0; i < table.size(); ++i)
            if (! table[i].isReserved())
                child.setProperty (table[i].id, juce::String (asSigned ? table[i].valueOf (bytes[i]) : int (bytes[i])), nullptr);
    }

    /** The first instrument number of a kit child type, -1 for other types. */
    int firstInstrumentOf (const juce::ValueTree& child, int& numOfType)
    {
        if (child.hasType ("DrumPatch"))       { numOfType = KitRecordLayout::numSynthDrums;  return 0; }
        if (child.hasType ("CymbalPatch"))     { numOfType = KitRecordLayout::numCymbals;     return KitRecordLayout::firstCymbalInstrument; }
        if (child.hasType ("ShakerPatch"))     { numOfType = 1;                               return KitRecordLayout::shakerInstrument; }
        if (child.hasType ("SampleDrumPatch")) { numOfType = KitRecordLayout::numSampleDrums; return KitRecordLayout::firstSampleDrumInstrument; }
        numOfType = 0;
        return -1;
    }
}

//==============================================================================
void EngineAudioSource::setPartName (int slot, const juce::String& name)
{
    if (slot < 0 || slot >= numSlots)
        return;

    state.setProperty (partNameId (slot), name, nullptr);

    if (slot < numParts && managers[size_t (slot)]->getName().isEmpty())
        managers[size_t (slot)]->setName (name);
}

juce::String EngineAudioSource::getPartName (int slot) const
{
    return state[partNameId (slot)].toString();
}

void EngineAudioSource::storeSlot (int slot, const uint8_t* bytes)
{
    for (int i = 0; i < getPatchSize (slot); ++i)
        setPatchByte (slot, i, bytes[i]);
}

void EngineAudioSource::loadKitPatch (const juce::ValueTree& patch)
{
    using namespace KitRecordLayout;

    auto kit = kitPatch;
    const auto& notes = EnginePatchDefaults::kitMidiNotes();

    for (int n = 0; n < numInstruments; ++n)
    {
        kit[size_t (midiNote (n))] = notes[size_t (n)];
        kit[size_t (priority (n))] = 255;
    }

    int maxPriority = 0;

    for (const auto& child : patch)
    {
        int numOfType = 0;
        const int first = firstInstrumentOf (child, numOfType);
        if (first < 0)
            continue;

        const bool isShaker = first == shakerInstrument;
        const int index = isShaker ? 0 : readNumber (child, indexId);

        if (index < 0 || index >= numOfType)
        {
            VeltLogger::log ("EngineAudioSource", "skipped " + child.getType().toString()
                                                  + " with index " + child[indexId].toString());
            continue;
        }

        for (const auto& block : blocks())
            if (child.hasType (block.instrumentType) && block.index == index)
                readRows (child, block.table, kit.data() + block.offset);

        if (child.hasType ("DrumPatch"))
            readByteProperty (child, noteId, kit[size_t (drumNote (index))]);
        else if (child.hasType ("SampleDrumPatch"))
            readByteProperty (child, noteId, kit[size_t (sampleDrumNote (index))]);

        const int instrument = first + index;

        if (child.hasProperty (midiNoteId))
            readByteProperty (child, midiNoteId, kit[size_t (midiNote (instrument))]);

        if (child.hasProperty (priorityId))
        {
            readByteProperty (child, priorityId, kit[size_t (priority (instrument))]);
            maxPriority = std::max (maxPriority, int (kit[size_t (priority (instrument))]));
        }
    }

    if (maxPriority < 255)
        for (int n = 0; n < numInstruments; ++n)
            if (kit[size_t (priority (n))] > maxPriority)
                kit[size_t (priority (n))] = static_cast<uint8_t> (maxPriority + 1);

    renumberPriorities (kit);
    storeSlot (kitSlot, kit.data());
}

bool EngineAudioSource::loadPatch (int slot, juce::ValueTree soundPreset, const juce::String& sampleDirectory)
{
    if (! soundPreset.hasType (soundPresetType) || slot < 0 || slot >= numSlots)
        return false;

    const juce::String partText = "part" + juce::String (slot);
    bool result = true;

    // The patch child of the slot's type that this engine can play; else the reason is reported.
    auto compatiblePatch = [&] (const juce::Identifier& type, const juce::String& owner)
    {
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
        readRows (patch, EngineParameters::synthPatch, bytes.data());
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
        manager.clearSampleSet();

        if (const auto sampleSet = soundPreset.getChildWithName (SampleSetUtilities::sampleSetType); sampleSet.isValid())
            result = manager.loadSampleSet (sampleDirectory, withoutImports (sampleSet));

        // Off the message thread (the export) no message loop hands the set over: this thread does.
        if (! isOnMessageThread())
            manager.handOverNow();
    }

    state.setProperty (partNameId (slot), soundPreset[nameId].toString(), nullptr);
    markPatchDirty (slot);
    return result;
}

//==============================================================================
int EngineAudioSource::countSampleDrumsInUse() const
{
    const auto* set = pendingSets[kitSlot].set.load();
    const auto* const* data = pendingSets[kitSlot].data.load();

    if (set == nullptr)
        return 0;

    const int count = std::min (int (set->numRanges), KitRecordLayout::numSampleDrums);

    for (int k = count; --k >= 0;)
    {
        if (kitPatch[size_t (KitRecordLayout::sampleDrumMix (k))] == 0
            || kitPatch[size_t (KitRecordLayout::midiNote (KitRecordLayout::firstSampleDrumInstrument + k))] >= 128)
            continue;

        for (int layer = 0; layer < std::min (int (set->numLayers[k]), stSampleSet::maxLayers); ++layer)
        {
            const int index = set->sampleIndex[k][layer];
            if (index < stSampleSet::numSlots && data != nullptr && data[index] != nullptr)
                return k + 1;
        }
    }

    return 0;
}

juce::ValueTree EngineAudioSource::createSoundPreset (int slot, const juce::String& poolDirectory)
{
    if (slot < 0 || slot >= numSlots)
        return {};

    juce::ValueTree preset (soundPresetType);
    juce::ValueTree compat (compatibilityType);
    juce::ValueTree patch;
    const juce::String invalidText = "part" + juce::String (slot) + " patch is invalid";
    int major = engineMajor, minor = 0, sampleDrums = 0;
    bool hasSamples = false;

    if (slot < 3)
    {
        const auto& bytes = synthPatch[size_t (slot)];
        const auto& table = EngineParameters::synthPatch;

        if (! EngineParameters::isBlockInRange (table, bytes))
        {
            reportError (invalidText);
            major = minor = 255;
        }
        else
        {
            auto byteOf = [&] (const char* id) { return bytes[size_t (EngineParameters::findParameter (table, id))]; };
            const int envSelect = byteOf ("envSelect"), synthMode = byteOf ("synthMode");

            if ((envSelect >= 1 && envSelect <= 7) || byteOf ("filterResonanceEnv") != 0)  minor = 8;
            else if (synthMode >= 1 && synthMode <= 5)                                     minor = 4;
            else if (byteOf ("lfoMode") == 1)                                             minor = 3;
        }

        hasSamples = bytes[size_t (EngineParameters::findParameter (table, "synthMode"))] > 3;

        patch = juce::ValueTree (synthPatchType);
        writeRows (patch, table, bytes.data(), false);
    }
    else if (slot == kitSlot)
    {
        using namespace KitRecordLayout;

        if (! isKitRecordValid (kitPatch))
            reportError (invalidText);

        minor = 10;
        sampleDrums = countSampleDrumsInUse();
        hasSamples = sampleDrums > 0;

        auto kit = kitPatch;
        renumberPriorities (kit);
        storeSlot (kitSlot, kit.data());

        patch = juce::ValueTree (kitPatchType);
        juce::ValueTree child;

        for (const auto& block : blocks())
        {
            const bool isSampleDrum = juce::String (block.instrumentType) == "SampleDrumPatch";
            if (isSampleDrum && (! hasSamples || block.index >= sampleDrums))
                continue;

            // Each instrument's sound block comes just before its mix block.
            if (! block.isMix)
            {
                child = juce::ValueTree (block.instrumentType);
                child.setProperty (indexId, juce::String (block.index), nullptr);
                patch.appendChild (child, nullptr);
            }

            writeRows (child, block.table, kit.data() + block.offset, false);

            if (! block.isMix)
                continue;

            int numOfType = 0;
            const int instrument = firstInstrumentOf (child, numOfType) + block.index;

            if (child.hasType ("DrumPatch"))
                child.setProperty (noteId, juce::String (int (kit[size_t (drumNote (block.index))])), nullptr);
            else if (isSampleDrum)
                child.setProperty (noteId, juce::String (int (int8_t (kit[size_t (sampleDrumNote (block.index))]))), nullptr);

            child.setProperty (midiNoteId, juce::String (int (kit[size_t (midiNote (instrument))])), nullptr);
            child.setProperty (priorityId, juce::String (int (kit[size_t (priority (instrument))])), nullptr);
        }
    }
    else
    {
        if (! EngineParameters::isBlockInRange (EngineParameters::mixPatch, mixPatch))
            reportError (invalidText);

        minor = 1;
        patch = createMixPatchTree (mixPatch);
    }

    compat.setProperty (audioEngineMajorId, juce::String (major), nullptr);
    compat.setProperty (audioEngineMinorId, juce::String (minor), nullptr);

    if (slot < numParts)
        compat.setProperty (samplePlaybackId, hasSamples ? "1" : "0", nullptr);

    if (slot == kitSlot)
    {
        compat.setProperty (numDrumsId, juce::String (KitRecordLayout::numSynthDrums), nullptr);
        compat.setProperty (numCymbalsId, juce::String (KitRecordLayout::numCymbals), nullptr);
        compat.setProperty (numShakersId, "1", nullptr);
        if (hasSamples)
            compat.setProperty (numSampleDrumsId, juce::String (sampleDrums), nullptr);
    }

    patch.appendChild (compat, nullptr);
    preset.addChild (patch, 0, nullptr);

    const auto name = getPartName (slot);
    preset.setProperty (nameId, name, nullptr);

    if (hasSamples)
    {
        auto& manager = *managers[size_t (slot)];

        if (name.isNotEmpty() && manager.getName().isEmpty())
            manager.setName (name);

        const auto sampleSet = manager.writeSampleSet (poolDirectory);
        if (manager.getLastWriteResult().failed())
            return {};
        if (sampleSet.isValid())
            preset.appendChild (sampleSet, nullptr);
    }

    return preset;
}
