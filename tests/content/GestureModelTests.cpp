/*
 * Exercises the gesture classes, which are thin wrappers around nodes of one juce::ValueTree: a
 * performance holds modes, and a mode holds pads and a list of gesture rows. Copies of a ValueTree
 * refer to the same node, so a change made through one wrapper is seen through any other on that
 * node, and the helpers rely on this. The tests compare the whole tree with a golden file, run a
 * table of edge cases on fresh trees, and check how wrappers bind, what newly created nodes
 * contain and which changes listeners hear.
 */
#include "content/GesturePerformTree.h"
#include "support/GoldenFiles.h"
#include "support/TestHelpers.h"

#include "content/GestureList.h"
#include "content/GestureMap.h"
#include "content/GestureMode.h"
#include "content/GestureModeList.h"
#include "content/GesturePad.h"
#include "content/GesturePadList.h"
#include "content/GesturePerformance.h"

#include <gtest/gtest.h>

namespace
{
    using namespace Gesture;

    // Builds a new tree on each call, so one test can change its modes and pads without affecting
    // another.
    juce::ValueTree makePerformTree()   { return test::makeGesturePerformTree(); }

    // Moves every value of a mode and its pads away from rest.
    void disturb (juce::ValueTree modeTree)
    {
        // Wrapping does not copy the values: the setters below write into the caller's tree, even
        // though the wrapper and the parameter are local.
        Mode mode { modeTree };
        mode.setTilt (0.7f);
        mode.setSpin (0.9f);
        mode.setMove (0.2f);
        mode.setBump (0.4f);
        mode.setShakeOn (true);
        mode.setShake (0.3f);

        // Each value set here differs from the one isAtRest expects, so a reset that forgets a
        // single property is noticed.
        for (const auto& child : mode.getPads())
        {
            Pad pad { child };
            pad.setVelocity (0.8f);
            pad.setChannel (5);
            pad.setPressure (0.6f);
            pad.setVibrato (-0.5f);
            pad.setRadiate (0.1f);
        }
    }

    // Rest is not zero throughout: spin rests at 0.5 and a pad's channel at -1. Notes, names, mode
    // channels and colours are left out because a reset must keep them. The exact float
    // comparisons work because 0 and 0.5 have exact binary forms.
    bool isAtRest (juce::ValueTree modeTree)
    {
        Mode mode { modeTree };
        bool rest = mode.getTilt() == 0.0f && mode.getSpin() == 0.5f && mode.getMove() == 0.0f
                 && mode.getBump() == 0.0f && ! mode.isShakeOn() && mode.getShake() == 0.0f;

        for (const auto& child : mode.getPads())
        {
            Pad pad { child };
            rest = rest && pad.getVelocity() == 0.0f && pad.getChannel() == -1 && pad.getPressure() == 0.0f
                        && pad.getVibrato() == 0.0f && pad.getRadiate() == 0.0f;
        }

        return rest;
    }

    // Flattens each row to type, control and number, in that order, so that a whole list can be
    // compared at once, including its order.
    std::vector<std::array<int, 3>> rowsOf (juce::ValueTree list)
    {
        std::vector<std::array<int, 3>> rows;

        for (const auto& child : list)
        {
            GestureMap row { child };
            rows.push_back ({ row.getType(), row.getControl(), row.getNum() });
        }

        return rows;
    }

    // Columns are type, control and number. Controllers appear under 192 here, not under their
    // MIDI status 176, and the 208 and 224 rows have -1 in the number column. The order matters,
    // because the first case below compares the list row by row.
    const std::vector<std::array<int, 3>> defaultRows = {
        { 4, 192, 1 }, { 7, 192, 2 }, { 3, 192, 74 }, { 5, 192, 112 }, { 6, 192, 113 },
        { 1, 208, -1 }, { 2, 224, -1 }, { 8, 144, 39 }, { 9, 144, 69 }, { 10, 192, 123 },
    };
}

TEST (GestureModel, ThePerformViewsPerformanceMatchesItsGoldenXml)
{
    const auto xml = makePerformTree().toXmlString();
    EXPECT_TRUE (test::textMatchesGolden ("content/gesture-performance.xml", xml));

    // The dump is well-formed XML for an independent reader too.
    test::ScopedTestFolder folder;
    const auto written = folder / "performance.xml";
    // Without the file the lint result would mean nothing, so a failed write ends the test here.
    ASSERT_TRUE (written.replaceWithText (xml));
    // With --noout xmllint prints no document, just its complaints, and exits with 0 if the XML is
    // well-formed.
    const auto lint = test::runProcess ({ SOLVANE_XMLLINT, "--noout", written.getFullPathName() });
    EXPECT_EQ (lint.exitCode, 0) << lint.output;
}

TEST (GestureModel, EdgeCases)
{
    // A row's check gets a performance built for it alone, so rows can change it freely and be
    // reordered.
    struct Case { const char* name; std::function<void (Performance&)> check; };

    const Case cases[] = {
        { "a new mode has spin 0.5, shakeOn off, no pads and the ten default rows in order", [] (Performance&)
            {
                // An invalid tree makes the wrapper create a mode of its own, together with its
                // pads node and its filled gesture list.
                Mode mode { juce::ValueTree() };
                EXPECT_EQ (mode.getSpin(), 0.5f);
                EXPECT_FALSE (mode.isShakeOn());
                EXPECT_EQ (mode.getName(), "");
                EXPECT_TRUE (mode.getPads().isValid());
                EXPECT_EQ (mode.getPads().getNumChildren(), 0);
                EXPECT_EQ (rowsOf (mode.getGestureList()), defaultRows);
                // create writes channel and colours; a bare new mode has none.
                EXPECT_FALSE (mode.getTree().hasProperty (Mode::Ids::channel));
                EXPECT_FALSE (mode.getTree().hasProperty (Mode::Ids::color));
                EXPECT_FALSE (mode.getTree().hasProperty (Mode::Ids::fillColor));
            } },
        { "a control without a row is type 11; pitch bend is vibrato", [] (Performance& p)
            {
                // getType takes control and number, and 11 is its answer when no row matches both.
                // Number 40 misses because the 144 rows have only 39 and 69.
                GestureList list { Mode (p.getMode (0)).getGestureList() };
                EXPECT_EQ (list.getType (144, 40), 11);
                EXPECT_EQ (list.getType (224, -1), 2);
                EXPECT_EQ (list.getType (176, 1), 11);   // the status byte is not the controller kind
                EXPECT_EQ (list.getType (192, 1), 4);
                EXPECT_FALSE (list.find (144, 40).isValid());
            } },
        { "setGesture replaces an existing row's type and appends a new one", [] (Performance& p)
            {
                GestureList list { Mode (p.getMode (1)).getGestureList() };
                // The arguments are type, control, number, so the type comes first here but is
                // absent from getType. The row { 4, 192, 1 } already exists and becomes { 5, 192,
                // 1 } in its old place, leaving the count at 10.
                list.setGesture (5, 192, 1);
                EXPECT_EQ (list.getTree().getNumChildren(), 10);
                EXPECT_EQ (list.getType (192, 1), 5);
                EXPECT_EQ (GestureMap (list.getTree().getChild (0)).getType(), 5);

                // No default row has control 192 with number 7, so this one goes to the end and
                // the count rises to 11.
                list.setGesture (5, 192, 7);
                EXPECT_EQ (list.getTree().getNumChildren(), 11);
                EXPECT_EQ (rowsOf (list.getTree()).back(), (std::array<int, 3> { 5, 192, 7 }));
            } },
        { "setActiveMode resets the mode that was active, not the new one", [] (Performance& p)
            {
                // Mode 0 is active in a new performance. Both modes are disturbed so that
                // resetting the wrong one, or both, is caught.
                disturb (p.getMode (0));
                disturb (p.getMode (2));
                p.setActiveMode (2);
                EXPECT_EQ (p.getActiveModeIndex(), 2);
                EXPECT_TRUE (isAtRest (p.getMode (0)));
                EXPECT_FALSE (isAtRest (p.getMode (2)));
                // Equality of ValueTrees means the same node, not equal contents.
                EXPECT_EQ (p.getActiveMode(), p.getMode (2));
            } },
        { "resetState keeps the pads' notes and the mode's identity", [] (Performance& p)
            {
                disturb (p.getMode (3));
                Mode lead { p.getMode (3) };
                lead.resetState();
                EXPECT_TRUE (isAtRest (p.getMode (3)));
                // Pad index 5 is the sixth of Lead's notes 60, 62, 64, 67, 69, 72.
                EXPECT_EQ (Pad (PadList (lead.getPads()).getPad (5)).getNote(), 72);
                EXPECT_EQ (lead.getName(), "Lead");
                EXPECT_EQ (lead.getChannel(), 1);
            } },
        { "resetAllModes puts every mode to rest", [] (Performance& p)
            {
                for (int i = 0; i < p.getNumModes(); ++i)
                    disturb (p.getMode (i));
                p.resetAllModes();
                for (int i = 0; i < p.getNumModes(); ++i)
                    EXPECT_TRUE (isAtRest (p.getMode (i))) << i;
            } },
        { "an index equal to the number of modes, or an active mode past them, is invalid", [] (Performance& p)
            {
                // There are four modes, so the valid indices are 0 to 3. Likewise index 8 is the
                // first one past a mode's eight pads.
                EXPECT_FALSE (p.getMode (p.getNumModes()).isValid());
                EXPECT_FALSE (p.getMode (-1).isValid());
                EXPECT_FALSE (PadList (Mode (p.getMode (0)).getPads()).getPad (8).isValid());
                // The index is stored as given, without clamping, so getActiveMode finds no mode
                // and returns an invalid tree.
                p.setActiveMode (7);
                EXPECT_FALSE (p.getActiveMode().isValid());
                p.setActiveMode (1);   // nothing to reset at 7
                EXPECT_EQ (p.getActiveModeIndex(), 1);
            } },
        { "colours are one ARGB int that reads back unchanged", [] (Performance& p)
            {
                Mode drums { p.getMode (0) };
                EXPECT_EQ (drums.getColor().getARGB(), 0xff19dcb4u);
                EXPECT_EQ (drums.getFillColor().getARGB(), 0xff08a368u);
                // With an alpha of ff the stored int is negative. The cast to uint32 gives the
                // original bits back.
                EXPECT_EQ ((juce::uint32) (int) drums.getTree()[Mode::Ids::color], 0xff19dcb4u);
                drums.setColor (juce::Colour (0x80ff0001u));
                EXPECT_EQ (drums.getColor().getARGB(), 0x80ff0001u);
            } },
        { "midiMode is written as 1 or 0", [] (Performance& p)
            {
                EXPECT_FALSE (p.isMpe());
                p.setMidiMode (true);
                EXPECT_TRUE (p.isMpe());
                // Reads the raw property, since isMpe alone would not show whether a number or a
                // true/false value is stored.
                EXPECT_EQ ((int) p.getTree()[Performance::Ids::midiMode], 1);
                p.setMidiMode (false);
                EXPECT_EQ ((int) p.getTree()[Performance::Ids::midiMode], 0);
            } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built inside the loop so that nothing carries over from the row before.
        Performance performance { makePerformTree() };
        c.check (performance);
    }
}

// Covers the binding rule the wrappers share: use the given node if it has the right type, else
// its child of that type, else append a new one. Constructing a wrapper can therefore change the
// tree it is given.
TEST (GestureModel, EachWrapperBindsItsTypeOrChildOrAppendsANewOne)
{
    struct Case { const char* name; juce::Identifier type; std::function<juce::ValueTree (juce::ValueTree)> wrap; };

    const Case cases[] = {
        { "performance", Performance::Ids::treeType, [] (juce::ValueTree t) { return Performance (t).getTree(); } },
        { "modes",       ModeList::Ids::treeType,    [] (juce::ValueTree t) { return ModeList (t).getTree(); } },
        { "mode",        Mode::Ids::treeType,        [] (juce::ValueTree t) { return Mode (t).getTree(); } },
        { "pads",        PadList::Ids::treeType,     [] (juce::ValueTree t) { return PadList (t).getTree(); } },
        { "pad",         Pad::Ids::treeType,         [] (juce::ValueTree t) { return Pad (t).getTree(); } },
        { "gestureList", GestureList::Ids::treeType, [] (juce::ValueTree t) { return GestureList (t).getTree(); } },
        { "gesture",     GestureMap::Ids::treeType,  [] (juce::ValueTree t) { return GestureMap (t).getTree(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::ValueTree own (c.type);
        // This compares nodes, so a wrapper that returned an equal copy would fail.
        EXPECT_EQ (c.wrap (own), own);

        juce::ValueTree parent ("holder");
        juce::ValueTree child (c.type);
        parent.appendChild (child, nullptr);
        EXPECT_EQ (c.wrap (parent), child);
        // An existing child must be used, not joined by a second one of the same type.
        EXPECT_EQ (parent.getNumChildren(), 1);

        juce::ValueTree empty ("holder");
        const auto made = c.wrap (empty);
        EXPECT_TRUE (made.hasType (c.type));
        EXPECT_EQ (made.getParent(), empty);

        // An invalid tree has nowhere to append to, so the new node has the right type but no
        // parent.
        const auto parentless = c.wrap (juce::ValueTree());
        EXPECT_TRUE (parentless.hasType (c.type));
        EXPECT_FALSE (parentless.getParent().isValid());
    }
}

TEST (GestureModel, CreatedTreesHoldTheirValuesAndDefaults)
{
    const auto pad = Pad::create (38);
    // The exact text fixes the order of the properties as well as their kind: a float zero is
    // written as 0.0, while note and channel are integers.
    EXPECT_EQ (pad.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<pad note=\"38\" channel=\"-1\" velocity=\"0.0\" pressure=\"0.0\" vibrato=\"0.0\" radiate=\"0.0\"/>");

    const auto row = GestureMap::create (8, 144, 39);
    EXPECT_EQ (row.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<gesture type=\"8\" control=\"144\" num=\"39\"/>");

    const auto performance = Performance::createDefaultTree();
    // A new performance already has its empty modes node, but no mode.
    EXPECT_EQ (performance.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<performance activeMode=\"0\" midiMode=\"0\"><modes/></performance>");
}

TEST (GestureModel, SettersAreHeardByTheTreesListeners)
{
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { heard.add (id.toString()); }
        juce::StringArray heard;
    } counter;

    auto tree = makePerformTree();
    // Added after the tree is built, so the building is not heard. A listener on the root also
    // receives changes from its descendants, which is how the pad and row writes below reach it.
    tree.addListener (&counter);

    Pad pad { PadList (Mode (Performance (tree).getMode (0)).getPads()).getPad (1) };
    pad.setVelocity (0.5f);
    pad.setChannel (10);
    Mode (Performance (tree).getMode (0)).setShakeOn (true);
    // Row { 4, 192, 1 } exists, so only its type changes, to 3. The exact list below also shows
    // that building the wrappers on the way changes no property.
    GestureList (Mode (Performance (tree).getMode (0)).getGestureList()).setGesture (3, 192, 1);

    EXPECT_EQ (counter.heard, juce::StringArray ({ "velocity", "channel", "shakeOn", "type" }));
    tree.removeListener (&counter);
}
