#include "library/MidiMetaEventReaders.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using MidiMetaEvents::TrackVisitor;

    // The caller's walk: each track in order until a visitor asks to stop.
    void visitTracks (const juce::MidiFile& file, const TrackVisitor& visitor)
    {
        for (int t = 0; t < file.getNumTracks(); ++t)
            if (! visitor (file.getTrack (t)))
                return;
    }

    juce::MidiFile readMidiFile (const juce::File& file)
    {
        juce::MidiFile midi;
        juce::FileInputStream stream (file);
        EXPECT_TRUE (stream.openedOk()) << file.getFullPathName();
        EXPECT_TRUE (midi.readFrom (stream)) << file.getFullPathName();
        return midi;
    }

    juce::MidiMessageSequence sequenceOf (const std::vector<std::vector<juce::uint8>>& messages)
    {
        juce::MidiMessageSequence sequence;

        for (const auto& bytes : messages)
            sequence.addEvent (juce::MidiMessage (bytes.data(), (int) bytes.size(), 0.0));

        return sequence;
    }
}

// Files written by mido, with what each reader should find worked out by the script from the format.
TEST (MidiMetaEventReadersTests, ReadersAgreeWithFilesWrittenByMido)
{
    test::ScopedTestFolder folder;
    const auto written = test::runPython ({ SOLVANE_TESTS_DIR "/library/write_meta_event_files.py", folder.get().getFullPathName() });
    ASSERT_EQ (written.exitCode, 0) << written.output;

    const auto cases = juce::JSON::parse (folder / "expected.json");
    ASSERT_TRUE (cases.isArray());
    ASSERT_GT (cases.size(), 20);

    for (const auto& c : *cases.getArray())
    {
        const auto fileName = c["file"].toString();
        const auto reader = c["reader"].toString();
        SCOPED_TRACE (fileName + " " + reader);
        const auto midi = readMidiFile (folder / fileName);

        if (reader == "tempo" || reader == "lastEventTime")
        {
            double result = c["start"];
            visitTracks (midi, reader == "tempo" ? MidiMetaEvents::findTempo (result) : MidiMetaEvents::findLastEventTime (result));
            EXPECT_DOUBLE_EQ (result, (double) c["expect"]);
        }
        else if (reader == "timeSignature")
        {
            int numerator = c["start"][0], denominator = c["start"][1];
            visitTracks (midi, MidiMetaEvents::findTimeSignature (numerator, denominator));
            EXPECT_EQ (numerator, (int) c["expect"][0]);
            EXPECT_EQ (denominator, (int) c["expect"][1]);
        }
        else
        {
            ASSERT_TRUE (reader == "keySignature" || reader == "text");
            auto result = c["start"].toString();
            visitTracks (midi, reader == "text" ? MidiMetaEvents::findFirstTextEvent (result) : MidiMetaEvents::findKeySignatureName (result));
            EXPECT_EQ (result, c["expect"].toString());
        }
    }
}

// Messages no file reader would hand over: counts past the message's end, lone status bytes.
TEST (MidiMetaEventReadersTests, DataIsReadOnlyInsideTheMessage)
{
    struct TextCase { const char* name; std::vector<std::vector<juce::uint8>> messages; const char* expected; };
    const TextCase cases[] = {
        { "count claims more than the message holds", { { 0xff, 0x01, 0x0a, 'a', 'b', 'c' } },            "abc" },
        { "count claims bytes, none present",          { { 0xff, 0x03, 0x05 } },                           "" },
        { "lone status byte skipped",                  { { 0xff }, { 0xff, 0x05, 0x02, 'o', 'k' } },       "ok" },
        { "type 16 is no text",                        { { 0xff, 0x10, 0x01, 'x' }, { 0xff, 0x06, 0x01, 'm' } }, "m" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sequence = sequenceOf (c.messages);
        juce::String text = "unchanged";
        EXPECT_FALSE (MidiMetaEvents::findFirstTextEvent (text) (&sequence));
        EXPECT_EQ (text, c.expected);
    }

    // A key signature whose count claims two bytes that are not there is no key signature.
    const auto shortKey = sequenceOf ({ { 0xff }, { 0xff, 0x59, 0x02, 0x03 } });
    juce::String key = "kept";
    EXPECT_TRUE (MidiMetaEvents::findKeySignatureName (key) (&shortKey));
    EXPECT_EQ (key, "kept");

    // Tempo bytes past the count belong to no event.
    const auto shortTempo = sequenceOf ({ { 0xff, 0x51, 0x02, 0x07, 0xa1, 0x20 } });
    double tempo = 1.0;
    EXPECT_TRUE (MidiMetaEvents::findTempo (tempo) (&shortTempo));
    EXPECT_EQ (tempo, 1.0);

    // Without a count byte that ends within four, the data starts right after the type:
    // 0x818283 microseconds a beat is 60 / 8.487555 = 7.069... beats a minute.
    const auto noCount = sequenceOf ({ { 0xff, 0x51, 0x81, 0x82, 0x83, 0x84 } });
    EXPECT_FALSE (MidiMetaEvents::findTempo (tempo) (&noCount));
    EXPECT_DOUBLE_EQ (tempo, 7.06);
}
