/*
 * Renders small hand-built loops into MIDI sequences and compares the result, tick by tick, with
 * event lists written out by hand. All tests but the last go through render(), which keeps a
 * looper wrapper alive around the call and can also report the pass length. The result is indexed
 * by part: 0 Lead, 1 Chords, 2 Bass, 3 Drums. The last test holds its own wrapper, because it
 * inspects a looper slot after the render has returned.
 */
#include "looper/Looper.h"
#include "songmidi/MidiLooperWrapper.h"
#include "songmidi/SongMidiRender.h"

#include "looper/SongFixture.h"

#include <gtest/gtest.h>

using namespace looptest;

namespace
{
    juce::Array<juce::MidiMessageSequence> render (const juce::Array<juce::ValueTree>& parts, int repeats,
                                                   uint32_t* passLength = nullptr)
    {
        MidiLooperWrapper looperInUse;
        auto sequences = renderSongToMidi (parts, repeats);
        // The length has to be read after the render and before looperInUse goes out of scope, so
        // it is fetched here and not by the tests.
        if (passLength != nullptr)
            *passLength = looper::looperGetSongLength();
        return sequences;
    }

    // The velocity is fixed at 100 so that a rendered note matches what on() builds. The channel
    // is zero-based: 0 comes out as status 0x90.
    std::vector<uint8_t> oneNote (uint32_t time, uint8_t channel, uint8_t note, uint16_t duration)
    {
        LoopBuilder loop;
        loop.note (time, channel, note, 100, 0, duration);
        return loop.bytes;
    }

    Event on (double time, uint8_t status, uint8_t note)    { return { time, { status, note, 100 } }; }
    // Releases are expected as real note-offs (0x80) with velocity 0, not as note-ons with
    // velocity 0.
    Event off (double time, uint8_t status, uint8_t note)   { return { time, { status, note, 0 } }; }
}

TEST (SongMidiRender, PassesLieOneTickLessThanTheirLengthApartAndEndWithTheFlush)
{
    const auto bytes = oneNote (0, 0, 60, 480);
    // One bar is 1920 ticks, so the second pass repeats the note at 0 + 1920 = 1920 and its
    // release at 480 + 1920 = 2400.
    const std::vector<Event> expected { on (0, 0x90, 60), off (480, 0x80, 60), on (1920, 0x90, 60), off (2400, 0x80, 60) };

    uint32_t passLength = 0;
    const auto sequences = render ({ makePart ("Lead", bytes, 1) }, 2, &passLength);
    EXPECT_EQ (passLength, 1920u);
    ASSERT_EQ (sequences.size(), 4);
    EXPECT_EQ (channelEvents (sequences[0]), expected);

    // A note still held when the last pass ends is released at N x (P - 1), the last tick.
    for (int repeats : { 1, 2, 3 })
    {
        // The note starts at 1500 and would last until 2500, beyond the 1920 ticks of the bar, so
        // in the last pass its release must be forced. With two repeats that is 2 x 1919 = 3838.
        const auto held = render ({ makePart ("Lead", oneNote (1500, 0, 64, 1000), 1) }, repeats);
        const auto events = channelEvents (held[0]);
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.back(), off (repeats * 1919.0, 0x80, 64)) << repeats << " repeats";
        EXPECT_EQ (held[0].getEndTime(), repeats * 1919.0);
    }
}

TEST (SongMidiRender, PartsGoToTheirSequenceByPluralOrSingularName)
{
    struct Case { const char* name; int sequence; };
    // A sequence of -1 means the part must appear nowhere. The last three rows show that the match
    // is exact, case included.
    const Case cases[] {
        { "Lead", 0 }, { "Chords", 1 }, { "Chord", 1 }, { "Bass", 2 }, { "Drums", 3 }, { "Drum", 3 },
        { "Mixer", -1 }, { "lead", -1 }, { "", -1 },
    };

    for (const auto& c : cases)
    {
        // Each case uses the same channel 1, so only the part's name can decide where the note
        // goes.
        const auto sequences = render ({ makePart (c.name, oneNote (100, 1, 60, 10), 1) }, 1);
        ASSERT_EQ (sequences.size(), 4);

        const char* trackNames[] { "Lead", "Chords", "Bass", "Drums" };
        for (int j = 0; j < 4; ++j)
        {
            const auto& sequence = sequences.getReference (j);
            ASSERT_GE (sequence.getNumEvents(), 1);
            const auto& first = sequence.getEventPointer (0)->message;
            EXPECT_TRUE (first.isTrackNameEvent());
            EXPECT_EQ (first.getTimeStamp(), 0.0);
            EXPECT_EQ (first.getTextFromTextMetaEvent(), trackNames[j]);
            // Checks both directions at once: the named sequence must hold events and the other
            // three must hold none. For -1 the right side is true for each j, so all four have to
            // be empty.
            EXPECT_EQ (channelEvents (sequence).empty(), j != c.sequence) << c.name << " in sequence " << j;
        }
    }
}

TEST (SongMidiRender, EveryLoopIsRenderedAtTheLongestBarCount)
{
    uint32_t passLength = 0;
    const auto sequences = render ({ makePart ("Lead", oneNote (0, 0, 60, 100), 1),
                                     makePart ("Bass", oneNote (0, 2, 40, 100), 2),
                                     makePart ("Chords", oneNote (0, 1, 50, 100), 4) },
                                   1, &passLength);
    // The longest loop has four bars: 4 x 1920 = 7680.
    EXPECT_EQ (passLength, 7680u);

    // The one-bar Lead loop is given four bars: its note comes once, not four times.
    std::vector<double> leadOns;
    for (const auto& e : channelEvents (sequences[0]))
        if ((e.bytes[0] & 0xF0) == 0x90)
            leadOns.push_back (e.time);
    EXPECT_EQ (leadOns, std::vector<double> { 0.0 });
}

TEST (SongMidiRender, DrumsPlayOnChannelTenAndTwoByteMessagesStayTwoBytes)
{
    LoopBuilder loop;
    // The first argument of control() picks the message: 4 comes out as channel pressure (0xD0,
    // one data byte) and 6 as controller 1 (0xB0, two data bytes). The same loop feeds both parts,
    // so any difference comes from the part alone.
    loop.note (0, 3, 38, 100, 0, 200).control (4, 10, 3, 55).control (6, 20, 3, 66);
    const auto sequences = render ({ makePart ("Drums", loop.bytes, 1), makePart ("Lead", loop.bytes, 1) }, 1);

    // The loop says channel 3, but the low nibble must be 9, which is channel ten counted from
    // one. The pressure message has to stay at two bytes, without a padding zero.
    const std::vector<Event> drums {
        { 0, { 0x99, 38, 100 } }, { 10, { 0xD9, 55 } }, { 20, { 0xB9, 1, 66 } }, { 200, { 0x89, 38, 0 } },
    };
    EXPECT_EQ (channelEvents (sequences[3]), drums);

    const std::vector<Event> lead {
        { 0, { 0x93, 38, 100 } }, { 10, { 0xD3, 55 } }, { 20, { 0xB3, 1, 66 } }, { 200, { 0x83, 38, 0 } },
    };
    EXPECT_EQ (channelEvents (sequences[0]), lead) << "the other parts keep the looper's channels";
}

TEST (SongMidiRender, HostileLoopDataRendersSafely)
{
    const auto note = oneNote (100, 0, 60, 50);
    const std::vector<Event> plays { on (100, 0x90, 60), off (150, 0x80, 60) };

    // A valid note stands in front of the filler, so the block is not rejected for lacking a
    // playable start.
    std::vector<uint8_t> tooLong (5000, 0xFF);
    std::copy (note.begin(), note.end(), tooLong.begin());

    struct Case { const char* name; juce::ValueTree part; std::vector<Event> expected; };
    // The last argument of makePart is the write index. One note takes 8 bytes: an index of 5000
    // still plays it, while 4 ends in its middle.
    const Case cases[] {
        { "writeIndex -1", makePart ("Lead", note, 1, -1), {} },
        { "writeIndex 5000 over 8 bytes", makePart ("Lead", note, 1, 5000), plays },
        { "writeIndex 4 cuts the note", makePart ("Lead", note, 1, 4), {} },
        { "5000 bytes, load refused", makePart ("Lead", tooLong, 1, 5000), {} },
        { "nBars 70000", makePart ("Lead", note, 70000), {} },
        { "nBars -1", makePart ("Lead", note, -1), {} },
        { "zero bars", makePart ("Lead", note, 0), {} },
        { "eventData not base64", [&] { auto p = makePart ("Lead", note, 1); p.getChild (0).setProperty ("eventData", "%%%%", nullptr); return p; }(), {} },
        { "no LoopData", juce::ValueTree ("Mode").setProperty ("name", "Lead", nullptr), {} },
    };

    for (const auto& c : cases)
    {
        uint32_t passLength = 1;
        const auto sequences = render ({ c.part }, 3, &passLength);
        ASSERT_EQ (sequences.size(), 4) << c.name;
        auto events = channelEvents (sequences[0]);
        // Three passes are rendered but the expected list covers only the first, so the later
        // passes are cut off before comparing.
        if (events.size() > c.expected.size())
            events.resize (c.expected.size());
        EXPECT_EQ (events, c.expected) << c.name;
        for (const auto& s : sequences)
            EXPECT_GE (s.getNumEvents(), 1) << c.name;
    }
}

TEST (SongMidiRender, AllLoopsAtZeroBarsGiveOnlyTrackNames)
{
    // Starts at a value that cannot be the answer, so the zero checked below must have been
    // written by the render.
    uint32_t passLength = 99;
    const auto sequences = render ({ makePart ("Lead", oneNote (0, 0, 60, 50), 0), makePart ("Bass", {}, 0) }, 4, &passLength);
    EXPECT_EQ (passLength, 0u);
    ASSERT_EQ (sequences.size(), 4);
    for (const auto& s : sequences)
        EXPECT_EQ (s.getNumEvents(), 1);

    // Here the loop itself is playable, and the repeat count alone has to reduce the output to the
    // track name.
    for (int repeats : { 0, -3 })
        for (const auto& s : render ({ makePart ("Lead", oneNote (0, 0, 60, 50), 1) }, repeats))
            EXPECT_EQ (s.getNumEvents(), 1) << repeats << " repeats";
}

TEST (SongMidiRender, LoopDataGivenAloneTakesItsModeName)
{
    // The part stays in a local variable because the child finds its name through its parent,
    // which must still exist during the render.
    const auto part = makePart ("Bass", oneNote (10, 0, 40, 20), 1);
    const auto sequences = render ({ part.getChild (0) }, 1);
    EXPECT_EQ (channelEvents (sequences[2]).size(), 2u);
}

TEST (SongMidiRender, HeaderTimesPassBitForBit)
{
    auto part = makePart ("Chords", oneNote (10, 0, 40, 20), 1);
    part.getChild (0).setProperty ("recordStartTime", -1, nullptr);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest int cannot
    // be spelled as a plain literal. Its bits are 0x80000000, as -1 is 0xFFFFFFFF.
    part.getChild (0).setProperty ("lastEventTime", -2147483647 - 1, nullptr);

    MidiLooperWrapper looperInUse;
    renderSongToMidi ({ part }, 1);
    const auto* slot = looper::findSlot (1);
    EXPECT_EQ (slot->recordStartTime, 0xFFFFFFFFu);
    EXPECT_EQ (slot->lastEventTime, 0x80000000u);
    EXPECT_EQ (slot->playing, 0) << "the render leaves its slots stopped";
}
