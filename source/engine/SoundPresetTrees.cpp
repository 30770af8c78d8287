/*
 * Converts the engine's flat byte records for mix, synth and kit patches to JUCE value trees and
 * back. The parameter tables drive both directions: a row's position is the byte's position and
 * its id is the property name. readMixPatch works on a copy and can refuse a tree, while the synth
 * and kit readers write straight into the caller's bytes. Kit notes and priorities are handled
 * apart from the table rows, and readKitPatch ends by ranking the priorities. None of the readers
 * calls isPatchCompatible or isKitRecordValid, so those checks are up to the caller.
 */
#include "engine/SoundPresetTrees.h"

#include "content/ContentText.h"
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/KitRecordLayout.h"

#include <algorithm>
#include <numeric>

namespace SoundPresetTrees
{
    namespace
    {
        // Row i maps to bytes[i], so bytes must hold at least table.size() entries. Reserved rows
        // still take up a position, which keeps the later rows aligned.
        void readRows (const juce::ValueTree& child, EngineParameterTable table, uint8_t* bytes)
        {
            for (size_t i = 0; i < table.size(); ++i)
                if (! table[i].isReserved())
                    readByteProperty (child, table[i].id, bytes[i]);
        }

        void writeRows (juce::ValueTree& child, EngineParameterTable table, const uint8_t* bytes)
        {
            // The null undo manager means that these writes are not recorded for undo.
            for (size_t i = 0; i < table.size(); ++i)
                if (! table[i].isReserved())
                    child.setProperty (table[i].id, juce::String (int (bytes[i])), nullptr);
        }

        /** The first instrument number of a kit child type, -1 for other types. */
        int firstInstrumentOf (const juce::ValueTree& child, int& numOfType)
        {
            // The first instrument number plus the child's index gives the slot used for MIDI
            // notes and priorities; numOfType is the exclusive upper bound of that index.
            if (child.hasType ("DrumPatch"))       { numOfType = KitRecordLayout::numSynthDrums;  return 0; }
            if (child.hasType ("CymbalPatch"))     { numOfType = KitRecordLayout::numCymbals;     return KitRecordLayout::firstCymbalInstrument; }
            if (child.hasType ("ShakerPatch"))     { numOfType = 1;                               return KitRecordLayout::shakerInstrument; }
            if (child.hasType ("SampleDrumPatch")) { numOfType = KitRecordLayout::numSampleDrums; return KitRecordLayout::firstSampleDrumInstrument; }
            numOfType = 0;
            return -1;
        }
    }

    int readNumber (const juce::ValueTree& tree, const juce::Identifier& property)
    {
        // Going through toString lets a property held as a number and one held as text read alike.
        return tree.hasProperty (property) ? ContentText::leadingInteger (tree[property].toString()) : 0;
    }

    void readByteProperty (const juce::ValueTree& tree, const juce::Identifier& property, uint8_t& byte)
    {
        // Values wrap instead of saturating: -1 is stored as 255 and 300 as 44.
        byte = static_cast<uint8_t> (readNumber (tree, property) & 0xFF);
    }

    bool isPatchCompatible (const juce::ValueTree& patch)
    {
        // Without such a child this is an invalid tree, which has no properties, so each
        // readNumber below gives 0.
        const auto compat = patch.getChildWithName (compatibilityType);

        if (patch.hasType (kitPatchType)
            && (readNumber (compat, numDrumsId) > KitRecordLayout::numSynthDrums
                || readNumber (compat, numCymbalsId) > KitRecordLayout::numCymbals
                || readNumber (compat, numShakersId) > 1
                || readNumber (compat, numSampleDrumsId) > KitRecordLayout::numSampleDrums))
            return false;

        // The minor version counts only when the majors are equal: 0.99 passes, 1.13 and 2.0 do
        // not.
        const int major = readNumber (compat, audioEngineMajorId);
        if (major != engineMajor)
            return major < engineMajor;

        return readNumber (compat, audioEngineMinorId) <= engineMinor;
    }

    bool readMixPatch (std::array<uint8_t, 52>& bytes, const juce::ValueTree& mixPatch)
    {
        if (! mixPatch.isValid() || ! mixPatch.hasType (mixPatchType))
            return false;

        auto read = EnginePatchDefaults::mixPatch();
        // Only a missing child counts as 1.0. A child that is there but names no version reads as
        // 0.0 and so misses the level replacement below.
        int major = 1, minor = 0;

        if (const auto compat = mixPatch.getChildWithName (compatibilityType); compat.isValid())
        {
            major = readNumber (compat, audioEngineMajorId);
            minor = readNumber (compat, audioEngineMinorId);
        }

        const auto& table = EngineParameters::mixPatch;
        for (size_t i = 0; i < table.size(); ++i)
        {
            const auto& row = table[i];
            // The placeholder only lets an Identifier be built for a reserved row; the test below
            // skips that row before the name is looked up.
            const juce::Identifier id (row.isReserved() ? "-" : row.id);

            if (row.isReserved() || ! mixPatch.hasProperty (id))
                continue;

            // The range test needs the full signed number, before the cut to a byte: once stored,
            // -10 is 246 and could no longer be told from a large value.
            const int value = readNumber (mixPatch, id);
            if (value < row.minimum || value > row.maximum)
                return false;

            read[i] = static_cast<uint8_t> (value & 0xFF);
        }

        const int delayLevel = EngineParameters::findParameter (table, "delayLevel");
        const int reverbLevel = EngineParameters::findParameter (table, "reverbLevel");

        // This runs after the defaults and the tree are merged, so a level missing from the tree
        // takes part with its default. One nonzero level is enough to keep both.
        if (major == 1 && minor == 0 && read[size_t (delayLevel)] == 0 && read[size_t (reverbLevel)] == 0)
        {
            read[size_t (delayLevel)] = 100;
            read[size_t (reverbLevel)] = 149;
        }

        bytes = read;
        return true;
    }

    juce::ValueTree createMixPatchTree (std::span<const uint8_t, 52> bytes)
    {
        // No "Compatibility" child is added here. Read back without one, the mix counts as 1.0,
        // and two zero levels would be replaced, so the caller has to attach the version.
        juce::ValueTree tree (mixPatchType);
        const auto& table = EngineParameters::mixPatch;

        for (size_t i = 0; i < table.size(); ++i)
            if (! table[i].isReserved())
                tree.setProperty (table[i].id, juce::String (table[i].valueOf (bytes[i])), nullptr);

        return tree;
    }

    void renumberPriorities (std::span<uint8_t> kitRecord)
    {
        constexpr int count = KitRecordLayout::numInstruments;
        std::array<int, count> order;
        std::iota (order.begin(), order.end(), 0);

        auto priority = [&] (int instrument) { return kitRecord[size_t (KitRecordLayout::priority (instrument))]; };
        // Stability settles equal priorities by instrument number. If instruments 0, 1 and 2 hold
        // 5, 2 and 5 and the others hold more, their ranks become 1, 0 and 2.
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return priority (a) < priority (b); });

        // Ranks are written only once the order is final, because the comparison reads the same
        // bytes.
        for (int rank = 0; rank < count; ++rank)
            kitRecord[size_t (KitRecordLayout::priority (order[size_t (rank)]))] = static_cast<uint8_t> (rank);
    }

    bool isKitRecordValid (std::span<const uint8_t> kitRecord)
    {
        // The size test comes first because subspan and the indexing below need a full record; a
        // longer one is accepted.
        if (kitRecord.size() < size_t (KitRecordLayout::size))
            return false;

        for (const auto& block : KitRecordLayout::blocks())
            if (! EngineParameters::isBlockInRange (block.table, kitRecord.subspan (size_t (block.offset), block.table.size())))
                return false;

        // Sample drum notes are left out of this loop: createKitPatchTree writes them as signed
        // bytes, where 244 means -12.
        for (int d = 0; d < KitRecordLayout::numSynthDrums; ++d)
            if (kitRecord[size_t (KitRecordLayout::drumNote (d))] >= 128)
                return false;

        for (int n = 0; n < KitRecordLayout::numInstruments; ++n)
            if (kitRecord[size_t (KitRecordLayout::midiNote (n))] >= 128)
                return false;

        return true;
    }

    //==============================================================================================
    void readSynthPatch (std::span<uint8_t, 128> bytes, const juce::ValueTree& synthPatch)
    {
        readRows (synthPatch, EngineParameters::synthPatch, bytes.data());
    }

    juce::ValueTree createSynthPatchTree (std::span<const uint8_t, 128> bytes)
    {
        juce::ValueTree patch (synthPatchType);
        writeRows (patch, EngineParameters::synthPatch, bytes.data());
        return patch;
    }

    int synthPatchMinor (std::span<const uint8_t, 128> bytes)
    {
        const auto& table = EngineParameters::synthPatch;
        auto byteOf = [&] (const char* id) { return bytes[size_t (EngineParameters::findParameter (table, id))]; };
        const int envSelect = byteOf ("envSelect"), synthMode = byteOf ("synthMode");

        // The highest requirement is tested first, so the first match is the answer: envSelect 3
        // together with lfoMode 1 gives 8, not 3.
        if ((envSelect >= 1 && envSelect <= 7) || byteOf ("filterResonanceEnv") != 0)  return 8;
        if (synthMode >= 1 && synthMode <= 5)                                          return 4;
        if (byteOf ("lfoMode") == 1)                                                  return 3;
        return 0;
    }

    //==============================================================================================
    juce::StringArray readKitPatch (std::span<uint8_t> kit, const juce::ValueTree& patch)
    {
        using namespace KitRecordLayout;

        juce::StringArray skipped;
        const auto& notes = EnginePatchDefaults::kitMidiNotes();

        // Only notes and priorities are reset. An instrument without a child keeps the sound and
        // mix bytes that kit held on entry.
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
            // There is one shaker, so its index property is ignored and it can't be skipped as out
            // of range.
            const int index = isShaker ? 0 : readNumber (child, indexId);

            if (index < 0 || index >= numOfType)
            {
                skipped.add (child.getType().toString() + " with index " + child[indexId].toString());
                continue;
            }

            // The sound block and the mix block of an instrument share type and index, so one
            // child fills both.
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

        // Priorities not given still hold 255 and drop to one shared value: with 7 the highest
        // given, they become 8, and the ranking then orders them by instrument number. At 255 no
        // byte lies above the maximum.
        if (maxPriority < 255)
            for (int n = 0; n < numInstruments; ++n)
                if (kit[size_t (priority (n))] > maxPriority)
                    kit[size_t (priority (n))] = static_cast<uint8_t> (maxPriority + 1);

        renumberPriorities (kit);
        return skipped;
    }

    juce::ValueTree createKitPatchTree (std::span<const uint8_t> kit, int sampleDrums)
    {
        using namespace KitRecordLayout;

        juce::ValueTree patch (kitPatchType);
        // Declared outside the loop because the mix block's pass adds to the child that the sound
        // block's pass created.
        juce::ValueTree child;

        for (const auto& block : blocks())
        {
            const bool isSampleDrum = juce::String (block.instrumentType) == "SampleDrumPatch";
            // This skips both blocks of the drum. Its priority goes unwritten too, so readKitPatch
            // treats it as not given.
            if (isSampleDrum && block.index >= sampleDrums)
                continue;

            // Each instrument's sound block comes just before its mix block.
            if (! block.isMix)
            {
                child = juce::ValueTree (block.instrumentType);
                child.setProperty (indexId, juce::String (block.index), nullptr);
                // A ValueTree is a handle to shared data, so properties set on child after this
                // still show up in patch.
                patch.appendChild (child, nullptr);
            }

            writeRows (child, block.table, kit.data() + block.offset);

            // Notes and priority wait for the mix block, so they are written once per instrument,
            // after its parameters.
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

        return patch;
    }
}
