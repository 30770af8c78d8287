/*
 * Renders two different songs on two threads at once and checks that each result equals the one
 * the same song gives when rendered alone. The songs are part trees built from LoopBuilder bytes,
 * and the sequences are flattened to plain events so that they can be compared.
 */
#include "songmidi/MidiLooperWrapper.h"
#include "songmidi/SongMidiRender.h"

#include "looper/SongFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace looptest;

namespace
{
    juce::Array<juce::ValueTree> song (uint8_t firstNote, int bars)
    {
        juce::Array<juce::ValueTree> parts;
        const char* names[] { "Lead", "Chords", "Bass", "Drums" };
        for (int p = 0; p < 4; ++p)
        {
            LoopBuilder loop;
            // Each controller comes 60 ticks into a 120-tick note of its own channel.
            for (uint32_t t = 0; t < 1920u * static_cast<uint32_t> (bars); t += 240)
                loop.note (t, static_cast<uint8_t> (p), static_cast<uint8_t> (firstNote + p), 100, 0, 120)
                    .control (6, t + 60, static_cast<uint8_t> (p), static_cast<uint8_t> (t % 128));
            parts.add (makePart (names[p], loop.bytes, bars));
        }
        return parts;
    }

    std::vector<std::vector<Event>> renderWithWrapper (const juce::Array<juce::ValueTree>& parts)
    {
        // The wrapper must live through the whole render; it is destroyed after the events have
        // been copied out.
        MidiLooperWrapper looperInUse;
        return allEvents (renderSongToMidi (parts, 2));
    }
}

// The looper's state is global: two exports at once must each get what they would get alone.
TEST (RenderThreads, TwoRendersAtOnceGiveTheSequencesOfOneAfterTheOther)
{
    const auto songA = song (40, 1);
    const auto songB = song (70, 2);
    const auto aloneA = renderWithWrapper (songA);
    const auto aloneB = renderWithWrapper (songB);
    // Were the two songs alike, a mix-up between the threads could not show.
    ASSERT_NE (aloneA, aloneB);

    std::vector<std::vector<std::vector<Event>>> resultsA, resultsB;
    // Each thread appends to its own vector, and these are read after both joins, so the test
    // needs no lock.
    std::thread a ([&] { for (int i = 0; i < 3; ++i) resultsA.push_back (renderWithWrapper (songA)); });
    std::thread b ([&] { for (int i = 0; i < 3; ++i) resultsB.push_back (renderWithWrapper (songB)); });
    a.join();
    b.join();

    for (const auto& r : resultsA)
        EXPECT_TRUE (r == aloneA);
    for (const auto& r : resultsB)
        EXPECT_TRUE (r == aloneB);
}
