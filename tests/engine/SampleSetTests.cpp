// The sample-set record, its stored lists, and how a note and a velocity pick a sample.
#include "engine/dsp/SampleSet.h"
#include "engine/SampleSetUtilities.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using U = SampleSetUtilities;

    // Starts from the default set and overwrites the three stored texts, so each test states its
    // own lists. The writes pass no undo manager.
    juce::ValueTree setTree (const char* notes, const char* velocities, const char* map)
    {
        auto tree = U::createDefaultSampleSet();
        tree.setProperty (U::noteThresholdsId, notes, nullptr);
        tree.setProperty (U::velocityThresholdsId, velocities, nullptr);
        tree.setProperty (U::sampleMapId, map, nullptr);
        return tree;
    }

    /** A record parsed in the stored order, every slot holding a short sample of the given pitch. */
    struct ParsedSet
    {
        // The record keeps raw pointers into infos. A copied ParsedSet would still point at the
        // original's samples, and resizing infos after construction would leave those pointers
        // dangling.
        stSampleSet record;
        std::vector<stSampleInfo> infos = std::vector<stSampleInfo> (96);

        explicit ParsedSet (const juce::ValueTree& tree, float pitch = 440.0f)
        {
            // The note thresholds go first because they give the number of ranges, and the layer
            // counts are padded up to that number.
            U::parseNoteThresholds (record, tree);
            U::parseVelocityThresholds (record, tree);
            U::parseSampleMap (record, tree);
            for (int i = 0; i < 96; ++i)
            {
                infos[size_t (i)] = { 100, 0, 0, pitch };
                record.samples[i] = &infos[size_t (i)];
            }
        }
    };

    // Three thresholds make four ranges. Note 55 still belongs to the first range and 56 opens the
    // second, while everything above the last threshold, 92 to 127, falls in the fourth. The map
    // gives range n the slot n, so the slot picked shows the range.
    TEST (SampleSet, NoteThresholdsAreInclusiveUpperBounds)
    {
        ParsedSet set (setTree ("55,79,91", "", "[0][1][2][3]"));
        ASSERT_EQ (set.record.numRanges, 4);

        struct Case { int note, slot; };
        const Case cases[] = { { 0, 0 }, { 55, 0 }, { 56, 1 }, { 79, 1 }, { 80, 2 }, { 91, 2 }, { 92, 3 }, { 127, 3 } };
        for (const auto& c : cases)
            EXPECT_EQ (sampleSetSelect (set.record, c.note, 100), c.slot) << "note " << c.note;
    }

    TEST (SampleSet, VelocityThresholdPicksTheLayer)
    {
        // With no note thresholds a single range covers every note, so only the velocity decides.
        // 63 is an inclusive upper bound: 63 plays layer 0 and 64 plays layer 1.
        ParsedSet set (setTree ("", "[63]", "[0,1]"));
        EXPECT_EQ (sampleSetSelect (set.record, 60, 1), 0);
        EXPECT_EQ (sampleSetSelect (set.record, 60, 63), 0);
        EXPECT_EQ (sampleSetSelect (set.record, 60, 64), 1);
        EXPECT_EQ (sampleSetSelect (set.record, 60, 127), 1);
    }

    TEST (SampleSet, SilentPicks)
    {
        // Note 40 lands in the first range, whose slot 96 is one past the last of the 96 slots (0
        // to 95), so it must give -1 and not index the array. Note 70 reaches slot 5, emptied on
        // the next line; the record sees that change through its pointer.
        ParsedSet set (setTree ("60", "", "[96][5]"));
        set.infos[5].length = 0;
        EXPECT_EQ (sampleSetSelect (set.record, 40, 100), -1) << "slot 96 or more";
        EXPECT_EQ (sampleSetSelect (set.record, 70, 100), -1) << "an empty slot";

        stSampleSet none;
        EXPECT_EQ (sampleSetSelect (none, 60, 100), -1) << "no ranges";
    }

    TEST (SampleSet, TransposedPitchedSampleIsPickedAgain)
    {
        // Note 55 alone picks slot 0, but 55 + 12 = 67 is above the threshold of 60 and picks slot
        // 1. In the other direction 70 - 12 = 58 comes back to slot 0. 120 + 40 = 160 is limited
        // to 127, which still lies in the upper range.
        ParsedSet pitched (setTree ("60", "", "[0][1]"));
        EXPECT_EQ (sampleSetSelectTransposed (pitched.record, 55, 100, 0), 0);
        EXPECT_EQ (sampleSetSelectTransposed (pitched.record, 55, 100, 12), 1);
        EXPECT_EQ (sampleSetSelectTransposed (pitched.record, 70, 100, -12), 0);
        EXPECT_EQ (sampleSetSelectTransposed (pitched.record, 120, 100, 40), 1) << "clamped to 127";

        ParsedSet unpitched (setTree ("60", "", "[0][1]"), -1.0f);
        EXPECT_EQ (sampleSetSelectTransposed (unpitched.record, 55, 100, 12), 0) << "unpitched keeps its pick";
    }

    TEST (SampleSet, ListParsing)
    {
        struct Case { const char* text; int max; std::vector<int> kept; };
        // Zeros and text that is no number are dropped without taking a place, so "0,40" keeps one
        // value. Other values are cut to eight bits: 300 - 256 = 44, and -1 becomes 255. Reading
        // stops once max values are kept.
        const Case cases[] = {
            { "",              31, {} },
            { "0,40",          31, { 40 } },
            { "300",           31, { 44 } },
            { " 7, -1,x,9",    31, { 7, 255, 9 } },
            { "1,2,3,4",       3,  { 1, 2, 3 } },
            { "64,100,120,127", 3, { 64, 100, 120 } },
        };

        for (const auto& c : cases)
        {
            uint8_t bytes[32] = {};
            const int n = parseByteList (c.text, bytes, c.max);
            ASSERT_EQ (n, int (c.kept.size())) << c.text;
            for (int i = 0; i < n; ++i)
                EXPECT_EQ (bytes[i], c.kept[size_t (i)]) << c.text << " value " << i;
        }

        juce::StringArray many;
        for (int i = 1; i <= 35; ++i)
            many.add (juce::String (i));
        // The buffer has exactly 31 places, so a parser that took a 32nd of the 35 values would
        // write past its end.
        uint8_t bytes[31] = {};
        EXPECT_EQ (parseByteList (many.joinIntoString (","), bytes, 31), 31);
        EXPECT_EQ (bytes[30], 31);

        // Filled with 9 beforehand, so that a stored 0 can be told from an untouched place. Unlike
        // the byte list this one keeps zeros. 70000 is cut to 70000 - 65536 = 4464, and the fifth
        // value is left out because the array holds four.
        uint16_t shorts[4] = { 9, 9, 9, 9 };
        EXPECT_EQ (parseShortList ("0,70000,3,4,5", shorts), 4);
        EXPECT_EQ (shorts[0], 0) << "a 0 is kept";
        EXPECT_EQ (shorts[1], 70000 & 0xFFFF);
        EXPECT_EQ (shorts[3], 4);
    }

    TEST (SampleSet, RecordFromTexts)
    {
        // Four note thresholds give five ranges. The first velocity group keeps 64, 100 and 120,
        // which makes four layers, and the map fills only the first two ranges.
        ParsedSet set (setTree ("37,41,50,60", "[64,100,120,127][10", "[1,2,3,4][5]"));
        const auto& r = set.record;
        EXPECT_EQ (r.numRanges, 5);
        EXPECT_EQ (r.numLayers[0], 4) << "the fourth velocity is ignored";
        EXPECT_EQ (r.velocityThreshold[0][2], 120);
        EXPECT_EQ (r.numLayers[1], 1) << "a group without its ] is not read";
        EXPECT_EQ (r.numLayers[4], 1) << "padded up to the number of ranges";
        EXPECT_EQ (r.sampleIndex[0][3], 4);
        EXPECT_EQ (r.sampleIndex[1][0], 5);
        EXPECT_EQ (r.sampleIndex[2][0], 0) << "ranges without a group play slot 0";

        // Velocity 127 is above 120, so note 37 plays the fourth layer, slot 4. Notes 38 to 41
        // form the second range with its single slot 5, and 42 starts a range that has no map
        // group.
        EXPECT_EQ (sampleSetSelect (r, 37, 127), 4);
        EXPECT_EQ (sampleSetSelect (r, 38, 1), 5);
        EXPECT_EQ (sampleSetSelect (r, 41, 1), 5);
        EXPECT_EQ (sampleSetSelect (r, 42, 1), 0);

        ParsedSet defaults (U::createDefaultSampleSet());
        EXPECT_EQ (defaults.record.numRanges, 1);
        EXPECT_EQ (defaults.record.numLayers[0], 1);
        EXPECT_EQ (sampleSetSelect (defaults.record, 60, 100), 0);

        ParsedSet empty (setTree ("10", "", ""));
        EXPECT_EQ (empty.record.numLayers[0], 1);
        EXPECT_EQ (empty.record.numLayers[31], 1) << "no brackets: every range one layer";
    }

    // Counts the property changes it is told about, so a test can see both who was notified and
    // how often.
    struct ExcludedListener : juce::ValueTree::Listener
    {
        int heard = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override     { ++heard; }
    };

    TEST (SampleSet, WritersGiveTheTextsAndSkipTheExcludedListener)
    {
        stSampleSet r;
        // Three ranges need only two note thresholds, and a range with n layers needs n - 1
        // velocity thresholds. Single-layer ranges are therefore written as empty brackets, which
        // keep the later groups lined up with their ranges.
        r.numRanges = 3;
        r.noteThreshold[0] = 55;
        r.noteThreshold[1] = 79;
        r.numLayers[0] = 2;
        r.numLayers[1] = r.numLayers[2] = 1;
        r.velocityThreshold[0][0] = 63;
        r.sampleIndex[0][0] = 0;
        r.sampleIndex[0][1] = 1;
        r.sampleIndex[1][0] = 2;
        r.sampleIndex[2][0] = 3;

        auto tree = U::createDefaultSampleSet();
        ExcludedListener self, other;
        tree.addListener (&self);
        tree.addListener (&other);

        U::writeNoteThresholds (tree, r, &self);
        U::writeVelocityThresholds (tree, r, &self);
        U::writeSampleMap (tree, r, &self);

        EXPECT_EQ (tree[U::noteThresholdsId].toString(), "55,79");
        EXPECT_EQ (tree[U::velocityThresholdsId].toString(), "[63][][]");
        EXPECT_EQ (tree[U::sampleMapId].toString(), "[0,1][2][3]");
        EXPECT_EQ (self.heard, 0);
        EXPECT_EQ (other.heard, 3);

        U::writeSampleMap (tree, r, &self);
        EXPECT_EQ (other.heard, 3) << "an unchanged text is not set again";

        // Reading the written texts back must give the same picks, which ties the writers' format
        // to the parsers'.
        ParsedSet back (tree);
        EXPECT_EQ (sampleSetSelect (back.record, 55, 63), 0);
        EXPECT_EQ (sampleSetSelect (back.record, 55, 64), 1);
        EXPECT_EQ (sampleSetSelect (back.record, 56, 1), 2);
        EXPECT_EQ (sampleSetSelect (back.record, 80, 1), 3);

        // The tree was declared first and so outlives both listeners; they are removed before they
        // are destroyed.
        tree.removeListener (&self);
        tree.removeListener (&other);
    }

    TEST (SampleSet, FrequencyToNote)
    {
        struct Case { float hz; int note; };
        // 187.5 Hz lies at about note 54.23 and 6000 Hz at about 114.23, and both go to the
        // nearest note. Zero, negative, NaN and infinite input have no usable logarithm and fall
        // back to note 60.
        const Case cases[] = { { 440.0f, 69 }, { 187.5f, 54 }, { 41.2034f, 28 }, { 6000.0f, 114 },
                               { 0.0f, 60 }, { -5.0f, 60 }, { std::numeric_limits<float>::quiet_NaN(), 60 },
                               { std::numeric_limits<float>::infinity(), 60 } };
        for (const auto& c : cases)
            EXPECT_EQ (frequencyToNote (c.hz), c.note) << c.hz;
    }

    TEST (SampleSet, SampledSoundQueries)
    {
        auto tree = U::createDefaultSampleSet();
        auto add = [&] (int index, const char* pool)
        {
            juce::ValueTree s (U::sampledSoundType);
            s.setProperty (U::sampleIndexId, index, nullptr);
            if (pool != nullptr)
                s.setProperty (U::poolId, pool, nullptr);
            tree.appendChild (s, nullptr);
            return s;
        };

        add (3, "VeltranoBasic");
        const auto user = add (7, "User");
        tree.appendChild (juce::ValueTree ("Other"), nullptr);

        // ValueTree equality compares the shared node and not its contents, so this checks that
        // the very child added above is found.
        EXPECT_EQ (U::findSampledSound (tree, 7), user);
        EXPECT_FALSE (U::findSampledSound (tree, 4).isValid());
        EXPECT_TRUE (U::usesLocalOrPool (tree, "User"));
        EXPECT_FALSE (U::usesLocalOrPool (tree, "Elsewhere"));
        EXPECT_FALSE (U::hasLocalSamples (tree)) << "a child of another type does not count";

        // Without a pool property the sound counts as local, and one local sound is enough for
        // usesLocalOrPool to answer true for whatever pool is asked about. Its missing index reads
        // as 0, which is why looking up index 0 now succeeds.
        tree.appendChild (juce::ValueTree (U::sampledSoundType), nullptr);
        EXPECT_TRUE (U::hasLocalSamples (tree)) << "a SampledSound with no properties is local";
        EXPECT_TRUE (U::usesLocalOrPool (tree, "Elsewhere"));
        EXPECT_EQ (U::getSampleIndex (tree.getChild (tree.getNumChildren() - 1)), 0);
        EXPECT_TRUE (U::findSampledSound (tree, 0).isValid());
    }
}
