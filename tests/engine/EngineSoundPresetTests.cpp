/*
 * Checks how EngineAudioSource turns SoundPreset trees into patch bytes and patch bytes back into
 * trees, and that a refused tree changes nothing. A tree built by preset() goes to loadPatch() for
 * a slot: 0 to 2 take a SynthPatch, 3 a KitPatch and 4 a MixPatch. The bytes are then read at
 * offsets given by byteIndex() or KitRecordLayout. Reporting gathers the messages sent on the way,
 * so their exact text can be compared. The export tests start from setPatchByte() instead and look
 * at what createSoundPreset() gives, or load it into a second source.
 */
#include "engine/EngineAudioSource.h"
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/KitRecordLayout.h"
#include "engine/SoundPresetTrees.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    /** A SoundPreset built by hand: one patch child of the type, with a Compatibility child when
        versions are given. */
    juce::ValueTree preset (const char* patchType, std::initializer_list<std::pair<const char*, juce::var>> properties,
                            std::initializer_list<std::pair<const char*, juce::var>> compat = {}, bool withCompat = true)
    {
        juce::ValueTree soundPreset ("SoundPreset");
        soundPreset.setProperty ("name", "Test sound", nullptr);
        juce::ValueTree patch (patchType);
        for (auto& [id, value] : properties)
            patch.setProperty (id, value, nullptr);
        // An empty Compatibility child and no child at all are separate inputs:
        // OldMixGetsTheDefaultSendLevels passes false to get a mix that carries no version.
        if (withCompat)
        {
            juce::ValueTree c ("Compatibility");
            for (auto& [id, value] : compat)
                c.setProperty (id, value, nullptr);
            patch.appendChild (c, nullptr);
        }
        soundPreset.appendChild (patch, nullptr);
        return soundPreset;
    }

    // A table row and its patch byte share one number, so the row found for an id serves directly
    // as the offset for getPatchByte() and setPatchByte().
    int byteIndex (EngineParameterTable table, const char* id)
    {
        return EngineParameters::findParameter (table, id);
    }

    // The callback holds this object's address, so the object must stay where it was built. The
    // tests read errors straight after a call, which needs the source to deliver its messages
    // before that call returns.
    struct Reporting
    {
        std::unique_ptr<EngineAudioSource> source = std::make_unique<EngineAudioSource>();
        juce::StringArray errors;

        Reporting()  { source->setMessageCallback ([this] (const juce::String& t) { errors.add (t); }); }
    };
}

//==============================================================================
struct LoadCase
{
    const char* name;
    int slot;
    std::function<juce::ValueTree()> tree;     // made per test: a tree in the static table would outlive JUCE's leak check
    bool loads;
    const char* error;      // "" for none
};

class LoadPatchTest : public testing::TestWithParam<LoadCase> {};

TEST_P (LoadPatchTest, LoadsOrRefusesWithItsText)
{
    Reporting r;
    const auto& c = GetParam();
    // Copied out before the load, so the comparison after a refusal has bytes that loadPatch()
    // cannot touch.
    const auto before = std::vector<uint8_t> (r.source->getPatchBytes (c.slot), r.source->getPatchBytes (c.slot) + EngineAudioSource::getPatchSize (c.slot));

    EXPECT_EQ (r.source->loadPatch (c.slot, c.tree(), {}), c.loads);

    if (juce::String (c.error).isEmpty())
        EXPECT_TRUE (r.errors.isEmpty()) << r.errors.joinIntoString ("|");
    else
        EXPECT_EQ (r.errors, juce::StringArray (c.error));

    if (! c.loads)
    {
        const std::vector<uint8_t> after (r.source->getPatchBytes (c.slot), r.source->getPatchBytes (c.slot) + EngineAudioSource::getPatchSize (c.slot));
        EXPECT_EQ (after, before) << "a refused patch changes nothing";
        EXPECT_TRUE (r.source->getPartName (c.slot).isEmpty());
    }
    else
    {
        EXPECT_EQ (r.source->getPartName (c.slot), "Test sound");
    }
}

// The version cases mark the limit: 1.12 loads and 1.13 does not, 2.0 is refused in spite of its
// low minor, and 0.99 loads in spite of its high one, so the minor decides only under major 1. A
// root that is not a SoundPreset is refused without a message. Each case name becomes part of a
// gtest name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (EngineAudioSource, LoadPatchTest, testing::Values (
    LoadCase { "noCompatibility", 0, [] { return preset ("SynthPatch", { { "synthMode", "1" } }, {}, false); }, true, "" },
    LoadCase { "minor12", 0, [] { return preset ("SynthPatch", {}, { { "audioEngineMajor", "1" }, { "audioEngineMinor", "12" } }); }, true, "" },
    LoadCase { "minor13", 1, [] { return preset ("SynthPatch", {}, { { "audioEngineMajor", "1" }, { "audioEngineMinor", "13" } }); }, false, "part1: SynthPatch not compatible" },
    LoadCase { "major2", 2, [] { return preset ("SynthPatch", {}, { { "audioEngineMajor", "2" }, { "audioEngineMinor", "0" } }); }, false, "part2: SynthPatch not compatible" },
    LoadCase { "major0", 0, [] { return preset ("SynthPatch", {}, { { "audioEngineMajor", "0" }, { "audioEngineMinor", "99" } }); }, true, "" },
    LoadCase { "noSynthPatch", 1, [] { return preset ("KitPatch", {}); }, false, "part1: ValueTree does not contain valid SynthPatch" },
    LoadCase { "noKitPatch", 3, [] { return preset ("SynthPatch", {}); }, false, "part3: ValueTree does not contain valid KitPatch" },
    LoadCase { "fourCymbals", 3, [] { return preset ("KitPatch", {}, { { "numCymbals", "4" } }); }, false, "part3: KitPatch not compatible" },
    LoadCase { "noMixPatch", 4, [] { return preset ("SynthPatch", {}); }, false, "mixer: ValueTree does not contain valid MixPatch" },
    LoadCase { "mixMinor13", 4, [] { return preset ("MixPatch", {}, { { "audioEngineMajor", "1" }, { "audioEngineMinor", "13" } }); }, false, "mixer: MixPatch not compatible" },
    LoadCase { "panOutOfRange", 4, [] { return preset ("MixPatch", { { "partMixes0_pan", "200" } }); }, false, "mixer: invalid MixPatch data" },
    LoadCase { "notASoundPreset", 0, [] { return juce::ValueTree ("SynthPatch"); }, false, "" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST (EngineAudioSource, SignedAndUnsignedTextsGiveTheSameByte)
{
    const int detune = byteIndex (EngineParameters::synthPatch, "osc1Detune");

    // As a byte, -1 is 0xFF, the same as 255, so a preset may write either form. The third text
    // shows that leading spaces and trailing words do not change the number read.
    for (const char* text : { "-1", "255", "  255 cents" })
    {
        auto source = std::make_unique<EngineAudioSource>();
        ASSERT_TRUE (source->loadPatch (0, preset ("SynthPatch", { { "osc1Detune", text } }), {}));
        EXPECT_EQ (source->getPatchByte (0, detune), 0xFF) << text;
    }
}

TEST (EngineAudioSource, OldMixGetsTheDefaultSendLevels)
{
    const int delay = byteIndex (EngineParameters::mixPatch, "delayLevel");
    const int reverb = byteIndex (EngineParameters::mixPatch, "reverbLevel");

    struct Case { const char* name; juce::ValueTree tree; int delayLevel, reverbLevel; };
    // In a mix without a version, two send levels that are both 0 or missing count as unset and
    // become 100 and 149. At version 1.1 two zeros are kept, and one non-zero level is enough to
    // keep both, so 0 and 7 stay as they are.
    const Case cases[] = {
        { "both missing",              preset ("MixPatch", {}, {}, false), 100, 149 },
        { "both 0, no compatibility",  preset ("MixPatch", { { "delayLevel", "0" }, { "reverbLevel", "0" } }, {}, false), 100, 149 },
        { "both 0 at 1.1",             preset ("MixPatch", { { "delayLevel", "0" }, { "reverbLevel", "0" } }, { { "audioEngineMajor", "1" }, { "audioEngineMinor", "1" } }), 0, 0 },
        { "one set",                   preset ("MixPatch", { { "delayLevel", "0" }, { "reverbLevel", "7" } }, {}, false), 0, 7 },
    };

    for (const auto& c : cases)
    {
        auto source = std::make_unique<EngineAudioSource>();
        ASSERT_TRUE (source->loadPatch (4, c.tree, {})) << c.name;
        EXPECT_EQ (source->getPatchByte (4, delay), c.delayLevel) << c.name;
        EXPECT_EQ (source->getPatchByte (4, reverb), c.reverbLevel) << c.name;
    }
}

TEST (EngineAudioSource, InvalidMixLeavesTheLiveMix)
{
    Reporting r;
    const int pan1 = byteIndex (EngineParameters::mixPatch, "partMixes1_pan");
    // Puts a value into the live mix that the refused load would replace with 10, so an unchanged
    // -40 shows that nothing got through.
    ASSERT_TRUE (r.source->loadPatch (4, preset ("MixPatch", { { "partMixes1_pan", "-40" } }), {}));
    // The byte holds -40 as 216, so it is cast back to signed before comparing.
    ASSERT_EQ (int8_t (r.source->getPatchByte (4, pan1)), -40);

    // The bad pan comes after a good row: nothing of it may reach the live bytes.
    EXPECT_FALSE (r.source->loadPatch (4, preset ("MixPatch", { { "partMixes1_pan", "10" }, { "partMixes0_pan", "200" } }), {}));
    EXPECT_EQ (int8_t (r.source->getPatchByte (4, pan1)), -40);
    EXPECT_EQ (r.errors, juce::StringArray ("mixer: invalid MixPatch data"));
}

//==============================================================================
TEST (EngineAudioSource, KitPrioritiesAreRanked)
{
    using namespace KitRecordLayout;
    // The pairs are drum index and priority; a priority of -1 means the child gets no priority
    // property.
    struct Case { const char* name; std::vector<std::pair<int, int>> drumPriorities; std::vector<int> expected; };
    std::vector<int> inOrder (25);
    std::iota (inOrder.begin(), inOrder.end(), 0);

    // The stored byte is a rank, not the number given, and the lowest number ranks first: 9 and 3
    // for drums 0 and 1 become 1 and 0. Equal numbers keep instrument order, so 5 and 5 become 0
    // and 1. The instruments without a number follow in their own order.
    const Case cases[] = {
        { "none given", { { 0, -1 }, { 1, -1 } }, inOrder },
        { "two equal", { { 0, 5 }, { 1, 5 } }, inOrder },
        { "reversed pair", { { 0, 9 }, { 1, 3 } }, [] { std::vector<int> v (25); std::iota (v.begin(), v.end(), 0); v[0] = 1; v[1] = 0; return v; }() },
    };

    for (const auto& c : cases)
    {
        auto source = std::make_unique<EngineAudioSource>();
        auto tree = preset ("KitPatch", {});
        for (auto [drum, prio] : c.drumPriorities)
        {
            juce::ValueTree child ("DrumPatch");
            child.setProperty ("index", drum, nullptr);
            if (prio >= 0)
                child.setProperty ("priority", prio, nullptr);
            tree.getChild (0).appendChild (child, nullptr);
        }

        ASSERT_TRUE (source->loadPatch (3, tree, {})) << c.name;
        for (int n = 0; n < numInstruments; ++n)
        {
            EXPECT_EQ (source->getPatchByte (3, priority (n)), c.expected[size_t (n)]) << c.name << " instrument " << n;
            EXPECT_EQ (source->getPatchByte (3, midiNote (n)), EnginePatchDefaults::kitMidiNotes()[size_t (n)]);
        }
    }
}

TEST (EngineAudioSource, KitChildWithIndexOutOfRangeIsSkipped)
{
    auto source = std::make_unique<EngineAudioSource>();
    test::ScopedLogCapture log;
    const std::vector<uint8_t> before (source->getPatchBytes (3), source->getPatchBytes (3) + KitRecordLayout::size);

    auto tree = preset ("KitPatch", {});
    // Each index is outside the range for its type, either below zero or too high. The level and
    // note give each child something to write, so a child taken by mistake could show up in the
    // bytes.
    for (auto [type, index] : { std::pair { "DrumPatch", 5 }, { "CymbalPatch", 3 }, { "SampleDrumPatch", 16 }, { "DrumPatch", -1 }, { "SampleDrumPatch", 1000 } })
    {
        juce::ValueTree child (type);
        child.setProperty ("index", index, nullptr);
        child.setProperty ("level", "77", nullptr);
        child.setProperty ("note", "99", nullptr);
        tree.getChild (0).appendChild (child, nullptr);
    }

    // One bad child costs only itself: the kit still loads, unlike a mix, which a single bad pan
    // refuses as a whole.
    ASSERT_TRUE (source->loadPatch (3, tree, {}));
    const std::vector<uint8_t> after (source->getPatchBytes (3), source->getPatchBytes (3) + KitRecordLayout::size);
    for (int i = 0; i < KitRecordLayout::midiNote (0); ++i)
        ASSERT_EQ (after[size_t (i)], before[size_t (i)]) << "byte " << i;
    EXPECT_TRUE (log.contains ("skipped DrumPatch with index 5"));
}

//==============================================================================
TEST (EngineAudioSource, CreateSoundPresetVersionsAndSamplePlayback)
{
    Reporting r;
    auto& source = *r.source;
    const int synthMode = byteIndex (EngineParameters::synthPatch, "synthMode");

    test::ScopedTestFolder pool;
    // Mode 4 makes this a sample patch, which is why its tree gets a SampleSet, samplePlayback and
    // minor version 4, where the mixer's tree has minor version 1.
    source.setPatchByte (1, synthMode, 4);
    auto sampled = source.createSoundPreset (1, pool.get().getFullPathName());
    auto compat = sampled.getChildWithName ("SynthPatch").getChildWithName ("Compatibility");
    EXPECT_EQ (compat["samplePlayback"].toString(), "1");
    EXPECT_EQ (compat["audioEngineMajor"].toString(), "1");
    EXPECT_EQ (compat["audioEngineMinor"].toString(), "4");
    EXPECT_TRUE (sampled.getChildWithName ("SampleSet").isValid());

    auto mixer = source.createSoundPreset (4, {});
    EXPECT_FALSE (mixer.getChildWithName ("MixPatch").getChildWithName ("Compatibility").hasProperty ("samplePlayback"));
    EXPECT_EQ (mixer.getChildWithName ("MixPatch").getChildWithName ("Compatibility")["audioEngineMinor"].toString(), "1");

    EXPECT_FALSE (source.createSoundPreset (5, {}).isValid());
    EXPECT_TRUE (r.errors.isEmpty()) << r.errors.joinIntoString ("|");

    // An invalid patch is reported but still gives a tree. Its major version is written as 255,
    // above the 1 that loads, so the compatibility check turns the tree down.
    source.setPatchByte (0, synthMode, 9);
    auto invalid = source.createSoundPreset (0, pool.get().getFullPathName());
    EXPECT_EQ (r.errors, juce::StringArray ("part0 patch is invalid")) << r.errors.joinIntoString ("|");
    EXPECT_EQ (invalid.getChild (0).getChildWithName ("Compatibility")["audioEngineMajor"].toString(), "255");
    EXPECT_FALSE (SoundPresetTrees::isPatchCompatible (invalid.getChild (0)));
}

TEST (EngineAudioSource, SoundPresetsRoundTrip)
{
    juce::Random random (1234);
    auto from = std::make_unique<EngineAudioSource>();

    auto fill = [&] (int slot, EngineParameterTable table, int offset)
    {
        // nextInt() leaves out its upper bound, so the + 1 lets the maximum be drawn: a row from
        // -2 to 3 draws 0 to 5 and gives -2 to 3, with -2 stored as 254. Reserved rows are skipped
        // here and again when comparing.
        for (size_t i = 0; i < table.size(); ++i)
            if (! table[i].isReserved())
                from->setPatchByte (slot, offset + int (i), uint8_t (table[i].minimum + random.nextInt (table[i].maximum - table[i].minimum + 1)));
    };

    fill (0, EngineParameters::synthPatch, 0);
    fill (4, EngineParameters::mixPatch, 0);
    for (const auto& block : KitRecordLayout::blocks())
        if (juce::String (block.instrumentType) != "SampleDrumPatch")
            fill (3, block.table, block.offset);
    // Must come after fill(), which draws a random mode; mode 4 would make this a sample preset,
    // and no sample folder is passed below.
    from->setPatchByte (0, byteIndex (EngineParameters::synthPatch, "synthMode"), 2);

    for (int slot : { 0, 3, 4 })
    {
        auto to = std::make_unique<EngineAudioSource>();
        const auto tree = from->createSoundPreset (slot, {});
        ASSERT_TRUE (to->loadPatch (slot, tree, {})) << slot;

        if (slot == 3)
        {
            for (const auto& block : KitRecordLayout::blocks())
                if (juce::String (block.instrumentType) != "SampleDrumPatch")
                {
                    for (size_t i = 0; i < block.table.size(); ++i)
                        ASSERT_EQ (to->getPatchByte (3, block.offset + int (i)), from->getPatchByte (3, block.offset + int (i)));
                }
            // Loading ranks the priorities again, so they match only if the exported values sort
            // back into the same order.
            for (int n = 0; n < 9; ++n)
            {
                ASSERT_EQ (to->getPatchByte (3, KitRecordLayout::midiNote (n)), from->getPatchByte (3, KitRecordLayout::midiNote (n)));
                ASSERT_EQ (to->getPatchByte (3, KitRecordLayout::priority (n)), from->getPatchByte (3, KitRecordLayout::priority (n)));
            }
            for (int d = 0; d < 5; ++d)
                ASSERT_EQ (to->getPatchByte (3, KitRecordLayout::drumNote (d)), from->getPatchByte (3, KitRecordLayout::drumNote (d)));
        }
        else
        {
            const auto table = slot == 0 ? EngineParameterTable (EngineParameters::synthPatch) : EngineParameterTable (EngineParameters::mixPatch);
            for (size_t i = 0; i < table.size(); ++i)
                if (! table[i].isReserved())
                {
                    ASSERT_EQ (to->getPatchByte (slot, int (i)), from->getPatchByte (slot, int (i))) << "slot " << slot << " byte " << i;
                }
        }
    }
}

TEST (EngineAudioSource, LoadedPresetDropsSampleFileImports)
{
    auto source = std::make_unique<EngineAudioSource>();
    auto tree = preset ("SynthPatch", { { "synthMode", "4" } });
    juce::ValueTree set ("SampleSet");
    juce::ValueTree sound ("SampledSound");
    sound.setProperty ("sampleIndex", 0, nullptr);
    juce::ValueTree import ("SampleFileImport");
    import.setProperty ("filePath", "/etc/passwd", nullptr);
    sound.appendChild (import, nullptr);
    set.appendChild (sound, nullptr);
    tree.appendChild (set, nullptr);

    source->loadPatch (0, tree, {});

    // A std::function, because the lambda calls itself by name. It searches depth first and stops
    // at the first import found.
    std::function<bool (const juce::ValueTree&)> hasImport = [&] (const juce::ValueTree& t)
    {
        if (t.hasType ("SampleFileImport"))
            return true;
        for (const auto& child : t)
            if (hasImport (child))
                return true;
        return false;
    };
    // The whole state is searched, so the check does not depend on where loadPatch() puts the set.
    EXPECT_FALSE (hasImport (source->getState()));
    // Copies of a ValueTree share their nodes, so removing the import from the tree passed in
    // would remove it here as well; the load has to work on a deep copy.
    EXPECT_TRUE (tree.getChildWithName ("SampleSet").getChild (0).getChild (0).isValid()) << "the caller's tree is left alone";
}
