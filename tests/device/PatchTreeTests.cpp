/*
 * Checks the patch wrappers, which read and write the properties of a juce::ValueTree and report
 * changes through callbacks. Given an empty tree, attachOrCreate builds a new one with its
 * parameters at zero, while attachExisting binds to what is there. Wrappers bound to the same tree
 * share its data, so a value set through one is heard by the other. The kit wrapper holds further
 * wrappers for its drum, cymbal and shaker children.
 */
#include "device/KiruKitPatch.h"
#include "device/KiruMixerPatch.h"
#include "device/KiruSynthPatch.h"
#include "engine/dsp/EngineParameterTables.h"

#include <gtest/gtest.h>

TEST (PatchTrees, NewSynthPatchHoldsModeThenNinetyNineZeroParametersInEngineOrder)
{
    KiruSynthPatch patch;
    int heard = 0;
    // Callbacks are set before the tree is made, so one fired while the defaults are filled in
    // would be counted.
    patch.onSynthMode = [&] (uint8_t) { ++heard; };
    patch.onModSource4_3Weight = [&] (uint8_t) { ++heard; };
    patch.attachOrCreate ({});

    const auto tree = patch.getTree();
    ASSERT_EQ (tree.getNumProperties(), 100);
    EXPECT_EQ (tree.getPropertyName (0), juce::Identifier ("mode"));
    EXPECT_EQ (tree.getProperty ("mode").toString(), "");
    EXPECT_EQ (heard, 0);

    // The list the class is built from is the engine's table without its reserved rows.
    int property = 1;

    // Property 0 is the mode, so parameters start at 1. Reserved rows must not advance the
    // counter, which therefore ends at 1 + 99 = 100.
    for (const auto& row : EngineParameters::synthPatch)
    {
        if (row.isReserved())
            continue;

        ASSERT_LT (property, tree.getNumProperties());
        EXPECT_EQ (tree.getPropertyName (property).toString(), row.id);
        EXPECT_TRUE (tree.getProperty (tree.getPropertyName (property)).isInt());
        EXPECT_EQ ((int) tree.getProperty (tree.getPropertyName (property)), 0);
        ++property;
    }

    EXPECT_EQ (property, 100);
    EXPECT_EQ (KiruSynthPatch::numParameters, 99);
}

TEST (PatchTrees, SettersStoreTheByteAndReachOnlyOtherWrappers)
{
    KiruSynthPatch writer, other;
    writer.attachOrCreate ({});
    other.attachExisting (writer.getTree());

    std::vector<int> heardByOther;
    int heardByWriter = 0;
    other.onOctave = [&] (uint8_t value) { heardByOther.push_back (value); };
    writer.onOctave = [&] (uint8_t) { ++heardByWriter; };

    writer.setOctave (static_cast<uint8_t> (-2));
    writer.setOctave (static_cast<uint8_t> (-2));     // unchanged: nobody
    other.setOctave (static_cast<uint8_t> (300));     // a wider value arrives as its low byte

    // The writer's tree shows the value the other wrapper set last, 300 - 256 = 44. The other
    // heard -2 once, as 254, and the writer heard only the 44, not its own calls.
    EXPECT_EQ ((int) writer.getTree().getProperty ("octave"), 44);
    EXPECT_EQ (heardByOther, (std::vector<int> { 254 }));
    EXPECT_EQ (heardByWriter, 1);

    // Not parameters: no callback.
    heardByWriter = 0;
    writer.getTree().setProperty ("mode", "Bass", nullptr);
    writer.getTree().setProperty ("index", 3, nullptr);
    EXPECT_EQ (heardByWriter, 0);
}

TEST (PatchTrees, NewKitHasNineNumberedChildrenEachBound)
{
    KiruKitPatch kit;
    kit.attachOrCreate ({});
    const auto tree = kit.getTree();

    // An index of -1 marks a child that must have no index property, as there is a single shaker.
    const std::pair<const char*, int> expected[] = {
        { "DrumPatch", 0 }, { "DrumPatch", 1 }, { "DrumPatch", 2 }, { "DrumPatch", 3 }, { "DrumPatch", 4 },
        { "CymbalPatch", 0 }, { "CymbalPatch", 1 }, { "CymbalPatch", 2 }, { "ShakerPatch", -1 },
    };

    ASSERT_EQ (tree.getNumChildren(), 9);

    for (int i = 0; i < 9; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), expected[i].first);
        EXPECT_EQ (child.hasProperty ("index"), expected[i].second >= 0);

        if (expected[i].second >= 0)
        {
            EXPECT_EQ ((int) child.getProperty ("index"), expected[i].second);
        }
    }

    // The extra property is the index, stored beside the parameters.
    EXPECT_EQ (tree.getChild (0).getNumProperties(), 1 + KiruDrumPatch::numParameters);
    EXPECT_EQ (KiruDrumPatch::numParameters, 24);
    EXPECT_EQ (KiruCymbalPatch::numParameters, 14);
    EXPECT_EQ (KiruShakerPatch::numParameters, 10);
    EXPECT_EQ (KiruMixerPatch::numParameters, 25);
    // Comparing two ValueTrees tests whether they refer to the same node, not whether their
    // contents match, so this proves the binding.
    EXPECT_EQ (kit.getDrum (3).getTree(), tree.getChild (3));
    EXPECT_EQ (kit.getShaker().getTree(), tree.getChild (8));
}

TEST (PatchTrees, AttachingFindsKitChildrenByIndexInAnyOrder)
{
    juce::ValueTree tree ("KitPatch");
    // With this child in front and the drums added backwards, drum i sits at position 5 - i, and
    // its level of 10 + i tells which one was found.
    tree.appendChild (juce::ValueTree ("Unrelated"), nullptr);

    for (int i = 4; i >= 0; --i)
    {
        juce::ValueTree drum ("DrumPatch");
        drum.setProperty ("index", i, nullptr);
        drum.setProperty ("level", 10 + i, nullptr);
        tree.appendChild (drum, nullptr);
    }

    KiruKitPatch kit;
    kit.attachExisting (tree);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (kit.getDrum (i).getLevel(), 10 + i) << i;

    // Attaching leaves a wrapper unbound when its child is absent, and its getter then answers 0.
    EXPECT_FALSE (kit.getShaker().isBound());
    EXPECT_EQ (kit.getShaker().getLevel(), 0);
    EXPECT_FALSE (kit.getCymbal (0).isBound());
    EXPECT_EQ (tree.getNumChildren(), 6);   // nothing added or removed

    // A change of one drum reaches only the wrappers of that drum.
    KiruKitPatch other;
    other.attachExisting (tree);
    // All five drums listen, so a change delivered to a wrong or a second drum would show up in
    // the list.
    std::vector<int> heard;
    for (int i = 0; i < 5; ++i)
        other.getDrum (i).onLevel = [&heard, i] (uint8_t) { heard.push_back (i); };

    kit.getDrum (2).setLevel (99);
    EXPECT_EQ (heard, (std::vector<int> { 2 }));
}
