#include "export/OfflineSongRender.h"
#include "export/ExportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using exporttest::RecordingEngine;

namespace
{
    juce::MidiMessageSequence track (std::initializer_list<std::pair<double, juce::MidiMessage>> events)
    {
        juce::MidiMessageSequence s;
        for (const auto& [tick, message] : events)
            s.addEvent (message, tick);
        return s;
    }

    juce::Array<juce::MidiMessageSequence> fourTracks (juce::MidiMessageSequence lead,
                                                      juce::MidiMessageSequence chords = {},
                                                      juce::MidiMessageSequence bass = {},
                                                      juce::MidiMessageSequence drums = {})
    {
        return { lead, chords, bass, drums };
    }

    OfflineSongRender::Result renderWith (RecordingEngine& engine, float tempo, const juce::Array<juce::MidiMessageSequence>& tracks,
                                          std::vector<float>* progress = nullptr)
    {
        std::atomic<bool> cancel { false };
        OfflineSongRender render (engine, tempo);
        return render.render (tracks, cancel, [progress] (float f) { if (progress) progress->push_back (f); });
    }

    const auto noteOn = [] (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); };
    const auto noteOff = [] (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); };
}

// Events reach the engine at R(f x t / 480), split inside blocks; same-time events of two tracks
// go out in track order before any further sample; an event at a block start arrives there; no
// meta event ever reaches the engine.
TEST (OfflineSongRender, EventsArriveAtTheirSampleInTrackOrder)
{
    // 100 BPM: 28800 samples a beat, 60 a tick.
    const auto lead = track ({ { 0, juce::MidiMessage::textMetaEvent (3, "Lead") },
                               { 0, juce::MidiMessage::tempoMetaEvent (600000) },
                               { 7, noteOn (1, 72) }, { 9, noteOff (1, 72) },
                               { 20, juce::MidiMessage::endOfTrack() } });
    const auto chords = track ({ { 7, noteOn (2, 60) }, { 9, noteOff (2, 60) } });
    const auto drums = track ({ { 0, juce::MidiMessage::textMetaEvent (3, "Drums") },
                                { 12.8, noteOn (10, 38) },         // 768 samples: a block start
                                { 14, noteOff (10, 38) } });

    RecordingEngine engine;
    const auto result = renderWith (engine, 100.0f, fourTracks (lead, chords, {}, drums));
    ASSERT_TRUE (result.ok) << result.error;

    const auto calls = engine.takeCalls();
    struct Expected { juce::int64 sample; int part; uint8_t status; };
    const Expected expected[] {
        { 420, 0, 0x90 }, { 420, 1, 0x91 }, { 540, 0, 0x80 }, { 540, 1, 0x81 }, { 768, 3, 0x99 }, { 840, 3, 0x89 },
    };
    ASSERT_EQ (calls.size(), std::size (expected));
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ (calls[i].sample, expected[i].sample) << i;
        EXPECT_EQ (calls[i].part, expected[i].part) << i;
        EXPECT_EQ (calls[i].bytes[0], expected[i].status) << i;
    }
    EXPECT_TRUE (engine.prepared);
    EXPECT_TRUE (engine.released);
}

// The tail: blocks starting beyond g are tested; tailBlocks silent ones stay, the next ends the
// render and is dropped; a loud block starts the count again; a sound that never stops ends
// 64 beats after g with the log line; g = 0 tests every block after the first.
TEST (OfflineSongRender, TailRuleTable)
{
    struct Case
    {
        const char* name;
        juce::MidiMessageSequence lead;
        juce::int64 ring;
        int expectedSamples;
        bool timedOut;
    };
    const Case cases[] {
        // 120 BPM, last event at 7680: g = 384000, tested from 384256, nine silent blocks kept.
        { "silent at once", track ({ { 0, noteOn (1, 60) }, { 7680, noteOff (1, 60) } }), 0, 386560, false },
        // Sound until 385000: blocks 384256, 384512, 384768 are loud, then nine silent ones.
        { "ringing tail",   track ({ { 0, noteOn (1, 60) }, { 7680, noteOff (1, 60) } }), 1000, 385024 + 9 * 256, false },
        // Held for ever: the first block beyond 384000 + 1536000 ends it.
        { "held note",      track ({ { 7680, noteOn (1, 60) } }), 0, 1920256, true },
        // Everything at tick 0: g = 0.
        { "song at zero",   track ({ { 0, noteOn (1, 60) }, { 0, noteOff (1, 60) } }), 0, 256 + 9 * 256, false },
    };

    for (const auto& c : cases)
    {
        test::ScopedLogCapture log;
        RecordingEngine engine (c.ring);
        std::vector<float> progress;
        const auto result = renderWith (engine, 120.0f, fourTracks (c.lead), &progress);
        ASSERT_TRUE (result.ok) << c.name;
        EXPECT_EQ (result.audio.getNumSamples(), c.expectedSamples) << c.name;
        EXPECT_EQ (result.timedOut, c.timedOut) << c.name;
        EXPECT_EQ (log.contains ("audio export timed out!"), c.timedOut) << c.name;
        ASSERT_FALSE (progress.empty()) << c.name;
        EXPECT_EQ (progress.back(), 1.0f) << c.name;
        for (size_t i = 1; i < progress.size(); ++i)
            EXPECT_LE (progress[i - 1], progress[i]) << c.name;
    }
}

// The first sample is 0 and the second is halved; the rest is as rendered.
TEST (OfflineSongRender, FadesInTheFirstTwoSamples)
{
    RecordingEngine engine;
    const auto result = renderWith (engine, 120.0f, fourTracks (track ({ { 0, noteOn (1, 60) }, { 480, noteOff (1, 60) } })));
    ASSERT_TRUE (result.ok);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (result.audio.getSample (ch, 0), 0.0f);
        EXPECT_FLOAT_EQ (result.audio.getSample (ch, 1), 0.25f);
        EXPECT_FLOAT_EQ (result.audio.getSample (ch, 2), 0.5f);
    }
}

// A bad tempo or a song past four hours fails before the engine or a buffer is touched; a
// cancel before the first block keeps nothing.
TEST (OfflineSongRender, RefusesAndCancels)
{
    const auto lead = track ({ { 0, noteOn (1, 60) }, { 480, noteOff (1, 60) } });
    struct Case { const char* name; float tempo; double lastTick; };
    const Case refused[] {
        { "tempo 0",   0.0f,  480 },
        { "tempo -1", -1.0f,  480 },
        { "tempo NaN", std::numeric_limits<float>::quiet_NaN(), 480 },
        { "five hours at 120", 120.0f, 120.0 * 60 * 5 * 480 },
    };
    for (const auto& c : refused)
    {
        RecordingEngine engine;
        std::atomic<bool> cancel { false };
        const auto long_ = track ({ { 0, noteOn (1, 60) }, { c.lastTick, noteOff (1, 60) } });
        const auto result = OfflineSongRender (engine, c.tempo).render (fourTracks (long_), cancel, {});
        EXPECT_FALSE (result.ok) << c.name;
        EXPECT_FALSE (engine.prepared) << c.name;
        EXPECT_EQ (result.audio.getNumSamples(), 0) << c.name;
    }

    RecordingEngine engine;
    std::atomic<bool> cancel { true };
    const auto result = OfflineSongRender (engine, 120.0f).render (fourTracks (lead), cancel, {});
    EXPECT_TRUE (result.ok);
    EXPECT_TRUE (result.cancelled);
    EXPECT_EQ (result.audio.getNumSamples(), 0);
}

// The streamed render hands its sink, in order and in whole blocks, exactly the samples the held
// render keeps, through the tail rule's end, a time-out and a cancel part way; a sink that fails
// ends the render there as failed, with the engine released and no block after it.
TEST (OfflineSongRender, TheSinkGetsWhatTheHeldRenderKeeps)
{
    struct Case
    {
        const char* name;
        juce::MidiMessageSequence lead;
        juce::int64 ring;
        int cancelAtProgressCall;   // -1: never
        int sinkFailsAtBlock;       // -1: never
    };
    const auto bar = track ({ { 0, noteOn (1, 60) }, { 7680, noteOff (1, 60) } });
    const Case cases[] {
        { "silent tail",         bar, 0, -1, -1 },
        { "ringing tail",        bar, 1000, -1, -1 },
        { "held note times out", track ({ { 7680, noteOn (1, 60) } }), 0, -1, -1 },
        { "cancelled",           bar, 0, 40, -1 },
        { "sink fails",          bar, 0, -1, 3 },
        { "sink fails at once",  bar, 0, -1, 0 },
    };

    for (const auto& c : cases)
    {
        // The reference: the held render, cancelled at the same progress call, so at the same block.
        std::atomic<bool> heldCancel { false };
        int heldProgressCalls = 0;
        RecordingEngine heldEngine (c.ring);
        const auto held = OfflineSongRender (heldEngine, 120.0f).render (fourTracks (c.lead), heldCancel, [&] (float)
        {
            if (++heldProgressCalls == c.cancelAtProgressCall)
                heldCancel = true;
        });
        ASSERT_TRUE (held.ok) << c.name;
        EXPECT_EQ (held.keptSamples, held.audio.getNumSamples()) << c.name;

        std::atomic<bool> cancel { false };
        int progressCalls = 0;
        std::vector<int> blockSizes;
        std::vector<float> streamed[2];
        RecordingEngine engine (c.ring);
        const auto result = OfflineSongRender (engine, 120.0f).render (fourTracks (c.lead), cancel, [&] (float)
        {
            if (++progressCalls == c.cancelAtProgressCall)
                cancel = true;
        },
        [&] (const juce::AudioBuffer<float>& block, int numSamples)
        {
            if (int (blockSizes.size()) == c.sinkFailsAtBlock)
                return false;
            blockSizes.push_back (numSamples);
            for (int ch = 0; ch < 2; ++ch)
                streamed[ch].insert (streamed[ch].end(), block.getReadPointer (ch), block.getReadPointer (ch) + numSamples);
            return true;
        });

        EXPECT_TRUE (engine.released) << c.name;
        EXPECT_EQ (result.audio.getNumSamples(), 0) << c.name;
        for (const auto size : blockSizes)
            EXPECT_EQ (size, OfflineSongRender::blockSize) << c.name;
        EXPECT_EQ (result.keptSamples, juce::int64 (streamed[0].size())) << c.name;

        if (c.sinkFailsAtBlock >= 0)
        {
            EXPECT_FALSE (result.ok) << c.name;
            EXPECT_FALSE (result.error.isEmpty()) << c.name;
            EXPECT_EQ (int (blockSizes.size()), c.sinkFailsAtBlock) << c.name;
            // Nothing was rendered past the failed block.
            EXPECT_EQ (engine.getPosition(), juce::int64 (c.sinkFailsAtBlock + 1) * OfflineSongRender::blockSize) << c.name;
            continue;
        }

        EXPECT_TRUE (result.ok) << c.name;
        EXPECT_EQ (result.cancelled, c.cancelAtProgressCall >= 0) << c.name;
        EXPECT_EQ (held.cancelled, c.cancelAtProgressCall >= 0) << c.name;
        EXPECT_EQ (result.timedOut, held.timedOut) << c.name;
        ASSERT_EQ (juce::int64 (streamed[0].size()), juce::int64 (held.audio.getNumSamples())) << c.name;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::equal (streamed[ch].begin(), streamed[ch].end(), held.audio.getReadPointer (ch))) << c.name << " channel " << ch;
    }
}
