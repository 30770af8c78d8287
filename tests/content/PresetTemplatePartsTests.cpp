/*
 * Tests the conversion of a preset that holds bare records into one with decoded seekers and
 * modifiers. Helpers build the input tree; copySeekersAndModifiers then decodes the seekers,
 * groups the flat modifier list into chain nodes and closes each group with a compatibility node.
 * PresetTemplateParts is given a template first and then hands out converted trees. Because
 * ValueTree handles share their data, the last tests check that neither the template nor another
 * caller's tree changes through a result.
 */
#include "content/CompatibilityEntry.h"
#include "content/DefaultContent.h"
#include "content/ModifierEntry.h"
#include "content/ModifierRecord.h"
#include "content/PresetTemplateParts.h"
#include "content/SeekerEntry.h"

#include <gtest/gtest.h>

namespace
{
    juce::String modifierRecordInChain (int chain, int priority)
    {
        ModifierRecord record;
        // Type 2 is the chord type, so a decoded modifier can be recognised by the text "Chord".
        record.type = 2;
        record.chainIndex = static_cast<uint8_t> (chain);
        record.prioIndex = static_cast<uint8_t> (priority);
        return record.toBase64();
    }

    /** A preset in device form: records only, a flat modifier list. */
    juce::ValueTree devicePreset (std::vector<juce::String> modifierRecords, bool withSeekers = true,
                                  int existingCompatibilities = 0)
    {
        juce::ValueTree preset ("PresetEntry");
        preset.setProperty ("name", "Template", nullptr);

        if (withSeekers)
        {
            juce::ValueTree seekers ("SeekerList");
            for (const auto& text : getDefaultSeekerRecords (3))
            {
                juce::ValueTree seeker (SeekerEntry::Ids::treeType);
                seeker.setProperty (SeekerEntry::Ids::seekerData, text, nullptr);
                seekers.appendChild (seeker, nullptr);
            }
            // Puts the older nodes in front of the seekers, so a converter that left them in place
            // would push the seekers away from positions 0 and 1.
            for (int i = 0; i < existingCompatibilities; ++i)
                seekers.addChild (juce::ValueTree (CompatibilityEntry::Ids::treeType), i, nullptr);
            preset.appendChild (seekers, nullptr);
        }

        juce::ValueTree modifiers ("ModifierList");
        for (const auto& text : modifierRecords)
        {
            juce::ValueTree modifier (ModifierEntry::Ids::treeType);
            modifier.setProperty (ModifierEntry::Ids::modifierData, text, nullptr);
            modifiers.appendChild (modifier, nullptr);
        }
        // Added even when there are no records, so that the handling of an empty list can be
        // tested.
        preset.appendChild (modifiers, nullptr);
        return preset;
    }

    int countOfType (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        int count = 0;
        for (const auto& child : tree)
            count += child.hasType (type) ? 1 : 0;
        return count;
    }
}

TEST (CopySeekersAndModifiers, ModifiersAreGroupedIntoChainsInAscendingOrder)
{
    // The input order is chain 1, 0, 1, so the chains must be sorted by index and not by first
    // appearance, while first and third keep their order inside chain 1.
    const auto first = modifierRecordInChain (1, 0);
    const auto second = modifierRecordInChain (0, 0);
    const auto third = modifierRecordInChain (1, 1);
    auto preset = copySeekersAndModifiers (devicePreset ({ first, second, third }));

    EXPECT_FALSE (preset.getChildWithName ("ModifierList").isValid());
    ASSERT_EQ (countOfType (preset, "ModifierChain"), 2);

    // The chains come after the preset's other children.
    const auto chain0 = preset.getChild (preset.getNumChildren() - 2);
    const auto chain1 = preset.getChild (preset.getNumChildren() - 1);
    EXPECT_EQ (static_cast<int> (chain0["chainIndex"]), 0);
    EXPECT_EQ (static_cast<int> (chain1["chainIndex"]), 1);

    ASSERT_EQ (chain0.getNumChildren(), 2);
    // The records have full length, so decoding leaves their text unchanged and it can show which
    // modifier went where.
    EXPECT_EQ (chain0.getChild (0)[ModifierEntry::Ids::modifierData].toString(), second);
    EXPECT_TRUE (chain0.getChild (1).hasType (CompatibilityEntry::Ids::treeType));

    ASSERT_EQ (chain1.getNumChildren(), 3);
    EXPECT_EQ (chain1.getChild (0)[ModifierEntry::Ids::modifierData].toString(), first);
    EXPECT_EQ (chain1.getChild (1)[ModifierEntry::Ids::modifierData].toString(), third);
    EXPECT_EQ (chain1.getChild (0)["modifierType"].toString(), "Chord");      // decoded
    EXPECT_TRUE (chain1.getChild (2).hasType (CompatibilityEntry::Ids::treeType));
    // Version 1 matches a node from CompatibilityEntry::create; one made by attaching to an
    // invalid tree would have 0.
    EXPECT_EQ (static_cast<int> (chain1.getChild (2)["majorVersion"]), 1);
}

TEST (CopySeekersAndModifiers, SeekersAreDecodedAndEndWithOneNewCompatibility)
{
    struct Case { const char* name; int existing; int expectedCompatibilities; };
    // One node is expected in both cases: an existing one is replaced and not kept beside the new
    // one.
    const Case cases[] { { "none before", 0, 1 }, { "one before", 1, 1 } };

    for (const auto& c : cases)
    {
        auto preset = copySeekersAndModifiers (devicePreset ({}, true, c.existing));
        const auto seekers = preset.getChildWithName ("SeekerList");

        EXPECT_EQ (countOfType (seekers, CompatibilityEntry::Ids::treeType), c.expectedCompatibilities) << c.name;
        EXPECT_TRUE (seekers.getChild (seekers.getNumChildren() - 1).hasType (CompatibilityEntry::Ids::treeType)) << c.name;
        // The seekers start at position 0 even when an older compatibility node stood there
        // before. Their texts were not in the input, so they must have been decoded from the
        // records.
        EXPECT_EQ (seekers.getChild (0)["seekerType"].toString(), "Note") << c.name;
        EXPECT_EQ (seekers.getChild (1)["controller"].toString(), "Aftertouch") << c.name;
    }
}

TEST (CopySeekersAndModifiers, EmptyOrMissingListsCreateNothing)
{
    // The flat list is removed even though it yields no chain.
    auto emptyModifiers = copySeekersAndModifiers (devicePreset ({}));
    EXPECT_EQ (countOfType (emptyModifiers, "ModifierChain"), 0);
    EXPECT_FALSE (emptyModifiers.getChildWithName ("ModifierList").isValid());

    // A preset without a seeker list does not gain one, and its modifiers are still converted.
    auto noSeekers = copySeekersAndModifiers (devicePreset ({ modifierRecordInChain (0, 0) }, false));
    EXPECT_FALSE (noSeekers.getChildWithName ("SeekerList").isValid());
    EXPECT_EQ (countOfType (noSeekers, "ModifierChain"), 1);
}

TEST (PresetTemplateParts, TheGivenTemplateIsNeverChanged)
{
    const auto original = devicePreset ({ modifierRecordInChain (0, 0) });
    // A deep copy is needed, because a second handle would follow any change to original and the
    // comparison would pass regardless.
    const auto before = original.createCopy();

    PresetTemplateParts parts;
    parts.setTemplate (original);
    const auto converted = parts.getConvertedTemplate();

    EXPECT_TRUE (original.isEquivalentTo (before));
    // For ValueTree, inequality asks whether two handles refer to different nodes, while
    // isEquivalentTo above compares contents.
    EXPECT_NE (converted, original);
    EXPECT_TRUE (converted.getChildWithName ("ModifierChain").isValid());
}

TEST (PresetTemplateParts, EveryCallHandsOutATreeOfItsOwn)
{
    const auto original = devicePreset ({ modifierRecordInChain (0, 0) });
    PresetTemplateParts parts;
    parts.setTemplate (original);

    auto first = parts.getConvertedTemplate();
    auto second = parts.getConvertedTemplate();
    ASSERT_NE (first, second);
    EXPECT_TRUE (first.isEquivalentTo (second));
    // Taken before the edits, as the reference for both later comparisons.
    const auto pristine = second.createCopy();

    // The edits touch three places: a property of the root, the children of a nested node and the
    // root's own child list. A copy that shared its nested nodes would let the second edit
    // through.
    first.setProperty ("name", "Edited", nullptr);
    first.getChildWithName ("ModifierChain").removeAllChildren (nullptr);
    first.appendChild (juce::ValueTree ("Extra"), nullptr);

    // Shows that two results share no nodes; the third call then shows that the edits did not
    // reach what later results are made from.
    EXPECT_TRUE (second.isEquivalentTo (pristine));
    const auto third = parts.getConvertedTemplate();
    EXPECT_TRUE (third.isEquivalentTo (pristine)) << "an edit reached the template";
    EXPECT_EQ (third.getNumChildren(), pristine.getNumChildren());
}
