/*
 * Exercises the song wrapper over a juce::ValueTree: the tree a new song is built with, what the
 * setters store or turn away, and which trees are taken as a song. The tests write through the
 * wrapper and read back both through it and straight from the tree, so child order and property
 * names are pinned as well. The later tests cover matching a song by name and passing a song tree
 * through a view tree and getting the same node back.
 */
#include "library/PresetEntry.h"
#include "library/SongEntry.h"
#include "library/SongEntryContext.h"
#include "ui/model/ObjectProperty.h"

#include <gtest/gtest.h>

namespace
{
    // Tells a write that changed a property from one that did not, because a ValueTree calls its
    // listeners only when the stored value differs.
    struct CountingListener : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { ++changes; }
    };
}

TEST (SongEntryTests, NewSongHasItsPartsInOrder)
{
    SongEntry song;
    const auto tree = song.getTree();

    EXPECT_FALSE (tree.getParent().isValid());
    EXPECT_FALSE (tree.hasProperty ("uuid"));
    EXPECT_FALSE (tree.hasProperty ("tagList"));
    EXPECT_FALSE (tree.getChildWithName ("Visuals").isValid());
    EXPECT_EQ (song.getName(), "New Song");
    EXPECT_FLOAT_EQ (song.getTempo(), 120.0f);
    ASSERT_EQ (tree.getNumChildren(), 5);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "TuningEntry");
    EXPECT_EQ (song.getTuningEntry()["name"].toString(), "Major");

    const char* names[] = { "Drums", "Bass", "Chords", "Lead" };
    for (int i = 0; i < 4; ++i)
    {
        // Child 0 is the tuning, so part i sits at i + 1; Chords, for example, is i = 2 and child
        // 3.
        const auto mode = tree.getChild (i + 1);
        EXPECT_EQ (mode.getType().toString(), "Mode");
        EXPECT_EQ (mode["name"].toString(), names[i]);
        EXPECT_EQ ((int) mode["quantizationMode"], 0);
        EXPECT_EQ ((int) mode["volume"], 0);
        EXPECT_EQ (mode.getChildWithName ("LoopData")["eventDataCrc"].toString(), "ffffffff");
        EXPECT_EQ (mode.getChildWithName ("PresetRef")["name"].toString(), "New Song");
        EXPECT_EQ (mode.getChildWithName ("PresetRef")["fileName"].toString(), "");
    }
}

TEST (SongEntryTests, PartsPresetsAndValues)
{
    SongEntry song;
    // The Chords part gets the name "Chord" and must still be found under KiruMode::Chords below.
    // Removing child 4 takes the Lead part away.
    song.getTree().getChild (3).setProperty ("name", "Chord", nullptr);
    song.getTree().removeChild (4, nullptr);

    // ValueTree equality compares the shared node and not the contents, so a copy with equal
    // properties would fail here.
    EXPECT_EQ (song.getMode (KiruMode::Chords).getTree(), song.getTree().getChild (3));
    auto lead = song.getMode (KiruMode::Lead);
    EXPECT_EQ (lead.getTree()["name"].toString(), "Invalid");
    EXPECT_FALSE (lead.getTree().getParent().isValid());
    // The missing part is answered with a detached stand-alone mode. Writing to it must neither
    // fail nor add a child, so the count stays at the tuning plus three parts.
    lead.setVolume (10);
    EXPECT_EQ (song.getTree().getNumChildren(), 4);

    auto bass = song.getMode (KiruMode::Bass);
    // Volume keeps the low eight bits: 300 - 256 = 44.
    bass.setVolume (300);
    EXPECT_EQ (bass.getVolume(), 44);
    struct Case { int given, stored; };
    // The order matters: 5 follows a stored 2, which shows that a value outside the accepted ones
    // resets the mode to 0 instead of leaving the previous one.
    for (const auto& c : { Case { 1, 1 }, Case { 2, 2 }, Case { 5, 0 }, Case { -1, 0 }, Case { 0, 0 } })
    {
        bass.setQuantizationModeChecked (c.given);
        EXPECT_EQ (bass.getQuantizationMode(), c.stored) << c.given;
    }

    CountingListener listener;
    auto songTree = song.getTree();       // listeners belong to one tree handle
    songTree.addListener (&listener);
    // 120 is already the tempo of a new song, so this write must stay silent, while 100 below
    // notifies exactly once.
    song.setTempo (120.0f);
    EXPECT_EQ (listener.changes, 0);
    song.setTempo (100.0f);
    EXPECT_EQ (listener.changes, 1);
    songTree.removeListener (&listener);

    PresetEntry preset (KiruMode::Bass);
    preset.setName ("Sub");
    // The 32 hex digits between the underscore and the extension are what getPresetFile turns into
    // a uuid further down. The file need not exist, since only its name is used.
    preset.setUrl (juce::File ("/tmp/x/Sub_0123456789abcdef0123456789abcdef.veltpreset"));
    song.setPreset (KiruMode::Bass, preset);
    EXPECT_EQ (song.getPresetRef (KiruMode::Bass).getName(), "Sub");
    EXPECT_EQ (song.getPresetFileName (KiruMode::Bass), "Sub_0123456789abcdef0123456789abcdef.veltpreset");
    EXPECT_EQ (song.getPresetFile (KiruMode::Bass), juce::Uuid ("0123456789abcdef0123456789abcdef"));

    // A file name without a uuid part gives the null uuid.
    song.getPresetRef (KiruMode::Drums).setFileName ("Kit.veltpreset");
    EXPECT_TRUE (song.getPresetFile (KiruMode::Drums).isNull());
    // The list has one place per part in the order Drums, Bass, Chords, Lead, with null where no
    // uuid can be had: Drums has a plain file name, Chords an empty one and Lead no part at all.
    const std::vector<juce::Uuid> expected { juce::Uuid::null(), juce::Uuid ("0123456789abcdef0123456789abcdef"),
                                             juce::Uuid::null(), juce::Uuid::null() };
    EXPECT_EQ (song.getPresetFiles(), expected);

    // A part without a reference gets a detached one.
    song.getMode (KiruMode::Chords).getTree().removeChild (song.getMode (KiruMode::Chords).getTree().getChildWithName ("PresetRef"), nullptr);
    song.setPreset (KiruMode::Chords, preset);
    EXPECT_FALSE (song.getMode (KiruMode::Chords).getTree().getChildWithName ("PresetRef").isValid());
}

TEST (SongEntryTests, WrappingATree)
{
    juce::ValueTree holder ("File");
    juce::ValueTree inner ("SongEntry");
    holder.appendChild (inner, nullptr);
    // A holder of another type is looked into, and its SongEntry child becomes the song's tree
    // itself, not a copy.
    EXPECT_EQ (SongEntry (holder).getTree(), inner);

    // A tree that neither is nor holds a SongEntry is not adopted. The wrapper falls back to a new
    // default song on a tree of its own.
    SongEntry stranger (juce::ValueTree ("PresetEntry"));
    EXPECT_EQ (stranger.getName(), "New Song");
    EXPECT_FALSE (stranger.getTree().getParent().isValid());
}

TEST (SongNames, MatchOnlySongs)
{
    juce::ValueTree song ("SongEntry");
    song.setProperty ("name", "Tide", nullptr);
    juce::ValueTree holder ("File");
    // The holder gets a copy so that `song` itself stays without a parent for the cases that pass
    // it directly.
    holder.appendChild (song.createCopy(), nullptr);
    juce::ValueTree preset ("PresetEntry");
    preset.setProperty ("name", "Tide", nullptr);

    struct Case { const char* name; juce::ValueTree tree; bool equal; };
    // The match is exact, so case and a trailing space count. A song inside a holder matches,
    // whereas another tree type, an invalid tree, or an empty name against a song without a name
    // does not.
    const Case cases[] = {
        { "Tide", song, true }, { "tide", song, false }, { "Tide ", song, false },
        { "Tide", holder, true }, { "Tide", preset, false }, { "", juce::ValueTree ("SongEntry"), false }, { "Tide", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (songNameEquals (c.name, c.tree), c.equal) << c.name << " in " << c.tree.getType().toString();
}

TEST (SongEntryContextTests, HandsTheSongToAView)
{
    SongEntry song;
    const auto songTree = song.getTree();
    const juce::Uuid uuid ("c97ef3cee4104a5795dd2f54f939da82");

    struct Case { int index; const char* navigateOut; };
    for (const auto& c : { Case { 0, "goBackOnce" }, Case { 1, "goBackTwice" }, Case { 2, "dontGoBack" } })
    {
        const auto view = SongEntryContext::makeViewTree ("Share Song", uuid, songTree, c.index);
        EXPECT_EQ (view.getType().toString(), "SolvaneViewProperties");
        EXPECT_EQ (view["ViewName"].toString(), "Share Song");
        EXPECT_EQ (view["NavigateOut"].toString(), c.navigateOut);
        EXPECT_EQ (view["Transition"].toString(), "easeBottom");
        EXPECT_TRUE ((bool) view["Transparent"]);
        EXPECT_EQ (view["Uuid"].toString(), "c97ef3cee4104a5795dd2f54f939da82");

        const auto info = view.getChild (view.getNumChildren() - 1);
        EXPECT_EQ (info.getType().toString(), "SongEntryInfo");
        // The property carries a reference to the live tree, so the view edits the same song and
        // not a snapshot of it.
        EXPECT_EQ (copyTreeFromProperty (info, "valueTreePointer"), songTree);

        const SongEntryContext context (view);
        EXPECT_EQ (context.getSongTree(), songTree);
    }

    // Attached to an invalid tree, the context creates its own with a zero pointer, and asking for
    // the song must then give an invalid tree.
    SongEntryContext fresh;
    fresh.attachOrCreate ({});
    EXPECT_EQ ((int) fresh.getTree()["valueTreePointer"], 0);
    EXPECT_FALSE (fresh.getSongTree().isValid());
}
