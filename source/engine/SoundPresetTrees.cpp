#include "engine/SoundPresetTrees.h"

#include "content/ContentText.h"
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/KitRecordLayout.h"

#include <algorithm>
#include <numeric>

namespace SoundPresetTrees
{
    int readNumber (const juce::ValueTree& tree, const juce::Identifier& property)
    {
        return tree.hasProperty (property) ? ContentText::leadingInteger (tree[property].toString()) : 0;
    }

    void readByteProperty (const juce::ValueTree& tree, const juce::Identifier& property, uint8_t& byte)
    {
        byte = static_cast<uint8_t> (readNumber (tree, property) & 0xFF);
    }

    bool isPatchCompatible (const juce::ValueTree& patch)
    {
        const auto compat = patch.getChildWithName (compatibilityType);

        if (patch.hasType (kitPatchType)
            && (readNumber (compat, numDrumsId) > KitRecordLayout::numSynthDrums
                || readNumber (compat, numCymbalsId) > KitRecordLayout::numCymbals
                || readNumber (compat, numShakersId) > 1
                || readNumber (compat, numSampleDrumsId) > KitRecordLayout::numSampleDrums))
            return false;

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
            const juce::Identifier id (row.isReserved() ? "-" : row.id);

            if (row.isReserved() || ! mixPatch.hasProperty (id))
                continue;

            const int value = readNumber (mixPatch, id);
            if (value < row.minimum || value > row.maximum)
                return false;

            read[i] = static_cast<uint8_t> (value & 0xFF);
        }

        const int delayLevel = EngineParameters::findParameter (table, "delayLevel");
        const int reverbLevel = EngineParameters::findParameter (table, "reverbLevel");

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
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return priority (a) < priority (b); });

        for (int rank = 0; rank < count; ++rank)
            kitRecord[size_t (KitRecordLayout::priority (order[size_t (rank)]))] = static_cast<uint8_t> (rank);
    }

    bool isKitRecordValid (std::span<const uint8_t> kitRecord)
    {
        if (kitRecord.size() < size_t (KitRecordLayout::size))
            return false;

        for (const auto& block : KitRecordLayout::blocks())
            if (! EngineParameters::isBlockInRange (block.table, kitRecord.subspan (size_t (block.offset), block.table.size())))
                return false;

        for (int d = 0; d < KitRecordLayout::numSynthDrums; ++d)
            if (kitRecord[size_t (KitRecordLayout::drumNote (d))] >= 128)
                return false;

        for (int n = 0; n < KitRecordLayout::numInstruments; ++n)
            if (kitRecord[size_t (KitRecordLayout::midiNote (n))] >= 128)
                return false;

        return true;
    }
}
