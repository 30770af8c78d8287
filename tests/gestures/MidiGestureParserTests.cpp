/*
 * Checks how MIDI bytes become properties of the performance tree and how values glide there. The
 * main table gives each row a fresh tree and parser; its steps deliver raw messages, run an action
 * or tick the frame clock by hand, and the tree is then compared with the expected values.
 * Delivered messages wait in the parser's queue until applyQueuedEvents or, once messages are
 * pumped, the async update applies them. Velocities then land at once, while pressure, bend and
 * controllers such as tilt start glides that move frame by frame. Some tests call the handlers
 * directly, past the queue, to look at the glides alone.
 */
#include "content/GesturePerformTree.h"
#include "support/TestHelpers.h"

#include "content/GestureList.h"
#include "content/GestureMode.h"
#include "content/GesturePad.h"
#include "content/GesturePadList.h"
#include "gestures/MidiGestureParser.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    using namespace Gesture;

    // The helpers below fill one member each. Were several set, the runner would take them in this
    // order: bytes, then the action, then the frames.
    struct Step
    {
        std::vector<int> bytes;                                 // one MIDI message
        std::function<void (MidiGestureParser&)> action;        // or something done on the message thread
        int frames = 0;                                         // or this many frames (-1: until idle)
    };

    Step midi (std::initializer_list<int> bytes)                    { return { bytes, {}, 0 }; }
    Step act (std::function<void (MidiGestureParser&)> action)      { return { {}, std::move (action), 0 }; }
    Step frames (int count)                                         { return { {}, {}, count }; }

    // Channels count from 1 here and from 0 in the status byte. The 14-bit value goes low seven
    // bits first: 8362 becomes 42 and 65, as 65 x 128 + 42 = 8362. A value above 16383 would make
    // a data byte above 127, which the parser drops.
    Step bend (int channel, int value)
    {
        return midi ({ 0xe0 | (channel - 1), value & 0x7f, value >> 7 });
    }

    // A property of mode `mode`, or of its pad at `pad` (-1: the mode itself).
    struct Expect { int mode; int pad; const char* property; double value; };

    // Apart from a row with nothing expected, which compares the whole tree, a row checks just the
    // properties it lists, so a pad that must stay dark needs an entry of its own.
    struct MidiCase
    {
        const char* name;
        bool mpe;
        // An index from 0. It picks the target mode when mpe is set, and may lie past the last
        // mode to show that nothing is driven.
        int activeMode;
        std::vector<Step> steps;
        std::vector<Expect> expected;   // empty: the tree is unchanged
    };

    // The result refers to the same node as the tree it came from, so a Pad or Mode made from it
    // sees later changes. An index out of range gives an invalid tree.
    juce::ValueTree at (const juce::ValueTree& performance, int mode, int pad)
    {
        const auto modeTree = Performance (performance).getMode (mode);
        return pad < 0 ? modeTree : Mode (modeTree).getPads().getChild (pad);
    }

    // The message keeps the exact length of the list, which is how the rows with cut-off messages
    // reach the parser. This fills the queue; the tree stays as it was until a drain.
    void deliver (MidiGestureParser& parser, const std::vector<int>& bytes)
    {
        std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
        parser.handleIncomingMidi (juce::MidiMessage (raw.data(), (int) raw.size()));
    }

    // One call applies at most maxEventsPerSlice records, hence the loop. It works on the calling
    // thread, so the rows need no message loop.
    void drain (MidiGestureParser& parser)
    {
        while (parser.getNumQueuedEvents() > 0)
            parser.applyQueuedEvents();
    }

    // A Lead mode with ten pads (more than eight), all on pitch class 0 or 2.
    void useTenPadLead (MidiGestureParser& parser)
    {
        // Lead is the last of four modes, so appending the new one puts it back at index 3, where
        // channel 1 looks for it. The even pad indexes hold pitch class 0 and the odd ones pitch
        // class 2, which makes pads 8 and 9 follow notes 60 and 62.
        auto modes = parser.getModes();
        modes.removeChild (3, nullptr);
        modes.appendChild (Mode::create ("Lead", 1, juce::Colour(), juce::Colour(),
                                         { 60, 62, 72, 74, 84, 86, 48, 50, 36, 38 }), nullptr);
    }

    const double v64 = 64.0 / 127.0;
    const double v100 = 100.0 / 127.0;

    // The low digit of a status byte is the channel less one: 0x90 drives Lead (mode 3), 0x98 Bass
    // (1), 0x99 Drums (0) and 0x9f Chords (2). A glide's first frame leaves the value alone. In
    // the near-value row, two frames therefore bring pressure from 0 to 0.5 on its way to 1; the
    // new target 64/127 = 0.504 is within 0.005 of that, and ignoring it would let the glide run
    // on to 1.
    const MidiCase midiCases[] = {
        { "drums: note on lights the pad of that note with channel 10", false, 0,
            { midi ({ 0x99, 38, 127 }) },
            { { 0, 1, "velocity", 1.0 }, { 0, 1, "channel", 10 }, { 0, 0, "velocity", 0 }, { 0, 0, "channel", -1 } } },
        { "drums: note off silences it", false, 0,
            { midi ({ 0x99, 38, 127 }), midi ({ 0x89, 38, 64 }) },
            { { 0, 1, "velocity", 0 }, { 0, 1, "channel", -1 } } },
        { "drums: note on with velocity 0 silences it", false, 0,
            { midi ({ 0x99, 38, 127 }), midi ({ 0x99, 38, 0 }) },
            { { 0, 1, "velocity", 0 }, { 0, 1, "channel", -1 } } },
        { "lead: note 72 lights every pad of its pitch class", false, 0,
            { midi ({ 0x90, 72, 100 }) },
            { { 3, 0, "velocity", v100 }, { 3, 5, "velocity", v100 }, { 3, 0, "channel", 1 }, { 3, 5, "channel", 1 },
              { 3, 1, "velocity", 0 }, { 3, 6, "channel", -1 } } },
        { "per part: channel 5 drives nothing", false, 3,
            { midi ({ 0x94, 60, 100 }), midi ({ 0xb4, 1, 100 }), midi ({ 0xd4, 100 }) },
            {} },
        { "midiMode 1: channel 5 drives the active mode", true, 2,
            { midi ({ 0x94, 48, 100 }), midi ({ 0xb4, 1, 100 }), frames (-1) },
            { { 2, 0, "velocity", v100 }, { 2, 7, "velocity", v100 }, { 2, 0, "channel", 5 }, { 2, -1, "tilt", v100 },
              { 0, -1, "tilt", 0 } } },
        { "midiMode 1 with an active mode past the modes drives nothing", true, 4,
            { midi ({ 0x90, 60, 100 }), midi ({ 0xb0, 123, 0 }) },
            {} },
        { "chords: pressure glides the pads sounding on channel 16 only", false, 0,
            { midi ({ 0x9f, 48, 100 }), midi ({ 0xdf, 64 }), frames (-1) },
            { { 2, 0, "pressure", v64 }, { 2, 7, "pressure", v64 }, { 2, 1, "pressure", 0 } } },
        { "midiMode 1: pressure leaves pads sounding on another channel", true, 2,
            { midi ({ 0x9f, 48, 100 }), midi ({ 0x92, 50, 100 }), midi ({ 0xdf, 64 }), frames (-1) },
            { { 2, 0, "pressure", v64 }, { 2, 7, "pressure", v64 }, { 2, 1, "pressure", 0 }, { 2, 1, "channel", 3 } } },
        { "pressure is kept when the pad falls silent", false, 0,
            { midi ({ 0x9f, 48, 100 }), midi ({ 0xdf, 64 }), frames (-1), midi ({ 0x8f, 48, 0 }), midi ({ 0xdf, 0 }), frames (-1) },
            { { 2, 0, "pressure", v64 }, { 2, 0, "velocity", 0 } } },
        { "bend 0 gives -1", false, 0, { midi ({ 0x90, 60, 100 }), bend (1, 0), frames (-1) }, { { 3, 0, "vibrato", -1 } } },
        { "bend 8020 gives -1", false, 0, { midi ({ 0x90, 60, 100 }), bend (1, 8020), frames (-1) }, { { 3, 0, "vibrato", -1 } } },
        { "bend 8191 gives 0", false, 0, { midi ({ 0x90, 60, 100 }), bend (1, 8191), frames (-1) }, { { 3, 0, "vibrato", 0 } } },
        { "bend 8192 gives 1/171", false, 0, { midi ({ 0x90, 60, 100 }), bend (1, 8192), frames (-1) }, { { 3, 0, "vibrato", 1.0 / 171.0 } } },
        { "bend 8362 gives 1", false, 0, { midi ({ 0x90, 60, 100 }), bend (1, 8362), frames (-1) }, { { 3, 0, "vibrato", 1 } } },
        { "bend 16383 gives 1", false, 0, { midi ({ 0x90, 60, 100 }), bend (1, 16383), frames (-1) }, { { 3, 0, "vibrato", 1 } } },
        { "radiate, tilt, spin and move glide to their controllers' values", false, 0,
            { midi ({ 0x98, 48, 100 }), midi ({ 0xb8, 74, 64 }), midi ({ 0xb8, 1, 100 }), midi ({ 0xb8, 112, 0 }),
              midi ({ 0xb8, 113, 127 }), frames (-1) },
            { { 1, 0, "radiate", v64 }, { 1, -1, "tilt", v100 }, { 1, -1, "spin", 0 }, { 1, -1, "move", 1 },
              { 1, 1, "radiate", 0 } } },
        { "note 39 sets bump at once", false, 0,
            { midi ({ 0x99, 39, 64 }) },
            { { 0, -1, "bump", v64 }, { 0, 1, "velocity", 0 } } },
        { "note 69 on Drums switches shaking on; controller 2 then moves shake", false, 0,
            { midi ({ 0x99, 69, 100 }), midi ({ 0xb9, 2, 100 }), frames (-1) },
            { { 0, -1, "shakeOn", 1 }, { 0, -1, "shake", v100 } } },
        { "releasing note 69 switches shaking off and glides shake to 0", false, 0,
            { midi ({ 0x99, 69, 100 }), midi ({ 0xb9, 2, 100 }), frames (-1), midi ({ 0x89, 69, 0 }), frames (-1) },
            { { 0, -1, "shakeOn", 0 }, { 0, -1, "shake", 0 } } },
        { "controller 2 without shaking on changes nothing", false, 0,
            { midi ({ 0xb9, 2, 100 }), frames (-1) },
            {} },
        { "note 69 on a mode not named Drums lights pads", false, 0,
            { midi ({ 0x90, 69, 100 }) },
            { { 3, 4, "velocity", v100 }, { 3, -1, "shakeOn", 0 } } },
        { "controller 123 on channel 1 cancels glides and resets every mode", false, 0,
            { midi ({ 0x99, 38, 127 }), midi ({ 0x90, 60, 100 }), midi ({ 0xb0, 1, 127 }), frames (2),
              midi ({ 0xb0, 123, 0 }), frames (-1) },
            { { 0, 1, "velocity", 0 }, { 0, 1, "channel", -1 }, { 3, 0, "velocity", 0 }, { 3, -1, "tilt", 0 },
              { 3, -1, "spin", 0.5 } } },
        { "controller 123 on another channel does nothing", false, 0,
            { midi ({ 0x99, 38, 127 }), midi ({ 0xb9, 123, 0 }) },
            { { 0, 1, "velocity", 1 }, { 0, 1, "channel", 10 } } },
        { "ignored kinds: poly aftertouch, program change, system, SysEx", false, 0,
            { midi ({ 0xa9, 38, 100 }), midi ({ 0xc9, 5 }), midi ({ 0xf8 }), midi ({ 0xfa }), midi ({ 0xf2, 1, 2 }),
              midi ({ 0xf0, 0x7d, 0x99, 38, 127, 0xf7 }), midi ({ 0xf0, 0x90 }) },
            {} },
        { "messages shorter than their kind are dropped", false, 0,
            { midi ({ 0x99, 38 }), midi ({ 0x99 }), midi ({ 0xb0, 1 }), midi ({ 0xe0, 5 }), midi ({ 0xd9 }) },
            {} },
        { "data bytes above 127 are dropped", false, 0,
            { midi ({ 0x99, 38, 200 }), midi ({ 0x99, 200, 100 }), midi ({ 0xdf, 0x80 }), midi ({ 0xb0, 1, 0xff }),
              midi ({ 0xe0, 0, 0x90 }) },
            {} },
        { "a running byte without status is dropped", false, 0,
            { midi ({ 38, 127 }) },
            {} },
        // A glide reached from two channels, or a mode of more than eight pads, keeps one glide per value.
        { "midiMode 1: one pad relit on another channel has one pressure glide", true, 3,
            { midi ({ 0x91, 60, 100 }), midi ({ 0xd1, 127 }), frames (2), midi ({ 0x92, 60, 100 }), midi ({ 0xd2, 13 }),
              frames (-1) },
            { { 3, 0, "pressure", 13.0 / 127.0 }, { 3, 5, "pressure", 13.0 / 127.0 }, { 3, 0, "channel", 3 } } },
        { "ten pads: pressure and vibrato of every pad are their own glides", false, 0,
            { act (useTenPadLead), midi ({ 0x90, 60, 100 }), midi ({ 0x90, 62, 100 }), midi ({ 0xd0, 64 }), bend (1, 0),
              frames (-1) },
            { { 3, 0, "pressure", v64 }, { 3, 8, "pressure", v64 }, { 3, 9, "pressure", v64 },
              { 3, 0, "vibrato", -1 }, { 3, 8, "vibrato", -1 }, { 3, 9, "vibrato", -1 }, { 3, 1, "vibrato", -1 } } },
        // A value within the tolerance of the present one still retargets a running glide.
        { "a near value retargets the running glide", false, 0,
            { midi ({ 0x9f, 48, 100 }), midi ({ 0xdf, 127 }), frames (2), midi ({ 0xdf, 64 }), frames (-1) },
            { { 2, 0, "pressure", v64 } } },
        // Resets made outside the parser win over running glides.
        { "the disconnect reset stops the glides it overwrote", false, 0,
            { midi ({ 0x90, 60, 100 }), midi ({ 0xd0, 127 }), midi ({ 0xb0, 112, 127 }), frames (3),
              act ([] (MidiGestureParser& p) { Mode (p.getMode (3)).resetState(); }), frames (-1) },
            { { 3, 0, "pressure", 0 }, { 3, 0, "velocity", 0 }, { 3, -1, "spin", 0.5 } } },
        { "setActiveMode's reset stops the old mode's glides", false, 3,
            { midi ({ 0x90, 60, 100 }), midi ({ 0xd0, 127 }), midi ({ 0xb0, 1, 127 }), frames (2),
              act ([] (MidiGestureParser& p) { p.setActiveMode (0); }), frames (-1) },
            { { 3, 0, "pressure", 0 }, { 3, -1, "tilt", 0 } } },
        { "a message after an outside reset glides again from the reset value", false, 0,
            { midi ({ 0x90, 60, 100 }), midi ({ 0xd0, 127 }), frames (3),
              act ([] (MidiGestureParser& p) { Mode (p.getMode (3)).resetState(); }),
              midi ({ 0x90, 60, 100 }), midi ({ 0xd0, 64 }), frames (-1) },
            { { 3, 0, "pressure", v64 } } },
    };
}

TEST (MidiGestureParser, MidiBytesToTreeState)
{
    for (const auto& c : midiCases)
    {
        SCOPED_TRACE (c.name);

        auto tree = test::makeGesturePerformTree();
        MidiGestureParser parser { tree };
        // Set before any message arrives, so that frames pass just where a row asks for them.
        auto& clock = parser.useManualClock();
        parser.setMidiMode (c.mpe);
        parser.setActiveMode (c.activeMode);
        // Copied after the two setters, because setActiveMode can itself reset a mode; the
        // comparison then covers the steps alone.
        const auto before = tree.createCopy();

        for (const auto& step : c.steps)
        {
            if (! step.bytes.empty())
                deliver (parser, step.bytes);

            // Applied before the step's action and frames, so a frame always sees the messages of
            // the steps before it. With an empty queue this does nothing.
            drain (parser);

            if (step.action)
                step.action (parser);

            if (step.frames < 0)
                clock.tickUntilIdle();
            else
                for (int i = 0; i < step.frames; ++i)
                    clock.tick();
        }

        // A row that starts a glide has to run it out, with frames (-1) as its last step, or it
        // fails here.
        EXPECT_EQ (parser.getNumGlides(), 0);

        if (c.expected.empty())
        {
            EXPECT_TRUE (tree.isEquivalentTo (before)) << tree.toXmlString();
        }

        for (const auto& e : c.expected)
        {
            const auto target = at (tree, e.mode, e.pad);
            // Without this stop, a wrong index would go unnoticed: a property of an invalid tree
            // reads as 0, which is what many entries expect.
            ASSERT_TRUE (target.isValid()) << e.mode << "/" << e.pad;
            EXPECT_NEAR ((double) target[e.property], e.value, 1e-6) << e.property << " of " << e.mode << "/" << e.pad;
        }
    }
}

// A mode of -1 in the table stands for no mode at all, which the parser reports as an invalid
// tree. Channels 0 and 17 lie outside MIDI's range and must find nothing.
TEST (MidiGestureParser, RoutesChannelsToModes)
{
    const struct { bool mpe; int active; int numModes; int channel; int mode; } cases[] = {
        { false, 0, 4, 1, 3 }, { false, 0, 4, 9, 1 }, { false, 0, 4, 10, 0 }, { false, 0, 4, 16, 2 },
        { false, 0, 4, 2, -1 }, { false, 0, 4, 0, -1 }, { false, 0, 4, 17, -1 },
        { false, 0, 3, 1, -1 },    // mode 3 is past the modes
        { false, 0, 3, 16, 2 },
        { true, 2, 4, 1, 2 }, { true, 2, 4, 7, 2 }, { true, 0, 4, 16, 0 }, { true, 4, 4, 1, -1 },
    };

    for (const auto& c : cases)
    {
        auto tree = test::makeGesturePerformTree();
        MidiGestureParser parser { tree };

        // Modes go from the end, so those left keep their indexes: with three, channel 16 still
        // finds mode 2.
        while (parser.getNumModes() > c.numModes)
            parser.getModes().removeChild (parser.getNumModes() - 1, nullptr);

        parser.setMidiMode (c.mpe);
        parser.setActiveMode (c.active);

        const auto expected = c.mode < 0 ? juce::ValueTree() : parser.getMode (c.mode);
        // Trees are equal here when they are the same node, not when their content matches, so a
        // mode that merely looks alike would fail. Two invalid trees count as equal.
        EXPECT_EQ (parser.modeForChannel (c.channel), expected)
            << "mpe " << c.mpe << " active " << c.active << " modes " << c.numModes << " channel " << c.channel;
    }
}

TEST (MidiGestureParser, ClassifiesBendWithCentre8191)
{
    // The value is (bend - 8191) / 171, held within -1 and 1. So 8021 gives -170/171, 8020 is the
    // first to reach -1 going down, and 8362 the first to reach 1 going up; both ends of the range
    // are far beyond and stay clamped.
    const struct { int value; float expected; } cases[] = {
        { 0, -1.0f }, { 8020, -1.0f }, { 8021, -170.0f / 171.0f }, { 8191, 0.0f },
        { 8192, 1.0f / 171.0f }, { 8361, 170.0f / 171.0f }, { 8362, 1.0f }, { 16383, 1.0f },
    };

    for (const auto& c : cases)
    {
        // 0xe3 is a bend on channel 4. The event is expected to carry the status without its
        // channel, 0xe0 = 224, and -1 as its number, since a bend names no note or controller.
        const juce::uint8 bytes[] = { 0xe3, (juce::uint8) (c.value & 0x7f), (juce::uint8) (c.value >> 7) };
        const auto event = MidiGestureEvent::classify (bytes, 3);
        ASSERT_TRUE (event.has_value()) << c.value;
        EXPECT_EQ (event->channel, 4);
        EXPECT_EQ (event->control, 224);
        EXPECT_EQ (event->number, -1);
        EXPECT_NEAR (event->value, c.expected, 1e-6) << c.value;
    }
}

TEST (MidiGestureParser, HandDrivenFramesFollowTheSmoothingStep)
{
    auto tree = test::makeGesturePerformTree();
    MidiGestureParser parser { tree };
    auto& clock = parser.useManualClock();
    Pad pad { at (tree, 2, 0) };

    // The note comes first because pressure reaches just the pads sounding on its channel. These
    // handlers skip the queue and take values already scaled to 0..1.
    parser.handleNote (16, 48, 1.0f);
    parser.handleGesture (16, 208, -1, 1.0f);
    EXPECT_EQ (pad.getPressure(), 0.0f);   // nothing before the first frame

    // Each frame: v + (t - v) x 0.5, the target itself once within 0.005 of it.
    std::vector<float> expected { 0.0f };
    // The first entry is the starting frame, which leaves 0. Then come 0.5, 0.75, 0.875 and so on
    // to 0.9921875, still 0.0078 away; the next, 0.99609375, is 0.0039 away and so becomes 1
    // itself.
    for (float v = 0.0f; expected.back() != 1.0f;)
    {
        v = v + (1.0f - v) * 0.5f;
        expected.push_back (std::abs (1.0f - v) < 0.005f ? 1.0f : v);
    }

    // The frame after the last update removes the finished glide and writes nothing.
    expected.push_back (1.0f);

    std::vector<float> seen;
    // tick() returns false once no glide is left, which ends the loop. The frame that removes the
    // finished glide still returns true, so it has its own entry.
    while (clock.tick())
        seen.push_back (pad.getPressure());

    // Compared exactly, which works because each halving is exact in a float.
    EXPECT_EQ (seen, expected);
    EXPECT_FALSE (clock.isRunning());      // the driver stops with the last glide
    EXPECT_EQ (parser.getNumGlides(), 0);

    // A retarget keeps the present value and the rate: spin 0.5 -> 1 at 0.1, then towards 0.
    Mode chords { at (tree, 2, -1) };
    parser.handleGesture (16, 192, 112, 1.0f);
    clock.tick();
    // A new glide's first frame leaves the value, so the step of (1 - 0.5) x 0.1 shows one frame
    // later, as 0.55.
    EXPECT_FLOAT_EQ (chords.getSpin(), 0.5f);
    clock.tick();
    EXPECT_FLOAT_EQ (chords.getSpin(), 0.55f);
    parser.handleGesture (16, 192, 112, 0.0f);
    EXPECT_EQ (parser.getNumGlides(), 1);
    // Unlike a new glide, a retargeted one moves on the very next frame: 0.55 goes to 0.495.
    // Starting afresh would hold it at 0.55 for a frame.
    clock.tick();
    EXPECT_FLOAT_EQ (chords.getSpin(), 0.55f + (0.0f - 0.55f) * 0.1f);

    // A value within 0.005 of the present one starts no glide.
    parser.handleGesture (16, 192, 112, 0.0f);
    clock.tickUntilIdle();
    // Tilt has rested at 0 so far, so 0.004 is too near to start anything and the clock stays
    // stopped.
    parser.handleGesture (16, 192, 1, 0.004f);
    EXPECT_EQ (parser.getNumGlides(), 0);
    EXPECT_FALSE (clock.isRunning());
}

// Two values with one key would share a glide, and the later would take over the earlier one's
// target. A pad of -1 stands for a value of the mode itself and must not clash with a pad either.
// The set drops duplicates, so its size equals the count of keys made just when they all differ.
TEST (MidiGestureParser, GlideKeysAreDistinctForAnyModeTypeAndPad)
{
    std::set<int> keys;
    int made = 0;

    for (int mode = 0; mode < 8; ++mode)
        for (int type = 1; type <= 7; ++type)
            for (int pad = -1; pad < 200; ++pad, ++made)
                keys.insert (MidiGestureParser::glideKey (mode, type, pad));

    EXPECT_EQ ((int) keys.size(), made);
}

TEST (MidiGestureParser, DestroyingLeavesTheLastValuesAndDropsQueuedRecords)
{
    auto tree = test::makeGesturePerformTree();
    {
        auto parser = makeMidiGestureParser (tree);
        auto& clock = parser->useManualClock();
        parser->handleNote (1, 60, 1.0f);
        parser->handleGesture (1, 208, -1, 1.0f);
        clock.tick();
        // The first frame leaves pressure at 0 and this one takes it to 0.5, the value that has to
        // survive the parser.
        clock.tick();
        deliver (*parser, { 0x80, 60, 0 });    // queued, never applied
        EXPECT_EQ (parser->getNumQueuedEvents(), 1);
    }

    test::pumpMessages (50);   // the pending update died with the parser
    EXPECT_FLOAT_EQ (Pad (at (tree, 3, 0)).getPressure(), 0.5f);
    // Still lit: had the queued release been applied, the velocity would be 0.
    EXPECT_FLOAT_EQ (Pad (at (tree, 3, 0)).getVelocity(), 1.0f);
}

TEST (MidiGestureParser, TheAsyncUpdateDrainsInSlicesInArrivalOrder)
{
    auto tree = test::makeGesturePerformTree();
    MidiGestureParser parser { tree };
    parser.useManualClock();

    // More than one slice: a note on, then its pressure, many times over; the last pair is a release.
    const int pairs = MidiGestureParser::maxEventsPerSlice * 3;
    // Each pair makes two records, so with the closing release the queue holds six slices and one
    // record. Velocities run from 1 to 100, so none of these note ons is a release, and a velocity
    // of 0 at the end proves that the last record was applied last.
    for (int i = 0; i < pairs; ++i)
    {
        deliver (parser, { 0x90, 60, 1 + i % 100 });
        deliver (parser, { 0xd0, i % 128 });
    }
    deliver (parser, { 0x80, 60, 0 });

    // One direct call takes exactly one slice. What is left has to be drained by the async update
    // while the test pumps messages.
    EXPECT_EQ (parser.applyQueuedEvents(), MidiGestureParser::maxEventsPerSlice);
    ASSERT_TRUE (test::pumpMessagesUntil ("the parser's queue to empty", [&] { return parser.getNumQueuedEvents() == 0; }));
    EXPECT_EQ (Pad (at (tree, 3, 0)).getVelocity(), 0.0f);
    // The clock is never ticked, so the glides cannot finish. The first pressure, 0, is where the
    // pads already are and starts none; the second, 1/127 = 0.0079, is beyond the tolerance and
    // does.
    EXPECT_EQ (parser.getNumGlides(), 2);      // pads 60 and 72: one pressure glide each, retargeted all along
}

// Messages are delivered on the test's own thread and none are pumped, so nothing empties the
// queue until drain() is called and the overflow is certain.
TEST (MidiGestureParser, AFullQueueDropsCountsAndLogsOnce)
{
    test::ScopedLogCapture log;
    auto tree = test::makeGesturePerformTree();
    MidiGestureParser parser { tree };
    parser.useManualClock();

    const int sent = MidiGestureQueue::capacity + 100;
    for (int i = 0; i < sent; ++i)
        deliver (parser, { 0x90, 60, 100 });

    // Each message is either waiting or counted as dropped; none vanishes unseen.
    EXPECT_EQ (parser.getNumQueuedEvents() + (int) parser.getNumDroppedEvents(), sent);
    EXPECT_GT (parser.getNumDroppedEvents(), 0u);

    drain (parser);
    // The queue is filled past its end a second time after a full drain, to show that emptying it
    // does not bring a second report.
    for (int i = 0; i < sent; ++i)
        deliver (parser, { 0x90, 60, 100 });
    drain (parser);

    int reports = 0;
    for (const auto& line : log.lines())
        reports += line.contains ("gesture queue full") ? 1 : 0;

    EXPECT_EQ (reports, 1);
}
