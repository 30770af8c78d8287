/*
 * Pins down what a PresetEntry builds for each mode, how it wraps a tree it is given, and how it
 * finds samples by uuid. New presets are compared child by child with the expected layout, since
 * the order of properties and children is part of what is checked. The wrapping tests cover an
 * invalid tree, a tree that holds the preset as a child and a tree without one. The sample tests
 * build a SampleSet by hand and look entries up through the uuid in their file names.
 */
#include "library/PresetEntry.h"

#include <gtest/gtest.h>

namespace
{
    // Joins the child types in order with spaces, so a child that is absent, extra or out of place
    // changes the string.
    juce::String childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;
        for (const auto& child : tree)
            types.add (child.getType().toString());
        return types.joinIntoString (" ");
    }

    // A null subdirectory leaves the property off the sound altogether, which differs from setting
    // it to an empty text. The returned tree is a counted handle, so it outlives the local
    // PresetEntry.
    juce::ValueTree presetWithSamples (std::initializer_list<std::pair<const char*, const char*>> samples)
    {
        PresetEntry preset (KiruMode::Drums);
        juce::ValueTree set ("SampleSet");
        for (const auto& [fileName, subdirectory] : samples)
        {
            juce::ValueTree sound ("SampledSound");
            sound.setProperty ("fileName", fileName, nullptr);
            if (subdirectory != nullptr)
                sound.setProperty ("subdirectory", subdirectory, nullptr);
            set.appendChild (sound, nullptr);
        }
        // Appending to the handle from getSoundPreset changes the preset's own tree, as both refer
        // to the same node. The set therefore comes after the KitPatch the constructor made.
        preset.getSoundPreset().appendChild (set, nullptr);
        return preset.getTree();
    }
}

TEST (PresetEntryTests, NewPresetPerMode)
{
    // The tuning type and patch type follow the mode: Drums gives percussion and a KitPatch, and
    // the other rows, Invalid and Mixer included, give tonal and a SynthPatch.
    struct Case { KiruMode::ModeId mode; const char* modeText; const char* tuningType; const char* patch; KiruMode::ModeId readBack; };
    const Case cases[] = {
        { KiruMode::Drums,   "Drums",   "percussion", "KitPatch",   KiruMode::Drums },
        { KiruMode::Bass,    "Bass",    "tonal",      "SynthPatch", KiruMode::Bass },
        { KiruMode::Chords,  "Chords",  "tonal",      "SynthPatch", KiruMode::Chords },
        { KiruMode::Lead,    "Lead",    "tonal",      "SynthPatch", KiruMode::Lead },
        { KiruMode::Invalid, "Invalid", "tonal",      "SynthPatch", KiruMode::Invalid },
        { KiruMode::Mixer,   "Mixer",   "tonal",      "SynthPatch", KiruMode::Mixer },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.modeText);
        PresetEntry preset (c.mode);
        const auto tree = preset.getTree();

        EXPECT_TRUE (preset.getUuid().isNull());
        // The mode has to be the last property, so a property added after it in a new preset
        // breaks this check.
        EXPECT_EQ (tree.getPropertyName (tree.getNumProperties() - 1).toString(), "mode");
        EXPECT_EQ (tree["mode"].toString(), c.modeText);
        EXPECT_EQ (preset.getMode(), c.readBack);
        EXPECT_EQ (childTypes (tree), "Visuals TuningEntry SoundPreset ModifierList SeekerList BezierCurvesEntry "
                                      "GestureCurveAssignmentsEntry EventCurveAssignmentsEntry PatternList");
        EXPECT_EQ (preset.getTuningEntry()["type"].toString(), c.tuningType);
        EXPECT_EQ (childTypes (preset.getSoundPreset()), c.patch);
        EXPECT_EQ (preset.getSoundPreset().getNumProperties(), 0);
        EXPECT_EQ (preset.getSoundPatch().getType().toString(), c.patch);
        // Comparing two ValueTrees with == asks whether they are the same node, not whether their
        // content matches. The patch has to be the SoundPreset's own first child and not a copy.
        EXPECT_EQ (preset.getSoundPatch(), preset.getSoundPreset().getChild (0));
        EXPECT_EQ (preset.getModifierList().getNumChildren(), 0);
        EXPECT_EQ (childTypes (preset.getSeekerList()), "Compatibility");
        EXPECT_EQ (preset.getBezierCurves()["name"].toString(), "Default BezierCurves");
        EXPECT_EQ (preset.getGestureCurveAssignments()["name"].toString(), "Default GestureCurveAssignments");
        EXPECT_EQ (preset.getEventCurveAssignments()["name"].toString(), "Default EventCurveAssignments");
        EXPECT_EQ (preset.getTree().getChildWithName ("PatternList").getNumChildren(), 12);
    }

    PresetEntry drums (KiruMode::Drums);
    EXPECT_EQ (drums.getTuningEntry()["tuning"].toString(), "36, 38, 42, 49, 43, 45, 70, 51");
    EXPECT_EQ (childTypes (drums.getSoundPatch()), "DrumPatch DrumPatch DrumPatch DrumPatch DrumPatch CymbalPatch CymbalPatch CymbalPatch ShakerPatch");
}

TEST (PresetEntryTests, WrappingAndModeNames)
{
    // Wrapping an invalid tree still gives a valid one to write to, but with no properties or
    // children, so the mode reads as Invalid and there is no patch.
    PresetEntry empty { juce::ValueTree() };
    EXPECT_TRUE (empty.getTree().isValid());
    EXPECT_EQ (empty.getTree().getNumProperties() + empty.getTree().getNumChildren(), 0);
    EXPECT_EQ (empty.getMode(), KiruMode::Invalid);
    EXPECT_FALSE (empty.getSoundPatch().isValid());

    juce::ValueTree holder ("Holder");
    juce::ValueTree inner ("PresetEntry");
    // The mode text "Drum" without its s reads as Drums as well. The tree has another type at its
    // root, so the entry has to pick the PresetEntry child and use that very node.
    inner.setProperty ("mode", "Drum", nullptr);
    holder.appendChild (inner, nullptr);
    PresetEntry wrapped (holder);
    EXPECT_EQ (wrapped.getTree(), inner);
    EXPECT_EQ (wrapped.getMode(), KiruMode::Drums);

    juce::ValueTree other ("Other");
    // With no PresetEntry child to pick, the entry makes one and appends it, so constructing a
    // PresetEntry can change the tree passed in.
    PresetEntry appended (other);
    EXPECT_EQ (appended.getTree().getParent(), other);

    // Factory files hold a ModifierChain in place of a ModifierList.
    juce::ValueTree factory ("PresetEntry");
    factory.setProperty ("mode", "Drums", nullptr);
    juce::ValueTree sound ("SoundPreset");
    sound.appendChild (juce::ValueTree ("KitPatch"), nullptr);
    factory.appendChild (sound, nullptr);
    factory.appendChild (juce::ValueTree ("ModifierChain"), nullptr);
    PresetEntry factoryPreset (factory);
    EXPECT_FALSE (factoryPreset.getModifierList().isValid());
    EXPECT_TRUE (factoryPreset.getSoundPatch().hasType ("KitPatch"));

    PresetEntry lead (KiruMode::Lead);
    // After removal the getter returns an invalid tree; it does not create the list again on
    // demand.
    lead.removeModifierList();
    EXPECT_FALSE (lead.getModifierList().isValid());
}

TEST (PresetEntryTests, SampleUuidsAndLookups)
{
    const juce::Uuid first ("00112233445566778899aabbccddeeff");
    const juce::Uuid second ("ffeeddccbbaa99887766554433221100");

    PresetEntry preset (presetWithSamples ({
        { "Kick_a_00112233445566778899aabbccddeeff.wav", "Kicks" },
        { "NoUnderscore.wav", nullptr },
        { "Snare_abcd.wav", "Snares" },
        { "Other_ffeeddccbbaa99887766554433221100.wav", nullptr },
        { "Again_00112233445566778899aabbccddeeff.wav", "Later" },
    }));

    EXPECT_TRUE (preset.hasSampledSounds());
    // One uuid per sample in child order, with repeats kept. "Kick_a_0011..." shows that the part
    // after the last underscore counts; a name without an underscore, or with a tail too short
    // like "abcd", yields a null uuid and still keeps its slot.
    const std::vector<juce::Uuid> expected { first, juce::Uuid::null(), juce::Uuid::null(), second, first };
    EXPECT_EQ (preset.getSampleFileNames(), expected);

    struct Case { juce::Uuid uuid; const char* file; const char* subdirectory; };
    const Case cases[] = {
        { first, "Kick_a_00112233445566778899aabbccddeeff.wav", "Kicks" },     // the first of two wins
        { second, "Other_ffeeddccbbaa99887766554433221100.wav", "" },
        { juce::Uuid::null(), "NoUnderscore.wav", "" },                        // the first without a uuid
        { juce::Uuid ("0000000000000000000000000000000a"), "", "" },
    };
    for (const auto& c : cases)
    {
        // A uuid that no sample carries gives empty texts from both lookups. The second uuid gives
        // a file but an empty subdirectory, as that sound has no such property.
        EXPECT_EQ (preset.findSampleFile (c.uuid), c.file) << c.uuid.toString();
        EXPECT_EQ (preset.findSampleSubdirectory (c.uuid), c.subdirectory) << c.uuid.toString();
    }

    PresetEntry plain (KiruMode::Lead);
    EXPECT_FALSE (plain.hasSampledSounds());
    EXPECT_TRUE (plain.getSampleFileNames().empty());
    // A null uuid matches samples without one, so a preset with no samples has to be checked as
    // well: it gives an empty text.
    EXPECT_EQ (plain.findSampleFile (juce::Uuid::null()), "");
    // The SampleSet node exists here but has no sounds in it, so the node alone does not count as
    // having samples.
    PresetEntry emptySet (presetWithSamples ({}));
    EXPECT_FALSE (emptySet.hasSampledSounds());
}
