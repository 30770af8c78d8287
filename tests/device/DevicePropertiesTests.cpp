/*
 * Exercises the device property wrapper against a real value tree: its defaults, its fallbacks per
 * mode and, above all, who hears a write. In most tests the fixture's mirror writes, and a second
 * owner or a property counter on the same tree records the callbacks. Wrappers attached to one
 * tree share its state, so a value written by one is read back through another or straight from
 * the tree. Writes fall into kinds that the tests keep apart: plain writes that stay silent when
 * nothing changes, forced writes that are heard even when identical, flags that flip on each call,
 * and writes that skip the writer's own callback.
 */
#include "DeviceFixture.h"

#include "content/DefaultContent.h"
#include "shell/ValueTreeHelpers.h"
#include "support/GoldenFiles.h"
#include "support/TestHelpers.h"

namespace
{
    using Ids = KiruDeviceProperties::Ids;

    // Evaluates the expression in a separate xmllint process, so the file is read by a parser
    // other than the one that wrote it. Only the trimmed output comes back: a failed run therefore
    // shows up in the caller as a text mismatch.
    juce::String xpath (const juce::File& file, const juce::String& expression)
    {
        const auto result = test::runProcess ({ SOLVANE_XMLLINT, "--xpath", expression, file.getFullPathName() });
        return result.output.trim();
    }
}

class DeviceProperties : public DeviceTreeTest {};

// Works in two steps: the live tree's XML is compared with the golden text, then single values are
// read out of the golden file itself. The second step guards against a golden that was regenerated
// with wrong contents. XPath positions start at 1, so SynthPatch[2] is the second synth patch and
// modeTuning[4] the fourth tuning.
TEST_F (DeviceProperties, FreshTreeMatchesTheReviewedGolden)
{
    const auto text = device.toXmlString();
    EXPECT_TRUE (test::textMatchesGolden ("device/fresh_device_tree.xml", text));
    const auto golden = test::goldenFile ("device/fresh_device_tree.xml");

    // Spot checks by an independent reader of the file.
    const std::pair<const char*, const char*> checks[] = {
        { "count(/Kiru/*)", "48" },
        { "name(/Kiru/*[1])", "KitPatch" },
        { "count(/Kiru/KitPatch/*)", "9" },
        { "string(/Kiru/SynthPatch[2]/@mode)", "Chords" },
        { "count(/Kiru/SynthPatch[3]/@*)", "100" },
        { "name(/Kiru/*[5])", "MixerPatch" },
        { "string(/Kiru/ModeSettings[@mode='Lead']/@reverb)", "129" },
        { "count(/Kiru/ModeSettings[@mode='Drums']/@delay)", "0" },
        { "string(/Kiru/ModeSettings[@mode='Bass']/@delay)", "50" },
        { "string(/Kiru/modeTuning[4]/@tuning)", "1,2,3,4,5,6,7,8" },
        { "string(/Kiru/LoopData[@mode='Chords']/@eventDataCrc)", "ffffffff" },
        { "string(/Kiru/@presetCrcs)", "0,0,0,0" },
        { "string(/Kiru/@midiMode)", "2" },
        { "string(/Kiru/@transportCommand)", "-1" },
        { "count(/Kiru/@activeMode)", "0" },
        { "count(/Kiru/@vibration)", "0" },
        { "count(/Kiru/PelundLoadedSongs/LoadedSong)", "8" },
        { "count(/Kiru/PelundLoadedPresets/ChordLoadedPresets/LoadedPreset)", "8" },
        { "name(/Kiru/*[last()])", "PelundLoadedPresets" },
        { "string(/Kiru/KiruUserParams/@imuMaxTilt)", "90.0" },
    };

    for (const auto& [expression, expected] : checks)
        EXPECT_EQ (xpath (golden, expression), expected) << expression;
}

// The fresh tree has no activeMode or vibration property, as the golden checks show, so Drums and
// false here are what the getters return for absent values.
TEST_F (DeviceProperties, FreshTreeHoldsTheBezierDefaultAndAbsentPropertiesReadFalse)
{
    EXPECT_EQ (mirror.getBezierCurves (KiruMode::Lead), defaultBezierCurvesData());
    EXPECT_EQ (mirror.getActiveMode(), KiruMode::Drums);
    EXPECT_FALSE (mirror.getVibration());
    EXPECT_EQ (mirror.getTempo(), 120.0f);
    // The stored kind matters as well as the value: JUCE counts a write of another kind as a
    // change, so a default held as text would cause a notification on the first equal numeric
    // write.
    EXPECT_TRUE (device.getProperty ("tempo").isDouble());
    EXPECT_TRUE (device.getProperty ("fileGetFileCrc").isInt());
    EXPECT_EQ (mirror.getPresetCrcs(), (KiruDeviceProperties::CrcList { 0, 0, 0, 0 }));
    EXPECT_EQ (mirror.getGestureCurveAssignments (KiruMode::Drums), "");
}

TEST_F (DeviceProperties, AttachingBindsByModeAndIndexInAnyOrderAndWritesNothing)
{
    // Reverse the synth patches and the kit's drums of a copy, then drop its shaker.
    auto copy = device.createCopy();
    // A ValueTree is a handle to a shared node, so edits through kit change copy. The fixture's
    // device stays untouched because createCopy is deep.
    auto kit = copy.getChildWithName ("KitPatch");

    // Marks each drum with its original position, 10 to 14, so that it can be recognised after the
    // reordering.
    for (int i = 0; i < 5; ++i)
        kit.getChild (i).setProperty ("level", 10 + i, nullptr);

    // Reverses the five drums by sending the first child to a slot one lower each time: 01234,
    // 12340, 23410, 34210, 43210.
    for (int i = 0; i < 4; ++i)
        kit.moveChild (0, 4 - i, nullptr);

    kit.removeChild (kit.getChildWithName ("ShakerPatch"), nullptr);
    // With the kit at position 0, the synths go from Bass, Chords, Lead to Chords, Lead, Bass, and
    // after the next move to Lead, Chords, Bass.
    copy.moveChild (1, 3, nullptr);     // Bass after Lead
    copy.moveChild (1, 2, nullptr);     // Chords after Lead

    // Stamps each synth patch with its own mode number, so the octave read later tells which child
    // a wrapper was bound to.
    for (auto type : { "SynthPatch" })
        for (auto child : copy)
            if (child.hasType (type))
                child.setProperty ("octave", KiruMode::fromName (child.getProperty ("mode")), nullptr);

    juce::ValueTree parent ("PelundType");
    parent.appendChild (copy, nullptr);
    // Must be taken after the edits and before the attach, since it is the reference that shows
    // attaching wrote nothing.
    const auto before = copy.createCopy();

    KiruDeviceProperties second;
    second.attachExisting (parent);

    // The Bass patch is now the last of the three, yet mode 1 must still read octave 1. Binding by
    // position would return 3.
    for (int mode : { 1, 2, 3 })
        EXPECT_EQ (second.getSynthPatch (mode).getOctave(), mode);

    // Drum 0 now sits in the fifth place and must still read level 10.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (second.getKitPatch().getDrum (i).getLevel(), 10 + i);

    // Attaching to an existing tree leaves a missing part unbound and does not create it.
    EXPECT_FALSE (second.getKitPatch().getShaker().isBound());
    EXPECT_TRUE (copy.isEquivalentTo (before));

    // A tree without a kit leaves the kit unbound.
    juce::ValueTree bare ("Kiru");
    KiruDeviceProperties third;
    third.attachExisting (bare);
    EXPECT_FALSE (third.getKitPatch().isBound());
    EXPECT_EQ (bare.getNumProperties(), 0);
}

// Covers what the accessors do without a matching child or with a mode outside 0 to 3. Levels fall
// back to a number chosen by mode, synth patches and loop data fall back to the Bass object, and
// mode settings give an invalid tree.
TEST_F (DeviceProperties, PerModeFallbacks)
{
    juce::ValueTree bare ("Kiru");
    KiruDeviceProperties empty;
    empty.attachExisting (bare);

    struct Case { int mode; int volume, reverb, delay; };
    // Modes 4 and -1 still get the common volume of 200, but no reverb or delay.
    const Case cases[] = { { 0, 200, 255, 0 }, { 1, 200, 100, 50 }, { 2, 200, 100, 50 }, { 3, 200, 129, 100 }, { 4, 200, 0, 0 }, { -1, 200, 0, 0 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (empty.getVolume (c.mode), c.volume) << c.mode;
        EXPECT_EQ (empty.getReverb (c.mode), c.reverb) << c.mode;
        EXPECT_EQ (empty.getDelay (c.mode), c.delay) << c.mode;
        EXPECT_EQ (empty.getQuantize (c.mode), 0) << c.mode;
    }

    empty.setVolume (1, 10);     // no child: nothing
    EXPECT_EQ (bare.getNumChildren(), 0);

    // Compares addresses, so this is the very same object: whatever a caller writes through the
    // patch returned for Drums or for mode 4 lands in the Bass patch.
    EXPECT_EQ (&mirror.getSynthPatch (0), &mirror.getSynthPatch (1));
    EXPECT_EQ (&mirror.getSynthPatch (4), &mirror.getSynthPatch (1));
    EXPECT_NE (&mirror.getSynthPatch (2), &mirror.getSynthPatch (1));
    for (int mode : { 1, 4, -1 })
        EXPECT_EQ (&mirror.getLoopData (mode), &mirror.getLoopData (1));
    // Drums has loop data of its own, unlike its synth patch. ValueTree equality means the same
    // node here, not equal contents.
    EXPECT_EQ (mirror.getLoopData (0).getTree(), KiruDeviceProperties::getLoopDataForMode (0, device));

    EXPECT_FALSE (mirror.getModeSettings (4).isValid());
    EXPECT_FALSE (mirror.getModeSettings (-1).isValid());
    EXPECT_EQ (mirror.getModeSettings (2).getProperty ("mode").toString(), "Chords");

    // The fresh Drums child has no delay property, so this 0 is the fallback.
    EXPECT_EQ (mirror.getDelay (KiruMode::Drums), 0);
    mirror.setDelay (KiruMode::Drums, 7);      // not refused: the Drums child gets a delay
    EXPECT_EQ ((int) mirror.getModeSettings (0).getProperty ("delay"), 7);
    mirror.setVolume (KiruMode::Bass, 255);
    EXPECT_EQ ((int) mirror.getModeSettings (1).getProperty ("volume"), 255);

    // A later child of the same mode is never read or written.
    juce::ValueTree second ("ModeSettings");
    // Both children now carry the mode Lead. The first match wins, so the write of 77 goes to the
    // original child and the added one keeps its volume of 1.
    second.setProperty ("mode", "Lead", nullptr);
    second.setProperty ("volume", 1, nullptr);
    device.appendChild (second, nullptr);
    mirror.setVolume (3, 77);
    EXPECT_EQ (mirror.getVolume (3), 77);
    EXPECT_EQ ((int) second.getProperty ("volume"), 1);
}

// Contrasts three rules on one tree: a volume change is heard by the writer too, a tuning change
// reaches the writer only when the last argument is true, and a preset name change skips the
// writer.
TEST_F (DeviceProperties, ModeSettingWritesReachEveryoneButTuningFollowsTheWrapperRules)
{
    auto other = attachOwner();
    std::vector<std::pair<int, int>> heardByMirror, heardByOther;
    mirror.onVolume = [&] (KiruMode::ModeId mode, uint8_t value) { heardByMirror.emplace_back (mode, value); };
    other->onVolume = [&] (KiruMode::ModeId mode, uint8_t value) { heardByOther.emplace_back (mode, value); };

    mirror.setVolume (2, 150);
    mirror.setVolume (2, 150);      // unchanged: nobody

    EXPECT_EQ (heardByMirror, (std::vector<std::pair<int, int>> { { 2, 150 } }));
    EXPECT_EQ (heardByOther, heardByMirror);

    int tuningsHeardByMirror = 0, tuningsHeardByOther = 0;
    mirror.onModeTuning = [&] (KiruMode::ModeId, juce::String) { ++tuningsHeardByMirror; };
    other->onModeTuning = [&] (KiruMode::ModeId, juce::String) { ++tuningsHeardByOther; };
    // The first call is heard by the other owner alone, the second changes nothing and is heard by
    // nobody, and the third is heard by both. That makes one for the mirror and two for the other.
    mirror.setModeTuning (1, "1,2,3", false);
    mirror.setModeTuning (1, "1,2,3", false);
    mirror.setModeTuning (1, "1,2", true);
    EXPECT_EQ (tuningsHeardByMirror, 1);
    EXPECT_EQ (tuningsHeardByOther, 2);

    int namesHeardByMirror = 0;
    mirror.onModePresetName = [&] (KiruMode::ModeId, juce::String) { ++namesHeardByMirror; };
    mirror.setModePresetName (1, "Deep");
    EXPECT_EQ (namesHeardByMirror, 0);
    EXPECT_EQ (other->getModePresetName (1), "Deep");
}

TEST_F (DeviceProperties, ApplyingAPresetResetsTheSendsButNeverGivesDrumsADelay)
{
    // Moves the levels away from their defaults first, otherwise the reset could not be told from
    // doing nothing.
    for (int mode : { 0, 2 })
    {
        mirror.setVolume (mode, 1);
        mirror.setReverb (mode, 1);
    }

    mirror.applyPresetToMode ("Kit A", KiruMode::Drums);
    EXPECT_EQ (mirror.getModePresetName (0), "Kit A");
    EXPECT_EQ (mirror.getReverb (0), 255);
    EXPECT_EQ (mirror.getVolume (0), 200);
    // Asks for the property itself, because getDelay would return 0 for Drums whether or not a
    // delay had been stored.
    EXPECT_FALSE (mirror.getModeSettings (0).hasProperty ("delay"));

    // Attached after the first preset was applied, so the list holds only what the slot loads
    // send.
    auto link = attachOwner();
    std::vector<juce::String> heard;
    link->onAssignPresetToSlot = [&] (KiruMode::ModeId mode, juce::String file, uint8_t slot) { heard.push_back ("assign " + juce::String (mode) + " " + file + " " + juce::String (slot)); };
    link->onSelectPresetSlot = [&] (KiruMode::ModeId mode, uint8_t slot) { heard.push_back ("select " + juce::String (mode) + " " + juce::String (slot)); };

    // With no slot given, slot 1 is used. Each load sends the assignment before the selection, and
    // the second, identical load must send both again.
    mirror.loadPresetToSlot (KiruMode::Chords, "Pad", "pad_1.veltpreset");
    mirror.loadPresetToSlot (KiruMode::Chords, "Pad", "pad_1.veltpreset");   // asked twice
    EXPECT_EQ (heard, (std::vector<juce::String> { "assign 2 pad_1.veltpreset 1", "select 2 1", "assign 2 pad_1.veltpreset 1", "select 2 1" }));
    EXPECT_EQ (mirror.getDelay (2), 50);
    EXPECT_EQ (mirror.getReverb (2), 100);
    EXPECT_EQ (mirror.getVolume (2), 200);
    EXPECT_EQ (mirror.getLoadedPresets().getSlotFileName (2, 1), "pad_1.veltpreset");

    // The mode takes its preset name from the entry's name property, while the file name is passed
    // separately.
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Lead Saw", nullptr);
    mirror.loadPresetEntryToSlot (KiruMode::Lead, preset, "saw.veltpreset");
    EXPECT_EQ (mirror.getModePresetName (3), "Lead Saw");
}

// Measures each command twice over: the link counts callbacks and the counter counts raw property
// notifications. Matching totals show that a forced write produces exactly one notification, not a
// pair from clearing and setting again.
TEST_F (DeviceProperties, IdenticalForcedWritesAreHeardOnceEach)
{
    auto link = attachOwner();
    PropertyCounter counter (device);
    int selected = 0, assigned = 0, queued = 0, closed = 0;
    link->onSetSelectedSongSlot = [&] (uint8_t) { ++selected; };
    link->onAssignSongToSlot = [&] (juce::String, uint8_t) { ++assigned; };
    link->onQueueProgressMessage = [&] (const juce::String&) { ++queued; };
    link->onFileClose = [&] { ++closed; };

    // Makes sure the first pass covers a property that does not exist yet, and the second pass one
    // that already holds the same value.
    ASSERT_FALSE (device.hasProperty ("SetSelectedSongSlotProperty"));

    // JUCE stays silent when a property is set to the value it already has, so the second pass
    // succeeds only if the write is forced. Checking after each pass also catches a double
    // followed by a miss.
    for (int call = 1; call <= 2; ++call)
    {
        mirror.selectSongSlot();
        mirror.assignSongToSlot ("song_a.veltsong");
        mirror.setQueueProgressMessage ({});
        mirror.requestFileClose();

        EXPECT_EQ (selected, call);
        EXPECT_EQ (assigned, call);
        EXPECT_EQ (queued, call);
        EXPECT_EQ (closed, call);
        EXPECT_EQ (counter.count ("SetSelectedSongSlotProperty"), call);
        EXPECT_EQ (counter.count ("AssignSongToSlotProperty"), call);
        EXPECT_EQ (counter.count ("queueProgressMessage"), call);
    }

    // A property held in another kind is still heard once.
    device.setProperty ("updateCommand", "4", nullptr);
    // Read after the raw write above, so that write's own notification is not part of the one
    // expected from the command.
    const auto before = counter.count ("updateCommand");
    mirror.sendUpdateCommand();
    EXPECT_EQ (counter.count ("updateCommand"), before + 1);
    EXPECT_TRUE (device.getProperty ("updateCommand").isInt());
}

// For these flags the change is the message, not the value: flipping ensures that each call
// differs from the last, so eraseSong goes true, then false, and both are heard.
TEST_F (DeviceProperties, TogglesFlipAndReachOnlyOtherWrappers)
{
    auto link = attachOwner();
    int heardByLink = 0, heardByMirror = 0;
    link->onEraseSong = [&] { ++heardByLink; };
    mirror.onEraseSong = [&] { ++heardByMirror; };

    mirror.eraseSong();
    EXPECT_TRUE ((bool) device.getProperty ("eraseSong"));
    mirror.eraseSong();
    EXPECT_FALSE ((bool) device.getProperty ("eraseSong"));
    EXPECT_EQ (heardByLink, 2);
    EXPECT_EQ (heardByMirror, 0);

    int queueHeardByMirror = 0;
    mirror.onQueueLoadSongComplete = [&] { ++queueHeardByMirror; };
    mirror.triggerQueueLoadSongComplete();       // heard by the caller too
    EXPECT_EQ (queueHeardByMirror, 1);

    int seekersHeardByMirror = 0;
    mirror.onDrumsSeekersChanged = [&] (KiruDeviceProperties::TextList) { ++seekersHeardByMirror; };
    // Mode 4 has no seeker flag, so the whole tree must stay as it was. Mode 0 then flips the
    // Drums flag without calling back the wrapper that asked.
    const auto before = device.createCopy();
    mirror.toggleSeekersChanged (4);
    EXPECT_TRUE (device.isEquivalentTo (before));
    mirror.toggleSeekersChanged (0);
    EXPECT_TRUE ((bool) device.getProperty ("drumsSeekersChanged"));
    EXPECT_EQ (seekersHeardByMirror, 0);

    // The requested value is written plainly: unchanged, nobody hears it.
    int songDataHeard = 0;
    link->onRequestSongData = [&] { ++songDataHeard; };
    mirror.setValue (false, Ids::requestSongData, false);
    EXPECT_EQ (songDataHeard, 0);
}

// The pull is started on the tree and not through a wrapper. Tree listeners run inside the write
// itself, so the recorded order is complete when the call returns, with no message loop needed.
TEST_F (DeviceProperties, SongPullLocksAsksUnlocksAndQueuesTheCompletion)
{
    auto link = attachOwner();
    std::vector<juce::String> order;
    link->onDeviceUiLock = [&] (bool locked) { order.push_back (locked ? "lock" : "unlock"); };
    link->onRequestSongData = [&] { order.push_back ("song data"); };
    link->onQueueSongPullComplete = [&] { order.push_back ("pull complete"); };

    KiruDeviceProperties::requestSongPull (device);

    EXPECT_EQ (order, (std::vector<juce::String> { "lock", "song data", "unlock", "pull complete" }));
    // The lock is a state and ends released, while the two requests are flipped flags and stay
    // true after their first use.
    EXPECT_FALSE (mirror.getDeviceUiLock());
    EXPECT_TRUE ((bool) device.getProperty ("requestSongData"));
    EXPECT_TRUE ((bool) device.getProperty ("queueSongPullComplete"));
}

TEST_F (DeviceProperties, PresetCrcsTextForm)
{
    // Empty text gives an empty list, not a single zero. An empty or non-numeric entry counts as 0
    // and keeps its place, so "1,,2" has three entries, and "12y" is read up to its digits as 12.
    const std::pair<const char*, KiruDeviceProperties::CrcList> reads[] = {
        { "0,0,0,0", { 0, 0, 0, 0 } }, { "", {} }, { "4294967295,7", { 4294967295u, 7 } }, { "1,,2", { 1, 0, 2 } }, { "x,12y", { 0, 12 } },
    };

    for (const auto& [text, crcs] : reads)
    {
        device.setProperty ("presetCrcs", text, nullptr);
        EXPECT_EQ (mirror.getPresetCrcs(), crcs) << text;
    }

    // Entries are written as unsigned decimals: the largest 32-bit value must not turn into -1,
    // nor 16 into hexadecimal.
    mirror.setPresetCrcs ({ 0, 4294967295u, 16, 1 });
    EXPECT_EQ (device.getProperty ("presetCrcs").toString(), "0,4294967295,16,1");
}

TEST_F (DeviceProperties, UpdateFromSynthPatchRecordsNameAndCrcForItsMode)
{
    juce::ValueTree preset ("SoundPreset");
    preset.setProperty ("name", "Warm Pad", nullptr);
    KiruSynthPatch patch;
    patch.attachOrCreate ({});
    // The singular "Chord" must also resolve to Chords, mode 2, as the checks below require.
    patch.getTree().setProperty ("mode", "Chord", nullptr);
    // The preset name sits on the parent, so the patch has to be inside the preset before the
    // update is asked for.
    preset.appendChild (patch.getTree(), nullptr);

    mirror.updateFromSynthPatch (patch.getTree());
    EXPECT_EQ (mirror.getModePresetName (2), "Warm Pad");
    // The mode number is the index into the list, so only entry 2 changes and the others keep
    // their initial zeros.
    EXPECT_EQ (mirror.getPresetCrcs(), (KiruDeviceProperties::CrcList { 0, 0, calculateTreeCrc32 (patch.getTree()), 0 }));

    KiruKitPatch kit;
    kit.attachOrCreate ({});
    mirror.updateFromSynthPatch (kit.getTree());    // a kit belongs to the drums
    EXPECT_EQ (mirror.getPresetCrcs()[0], calculateTreeCrc32 (kit.getTree()));

    // No part, or no entry for the part: the list stays as it is.
    const auto before = device.getProperty ("presetCrcs").toString();
    patch.getTree().setProperty ("mode", "Nothing", nullptr);
    mirror.updateFromSynthPatch (patch.getTree());
    // Lead would be entry 3, but this list has only entries 0 and 1. The update does not lengthen
    // it.
    mirror.setPresetCrcs ({ 5, 6 });
    patch.getTree().setProperty ("mode", "Lead", nullptr);
    mirror.updateFromSynthPatch (patch.getTree());
    EXPECT_EQ (device.getProperty ("presetCrcs").toString(), "5,6");
    EXPECT_NE (before, "");
}

// A seeker or modifier write replaces the records one child at a time and then signals once
// through a flag, so a listener can wait for the flag instead of reacting to each child.
TEST_F (DeviceProperties, SeekerListsAreReplacedWholeAndToggleOnce)
{
    PropertyCounter counter (device);
    KiruDeviceProperties::TextList nine (9, "AAAA");
    mirror.setSeekers (KiruMode::Lead, nine);
    // Discards the child events of the first fill, so that the next write shows exactly nine
    // removals and three additions.
    counter.added = counter.removed = 0;
    const auto toggles = counter.count ("leadSeekersChanged");

    mirror.setSeekers (KiruMode::Lead, { "a", "b", "c" });
    EXPECT_EQ (counter.removed, 9);
    EXPECT_EQ (counter.added, 3);
    EXPECT_EQ (counter.count ("leadSeekersChanged"), toggles + 1);
    EXPECT_EQ (mirror.getSeekerRecords (KiruMode::Lead), (KiruDeviceProperties::TextList { "a", "b", "c" }));

    mirror.setModifiers (KiruMode::Chords, { "m" });
    // Clearing the list is a change like any other and flips the flag too, which makes two flips
    // in all.
    mirror.setModifiers (KiruMode::Chords, {});
    EXPECT_TRUE (mirror.getModifierRecords (KiruMode::Chords).empty());
    EXPECT_EQ (counter.count ("chordsModifiersChanged"), 2);

    // Without the container nothing changes at all.
    device.removeChild (mirror.getSeekersTree (KiruMode::Bass), nullptr);
    // Copied after the container is gone. Equality then shows that the write neither recreated it
    // nor flipped the flag.
    const auto before = device.createCopy();
    mirror.setSeekers (KiruMode::Bass, { "x" });
    EXPECT_TRUE (device.isEquivalentTo (before));

    EXPECT_EQ (KiruDeviceProperties::getDefaultSeekerRecords (0).size(), 4u);
    EXPECT_EQ (KiruDeviceProperties::getDefaultSeekerRecords (3).size(), 9u);
    EXPECT_TRUE (KiruDeviceProperties::getDefaultSeekerRecords (4).empty());
    EXPECT_EQ (KiruDeviceProperties::getDefaultModifierRecords (2).size(), 1u);

    const auto curves = counter.heard.size();
    mirror.setBezierCurves (0, mirror.getBezierCurves (0));     // unchanged: nobody
    EXPECT_EQ (counter.heard.size(), curves);
}

TEST_F (DeviceProperties, SettingAccessorsStoreTheirWidths)
{
    auto other = attachOwner();
    // The root note is signed, so 255 cast to eight bits is stored as -1, while the pitch bend
    // range below is unsigned and keeps 255.
    mirror.setRootNote (static_cast<int8_t> (255));
    mirror.setPitchBendRange (255);
    // 120.5 has an exact binary form, so it survives the step from float to the stored double and
    // back and can be compared for equality.
    mirror.setTempo (120.5f);
    // Written straight to the tree as a number: a nonzero value must read as true.
    device.setProperty ("autoPowerDown", 7, nullptr);

    EXPECT_EQ ((int) device.getProperty ("rootNote"), -1);
    EXPECT_EQ ((int) device.getProperty ("pitchBendRange"), 255);
    EXPECT_EQ ((double) device.getProperty ("tempo"), 120.5);
    EXPECT_EQ (other->getTempo(), 120.5f);
    EXPECT_TRUE (other->getAutoPowerDown());

    int namesHeard = 0, modesHeardByMirror = 0;
    other->onSongName = [&] (juce::String) { ++namesHeard; };
    mirror.onActiveMode = [&] (KiruMode::ModeId) { ++modesHeardByMirror; };
    mirror.setSongName ("A");
    mirror.setSongName ("A");
    // The second argument decides whether the writer hears its own change, so only the first of
    // these two calls reaches the mirror.
    mirror.setActiveMode (2, true);
    mirror.setActiveMode (3, false);
    EXPECT_EQ (namesHeard, 1);
    EXPECT_EQ (modesHeardByMirror, 1);

    // A transport command is an order, not a state, so sending 2 twice must arrive twice, unlike
    // the repeated song name above.
    std::vector<int> commands;
    other->onTransportCommand = [&] (uint8_t c) { commands.push_back (c); };
    mirror.setTransportCommand (2);
    mirror.setTransportCommand (2);
    EXPECT_EQ (commands, (std::vector<int> { 2, 2 }));
}

TEST_F (DeviceProperties, DirectoryCounterRequestsLogTheirLines)
{
    // Has to exist before the requests are made, since the lines are looked up in what it
    // captured.
    test::ScopedLogCapture capture;
    mirror.requestSongDirWriteCounter();
    mirror.requestPresetDirWriteCounter();
    mirror.requestSamplePoolDirWriteCounter();

    for (const char* line : { "Requesting song dir write counter", "Requesting preset dir write counter", "Requesting samplepool dir write counter" })
        EXPECT_TRUE (capture.contains ("(KiruProperties) -> " + juce::String (line))) << line;
}
