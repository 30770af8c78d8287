// The song edit buffer: its set-up and initial fill from the device tree, the bindings in both
// directions (one table of cases per family of bindings), the echo of each exchange, the edit flag,
// the tuning callbacks and saving the buffer as a library song.

#include "EditBufferFixture.h"

#include "content/ModifierEntry.h"
#include "content/SeekerEntry.h"
#include "library/PresetList.h"
#include "shell/Pathfinder.h"
#include "support/SmallFileSystem.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace juce
{
    // Property values in failure messages.
    inline void PrintTo (const var& value, std::ostream* os)     { *os << value.toString().quoted().toStdString(); }
}

namespace
{
    using ModeId = KiruMode::ModeId;

    // Identifiers for the properties read or counted in many tests. They match the trees' own
    // property names by exact text, so a property renamed in the trees makes the reads here return
    // empty values, not a build error.
    const juce::Identifier nameId ("name"), tempoId ("tempo"), keyId ("key"), tuningId ("tuning"), volumeId ("volume"),
                           quantizationModeId ("quantizationMode"), modifierDataId ("modifierData"), seekerDataId ("seekerData"),
                           updateCommandId ("updateCommand"), reloadId ("triggerReloadSynthPart");

    // An invalid tree comes back when the parent has no such child, and also when the parent
    // itself is invalid. Nested calls can therefore run down several levels and leave one validity
    // check for the end.
    juce::ValueTree childOfType (const juce::ValueTree& parent, const char* type)    { return parent.getChildWithName (type); }

    /** The device's per-mode child of a type, found by its mode key (the part's plural name). */
    juce::ValueTree deviceModeChild (const juce::ValueTree& device, const char* type, const char* modeKey, ModeId mode)
    {
        // The device keeps one child of a type for each mode side by side, so the type alone would
        // find the first mode's child. The mode key is compared as text, for instance "mode"
        // against "Bass".
        for (const auto& child : device)
            if (child.hasType (type) && child[modeKey].toString() == KiruMode::getName (mode))
                return child;
        // No match gives an invalid tree, whose properties read as empty values. A test that
        // compares it with a real value then fails instead of crashing.
        return {};
    }

    // Keeps the order of the children and gives an empty text for a child without the property.
    // Comparing two results thus checks the number of records and their order as well as their
    // contents.
    juce::StringArray textsOf (const juce::ValueTree& list, const juce::Identifier& property)
    {
        juce::StringArray texts;
        for (const auto& child : list)
            texts.add (child[property].toString());
        return texts;
    }

    // The test body calls setUp itself, at the moment it chooses. Values written to world.link
    // before that call are what the device already holds when the bindings are made; values
    // written after it travel through the bindings. The lower-case name keeps it apart from
    // GoogleTest's SetUp hook, which would run before the test could prepare the device.
    class SongEditBufferTest : public testing::Test
    {
    public:
        void setUp (bool connected)
        {
            // The link state comes first, because the bindings read it while they are made and
            // several tests depend on the state the first fill ran in.
            world.setConnected (connected);
            manager = std::make_unique<SongEditBufferManager>();
            manager->setupBindings (world.persistent, world.runtime);
            // The recorder is made after the bindings, so the writes of the first fill are not
            // counted. A test that expects one change can count straight after setUp without
            // clearing.
            recorder = std::make_unique<test::ChangeRecorder> (world.runtime);
        }

        SongEditBufferManager& buffer()                 { return *manager; }
        // A ValueTree is a shared handle, not a copy. Setting a property on any of the trees
        // returned by these accessors edits the manager's own data and sets off its listeners,
        // which is how the tests imitate an edit made elsewhere.
        juce::ValueTree songTree()                      { return manager->getEditSong().getTree(); }
        juce::ValueTree songPart (ModeId mode)          { return manager->getEditSong().getMode (mode).getTree(); }
        juce::ValueTree songTuning()                    { return songTree().getChildWithName ("TuningEntry"); }
        juce::ValueTree presetTree (ModeId mode)        { return manager->getPresetBuffer (mode).presetEntry.getTree(); }
        juce::ValueTree presetChild (ModeId mode, const char* type)     { return childOfType (presetTree (mode), type); }
        // The patch sits two levels down, below SoundPreset, and its type depends on the mode: a
        // KitPatch for the drums, a SynthPatch for the other parts.
        juce::ValueTree soundPatch (ModeId mode)        { return childOfType (childOfType (presetTree (mode), "SoundPreset"), mode == KiruMode::Drums ? "KitPatch" : "SynthPatch"); }
        bool modified()                                 { return manager->getFlags().isEditBufferModified(); }

        // The world is declared first and so destroyed last. The manager and the recorder listen
        // to its trees and must go before it.
        test::EditBufferWorld world;
        std::unique_ptr<SongEditBufferManager> manager;
        std::unique_ptr<test::ChangeRecorder> recorder;
    };

    // For tests whose outcome is checked once with and once without a connection; the parameter is
    // true for connected. Cases that also need a table row use a tuple of row index and link state
    // instead.
    class BothLinkStates : public SongEditBufferTest, public testing::WithParamInterface<bool> {};

    // GoogleTest takes this text as the suffix of the test's name, so it may hold only letters,
    // digits and underscores and must differ for each parameter value.
    std::string linkStateName (const testing::TestParamInfo<bool>& info)   { return info.param ? "Connected" : "NotConnected"; }
}

//==================================================================================================
// Set-up

TEST_F (SongEditBufferTest, SetUpFillsTheBufferFromTheDeviceAndPlacesItsTreesInTheRunTimeTree)
{
    // The settings are spread over different modes, so a value that lands in the wrong part shows
    // up as a difference both where it is and where it is missing.
    auto& link = world.link;
    link.setSongName ("Night Drive");
    link.setTempo (96.5f);
    link.setModePresetName (KiruMode::Bass, "Deep Bass");
    link.setModeTuning (KiruMode::Chords, "50, 52, 53, 55, 57, 58, 60, 62", false);
    link.setModifiers (KiruMode::Lead, { "bW9kMQ==", "bW9kMg==", "bW9kMw==" });
    link.setSeekers (KiruMode::Drums, { "c2Vlaw==" });
    link.setBezierCurves (KiruMode::Bass, "YmV6aWVy");
    link.setGestureCurveAssignments (KiruMode::Chords, "Z2VzdHVyZQ==");
    link.setEventCurveAssignments (KiruMode::Lead, "ZXZlbnQ=");
    link.getSynthPatch (KiruMode::Lead).setFilterCutoff (201);
    link.getKitPatch().getDrum (3).setPan (17);
    link.getLoopData (KiruMode::Bass).setEventData ("bG9vcA==");
    link.getLoopData (KiruMode::Bass).setEventDataCrc (0x1234abcd);

    setUp (false);

    EXPECT_EQ (songTree()["name"].toString(), "Night Drive");
    // 96.5 has an exact binary form, so it passes from float to double and back unchanged.
    EXPECT_FLOAT_EQ ((float) (double) songTree()["tempo"], 96.5f);

    // The song first, then the presets in mode order, all below the run-time tree.
    const auto songIndex = world.runtime.indexOf (songTree());
    ASSERT_GE (songIndex, 0);
    // Each index must be greater than the one before, starting from the song's. With the song at
    // 2, presets at 3, 4, 5 and 6 pass, and so do gaps between them; a preset placed before the
    // song fails.
    int previous = songIndex;
    for (auto mode : { KiruMode::Drums, KiruMode::Bass, KiruMode::Chords, KiruMode::Lead })
    {
        // indexOf gives -1 for a tree that is not a direct child, so the comparison below also
        // catches a preset that was never put into the run-time tree.
        const auto index = world.runtime.indexOf (presetTree (mode));
        EXPECT_GT (index, previous) << KiruMode::getName (mode);
        previous = index;
        EXPECT_EQ (presetTree (mode)["mode"].toString(), KiruMode::getName (mode));
        EXPECT_EQ (presetTree (mode)["name"].toString(), link.getModePresetName (mode));
        // The expected texts are read back from the device and not written out here, so the modes
        // this test left alone are checked against their default contents too.
        EXPECT_EQ (textsOf (presetChild (mode, "ModifierList"), modifierDataId), juce::StringArray (textsOf (link.getModifiersTree (mode), modifierDataId)));
        EXPECT_EQ (textsOf (presetChild (mode, "SeekerList"), seekerDataId), juce::StringArray (textsOf (link.getSeekersTree (mode), seekerDataId)));
        EXPECT_EQ (presetChild (mode, "TuningEntry")["tuning"].toString(), link.getModeTuning (mode));
        EXPECT_EQ (presetChild (mode, "BezierCurvesEntry")["bezierCurvesData"].toString(), link.getBezierCurves (mode));
        EXPECT_EQ (presetChild (mode, "GestureCurveAssignmentsEntry")["curveAssignmentsData"].toString(), link.getGestureCurveAssignments (mode));
        EXPECT_EQ (presetChild (mode, "EventCurveAssignmentsEntry")["curveAssignmentsData"].toString(), link.getEventCurveAssignments (mode));

        // isEquivalentTo compares type, properties and children all the way down. The changed
        // cutoff of the Lead patch and the changed pan of drum 3 are therefore covered without
        // naming them.
        const auto devicePatch = mode == KiruMode::Drums ? link.getKitPatch().getTree() : link.getSynthPatch (mode).getTree();
        EXPECT_TRUE (soundPatch (mode).isEquivalentTo (devicePatch)) << KiruMode::getName (mode);
        EXPECT_TRUE (songPart (mode).getChildWithName ("LoopData").isEquivalentTo (KiruDeviceProperties::getLoopDataForMode (mode, world.device())));
    }

    // The Chords notes start at 50, which is 4 * 12 + 2. Two semitones above C is D, the same key
    // that root note 2 gives for the song.
    EXPECT_EQ (presetChild (KiruMode::Chords, "TuningEntry")["key"].toString(), "D");
    EXPECT_EQ (textsOf (presetChild (KiruMode::Lead, "ModifierList"), modifierDataId), juce::StringArray ({ "bW9kMQ==", "bW9kMg==", "bW9kMw==" }));
    // The tuning's type follows the part and not the notes: percussion for the drums, tonal for a
    // synth part.
    EXPECT_EQ (presetChild (KiruMode::Drums, "TuningEntry")["type"].toString(), "percussion");
    EXPECT_EQ (presetChild (KiruMode::Lead, "TuningEntry")["type"].toString(), "tonal");
}

TEST_F (SongEditBufferTest, AnEmptyDeviceSongNameReplacesTheBufferName)
{
    setUp (false);
    // The empty name is taken over as it is, so the buffer mirrors the device. Only getSaveName
    // puts "New Song" in its place, and the song has a uuid of its own before it was ever saved.
    EXPECT_EQ (songTree()["name"].toString(), "");
    EXPECT_FALSE (manager->getEditSong().getUuid().isNull());
    EXPECT_EQ (manager->getSaveName(), "New Song");
}

TEST_F (SongEditBufferTest, TheDeviceScaleAndRootNoteNameTheSongTuningAtSetUp)
{
    // A root note is reduced to its place in the octave: 14 - 12 = 2 gives D, and 7 gives G. A
    // negative root note means no key, so -1 leaves the key empty and is not wrapped round to B.
    struct Case { int scale, rootNote; const char* name; const char* key; };
    const Case cases[] { { 0, 0, "Major", "C" }, { 1, 14, "Natural Minor", "D" }, { 2, 7, "Major", "G" }, { 1, -1, "Natural Minor", "" } };

    for (const auto& c : cases)
    {
        // Each case needs a world and a manager of its own, because it is the first fill that is
        // looked at. Changing the scale on a manager already bound would go through the change
        // callbacks instead.
        test::EditBufferWorld fresh;
        fresh.link.setScale ((int8_t) c.scale);
        fresh.link.setRootNote ((int8_t) c.rootNote);
        SongEditBufferManager editBuffer;
        editBuffer.setupBindings (fresh.persistent, fresh.runtime);
        const auto tuning = editBuffer.getEditSong().getTuningEntry();
        EXPECT_EQ (tuning["name"].toString(), c.name) << c.scale;
        EXPECT_EQ (tuning["key"].toString(), c.key) << c.rootNote;
    }
}

TEST_F (SongEditBufferTest, LoadedOrSavedSinceConnectFollowsTheLinkState)
{
    setUp (false);
    // Nothing is loaded or saved in this test, so the flag moves with the link alone: true without
    // a connection, false from the moment one is made, and true again when it ends.
    EXPECT_TRUE (manager->getFlags().isLoadedOrSavedSinceConnect());
    world.setConnected (true);
    EXPECT_FALSE (manager->getFlags().isLoadedOrSavedSinceConnect());
    world.setConnected (false);
    EXPECT_TRUE (manager->getFlags().isLoadedOrSavedSinceConnect());

    // The same has to hold for a manager that finds the link already up. It sees no change of
    // state, so the flag must be right from the bindings themselves, and the first fill must not
    // count as an edit.
    test::EditBufferWorld connected;
    connected.setConnected (true);
    SongEditBufferManager editBuffer;
    editBuffer.setupBindings (connected.persistent, connected.runtime);
    EXPECT_FALSE (editBuffer.getFlags().isLoadedOrSavedSinceConnect());
    EXPECT_FALSE (editBuffer.getFlags().isEditBufferModified());
}

TEST_F (SongEditBufferTest, ALibraryPresetTheSongNamesIsCopiedNotTakenOutOfItsList)
{
    // A default-constructed juce::Uuid is a new random one, not a null one, so the const object
    // already holds the identity shared by the library preset and the song's reference.
    const juce::Uuid presetUuid;
    PresetEntry libraryPreset (KiruMode::Lead);
    libraryPreset.setUuid (presetUuid);
    libraryPreset.setName ("Library Lead");
    auto listTree = world.presets.getListForMode (KiruMode::Lead);
    listTree.appendChild (libraryPreset.getTree(), nullptr);
    // A deep copy, since the tree itself would follow any change made to the preset and always
    // compare equal to itself.
    const auto before = libraryPreset.getTree().createCopy();

    SongEntry song;
    // The reference is a file name of the form name_uuid.veltpreset. The uuid part ties it to an
    // entry of the list.
    song.getPresetRef (KiruMode::Lead).setFileName ("Library Lead_" + presetUuid.toString() + ".veltpreset");

    PresetBuffer lead (KiruMode::Lead);
    lead.attachToSong (song, PresetList (listTree));
    // Two questions are asked here: comparing trees with == or != tells whether they are the same
    // object, isEquivalentTo whether their contents match. A copy must differ in the first and
    // agree in the second.
    EXPECT_NE (lead.presetEntry.getTree(), libraryPreset.getTree());
    EXPECT_TRUE (lead.presetEntry.getTree().isEquivalentTo (before));

    lead.copyFromDevice (world.link);
    // A tree has one parent at a time, so appending the library's own tree here would take it out
    // of its list. Together with the fill from the device above, this is the use that would damage
    // the library if the buffer shared its preset.
    world.runtime.appendChild (lead.presetEntry.getTree(), nullptr);

    EXPECT_EQ (libraryPreset.getTree().getParent(), listTree);
    EXPECT_EQ (listTree.getNumChildren(), 1);
    EXPECT_TRUE (libraryPreset.getTree().isEquivalentTo (before));

    // A uuid the list lacks gives a new preset of the mode.
    PresetBuffer bass (KiruMode::Bass);
    song.getPresetRef (KiruMode::Bass).setFileName ("Other_" + juce::Uuid().toString() + ".veltpreset");
    bass.attachToSong (song, PresetList (world.presets.getListForMode (KiruMode::Bass)));
    EXPECT_EQ (bass.presetEntry.getTree()["mode"].toString(), "Bass");
    // Only the wrapper that fits the mode is bound: the synth patch for Bass, the kit patch for
    // Drums further down. Code that handles a preset buffer has to choose by mode.
    EXPECT_TRUE (bass.synthPatch.isBound());
    EXPECT_FALSE (bass.kitPatch.isBound());

    // A preset only the device holds stands in the list without content: the buffer gets a new
    // preset of the mode under its identity, whose patch the device's values can fill.
    const juce::Uuid deviceUuid;
    auto drumsList = world.presets.getListForMode (KiruMode::Drums);
    drumsList.appendChild (PresetEntry::makeDeviceStandIn (juce::URL ("kiru://K2A0001234/Presets/Drum/Kit_" + deviceUuid.toString() + ".veltpreset"),
                                                           deviceUuid, "Device Kit"), nullptr);
    PresetBuffer drums (KiruMode::Drums);
    song.getPresetRef (KiruMode::Drums).setFileName ("Kit_" + deviceUuid.toString() + ".veltpreset");
    drums.attachToSong (song, PresetList (drumsList));
    EXPECT_EQ (drums.presetEntry.getTree()["mode"].toString(), "Drums");
    // The name comes from the entry in the list and not from the file name, whose name part is
    // only "Kit".
    EXPECT_EQ (drums.presetEntry.getName(), "Device Kit");
    EXPECT_EQ (drums.presetEntry.getUuid(), deviceUuid);
    EXPECT_TRUE (drums.kitPatch.isBound());
    EXPECT_TRUE (drums.modifierList.isBound());
    EXPECT_EQ (drumsList.getChild (0).getNumChildren(), 1) << "the stand-in itself stays as it was";
}

//==================================================================================================
// Device root and per-mode properties to the buffer: each row, connected and not. The echo ends
// after one round: the device property and the buffer property each change once.

namespace
{
    // One row of the table: a device write and the buffer property it should change. The trees are
    // reached through functions because they exist only once the test has called setUp.
    struct RootCase
    {
        const char* name;
        // Runs after setUp and before the recorder is cleared, so it can move the buffer away from
        // the expected value without its writes being counted.
        std::function<void (test::EditBufferWorld&)> before;     // may be empty
        std::function<void (KiruDeviceProperties&)> writeDevice;
        // Counted over the device tree and everything below it, so the property may sit on the
        // device's root or on one of its per-mode children.
        juce::Identifier deviceProperty;
        std::function<juce::ValueTree (SongEditBufferTest&)> bufferTree;
        juce::Identifier bufferProperty;
        juce::var expected;
        // A device value the buffer cannot hold comes back in the form the buffer holds it.
        int deviceWritesConnected = 1, deviceWritesNotConnected = 1;
    };
}

// The first value of the parameter is the row, the second the link state, so each row runs twice.
class DeviceToBufferRows : public SongEditBufferTest, public testing::WithParamInterface<std::tuple<int, bool>>
{
public:
    // A function and not a plain table: the rows are built on the first call, so their number is
    // right whenever the instantiation below asks for it.
    static const std::vector<RootCase>& cases();
};

const std::vector<RootCase>& DeviceToBufferRows::cases()
{
    using T = SongEditBufferTest;
    // Rows ending in two numbers hold values the buffer can't keep. Root note 14 becomes "D",
    // which goes back as 2: two device writes in either link state, since tuning callbacks don't
    // depend on the link. Quantize 7 becomes 0, and that 0 goes back only while connected: two
    // writes, or one without a connection. The first step of scaleOtherIsMajor and
    // quantizeOtherIsZero sets 1, because the buffer would otherwise already hold the expected
    // value.
    static const std::vector<RootCase> rows {
        { "songName", {}, [] (auto& d) { d.setSongName ("Night Drive"); }, "songName",
          [] (T& t) { return t.manager->getEditSong().getTree(); }, "name", "Night Drive" },
        { "tempo", {}, [] (auto& d) { d.setTempo (96.5f); }, "tempo",
          [] (T& t) { return t.manager->getEditSong().getTree(); }, "tempo", 96.5 },
        { "scaleMinor", {}, [] (auto& d) { d.setScale (1); }, "scale",
          [] (T& t) { return t.manager->getEditSong().getTuningEntry(); }, "name", "Natural Minor" },
        { "scaleOtherIsMajor", [] (auto& w) { w.link.setScale (1); }, [] (auto& d) { d.setScale (2); }, "scale",
          [] (T& t) { return t.manager->getEditSong().getTuningEntry(); }, "name", "Major", 2, 2 },
        { "rootNote", {}, [] (auto& d) { d.setRootNote (2); }, "rootNote",
          [] (T& t) { return t.manager->getEditSong().getTuningEntry(); }, "key", "D" },
        { "rootNoteAboveAnOctave", {}, [] (auto& d) { d.setRootNote (14); }, "rootNote",
          [] (T& t) { return t.manager->getEditSong().getTuningEntry(); }, "key", "D", 2, 2 },
        { "modePresetName", {}, [] (auto& d) { d.setModePresetName (KiruMode::Bass, "Deep Bass"); }, "name",
          [] (T& t) { return t.manager->getPresetBuffer (KiruMode::Bass).presetEntry.getTree(); }, "name", "Deep Bass" },
        { "quantizeKept", {}, [] (auto& d) { d.setQuantize (KiruMode::Chords, 2); }, "quantize",
          [] (T& t) { return t.manager->getEditSong().getMode (KiruMode::Chords).getTree(); }, "quantizationMode", 2 },
        { "quantizeOtherIsZero", [] (auto& w) { w.link.setQuantize (KiruMode::Chords, 1); }, [] (auto& d) { d.setQuantize (KiruMode::Chords, 7); }, "quantize",
          [] (T& t) { return t.manager->getEditSong().getMode (KiruMode::Chords).getTree(); }, "quantizationMode", 0, 2, 1 },
        { "delay", {}, [] (auto& d) { d.setDelay (KiruMode::Lead, 77); }, "delay",
          [] (T& t) { return t.soundPatch (KiruMode::Lead); }, "delayLevel", 77 },
        { "reverb", {}, [] (auto& d) { d.setReverb (KiruMode::Bass, 40); }, "reverb",
          [] (T& t) { return t.soundPatch (KiruMode::Bass); }, "reverbLevel", 40 },
        { "volume", {}, [] (auto& d) { d.setVolume (KiruMode::Drums, 150); }, "volume",
          [] (T& t) { return t.manager->getEditSong().getMode (KiruMode::Drums).getTree(); }, "volume", 150 },
        { "bezierCurvesData", {}, [] (auto& d) { d.setBezierCurves (KiruMode::Chords, "YmV6aWVy"); }, "bezierCurvesData",
          [] (T& t) { return t.presetChild (KiruMode::Chords, "BezierCurvesEntry"); }, "bezierCurvesData", "YmV6aWVy" },
        { "gestureCurveAssignmentsData", {}, [] (auto& d) { d.setGestureCurveAssignments (KiruMode::Lead, "Z2VzdHVyZQ=="); }, "gestureCurveAssignmentsData",
          [] (T& t) { return t.presetChild (KiruMode::Lead, "GestureCurveAssignmentsEntry"); }, "curveAssignmentsData", "Z2VzdHVyZQ==" },
        { "eventCurveAssignmentsData", {}, [] (auto& d) { d.setEventCurveAssignments (KiruMode::Drums, "ZXZlbnQ="); }, "eventCurveAssignmentsData",
          [] (T& t) { return t.presetChild (KiruMode::Drums, "EventCurveAssignmentsEntry"); }, "curveAssignmentsData", "ZXZlbnQ=" },
        { "tuning", {}, [] (auto& d) { d.setModeTuning (KiruMode::Lead, "57, 59, 60, 62, 64, 65, 67, 69", false); }, "tuning",
          [] (T& t) { return t.presetChild (KiruMode::Lead, "TuningEntry"); }, "tuning", "57, 59, 60, 62, 64, 65, 67, 69" },
        { "tuningNamesTheScale", {}, [] (auto& d) { d.setModeTuning (KiruMode::Bass, "45, 47, 48, 50, 52, 57, 59, 60", false); }, "tuning",
          [] (T& t) { return t.presetChild (KiruMode::Bass, "TuningEntry"); }, "name", "Minor Pentatonic" },
        { "drumTuningKeepsItsName", {}, [] (auto& d) { d.setModeTuning (KiruMode::Drums, "36, 38, 40, 41, 43, 45, 47, 48", false); }, "tuning",
          [] (T& t) { return t.presetChild (KiruMode::Drums, "TuningEntry"); }, "tuning", "36, 38, 40, 41, 43, 45, 47, 48" },
    };
    return rows;
}

TEST_P (DeviceToBufferRows, EachDevicePropertyReachesItsBufferPropertyOnceAndTheEchoStops)
{
    const auto& c = cases()[(size_t) std::get<0> (GetParam())];
    const bool connected = std::get<1> (GetParam());

    setUp (connected);

    if (c.before)
        c.before (world);

    // Forgets the writes of the preparation, so that the counts below belong to the one device
    // write under test.
    recorder->clear();
    const auto target = c.bufferTree (*this);
    ASSERT_TRUE (target.isValid());
    // Without this a row whose expected value already stood in the buffer would pass with no
    // binding at all.
    ASSERT_NE (target[c.bufferProperty], c.expected) << "the case must change the buffer";

    c.writeDevice (world.link);

    EXPECT_EQ (target[c.bufferProperty], c.expected);
    // A device change reaches the buffer, and the buffer's change may go back to the device. A
    // value equal to the one already there is no change, so one write is normal and two mean that
    // a corrected value came back. More would mean the two sides keep answering each other.
    EXPECT_EQ (recorder->count (world.device(), c.deviceProperty), connected ? c.deviceWritesConnected : c.deviceWritesNotConnected)
        << "the echo must end after one round";
    EXPECT_EQ (recorder->count (target, c.bufferProperty), 1);
    // A change that comes from the device counts as a modification too, but only while connected.
    EXPECT_EQ (modified(), connected);
}

INSTANTIATE_TEST_SUITE_P (Table, DeviceToBufferRows,
                          testing::Combine (testing::Range (0, (int) DeviceToBufferRows::cases().size()), testing::Bool()),
                          [] (const auto& instance)
                          {
                              // Joins the row's name and the link state, as in "tempoConnected".
                              // Two rows with the same name would give the same test name, so each
                              // new row needs a name of its own.
                              return std::string (DeviceToBufferRows::cases()[(size_t) std::get<0> (instance.param)].name)
                                   + (std::get<1> (instance.param) ? "Connected" : "NotConnected");
                          });

TEST_P (BothLinkStates, AReverbForTheDrumsChangesNothingInTheKit)
{
    setUp (GetParam());
    // The drums have a reverb setting on the device but no reverbLevel in their kit, so the value
    // has nowhere to go. The copy shows that nothing else in the kit moved either.
    const auto kit = soundPatch (KiruMode::Drums).createCopy();
    world.link.setReverb (KiruMode::Drums, 40);
    EXPECT_TRUE (soundPatch (KiruMode::Drums).isEquivalentTo (kit));
    EXPECT_FALSE (soundPatch (KiruMode::Drums).hasProperty ("reverbLevel"));
}

TEST_P (BothLinkStates, ModifierAndSeekerRecordsReplaceTheBufferLists)
{
    setUp (GetParam());
    world.link.setModifiers (KiruMode::Bass, { "YQ==", "Yg==", "Yw==" });
    world.link.setSeekers (KiruMode::Chords, { "cw==" });

    const auto modifiers = presetChild (KiruMode::Bass, "ModifierList");
    EXPECT_EQ (textsOf (modifiers, modifierDataId), juce::StringArray ({ "YQ==", "Yg==", "Yw==" }));
    // The children must be proper modifier entries, as readers of the list look for that type; the
    // texts alone would match on children of another type as well.
    for (const auto& child : modifiers)
        EXPECT_TRUE (child.hasType (ModifierEntry::Ids::treeType));
    EXPECT_EQ (textsOf (presetChild (KiruMode::Chords, "SeekerList"), seekerDataId), juce::StringArray ({ "cw==" }));

    // An empty list from the device clears the buffer's list. It isn't taken as "no news" that
    // leaves the old three records standing.
    world.link.setModifiers (KiruMode::Bass, {});
    EXPECT_EQ (presetChild (KiruMode::Bass, "ModifierList").getNumChildren(), 0);
}

TEST_P (BothLinkStates, ANegativeRootNoteLeavesTheKeyEmptyAndTheDeviceAtMinusOne)
{
    setUp (GetParam());
    world.link.setRootNote (-1);
    EXPECT_EQ (songTuning()["key"].toString(), "");
    EXPECT_EQ (world.link.getRootNote(), -1);
    // The empty key turns back into -1, which is what the device already holds, so there is no
    // second write. Compare root note 14, which comes back as 2 and is written twice.
    EXPECT_EQ (recorder->count (world.device(), "rootNote"), 1);
}

INSTANTIATE_TEST_SUITE_P (LinkStates, BothLinkStates, testing::Bool(), linkStateName);

//==================================================================================================
// Patch parameters, device to buffer: every parameter under its own name, unscaled. The names
// are the device's patch records' as written down for the device, not read from the code.

namespace
{
    // The position in a list matters only for the test values, which are derived from the index. A
    // name missing here is simply not tested, so a parameter added to the patch has to be added by
    // hand.
    const juce::StringArray synthParameters {
        "synthMode", "octave", "osc1Multiplier", "osc1Detune", "osc1Mix", "osc2Multiplier", "osc2Detune", "osc2Mix", "ringMod",
        "noiseMix", "osc1Vibrato", "osc2Vibrato", "osc1Ramp1Start", "osc1Ramp1End", "osc1Ramp1Time", "osc1Ramp2Start",
        "osc1Ramp2End", "osc1Ramp2Time", "osc1Ramp3Start", "osc1Ramp3End", "osc1Ramp3Time", "osc2Ramp1Start", "osc2Ramp1End",
        "osc2Ramp1Time", "osc2Ramp2Start", "osc2Ramp2End", "osc2Ramp2Time", "osc2Ramp3Start", "osc2Ramp3End", "osc2Ramp3Time",
        "ampEnvAttack", "ampEnvPeakVelocity", "ampEnvDecay", "ampEnvSustain", "ampEnvSustainVelocity", "ampEnvRelease",
        "ampEnvReleaseVelocity", "filterEnvAttack", "filterEnvPeakVelocity", "filterEnvDecay", "filterEnvSustain",
        "filterEnvSustainVelocity", "filterEnvRelease", "filterEnvReleaseVelocity", "vca2EnvAttack", "vca2EnvPeakVelocity",
        "vca2EnvDecay", "vca2EnvSustain", "vca2EnvSustainVelocity", "vca2EnvRelease", "vca2EnvReleaseVelocity", "envSelect",
        "wgMode", "wgPitch", "wgRegeneration", "wgDampOnHold", "wgDampOnRelease", "wgMixBack", "wgMixForward", "wgLFOMod",
        "filterMode", "filterCutoff", "filterCutoffKey", "filterCutoffEnv", "filterResonance", "filterResonanceEnv", "lfoRate",
        "lfoMode", "outputLevel", "reverbLevel", "delayLevel", "effectSelect", "effectDepth", "effectParam1", "effectParam2",
        "modSource1_1Destination", "modSource1_1Weight", "modSource1_2Destination", "modSource1_2Weight", "modSource1_3Destination",
        "modSource1_3Weight", "modSource2_1Destination", "modSource2_1Weight", "modSource2_2Destination", "modSource2_2Weight",
        "modSource2_3Destination", "modSource2_3Weight", "modSource3_1Destination", "modSource3_1Weight", "modSource3_2Destination",
        "modSource3_2Weight", "modSource3_3Destination", "modSource3_3Weight", "modSource4_1Destination", "modSource4_1Weight",
        "modSource4_2Destination", "modSource4_2Weight", "modSource4_3Destination", "modSource4_3Weight" };

    const juce::StringArray drumParameters {
        "drumMode", "ampVelocity", "snapLevel", "snapColor", "bendDepth", "bendTime", "modulationRatio", "modulationDetune",
        "modulationDepth", "modulationVelocityDepth", "decayRelease", "decayHold", "ensnare", "grit", "flamCount", "flamRate",
        "fuzz", "level", "pan", "tailLevel", "tailDelay", "tailDecay", "fx", "note" };

    // Several names, such as level, pan and flamRate, are used by the drums as well. A patch of
    // the kit is therefore told apart by its type and index and never by its parameters.
    const juce::StringArray cymbalParameters {
        "cymbalMode", "ampVelocity", "pitch", "color", "filterCutoff", "filterVelocity", "filterDecay", "decayRelease",
        "decayHold", "flamCount", "flamRate", "level", "pan", "fx" };

    const juce::StringArray shakerParameters {
        "shakerMode", "velocityResponse", "shakeResponse", "pitch", "resonance", "density", "decay", "level", "pan", "fx" };

    // Pairs a patch on the device with the tree that mirrors it in the buffer, and names the
    // parameters both should have.
    struct PatchCase
    {
        const char* name;
        ModeId mode;
        const juce::StringArray* parameters;
        // Returns a reference to the device's own wrapper. The lambdas spell out their return type
        // because a plain lambda would return the wrapper by value.
        std::function<ValueTreeWrapper& (KiruDeviceProperties&)> devicePatch;
        const char* bufferType;     // the buffer patch, or the kit's child of this type and index
        // Compared with the child's "index" property; -1 stands for a patch that isn't numbered,
        // which is the synth patch or the single shaker.
        int index;
    };

    // Each synth mode and each numbered instrument of the kit has a row, so a binding made for the
    // wrong index fails under its own name, such as "Drum3Connected".
    const PatchCase patchCases[] {
        { "BassSynth", KiruMode::Bass, &synthParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getSynthPatch (KiruMode::Bass); }, "SynthPatch", -1 },
        { "ChordsSynth", KiruMode::Chords, &synthParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getSynthPatch (KiruMode::Chords); }, "SynthPatch", -1 },
        { "LeadSynth", KiruMode::Lead, &synthParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getSynthPatch (KiruMode::Lead); }, "SynthPatch", -1 },
        { "Drum0", KiruMode::Drums, &drumParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getDrum (0); }, "DrumPatch", 0 },
        { "Drum1", KiruMode::Drums, &drumParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getDrum (1); }, "DrumPatch", 1 },
        { "Drum2", KiruMode::Drums, &drumParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getDrum (2); }, "DrumPatch", 2 },
        { "Drum3", KiruMode::Drums, &drumParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getDrum (3); }, "DrumPatch", 3 },
        { "Drum4", KiruMode::Drums, &drumParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getDrum (4); }, "DrumPatch", 4 },
        { "Cymbal0", KiruMode::Drums, &cymbalParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getCymbal (0); }, "CymbalPatch", 0 },
        { "Cymbal1", KiruMode::Drums, &cymbalParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getCymbal (1); }, "CymbalPatch", 1 },
        { "Cymbal2", KiruMode::Drums, &cymbalParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getCymbal (2); }, "CymbalPatch", 2 },
        { "Shaker", KiruMode::Drums, &shakerParameters, [] (auto& d) -> ValueTreeWrapper& { return d.getKitPatch().getShaker(); }, "ShakerPatch", -1 },
    };
}

class PatchParameterRows : public SongEditBufferTest, public testing::WithParamInterface<std::tuple<int, bool>>
{
protected:
    /** The buffer's patch, found through the preset tree (never through the buffer's wrappers). */
    juce::ValueTree bufferPatch (const PatchCase& c)
    {
        // Goes by the preset tree, so a wrapper bound to a tree outside the preset can't make the
        // tests pass.
        const auto patch = soundPatch (c.mode);

        if (c.mode != KiruMode::Drums)
            return patch;

        // A negative index matches on the type alone, which fits the shaker. For the others the
        // index decides: drum 2 and cymbal 2 share the index but not the type.
        for (const auto& child : patch)
            if (child.hasType (c.bufferType) && (c.index < 0 || (int) child["index"] == c.index))
                return child;

        return {};
    }
};

TEST_P (PatchParameterRows, EveryDeviceParameterReachesTheBufferPatchUnscaled)
{
    const auto& c = patchCases[std::get<0> (GetParam())];
    const bool connected = std::get<1> (GetParam());
    setUp (connected);

    auto& device = c.devicePatch (world.link);
    const auto target = bufferPatch (c);
    ASSERT_TRUE (target.isValid());

    // All parameters of a patch are written one after another into the same patch, so a write that
    // also disturbed a name tested later would be put right there, but the count of one per name
    // would not hold.
    for (int i = 0; i < c.parameters->size(); ++i)
    {
        const juce::Identifier parameter ((*c.parameters)[i]);
        // Each parameter gets a different value, so two crossed names can't hide each other. The
        // 99 synth names run from 255 down to 157, which also keeps them above 127, where a signed
        // byte would turn negative.
        const int value = 255 - i;      // every byte value stays what it is

        device.setInt (value, parameter, false);

        EXPECT_EQ ((int) target[parameter], value) << parameter.toString();
        // One change means the value was not written back to the device's patch by the edit it
        // caused in the buffer.
        EXPECT_EQ (recorder->count (device.getTree(), parameter), 1) << parameter.toString();
    }

    EXPECT_EQ (modified(), connected);
}

TEST_P (PatchParameterRows, ABufferPatchEditNeverWritesTheDevicePatch)
{
    const auto& c = patchCases[std::get<0> (GetParam())];
    const bool connected = std::get<1> (GetParam());
    setUp (connected);

    auto& device = c.devicePatch (world.link);
    auto target = bufferPatch (c);
    // Taken before the edits; the device's live tree would otherwise be compared with itself.
    const auto deviceBefore = device.getTree().createCopy();

    for (int i = 0; i < c.parameters->size(); ++i)
        target.setProperty ((*c.parameters)[i], 100 + i, nullptr);

    // Only the patch tree is compared. Edits of reverbLevel and delayLevel in a synth patch do
    // reach the device while connected, but they go to the mode's settings as reverb and delay, as
    // the table of buffer edits further down shows.
    EXPECT_TRUE (device.getTree().isEquivalentTo (deviceBefore));
    EXPECT_EQ (modified(), connected);
}

INSTANTIATE_TEST_SUITE_P (Table, PatchParameterRows,
                          testing::Combine (testing::Range (0, (int) std::size (patchCases)), testing::Bool()),
                          [] (const auto& instance)
                          {
                              return std::string (patchCases[std::get<0> (instance.param)].name) + (std::get<1> (instance.param) ? "Connected" : "NotConnected");
                          });

//==================================================================================================
// Loop data, device to buffer (the song part's "LoopData"); loop edits in the buffer write nothing.

namespace
{
    // One device write to the loop data of a mode and the property it should set in the song part.
    // The same write is used for all four modes.
    struct LoopCase
    {
        const char* name;
        std::function<void (KiruLoopData&)> writeDevice;
        const char* property;
        juce::var expected;
    };

    // The checksum is a number on the device and a text in the buffer: lower-case hexadecimal
    // without leading zeros. 43981 is 0xabcd and becomes "abcd", 0x00f00d01 becomes "f00d01", and
    // 0 is "0", not an empty text. 0xdeadbeef lies above the range of a signed 32-bit integer and
    // must still come out with eight digits and no minus sign.
    const LoopCase loopCases[] {
        { "writeIndex", [] (auto& l) { l.setWriteIndex (123456); }, "writeIndex", 123456 },
        { "recordStartTime", [] (auto& l) { l.setRecordStartTime (480); }, "recordStartTime", 480 },
        { "recordStopTime", [] (auto& l) { l.setRecordStopTime (7680); }, "recordStopTime", 7680 },
        { "lastEventTime", [] (auto& l) { l.setLastEventTime (7000); }, "lastEventTime", 7000 },
        { "nBars", [] (auto& l) { l.setNBars (16); }, "nBars", 16 },
        { "eventData", [] (auto& l) { l.setEventData ("AAECAw=="); }, "eventData", "AAECAw==" },
        { "crcAbcd", [] (auto& l) { l.setEventDataCrc (43981); }, "eventDataCrc", "abcd" },
        { "crcZero", [] (auto& l) { l.setEventDataCrc (0); }, "eventDataCrc", "0" },
        { "crcNoLeadingZeros", [] (auto& l) { l.setEventDataCrc (0x00f00d01u); }, "eventDataCrc", "f00d01" },
        { "crcFullWidth", [] (auto& l) { l.setEventDataCrc (0xdeadbeefu); }, "eventDataCrc", "deadbeef" },
    };
}

class LoopDataRows : public SongEditBufferTest, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P (LoopDataRows, EachDeviceLoopValueReachesTheSongPartOfItsMode)
{
    const auto& c = loopCases[std::get<0> (GetParam())];
    const bool connected = std::get<1> (GetParam());
    setUp (connected);

    // The four modes run in one test on the same manager, so the recorder is cleared for each of
    // them; otherwise the counts would add up from mode to mode.
    for (auto mode : { KiruMode::Drums, KiruMode::Bass, KiruMode::Chords, KiruMode::Lead })
    {
        auto target = songPart (mode).getChildWithName ("LoopData");
        ASSERT_TRUE (target.isValid());
        recorder->clear();

        c.writeDevice (world.link.getLoopData (mode));

        EXPECT_EQ (target[c.property], c.expected) << KiruMode::getName (mode);
        // Counting on the whole device covers the loop data of the other modes too, so a write
        // that went to a second mode would make this 2.
        EXPECT_EQ (recorder->count (world.device(), c.property), 1);
        EXPECT_EQ (recorder->count (songTree(), c.property), 1) << "only the part of the mode changes";
        EXPECT_EQ (modified(), connected);

        // A loop edit in the buffer writes nothing to the device, connected or not.
        recorder->clear();
        // Edits the song part directly, as a change made on the computer would. The number depends
        // on the mode, so the parts don't end up alike.
        target.setProperty ("nBars", 3 + (int) mode, nullptr);
        // Counts changes to any property below the device, not just nBars, so a side effect such
        // as an update command would be noticed as well.
        EXPECT_EQ (recorder->countAll (world.device()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, LoopDataRows,
                          testing::Combine (testing::Range (0, (int) std::size (loopCases)), testing::Bool()),
                          [] (const auto& instance)
                          {
                              return std::string (loopCases[std::get<0> (instance.param)].name) + (std::get<1> (instance.param) ? "Connected" : "NotConnected");
                          });

//==================================================================================================
// The buffer to the device: while connected each edit the device knows of is written once, and
// echoes back unchanged; while not, nothing is written and the buffer stays unmodified.

namespace
{
    // The opposite direction of the earlier table: an edit of the buffer and the place on the
    // device where it should arrive.
    struct PushCase
    {
        const char* name;
        // Runs after setUp with its writes left out of the count, for rows that need another
        // starting value.
        std::function<void (SongEditBufferTest&)> prepare;      // may be empty
        std::function<void (SongEditBufferTest&)> editBuffer;
        // Names the exact child that holds the property. Names such as "volume" stand once for
        // each mode, so a search from the root could not tell which part was written.
        std::function<juce::ValueTree (KiruDeviceProperties&)> deviceTree;
        juce::Identifier deviceProperty;
        juce::var expected;
    };
}

class BufferToDeviceRows : public SongEditBufferTest, public testing::WithParamInterface<std::tuple<int, bool>>
{
public:
    static const std::vector<PushCase>& cases();
};

const std::vector<PushCase>& BufferToDeviceRows::cases()
{
    using T = SongEditBufferTest;
    // These helpers build the functions that find a device tree for a mode. The mode is captured
    // by value and the rows keep copies, so the rows stay usable after this function has returned.
    const auto root = [] (KiruDeviceProperties& d) { return d.getTree(); };
    const auto settings = [] (ModeId mode) { return [mode] (KiruDeviceProperties& d) { return d.getModeSettings (mode); }; };
    const auto presetName = [] (ModeId mode) { return [mode] (KiruDeviceProperties& d) { return deviceModeChild (d.getTree(), "modePresetName", "mode", mode); }; };

    // In partQuantizeOtherIsZero the device is first set to 1, which reaches the buffer too. The
    // edit to 7 must then arrive as 0. Without the first step the row could not show a change, as
    // the device would already hold 0.
    static const std::vector<PushCase> rows {
        { "songName", {}, [] (T& t) { t.manager->getEditSong().setName ("Sunday"); }, root, "songName", "Sunday" },
        { "tempo", {}, [] (T& t) { t.manager->getEditSong().setTempo (133.0f); }, root, "tempo", 133.0 },
        { "partVolume", {}, [] (T& t) { t.manager->getEditSong().getMode (KiruMode::Bass).setVolume (99); }, settings (KiruMode::Bass), "volume", 99 },
        { "partQuantizeKept", {}, [] (T& t) { t.manager->getEditSong().getMode (KiruMode::Chords).setQuantizationMode (2); }, settings (KiruMode::Chords), "quantize", 2 },
        { "partQuantizeOtherIsZero", [] (T& t) { t.world.link.setQuantize (KiruMode::Lead, 1); },
          [] (T& t) { t.manager->getEditSong().getMode (KiruMode::Lead).setQuantizationMode (7); }, settings (KiruMode::Lead), "quantize", 0 },
        { "presetName", {}, [] (T& t) { t.manager->getPresetBuffer (KiruMode::Lead).presetEntry.setName ("Solo"); }, presetName (KiruMode::Lead), "name", "Solo" },
        { "synthReverbLevel", {}, [] (T& t) { t.soundPatch (KiruMode::Chords).setProperty ("reverbLevel", 33, nullptr); }, settings (KiruMode::Chords), "reverb", 33 },
        { "synthDelayLevel", {}, [] (T& t) { t.soundPatch (KiruMode::Bass).setProperty ("delayLevel", 44, nullptr); }, settings (KiruMode::Bass), "delay", 44 },
    };
    return rows;
}

TEST_P (BufferToDeviceRows, EachBufferEditReachesTheDeviceOnlyWhileConnected)
{
    const auto& c = cases()[(size_t) std::get<0> (GetParam())];
    const bool connected = std::get<1> (GetParam());
    setUp (connected);

    if (c.prepare)
        c.prepare (*this);

    recorder->clear();
    const auto target = c.deviceTree (world.link);
    ASSERT_TRUE (target.isValid());
    // Kept for the case without a connection, where the device must still hold exactly this value
    // afterwards.
    const auto before = target[c.deviceProperty];
    ASSERT_NE (before, c.expected);

    c.editBuffer (*this);

    if (connected)
    {
        EXPECT_EQ (target[c.deviceProperty], c.expected);
        // One write only: the device's change comes back to the buffer, finds the same value there
        // and goes no further.
        EXPECT_EQ (recorder->count (target, c.deviceProperty), 1);
    }
    else
    {
        EXPECT_EQ (target[c.deviceProperty], before);
        EXPECT_EQ (recorder->count (target, c.deviceProperty), 0);
    }

    // Without a connection an edit leaves the flag alone, so the flag speaks of changes made
    // together with a device and not of edits in general.
    EXPECT_EQ (modified(), connected);
}

INSTANTIATE_TEST_SUITE_P (Table, BufferToDeviceRows,
                          testing::Combine (testing::Range (0, (int) BufferToDeviceRows::cases().size()), testing::Bool()),
                          [] (const auto& instance)
                          {
                              return std::string (BufferToDeviceRows::cases()[(size_t) std::get<0> (instance.param)].name)
                                   + (std::get<1> (instance.param) ? "Connected" : "NotConnected");
                          });

TEST_F (SongEditBufferTest, APartVolumeEditSendsTheUpdateCommandEvenWhenTheVolumeIsUnchanged)
{
    setUp (true);
    auto part = songPart (KiruMode::Chords);

    // The first round: the edit writes the device volume once and sends the command once.
    part.setProperty (volumeId, 120, nullptr);
    EXPECT_EQ (world.link.getVolume (KiruMode::Chords), 120);
    EXPECT_EQ (recorder->count (world.device(), updateCommandId), 1);
    // The command is a property on the device's root, not on the mode's settings, so it is read
    // there.
    EXPECT_EQ ((int) world.device()[updateCommandId], 4);

    // The device's own change comes into the part, whose echo finds the device volume unchanged:
    // the update command is heard all the same.
    world.link.setVolume (KiruMode::Chords, 50);
    EXPECT_EQ ((int) part[volumeId], 50);
    // The second round: the device's own change to 50 is the second volume write. The part takes
    // it over and passes 50 back, which changes nothing, so there is no third.
    EXPECT_EQ (recorder->count (world.device(), volumeId), 2);
    // The command carries the same value both times and is still heard twice. Setting a tree
    // property to the value it already has normally tells no listener, so a command that relied on
    // plain setting would be lost here.
    EXPECT_EQ (recorder->count (world.device(), updateCommandId), 2);
}

TEST_F (SongEditBufferTest, RenamingAPresetTuningWhileConnectedWritesThePresetsOwnName)
{
    setUp (false);
    auto& lead = manager->getPresetBuffer (KiruMode::Lead);
    lead.presetEntry.setName ("Kept Local");       // not sent: no device
    world.setConnected (true);

    // The property edited is called "name" too, but it belongs to the tuning below the preset. The
    // name that goes to the device has to be read from the preset entry; taking it from the
    // changed tree would rename the preset to "Dorian".
    lead.tuningEntry.getTree().setProperty (nameId, "Dorian", nullptr);

    EXPECT_EQ (world.link.getModePresetName (KiruMode::Lead), "Kept Local");
}

TEST_P (BothLinkStates, ATuningPropertyOnTheSongTreeItselfWritesScaleAndRootNoteWhileConnected)
{
    const bool connected = GetParam();
    setUp (connected);

    // Values the song tuning reads the same as what it holds ("Major", "C"), so nothing comes back.
    world.link.setScale (2);
    // Root note 12 is one octave above 0 and reads as "C", and scale 2 reads as "Major". The
    // buffer already holds both, so it does not change and does not correct the device, which
    // keeps 2 and 12 for the next step.
    world.link.setRootNote (12);
    ASSERT_EQ (songTuning()["name"].toString(), "Major");
    ASSERT_EQ (songTuning()["key"].toString(), "C");
    ASSERT_EQ (world.link.getScale(), 2);

    // The property stands on the song and not on its tuning entry, yet its name marks it as a
    // tuning change. That writes scale and root note together, from "Major" and "C", so both
    // become 0. This path needs a connection, unlike an edit inside the tuning entry.
    songTree().setProperty ("transpositionType", "RetainIntervals", nullptr);

    EXPECT_EQ (world.link.getScale(), connected ? 0 : 2);
    EXPECT_EQ (world.link.getRootNote(), connected ? 0 : 12);
}

//==================================================================================================
// The tuning callbacks, in any link state.

namespace
{
    // An edit of the song's tuning entry and the number it should become on the device's root.
    struct TuningCase
    {
        const char* name;
        const char* property;
        const char* value;
        const char* deviceProperty;
        int expected;
    };

    // For the scale only one thing counts, whether the name contains "Major": "Major Pentatonic"
    // gives 0, and any other name, such as "Dorian", gives 1. A key becomes its distance from C in
    // semitones, so C# is 1, Eb is 3 and the pair F#/Gb is 6. A key that isn't known gives -1, the
    // same as an empty one.
    const TuningCase songTuningCases[] {
        { "minorName", "name", "Natural Minor", "scale", 1 },
        { "nameWithoutMajorIsMinor", "name", "Dorian", "scale", 1 },
        { "majorName", "name", "Major Pentatonic", "scale", 0 },
        { "flatKey", "key", "Eb", "rootNote", 3 },
        { "pairKey", "key", "F#/Gb", "rootNote", 6 },
        { "sharpKey", "key", "C#", "rootNote", 1 },
        { "unknownKey", "key", "H", "rootNote", -1 },
        { "emptyKey", "key", "", "rootNote", -1 },
    };
}

class SongTuningRows : public SongEditBufferTest, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P (SongTuningRows, TheSongTuningNameAndKeyReachTheDeviceInAnyLinkState)
{
    const auto& c = songTuningCases[std::get<0> (GetParam())];
    // The device starts from values that differ from the expected ones: the scale is the opposite
    // one, and root note 5 appears in no row. This is done before setUp, so the first fill takes
    // these values over and the recorder doesn't see them.
    world.link.setScale (c.expected == 1 ? 0 : 1);
    world.link.setRootNote (5);
    setUp (std::get<1> (GetParam()));

    songTuning().setProperty (c.property, c.value, nullptr);

    EXPECT_EQ ((int) world.device()[c.deviceProperty], c.expected);
    // The value written comes back from the device to the tuning. That must not lead to a second
    // write, also where the device's number stands for another name than the one set, as with
    // "Dorian" and 1.
    EXPECT_LE (recorder->count (world.device(), c.deviceProperty), 1);
}

INSTANTIATE_TEST_SUITE_P (Table, SongTuningRows,
                          testing::Combine (testing::Range (0, (int) std::size (songTuningCases)), testing::Bool()),
                          [] (const auto& instance)
                          {
                              return std::string (songTuningCases[std::get<0> (instance.param)].name) + (std::get<1> (instance.param) ? "Connected" : "NotConnected");
                          });

TEST_P (BothLinkStates, APresetTuningEditReachesTheDeviceAndReloadsTheSynthPartOnce)
{
    const bool connected = GetParam();
    setUp (connected);
    auto& bass = manager->getPresetBuffer (KiruMode::Bass);
    const auto deviceTuning = deviceModeChild (world.device(), "modeTuning", "mode", KiruMode::Bass);
    const juce::String notes ("40, 42, 44, 45, 47, 49, 51, 52");

    // Sets the property on the tree directly, so the listener alone has to carry the notes to the
    // device; no method of the manager is called.
    bass.tuningEntry.getTree().setProperty (tuningId, notes, nullptr);

    EXPECT_EQ (deviceTuning[tuningId].toString(), notes);
    EXPECT_EQ (recorder->count (deviceTuning, tuningId), 1);
    // The reload is asked for once for the whole exchange. The device's echo of the new notes must
    // not ask for another one.
    EXPECT_EQ (recorder->count (world.device(), reloadId), 1);
    EXPECT_EQ (modified(), connected);

    // The same notes again change nothing on the device and reload nothing.
    recorder->clear();
    // The same notes are offered from both sides, once through the device and once through the
    // preset's tuning. Neither may cause a reload, which is what keeps an echo from reloading the
    // part again.
    world.link.setModeTuning (KiruMode::Bass, notes, false);
    bass.tuningEntry.computeNotes (notes, true);
    EXPECT_EQ (recorder->count (world.device(), reloadId), 0);

}

TEST (SongEditBufferStatics, ATuningChangeIsATuningTreeOrOneOfTheTuningProperties)
{
    struct Case { const char* type; const char* property; bool expected; };
    // Two rules decide. Any property of a TuningEntry counts, whatever its name; on another tree
    // only the names that belong to a tuning do. That is why "name" is a tuning change on a
    // TuningEntry and not on a SongEntry, where it is the title.
    const Case cases[] {
        { "TuningEntry", "name", true }, { "TuningEntry", "anything", true },
        { "SongEntry", "TuningEntry", true }, { "SongEntry", "tuning", true }, { "SongEntry", "key", true },
        { "SongEntry", "midiOctave", true }, { "SongEntry", "intervals", true }, { "PresetEntry", "transpositionType", true },
        { "SongEntry", "name", false }, { "PresetEntry", "type", false }, { "SynthPatch", "reverbLevel", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SongEditBufferManager::isTuningChange (juce::ValueTree (c.type), c.property), c.expected) << c.type << " " << c.property;
}

TEST (SongEditBufferStatics, SongEntryTreeOfAndPresetEntriesFindWithoutCreating)
{
    SongEntry song;
    juce::ValueTree holder ("Holder"), empty ("Empty");
    holder.appendChild (juce::ValueTree ("Other"), nullptr);
    holder.appendChild (song.getTree(), nullptr);

    // A song's own tree is its own answer; any other tree is searched for a song among its
    // children, past those of other types.
    EXPECT_EQ (songEntryTreeOf (song.getTree()), song.getTree());
    EXPECT_EQ (songEntryTreeOf (holder), song.getTree());
    EXPECT_FALSE (songEntryTreeOf (empty).isValid());
    // The search must leave the tree as it found it: wrappers that create what they miss would
    // have added a song here.
    EXPECT_EQ (empty.getNumChildren(), 0);
    EXPECT_FALSE (songEntryTreeOf ({}).isValid());

    juce::ValueTree list ("PresetList");
    const PresetEntry a (KiruMode::Bass), b (KiruMode::Lead);
    list.appendChild (a.getTree(), nullptr);
    list.appendChild (juce::ValueTree ("Compatibility"), nullptr);
    list.appendChild (b.getTree(), nullptr);
    // The child of another type is left out, so positions in the result aren't child indices: the
    // second preset is child 2 of the list but entry 1 here.
    const auto entries = PresetList::getPresetEntries (list);
    ASSERT_EQ (entries.size(), 2);
    EXPECT_EQ (entries[0], a.getTree());
    EXPECT_EQ (entries[1], b.getTree());
    EXPECT_TRUE (PresetList::getPresetEntries ({}).isEmpty());
}

//==================================================================================================
// Saving the buffer as a library song.

namespace
{
    class SaveTest : public SongEditBufferTest
    {
    protected:
        // Members are constructed in the order they are declared, so the folder must stay above
        // the overrides that use its path. The overrides send the saves into this folder instead
        // of the user's own.
        SaveTest() : overrides (root.get()) {}

        juce::Array<juce::File> songFiles()
        {
            // Looks at finished song files in the folder itself, without its subfolders. Temporary
            // files have other names and are missed here; namesIn further down is meant for those.
            return SongEditBufferManager::getSaveFolder().findChildFiles (juce::File::findFiles, false, "*.veltsong");
        }

        juce::ValueTree addLibrarySong (const juce::String& name, const juce::Uuid& uuid, bool readOnly)
        {
            SongEntry song;
            song.setName (name);
            song.setUuid (uuid);
            song.setReadOnly (readOnly);
            // The tree handed back is the very one the library holds, so a test can change the
            // library's song through it and later see what a save did to it.
            world.songs.addSong (song.getTree());
            return song.getTree();
        }

        /** Another holder of the flags asks for the save, as the song views do. */
        void askForSave()
        {
            // The request goes through the run-time tree that the manager listens to. No method of
            // the manager is called, so the test also covers that connection.
            SongEditBufferInterface view;
            view.attachExisting (world.runtime);
            view.requestSave();
        }

        /** The file is written on the save thread: the message loop runs until every save asked
            has ended. */
        void waitForTheSaves()
        {
            // Results of the save thread are handed back on the message thread, so just sleeping
            // would never see the save end; the message loop has to run.
            EXPECT_TRUE (test::pumpMessagesUntil ("the save thread", [this] { return ! manager->isSaving(); })) << "the saves did not end";
        }

        void requestSave()
        {
            askForSave();
            waitForTheSaves();
        }

        // Empty after a save that worked, otherwise the sentence shown to the user.
        juce::String saveStatus()   { return manager->getFlags().getTree()[SongEditBufferManager::Ids::saveStatus].toString(); }

        test::ScopedTestFolder root;
        test::ScopedFolderOverrides overrides;
        test::ScopedLogCapture logs;
    };
}

TEST_F (SaveTest, AnUnnamedBufferIsSavedUnderAFreeNameAndANewUuidInTheUserSongsFolder)
{
    // Takes the default name, so the save has to look for a free one and arrives at "New Song
    // (1)".
    addLibrarySong ("New Song", juce::Uuid(), false);
    setUp (false);
    const auto oldUuid = manager->getEditSong().getUuid();

    requestSave();

    const auto& song = manager->getEditSong();
    EXPECT_EQ (song.getName(), "New Song (1)");
    EXPECT_NE (song.getUuid(), oldUuid);
    EXPECT_FALSE (song.isReadOnly());
    EXPECT_EQ (saveStatus(), "");

    const auto files = songFiles();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "New Song (1)_" + song.getUuid().toString() + ".veltsong");
    EXPECT_EQ (files[0].getParentDirectory(), Pathfinder::getSongsFolder (Pathfinder::getMakerFolder (Pathfinder::documents, "Common"), false));
    EXPECT_EQ (song.getFile(), files[0]);

    // Read from the disk again, since the edit song in memory could be right while the file is
    // not.
    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (files[0]).wasOk());
    EXPECT_EQ (reloaded.getName(), "New Song (1)");
    EXPECT_EQ (reloaded.getUuid(), song.getUuid());
}

TEST_F (SaveTest, ANameWithPathSeparatorsStaysInTheSongsFolder)
{
    world.link.setSongName ("../../escape/me");
    setUp (false);
    requestSave();

    const auto files = songFiles();
    ASSERT_EQ (files.size(), 1);
    // Only the slashes are dropped: "../../escape/me" becomes "....escapeme", which no longer
    // leads out of the folder. The song keeps its name as typed, so file name and title may
    // differ.
    EXPECT_TRUE (files[0].getFileName().startsWith ("....escapeme_"));
    EXPECT_EQ (manager->getEditSong().getName(), "../../escape/me");
}

TEST_F (SaveTest, AReadOnlyLibrarySongOfTheSameUuidIsSavedAsANewSong)
{
    setUp (false);
    const auto uuid = manager->getEditSong().getUuid();
    // Has the uuid of the edit song, which would normally make the save write over it. As it is
    // read-only, the save makes a new song with a new uuid, and because "Factory" is taken the
    // name gets a number.
    addLibrarySong ("Factory", uuid, true);
    manager->getEditSong().setName ("Factory");

    requestSave();

    EXPECT_NE (manager->getEditSong().getUuid(), uuid);
    EXPECT_EQ (manager->getEditSong().getName(), "Factory (1)");
    EXPECT_EQ (songFiles().size(), 1);
}

// A library song of the edit song's uuid that has no file of its own: known only on the device
// (its url there), or by no file at all.
class WithoutAFile : public SaveTest, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P (Songs, WithoutAFile, testing::Values ("kiru://K2A0001234/Songs/Morning_", ""),
                          [] (const testing::TestParamInfo<const char*>& testCase)
                              { return juce::String (testCase.param).isEmpty() ? "NoUrl" : "OnlyOnTheDevice"; });

TEST_P (WithoutAFile, TheSaveWritesItsFirstFileUnderItsIdentityFromTheDevicesSong)
{
    world.link.setSongName ("Morning");
    world.link.setTempo (91.0f);
    world.link.setRootNote (2);
    setUp (true);

    // The device's song: a loop in the Bass part, as the device holds it.
    auto& deviceLoop = world.link.getLoopData (KiruMode::Bass);
    // Written after setUp, so the loop reaches the song part through the bindings and the save has
    // to pick it up from there.
    deviceLoop.setWriteIndex (42);
    deviceLoop.setNBars (2);
    deviceLoop.setEventData ("AAECAwQF");

    const auto uuid = manager->getEditSong().getUuid();
    auto librarySong = addLibrarySong ("Morning", uuid, false);
    if (juce::String (GetParam()).isNotEmpty())
        librarySong.setProperty (MediaEntry::Ids::url, juce::String (GetParam()) + uuid.toString() + ".veltsong", nullptr);

    requestSave();

    EXPECT_EQ (saveStatus(), "");
    const auto files = songFiles();
    ASSERT_EQ (files.size(), 1);
    // The uuid is the one the library already knew. Unlike a save of a song the library lacks,
    // this one keeps the identity and only adds the missing file.
    EXPECT_EQ (files[0].getFileName(), "Morning_" + uuid.toString() + ".veltsong");
    EXPECT_TRUE (logs.contains ("Saved the edit buffer as " + files[0].getFullPathName()));

    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (files[0]).wasOk());
    EXPECT_EQ (reloaded.getName(), "Morning");
    EXPECT_EQ (reloaded.getUuid(), uuid);
    EXPECT_FLOAT_EQ (reloaded.getTempo(), 91.0f);
    // Root note 2 on the device is the key D in the file, so the save takes the converted tuning
    // and not the device's number.
    EXPECT_EQ (TuningEntry::getKey (reloaded.getTuningEntry()), "D");
    const auto loop = reloaded.getMode (KiruMode::Bass).getLoopData();
    EXPECT_EQ ((int) loop["writeIndex"], 42);
    EXPECT_EQ ((int) loop["nBars"], 2);
    EXPECT_EQ (loop["eventData"].toString(), "AAECAwQF");

    // The library's entry is that song now, with its file; so is the edit song.
    EXPECT_EQ (world.songs.getNumSongs(), 1);
    // The entry that was in the library before has received the file. A second entry beside it
    // would leave this one without.
    EXPECT_EQ (SongEntry (librarySong).getFile(), files[0]);
    EXPECT_EQ (manager->getEditSong().getUuid(), uuid);
    EXPECT_EQ (manager->getEditSong().getFile(), files[0]);
}

TEST_F (SaveTest, AFailedWriteLeavesTheIdentityAndReportsIt)
{
    setUp (false);
    manager->getEditSong().setName ("Blocked");
    const auto songBefore = manager->getEditSong().getTree().createCopy();

    // A file where the Songs folder should be: nothing can be written below it.
    const auto folder = SongEditBufferManager::getSaveFolder();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    int heard = 0;
    // Listens to the flags only, from before the two requests, so each answer is counted.
    test::ChangeRecorder status (manager->getFlags().getTree());
    askForSave();
    askForSave();
    waitForTheSaves();
    // Both failures give the same sentence. Setting an equal value tells no listener by default,
    // so the second answer would go unheard unless the status is sent in a way that makes it
    // count.
    heard = status.count (manager->getFlags().getTree(), SongEditBufferManager::Ids::saveStatus);

    // The name, uuid and url change only after a file was written. A failed save that had already
    // given the song a new uuid would cut it off from its library entry.
    EXPECT_TRUE (manager->getEditSong().getTree().isEquivalentTo (songBefore));
    EXPECT_TRUE (saveStatus().startsWith ("The song \"Blocked\" was not saved"));
    EXPECT_EQ (heard, 2) << "each failure is heard, also when the text repeats";
    EXPECT_TRUE (logs.contains ("(SongEditBufferManager) -> The song \"Blocked\" was not saved"));
    ASSERT_TRUE (folder.deleteFile());
}

TEST_F (SaveTest, LoadingMetaDataFromTheLibraryChangesNothing)
{
    setUp (false);
    auto librarySong = addLibrarySong ("Mine", manager->getEditSong().getUuid(), false);
    // Something the edit song lacks, so that copying it in either direction would show up in one
    // of the two comparisons.
    librarySong.setProperty ("artist", "Someone", nullptr);
    const auto libraryBefore = librarySong.createCopy();
    const auto songBefore = manager->getEditSong().getTree().createCopy();

    SongEditBufferInterface view;
    view.attachExisting (world.runtime);
    view.requestLoadMetaData();

    EXPECT_TRUE (manager->getEditSong().getTree().isEquivalentTo (songBefore));
    EXPECT_TRUE (librarySong.isEquivalentTo (libraryBefore));
    // The lookup gives the library's own tree and not a copy, matched by the uuid.
    EXPECT_EQ (manager->findLibrarySong(), librarySong);
}

TEST_F (SaveTest, SongNamesAreTakenOnlyByAnExactMatch)
{
    addLibrarySong ("Groove", juce::Uuid(), false);
    setUp (false);
    EXPECT_TRUE (manager->isSongNameTaken ("Groove"));
    // Case and trailing spaces count, so "groove" beside "Groove" is a free name and gets no
    // number.
    EXPECT_FALSE (manager->isSongNameTaken ("groove"));
    EXPECT_FALSE (manager->isSongNameTaken ("Groove "));
    EXPECT_FALSE (manager->findLibrarySong().isValid());
}

TEST_F (SaveTest, AWritableLibrarySongOfTheSameUuidIsWrittenOverKeepingItsOwnWordsAndPictures)
{
    world.link.setTempo (97.0f);
    setUp (false);
    const auto uuid = manager->getEditSong().getUuid();
    // The path where a user song of this name and uuid belongs. The file has to exist before the
    // save for it to be an overwrite.
    const auto file = SongLibrary::userSongFile ("Mine", uuid);
    auto librarySong = addLibrarySong ("Mine", uuid, false);
    SongEntry library (librarySong);
    library.setUrl (file);
    library.setDescription ("my words");
    library.setTags ({ "#kept" });
    // Differs from the device's 97, so the result shows which side each value came from.
    library.setTempo (120.0f);
    ASSERT_TRUE (library.save (file).wasOk());

    // The device's song: a loop in the Lead part.
    manager->getEditSong().setName ("Renamed on the device");
    songPart (KiruMode::Lead).getChildWithName ("LoopData").setProperty ("nBars", 4, nullptr);

    requestSave();

    EXPECT_EQ (saveStatus(), "");
    ASSERT_EQ (songFiles().size(), 1) << "no new file beside the song's own";

    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (file).wasOk());
    EXPECT_EQ (reloaded.getUuid(), uuid);
    // The library wins for the words: name, description and tags stay, although the song was
    // renamed in the buffer. The music comes from the buffer: the tempo of 97 instead of 120 and
    // the loop with 4 bars.
    EXPECT_EQ (reloaded.getName(), "Mine");
    EXPECT_EQ (reloaded.getDescription(), "my words");
    EXPECT_EQ (reloaded.getTagArray(), juce::StringArray ("#kept"));
    EXPECT_FLOAT_EQ (reloaded.getTempo(), 97.0f);
    EXPECT_EQ ((int) reloaded.getMode (KiruMode::Lead).getLoopData()["nBars"], 4);

    EXPECT_EQ (world.songs.getNumSongs(), 1);
    EXPECT_FLOAT_EQ (SongEntry (librarySong).getTempo(), 97.0f) << "the library's tree follows its file";
    EXPECT_EQ (librarySong[MediaEntry::Ids::description].toString(), "my words");
    EXPECT_EQ (manager->getEditSong().getUuid(), uuid);
    EXPECT_EQ (manager->getEditSong().getFile(), file);
}

TEST_F (SaveTest, ANewSongIsInTheLibraryAtOnceAndASecondSaveWritesOverIt)
{
    world.link.setSongName ("Groove");
    setUp (false);

    requestSave();
    const auto uuid = manager->getEditSong().getUuid();
    // The save itself enters the song in the library. The second save depends on this: it finds
    // the uuid there and writes over the file instead of making another song.
    const auto saved = world.songs.findByUuid (uuid);
    ASSERT_TRUE (saved.isValid()) << "before any folder scan";
    EXPECT_EQ (SongEntry (saved).getName(), "Groove");
    EXPECT_EQ (SongEntry (saved).getFile(), manager->getEditSong().getFile());

    manager->getEditSong().setTempo (133.0f);
    requestSave();

    EXPECT_EQ (saveStatus(), "");
    ASSERT_EQ (songFiles().size(), 1);
    EXPECT_EQ (world.songs.getNumSongs(), 1);
    EXPECT_EQ (manager->getEditSong().getUuid(), uuid);
    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (songFiles()[0]).wasOk());
    EXPECT_FLOAT_EQ (reloaded.getTempo(), 133.0f);
}

//==================================================================================================
// Each part's preset reference: the preset the device plays in it.

TEST_F (SaveTest, EachPartNamesThePresetTheDevicePlaysAndTheSavedFileKeepsIt)
{
    // Two new random uuids, one for a preset in the library and one for a preset known only by the
    // file name in a device slot.
    const juce::Uuid libraryUuid, slotUuid;
    PresetEntry chords (KiruMode::Chords);
    chords.setName ("Soft Keys");
    chords.setUuid (libraryUuid);
    chords.setUrl (juce::File ("/library/Presets/Chord/Soft Keys_" + libraryUuid.toString() + ".veltpreset"));
    world.presets.getListForMode (KiruMode::Chords).appendChild (chords.getTree(), nullptr);

    struct Case { const char* what; ModeId mode; juce::String devicePreset, slotFile, expectedName, expectedFile; };
    const juce::String slotFile ("Round Bass_" + slotUuid.toString() + ".veltpreset");
    // Shows the order in which a part's preset is looked up. The file name in the slot comes
    // first; without one, the library preset that carries the device's name gives its file;
    // failing both, only the device's name is kept. With no name either, the reference stays
    // empty.
    const Case cases[] = {
        { "the file put into the part's slot",       KiruMode::Bass,   "Round Bass", slotFile,  "Round Bass", slotFile },
        { "the library preset of the device's name", KiruMode::Chords, "Soft Keys",  {},        "Soft Keys",  chords.getUrlFileName() },
        { "neither: the device's name, no file",     KiruMode::Lead,   "Unknown",    {},        "Unknown",    {} },
        { "neither, nameless: still not the song's", KiruMode::Drums,  {},           {},        {},           {} },
    };

    for (const auto& test : cases)
    {
        // Done before setUp, so the references come from the first fill.
        world.link.setModePresetName (test.mode, test.devicePreset);
        if (test.slotFile.isNotEmpty())
            world.link.getLoadedPresets().setSlotFileName (test.mode, test.slotFile);
    }

    setUp (true);

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        const auto reference = manager->getEditSong().getPresetRef (test.mode);
        EXPECT_EQ (reference.getFileName(), test.expectedFile);
        EXPECT_EQ (reference.getName(), test.expectedName);
    }

    // A preset put into a slot later is followed at once, in any link state.
    world.setConnected (false);
    // The link is down at this point and the part still follows the slot, unlike edits of the
    // buffer, which are sent only while connected.
    const juce::String leadFile ("Clear Lead_" + juce::Uuid().toString() + ".veltpreset");
    world.link.loadPresetToSlot (KiruMode::Lead, "Clear Lead", leadFile);
    EXPECT_EQ (manager->getEditSong().getPresetRef (KiruMode::Lead).getFileName(), leadFile);
    EXPECT_EQ (manager->getEditSong().getPresetRef (KiruMode::Lead).getName(), "Clear Lead");

    requestSave();
    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (manager->getEditSong().getFile()).wasOk());
    // The uuid is taken from the end of the stored file name, so the name before the underscore
    // may change without losing the preset.
    EXPECT_EQ (reloaded.getPresetFile (KiruMode::Bass), slotUuid);
    EXPECT_EQ (reloaded.getPresetFile (KiruMode::Chords), libraryUuid);
    EXPECT_EQ (reloaded.getPresetRef (KiruMode::Lead).getFileName(), leadFile);
    EXPECT_EQ (reloaded.getPresetRef (KiruMode::Drums).getName(), "") << "never the song's name";
}

//==================================================================================================
// The song file is written on the save thread; what follows a written file is done back on the
// message thread.

namespace
{
    /** Holds the save thread with a write of its own until opened, so that a save asked meanwhile
        waits to be written. Opened at the latest when it goes (the thread keeps the event). */
    class SaveThreadGate
    {
    public:
        explicit SaveThreadGate (FileReplacementQueue& queue)
        {
            // The queue's thread runs one job after another, so this job holds back every save
            // asked later. The wait has a time limit, so a gate that is never opened delays the
            // run but can't block it for good.
            queue.enqueue ([event = opened] { event->wait (test::patienceMs); return juce::Result::ok(); }, {});
        }

        ~SaveThreadGate()   { open(); }

        void open()         { opened->signal(); }

    private:
        // Shared with the waiting job, which may still use the event when the gate itself is gone.
        // The event is made to stay signalled, so it doesn't matter whether the job begins to wait
        // before or after open, or that open is called again by the destructor.
        std::shared_ptr<juce::WaitableEvent> opened = std::make_shared<juce::WaitableEvent> (true);
    };

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        // A file that isn't there leaves the block empty, so tests can compare before and after
        // without asking whether a file existed.
        file.loadFileAsData (block);
        return block;
    }

    /** Everything in the folder but the small file system's filler: the song files and any
        temporary file left beside them. */
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != ".filler")
                names.add (entry.getFile().getFileName());
        // A directory is read in no fixed order; sorting makes two listings comparable.
        names.sort (false);
        return names;
    }

    class SaveThreadTest : public SaveTest
    {
    protected:
        /** The application's quit request: true when something held it. */
        bool requestQuitIsHeld()
        {
            RuntimeRootProperties application;
            application.attachExisting (world.runtimeRoot);
            // Starts from "quit now", so an answer left by an earlier request can't be mistaken
            // for a new one. A holder that listens changes the value while the request is made,
            // and the result is read straight afterwards.
            application.setPreferredQuitState (RuntimeRootProperties::quitNow);
            application.toggleSystemRequestedQuit();
            return application.getPreferredQuitState() == RuntimeRootProperties::holdQuit;
        }

        bool quitReleased() const   { return (int) world.runtimeRoot[RuntimeRootProperties::Ids::quitState] == RuntimeRootProperties::quitNow; }

        /** A library song of the edit song's uuid with a file of its own, at tempo 120. */
        juce::File addSavedLibrarySong (const juce::String& name)
        {
            // Needs the manager, so setUp must have run. The file is written directly and not
            // through the save queue, which makes it independent of a gate.
            const auto uuid = manager->getEditSong().getUuid();
            const auto file = SongLibrary::userSongFile (name, uuid);
            SongEntry library (addLibrarySong (name, uuid, false));
            library.setUrl (file);
            library.setTempo (120.0f);
            EXPECT_TRUE (library.save (file).wasOk());
            return file;
        }
    };
}

// Both kinds of save: a new song, and one over the library song of the edit song's uuid.
class BothSaves : public SaveThreadTest, public testing::WithParamInterface<bool>
{
protected:
    bool overALibrarySong() const   { return GetParam(); }
};

std::string saveKindName (const testing::TestParamInfo<bool>& info)   { return info.param ? "OverALibrarySong" : "ANewSong"; }

INSTANTIATE_TEST_SUITE_P (Saves, BothSaves, testing::Bool(), saveKindName);

TEST_P (BothSaves, ASavesResultIsAppliedOnlyOnceItsFileIsWritten)
{
    // The wording tells the two kinds of save apart: "over" for a song the library has, "as" for a
    // new one.
    const auto* logged = overALibrarySong() ? "Saved the edit buffer over " : "Saved the edit buffer as ";
    world.link.setSongName ("Groove");
    world.link.setTempo (97.0f);
    setUp (false);
    // Stays an empty File for a new song. Its bytes then compare as empty before and after, so the
    // same checks serve both kinds.
    const auto file = overALibrarySong() ? addSavedLibrarySong ("Groove") : juce::File();
    const auto fileBefore = bytesOf (file);
    const auto songBefore = manager->getEditSong().getTree().createCopy();
    const juce::Uuid uuidBefore (songBefore[MediaEntry::Ids::uuid].toString());
    const auto librarySize = world.songs.getNumSongs();
    test::ChangeRecorder heard (manager->getFlags().getTree());

    {
        // Lives until the end of this block. Within it the save has been asked but can't be
        // written; leaving the block opens the gate.
        SaveThreadGate gate (manager->getSaveQueue());
        askForSave();
        // Gives a result applied too early the chance to arrive, since it would come through the
        // message loop.
        test::pumpMessages (50);

        // Asked, not written: nothing of what follows a written file has happened.
        EXPECT_TRUE (manager->isSaving());
        EXPECT_EQ (heard.count (manager->getFlags().getTree(), SongEditBufferManager::Ids::saveStatus), 0);
        EXPECT_TRUE (manager->getEditSong().getTree().isEquivalentTo (songBefore));
        EXPECT_EQ (world.songs.getNumSongs(), librarySize);
        EXPECT_EQ (bytesOf (file), fileBefore);
        EXPECT_EQ (songFiles().size(), overALibrarySong() ? 1 : 0);
        EXPECT_FALSE (logs.contains (logged));
    }

    waitForTheSaves();
    EXPECT_FALSE (manager->isSaving());
    // A success is announced as well, by setting the empty status. One save gives one
    // announcement.
    EXPECT_EQ (heard.count (manager->getFlags().getTree(), SongEditBufferManager::Ids::saveStatus), 1);
    EXPECT_EQ (saveStatus(), "");
    ASSERT_EQ (songFiles().size(), 1);
    const auto written = songFiles()[0];
    EXPECT_EQ (manager->getEditSong().getFile(), written);
    EXPECT_FALSE (manager->getEditSong().isReadOnly());
    // One song in both kinds: a new save adds it to an empty library, an overwrite leaves the
    // number as it was.
    EXPECT_EQ (world.songs.getNumSongs(), 1);
    const auto listed = world.songs.findByUuid (manager->getEditSong().getUuid());
    ASSERT_TRUE (listed.isValid());
    EXPECT_FLOAT_EQ (SongEntry (listed).getTempo(), 97.0f);
    EXPECT_TRUE (logs.contains (logged + written.getFullPathName()));

    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (written).wasOk());
    EXPECT_EQ (reloaded.getUuid(), manager->getEditSong().getUuid());
    EXPECT_FLOAT_EQ (reloaded.getTempo(), 97.0f);
    if (overALibrarySong())
    {
        EXPECT_EQ (written, file);
        EXPECT_EQ (manager->getEditSong().getUuid(), uuidBefore);
    }
    else
    {
        EXPECT_NE (manager->getEditSong().getUuid(), uuidBefore);
    }
}

TEST_F (SaveThreadTest, ASecondSaveWaitsForTheFirstAndWritesOverTheSongItMade)
{
    world.link.setSongName ("Groove");
    setUp (false);
    test::ChangeRecorder heard (manager->getFlags().getTree());

    {
        SaveThreadGate gate (manager->getSaveQueue());
        askForSave();
        // Changed between the first request and the second, so the later saves carry something the
        // test can recognise in the file.
        manager->getEditSong().setTempo (133.0f);
        askForSave();
        askForSave();
        test::pumpMessages (50);
        EXPECT_EQ (songFiles().size(), 0);
    }

    waitForTheSaves();

    // One song, one file, written three times in the order asked: the last write holds the last
    // tempo, and every save was answered.
    ASSERT_EQ (songFiles().size(), 1);
    // Lists everything in the folder, so a temporary file left by one of the three writes would be
    // found too.
    EXPECT_EQ (namesIn (SongEditBufferManager::getSaveFolder()), juce::StringArray (songFiles()[0].getFileName()));
    EXPECT_EQ (world.songs.getNumSongs(), 1);
    EXPECT_EQ (heard.count (manager->getFlags().getTree(), SongEditBufferManager::Ids::saveStatus), 3);
    EXPECT_EQ (saveStatus(), "");
    // The second and third save have to decide between "as" and "over" only once the first has
    // ended. Decided when they were asked, they would not have found the song in the library, and
    // three songs would have been made.
    EXPECT_EQ (logs.count ("Saved the edit buffer as "), 1);
    EXPECT_EQ (logs.count ("Saved the edit buffer over "), 2);
    const auto lines = logs.lines().joinIntoString ("\n");
    EXPECT_LT (lines.indexOf ("Saved the edit buffer as "), lines.indexOf ("Saved the edit buffer over "));

    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (songFiles()[0]).wasOk());
    EXPECT_EQ (reloaded.getName(), "Groove");
    EXPECT_FLOAT_EQ (reloaded.getTempo(), 133.0f);
}

TEST_F (SaveThreadTest, AQuitDuringASaveWaitsForItsFile)
{
    world.link.setSongName ("Groove");
    setUp (false);
    EXPECT_FALSE (requestQuitIsHeld()) << "no save: nothing is held";

    // Not inside a block of its own, because the test opens it by hand after it has seen the quit
    // held.
    SaveThreadGate gate (manager->getSaveQueue());
    askForSave();
    EXPECT_TRUE (requestQuitIsHeld());
    // Long enough for a wrong release to come through the message loop while the write still
    // hangs.
    test::pumpMessages (100);
    EXPECT_FALSE (quitReleased());
    EXPECT_EQ (songFiles().size(), 0);

    gate.open();
    EXPECT_TRUE (test::pumpMessagesUntil ("the save thread's release of the quit", [this] { return quitReleased(); }));
    // The file first, then the quit.
    EXPECT_EQ (songFiles().size(), 1);
    EXPECT_EQ (saveStatus(), "");
    EXPECT_TRUE (logs.contains ("The quit waits for the song's save to end (at most 30.0 s)"));
    EXPECT_TRUE (logs.contains ("the song's save ended; the quit goes on"));
}

TEST_F (SaveThreadTest, AManagerDestroyedDuringAWriteLetsTheWriteEndAndIsNotCalledBack)
{
    world.link.setSongName ("Groove");
    setUp (false);
    // A handle of its own keeps the song's tree alive after the manager is gone, so changes made
    // by a late result could still be seen.
    const auto songTree = manager->getEditSong().getTree();
    const auto songBefore = songTree.createCopy();
    test::ChangeRecorder heard (world.runtime);

    auto gate = std::make_unique<SaveThreadGate> (manager->getSaveQueue());
    askForSave();
    askForSave();   // waits for the first: dropped with the manager, and logged
    EXPECT_TRUE (requestQuitIsHeld());

    // The destruction waits for the write, which goes on once the gate opens.
    std::thread opener ([&gate] { juce::Thread::sleep (200); gate->open(); });
    // Blocks this thread until the write has ended, so the gate must be opened from another one.
    // The pause in that thread lets the destruction begin first.
    manager.reset();
    // The thread uses the gate by reference and has to end before the gate goes.
    opener.join();
    // A callback still queued for the destroyed manager would run here.
    test::pumpMessages (100);

    EXPECT_EQ (songFiles().size(), 1) << "the write that was asked ends";
    EXPECT_EQ (namesIn (SongEditBufferManager::getSaveFolder()), juce::StringArray (songFiles()[0].getFileName()))
        << "nothing half-written beside it";
    // Neither the finished write nor the dropped save is reported as a status. The log is the only
    // place that tells of them.
    EXPECT_EQ (heard.count (world.runtime, SongEditBufferManager::Ids::saveStatus), 0);
    EXPECT_TRUE (songTree.isEquivalentTo (songBefore)) << "no result applied";
    // The file is on the disk, but entering it in the library belongs to the result that is no
    // longer applied.
    EXPECT_EQ (world.songs.getNumSongs(), 0);
    EXPECT_FALSE (logs.contains ("Saved the edit buffer"));
    EXPECT_TRUE (quitReleased()) << "the holder's going lets the quit go on";

    // The log names the write that had not ended and the save that was dropped behind it.
    EXPECT_TRUE (logs.contains ("The write of " + songFiles()[0].getFullPathName() + " had not ended when the song edit buffer went"))
        << logs.lines().joinIntoString ("\n");
    EXPECT_EQ (logs.count ("The song \"Groove\" was not saved: the program quit while an earlier save was still being written"), 1);
}

TEST_F (SaveThreadTest, AtTheQuitsBoundTheSavesWaitingBehindAHangingWriteEachSayTheyWereNotSaved)
{
    world.link.setSongName ("Groove");
    setUp (false);
    test::ChangeRecorder heard (manager->getFlags().getTree());

    SaveThreadGate gate (manager->getSaveQueue());
    askForSave();       // its write hangs behind the gate
    askForSave();
    askForSave();
    ASSERT_TRUE (requestQuitIsHeld());

    // The bound passes while the write hangs: the two saves behind it are answered, one by one.
    auto& hold = manager->getSaveQuitHold();
    ASSERT_TRUE (hold.onBoundPassed != nullptr);
    // Called directly, so the test needn't wait for the real limit of 30 seconds.
    hold.onBoundPassed();

    const juce::String notSaved ("The song \"Groove\" was not saved: the program quit while an earlier save was still being written.");
    // Two answers for the two waiting saves. The first one is not answered yet, since its write
    // may still end well.
    EXPECT_EQ (heard.count (manager->getFlags().getTree(), SongEditBufferManager::Ids::saveStatus), 2);
    EXPECT_EQ (saveStatus(), notSaved) << "shown where the save was asked";
    EXPECT_EQ (logs.count (notSaved), 2);
    // A new song gets its uuid during the save, so the test knows the file name only up to the
    // underscore.
    EXPECT_TRUE (logs.contains ("The write of " + SongEditBufferManager::getSaveFolder().getFullPathName() + "/Groove_"))
        << "the log names the write that hangs";
    EXPECT_TRUE (manager->isSaving()) << "the hanging write still runs";

    // The write ends after all: its file is there, and nothing more is written.
    gate.open();
    // The third answer comes from the write that was hanging. The two saves already answered must
    // not be written afterwards, or the user would have been told something untrue; the log counts
    // below show that.
    waitForTheSaves();
    EXPECT_EQ (songFiles().size(), 1);
    EXPECT_EQ (heard.count (manager->getFlags().getTree(), SongEditBufferManager::Ids::saveStatus), 3);
    EXPECT_EQ (logs.count ("Saved the edit buffer as "), 1);
    EXPECT_EQ (logs.count ("Saved the edit buffer over "), 0);
}

TEST_P (BothSaves, AWriteWithTooLittleRoomIsReportedAsBeforeAndLeavesNothingBehind)
{
    test::SmallFileSystem disk (1024 * 1024);
    // Laid over the overrides of the fixture for this test only, so the songs folder lies on the
    // small disk. Declared after the disk, it is taken away before it.
    test::ScopedFolderOverrides onTheDisk (disk / "home");
    // The system's text for the failure depends on whether the helper could mount a real small
    // disk; the test accepts the one that belongs to the way used.
    const auto reason = disk.isMounted() ? "No space left on device" : "File too large";
    world.link.setSongName ("Full");
    setUp (false);

    // A song of some size: the Lead part's loop.
    songPart (KiruMode::Lead).getChildWithName ("LoopData").setProperty ("eventData", juce::String::repeatedString ("QUJD", 4096), nullptr);

    if (overALibrarySong())
    {
        // Makes the library song by an ordinary save, so the failing one is an overwrite with an
        // earlier file to protect.
        requestSave();
        ASSERT_EQ (saveStatus(), "");
    }

    const auto folder = SongEditBufferManager::getSaveFolder();
    // For a new song nothing was saved yet, so the folder is made here to have something to list.
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto namesBefore = namesIn (folder);
    const auto fileBefore = songFiles().isEmpty() ? juce::File() : songFiles()[0];
    const auto bytesBefore = bytesOf (fileBefore);
    const juce::Uuid uuidBefore (manager->getEditSong().getUuid());
    const auto libraryBefore = world.songs.getTree().createCopy();
    // Differs from what an earlier file holds, so the last check can tell a new write from the old
    // contents.
    manager->getEditSong().setTempo (61.0f);

    // The loop data alone is 4 characters repeated 4096 times, 16384 in all, so the song can't fit
    // into the 4096 bytes left.
    disk.leaveRoom (4096);
    requestSave();
    disk.makeRoom();

    // The user reads the song and the reason; the log keeps the path too.
    EXPECT_EQ (saveStatus(), juce::String ("The song \"Full\" was not saved: ") + reason + ".");
    // The status shows the song and the reason only. The log line starts with the same sentence
    // and adds the path and the reason in brackets, so both texts have to be changed together.
    const auto logged = logs.lines().joinIntoString ("\n");
    EXPECT_TRUE (logged.contains ("(SongEditBufferManager) -> " + saveStatus() + " (Cannot write \"" + folder.getFullPathName() + "/Full_"))
        << logged;
    EXPECT_TRUE (logged.contains (juce::String (".veltsong\": ") + reason + ")")) << logged;
    EXPECT_EQ (namesIn (folder), namesBefore) << "no file, no temporary one";
    EXPECT_EQ (bytesOf (fileBefore), bytesBefore) << "the earlier file is kept byte for byte";
    EXPECT_EQ (manager->getEditSong().getUuid(), uuidBefore);
    // For a new song this is the empty file, so a failed first save must not leave the song
    // pointing at a path where nothing was written.
    EXPECT_EQ (manager->getEditSong().getFile(), fileBefore);
    EXPECT_TRUE (world.songs.getTree().isEquivalentTo (libraryBefore));

    // With room again, the same save writes.
    requestSave();
    // The failure must leave nothing behind that blocks a later attempt. The user can free some
    // space and simply save again, and the status of the failed save is replaced by an empty one.
    EXPECT_EQ (saveStatus(), "");
    ASSERT_EQ (songFiles().size(), 1);
    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (songFiles()[0]).wasOk());
    EXPECT_FLOAT_EQ (reloaded.getTempo(), 61.0f);
}
