// MIDI into the engine: parser, voice allocation and stealing, pedals, mono stack, bend, controllers.
#include "EngineTestRig.h"

#include "engine/dsp/BendRatio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
    // Gives the lead's six notes in voice order, with -1 for a voice that is not active, so a
    // comparison checks both which notes sound and which voice took each.
    std::vector<int> leadNotes (SynthEngine& e)
    {
        std::vector<int> notes;
        for (int i = 0; i < 6; ++i)
            notes.push_back (e.lead.voices[i].active != 0 ? e.lead.note[i] : -1);
        return notes;
    }

    // Tells a voice that is fading out from one still held. Both can be active, so the active flag
    // alone would not show that a note-off took effect.
    bool releasing (const SynthVoice& v)   { return v.ampEnv.stage == VoiceEnvelope::stageRelease; }

    TEST (EngineMidi, SeventhNoteStealsTheOldestAndDeclicks)
    {
        test::EngineRig rig;
        // Two blocks between the notes give each voice a different age, which makes the voice of
        // note 60 clearly the oldest.
        for (int n = 60; n < 66; ++n)
        {
            rig.midi (0, { 0x90, n, 100 });
            rig.render (2);
        }
        EXPECT_EQ (leadNotes (*rig), (std::vector<int> { 60, 61, 62, 63, 64, 65 }));

        rig.midi (0, { 0x90, 66, 100 });
        EXPECT_EQ (leadNotes (*rig), (std::vector<int> { 66, 61, 62, 63, 64, 65 }));
        // The steal only marks a declick as pending, and the next rendered block works it off.
        EXPECT_EQ (rig.engine->lead.declick.pending, 1);
        rig.render (1);
        EXPECT_EQ (rig.engine->lead.declick.pending, 0);

        // Voice 0 now holds the newest note, so the oldest is 61 in voice 1. Stealing goes by age
        // and does not start at the first voice again.
        rig.midi (0, { 0x90, 67, 100 });
        EXPECT_EQ (leadNotes (*rig), (std::vector<int> { 66, 67, 62, 63, 64, 65 }));
    }

    TEST (EngineMidi, SameNoteReusesItsVoiceAndAnotherChannelDetunes)
    {
        test::EngineRig rig;
        rig.midi (0, { 0x91, 60, 100 });
        rig.render (3);
        rig.midi (0, { 0x81, 60, 0 });
        rig.render (3);
        rig.midi (0, { 0x91, 60, 100 });            // still in release: same voice
        EXPECT_EQ (leadNotes (*rig), (std::vector<int> { 60, -1, -1, -1, -1, -1 }));

        rig.render (1);
        // The same note on another channel counts as a different note, so it gets a second voice
        // instead of restarting the first.
        rig.midi (0, { 0x92, 60, 100 });
        EXPECT_EQ (leadNotes (*rig), (std::vector<int> { 60, 60, -1, -1, -1, -1 }));
        const float ratio = rig.engine->lead.voices[1].noteFreq / rig.engine->lead.voices[0].noteFreq;
        EXPECT_NE (ratio, 1.0f);
        // The two voices must differ in pitch, but by less than 1 percent, about 17 cents.
        EXPECT_NEAR (ratio, 1.0f, 0.0097f);
    }

    TEST (EngineMidi, HoldAndSostenuto)
    {
        // Each case: MIDI events on part 0 (channel 0 unless given), then whether note 60's voice
        // is releasing.
        const struct { const char* name; std::vector<std::vector<int>> events; bool releasing; } cases[] = {
            { "plain note off", { { 0x90, 60, 100 }, { 0x80, 60, 0 } }, true },
            { "hold keeps it", { { 0xB0, 64, 127 }, { 0x90, 60, 100 }, { 0x80, 60, 0 } }, false },
            { "hold up releases", { { 0xB0, 64, 127 }, { 0x90, 60, 100 }, { 0x80, 60, 0 }, { 0xB0, 64, 0 } }, true },
            { "master hold holds channel 2", { { 0xB0, 64, 127 }, { 0x91, 60, 100 }, { 0x81, 60, 0 } }, false },
            { "sostenuto holds a note begun under it", { { 0xB0, 66, 127 }, { 0x90, 60, 100 }, { 0x80, 60, 0 } }, false },
            { "sostenuto up releases it", { { 0xB0, 66, 127 }, { 0x90, 60, 100 }, { 0x80, 60, 0 }, { 0xB0, 66, 0 } }, true },
            { "sostenuto does not hold an earlier note", { { 0x90, 60, 100 }, { 0xB0, 66, 127 }, { 0x80, 60, 0 } }, true },
            { "hold up under master hold keeps it", { { 0xB0, 64, 127 }, { 0xB1, 64, 127 }, { 0x91, 60, 100 }, { 0x81, 60, 0 }, { 0xB1, 64, 0 } }, false },
        };

        // Controller 64 is the hold pedal and 66 the sostenuto, and channel 0 acts as the master
        // for the other channels. A released key lets its voice go only when neither its own
        // channel nor the master holds it, as the last case shows: channel 1 lifts its pedal while
        // the master's is still down.
        for (const auto& c : cases)
        {
            test::EngineRig rig;
            for (const auto& ev : c.events)
            {
                std::vector<uint8_t> b (ev.begin(), ev.end());
                synthEngineProcessMidi (*rig, 0, b.data(), int (b.size()));
                // Rendering between events lets each one act before the next arrives, as with real
                // playing.
                rig.render (2);
            }
            EXPECT_EQ (releasing (rig.engine->lead.voices[0]), c.releasing) << c.name;
        }
    }

    TEST (EngineMidi, MonoStackReturnsToTheNoteBelow)
    {
        test::EngineRig rig;
        auto& bass = rig.engine->bass;
        // A second rig supplies the frequency of note 62 played alone, so no tuning formula is
        // repeated here. Its velocity is 10 against 80 below, so a match also means that velocity
        // does not move the pitch.
        const float f62 = [&] { test::EngineRig r; r.midi (2, { 0x90, 62, 10 }); return r.engine->bass.voice.noteFreq; }();

        rig.midi (2, { 0x90, 60, 40, 0x90, 62, 80, 0x90, 64, 120 });
        rig.render (5);
        rig.midi (2, { 0x80, 64, 0 });
        EXPECT_EQ (bass.stackCount, 2);
        EXPECT_FLOAT_EQ (bass.voice.noteFreq, f62);
        // This is 120 >> 2 = 30. Going back to note 62 does not bring back its own velocity, which
        // would give 80 >> 2 = 20.
        EXPECT_EQ (bass.voice.modSource[0], 120 >> 2);      // the latest note-on's velocity
        EXPECT_FALSE (releasing (bass.voice));
        // The voice jumps from 64 back to 62 without a new attack, so the step has to be smoothed.
        EXPECT_EQ (bass.declick.pending, 1);

        // The stack holds four notes. 60 and 62 are still down, and three more make five, so the
        // oldest is pushed out and 62, 65, 66, 67 remain.
        rig.midi (2, { 0x90, 65, 1, 0x90, 66, 1, 0x90, 67, 1 });
        EXPECT_EQ (bass.stackCount, 4);
        EXPECT_EQ (bass.stackNote[0], 62);                  // 60 was dropped

        // These keys lie below the sounding 67, so letting them go shrinks the stack but leaves
        // the voice alone.
        for (int n : { 62, 65, 66 })
            rig.midi (2, { 0x80, n, 0 });
        EXPECT_FALSE (releasing (bass.voice));
        rig.midi (2, { 0x80, 67, 90 });
        EXPECT_TRUE (releasing (bass.voice));
        EXPECT_EQ (bass.stackCount, 0);
    }

    TEST (EngineMidi, AllNotesOffSilencesEveryPart)
    {
        for (int part = 0; part < 4; ++part)
            for (int channel : { 0, 9 })
            {
                test::EngineRig rig;
                rig.midi (0, { 0x90, 60, 100 });
                rig.midi (1, { 0x90, 64, 100 });
                rig.midi (2, { 0x90, 40, 100 });
                rig.render (4);
                // The message goes to a single part, the kit included, and has to clear all the
                // others too. No block is rendered before the checks, so the voices must stop at
                // once and not through a release.
                rig.midi (part, { 0xB0 | channel, 123, 0 });
                EXPECT_FALSE (PolySynthPart::anyVoiceActive (rig.engine->lead)) << part;
                EXPECT_FALSE (PolySynthPart::anyVoiceActive (rig.engine->chords)) << part;
                EXPECT_EQ (rig.engine->bass.voice.active, 0) << part;
            }
    }

    TEST (EngineMidi, RunningStatusCarriesAcrossCalls)
    {
        test::EngineRig rig;
        const uint8_t first[] = { 0x90, 60, 100 }, second[] = { 62, 100 };
        EXPECT_EQ (synthEngineProcessMidi (*rig, 0, first, 3), 3);
        // The second call has no status byte. The engine remembers 0x90 for the part and reads 62,
        // 100 as another note-on.
        EXPECT_EQ (synthEngineProcessMidi (*rig, 0, second, 2), 2);
        EXPECT_EQ (leadNotes (*rig), (std::vector<int> { 60, 62, -1, -1, -1, -1 }));
    }

    TEST (EngineMidi, ParserEdges)
    {
        test::EngineRig rig;
        // Only whole messages count as consumed. In the fourth case 0xC0, 5 is complete, while
        // 0xE0, 0 lacks its last byte, so the result is 2 and the caller has to pass those two
        // bytes again.
        const struct { const char* name; int part; std::vector<uint8_t> bytes; int consumed; } cases[] = {
            { "part outside 0..3 reports all", 4, { 0x90, 1, 2 }, 3 },
            { "negative part reports all", -1, { 0x90, 1 }, 2 },
            { "cut-off message is left", 0, { 0x90, 60 }, 0 },
            { "complete then cut off", 0, { 0xC0, 5, 0xE0, 0 }, 2 },
            { "system bytes skipped one by one", 0, { 0xF8, 0xF0, 1, 2, 3, 0xF7 }, 6 },
            { "data without status skipped", 3, { 1, 2, 3 }, 3 },
        };

        for (const auto& c : cases)
        {
            // Cleared before each case, or a status left by an earlier one could turn plain data
            // bytes into a message. The last case relies on there being none.
            rig.engine->runningStatus[0] = rig.engine->runningStatus[3] = 0;
            EXPECT_EQ (synthEngineProcessMidi (*rig, c.part, c.bytes.data(), int (c.bytes.size())), c.consumed) << c.name;
        }
    }

    TEST (EngineMidi, StreamSplitAtEveryByteRendersIdentically)
    {
        std::vector<uint8_t> stream;
        // A fixed seed gives the same stream in each run, so a failure can be repeated.
        std::mt19937 random (7);
        for (int i = 0; i < 60; ++i)
        {
            const int n = 40 + int (random() % 40);
            // The velocity runs from 1 to 127. A note-on with velocity 0 would count as a
            // note-off.
            stream.insert (stream.end(), { uint8_t (0x90 | (i % 3)), uint8_t (n), uint8_t (1 + random() % 127) });
            stream.insert (stream.end(), { uint8_t (n + 2), 90 });                      // running status
            stream.insert (stream.end(), { 0xE0, uint8_t (random() % 128), uint8_t (random() % 128) });
            stream.insert (stream.end(), { 0xB0, 74, uint8_t (random() % 128), 64, uint8_t (i % 2 ? 127 : 0) });
            stream.insert (stream.end(), { uint8_t (0x80 | (i % 3)), uint8_t (n), 0 });
        }

        auto renderWith = [&] (bool split)
        {
            test::EngineRig rig;
            std::vector<uint8_t> pending;
            std::vector<int32_t> out;
            size_t pos = 0;
            // Each pass above adds 16 bytes, so the stream has 960. As 11 and 16 share no factor,
            // the ends of the chunks fall on every position within that pattern, in the middle of
            // messages too.
            const size_t perBlock = 11;

            while (pos < stream.size())
            {
                const size_t end = std::min (stream.size(), pos + perBlock);
                // A caller that keeps what was not consumed for the next call: one byte per call, or
                // the whole chunk at once.
                for (size_t i = pos; i < end; ++i)
                {
                    pending.push_back (stream[i]);
                    // Both ways have passed on the same bytes by the end of each chunk, before the
                    // block is rendered. So only the splitting differs, never the block in which a
                    // message arrives.
                    if (split || i + 1 == end)
                    {
                        const int used = synthEngineProcessMidi (*rig, 0, pending.data(), int (pending.size()));
                        // Nothing is consumed while a message is incomplete. Its bytes stay at the
                        // front and are passed again together with the next ones.
                        pending.erase (pending.begin(), pending.begin() + used);
                    }
                }
                pos = end;
                const auto block = rig.render (1);
                out.insert (out.end(), block.begin(), block.end());
            }
            return out;
        };

        EXPECT_EQ (renderWith (true), renderWith (false));
    }

    TEST (EngineMidi, PitchBendPerChannelAndMaster)
    {
        test::EngineRig rig;
        rig.midi (0, { 0x90, 60, 100, 0x91, 64, 100 });
        // The two data bytes form 127 * 128 + 127 = 16383, the highest bend. On channel 0 it is
        // the master bend and moves the voices of both channels by almost two semitones.
        rig.midi (0, { 0xE0, 127, 127 });
        EXPECT_NEAR (rig.engine->lead.voices[0].pitchMultiplier, 1.122447f, 2e-6f);
        EXPECT_NEAR (rig.engine->lead.voices[1].pitchMultiplier, 1.122447f, 2e-6f);

        // The master goes back to its centre, 64 * 128 = 8192, and channel 1 goes to its top. Its
        // own range is much wider, close to a factor of 16 or four octaves, and voice 0 is not
        // touched by it.
        rig.midi (0, { 0xE0, 0, 64, 0xE1, 127, 127 });
        EXPECT_NEAR (rig.engine->lead.voices[0].pitchMultiplier, 1.0f, 1e-6f);
        EXPECT_NEAR (rig.engine->lead.voices[1].pitchMultiplier, 15.99474f, 2e-5f);

        synthEngineSetBendRange (*rig, 0, 12);
        synthEngineSetMasterBendRange (*rig, 0, 1);
        rig.midi (0, { 0xE1, 127, 127 });
        // The master is centred, so its new range adds nothing and the ratio is that of the
        // channel's bend alone.
        EXPECT_NEAR (rig.engine->lead.voices[1].pitchMultiplier, bendRatio (16383, 12), 1e-6f);
        synthEngineSetBendRange (*rig, 3, 12);    // the kit has no bend: ignored
    }

    TEST (EngineMidi, ControllersReachVoicesAndSends)
    {
        test::EngineRig rig;
        rig.midi (0, { 0x91, 60, 100 });
        rig.midi (0, { 0xB0, 1, 20, 0xB1, 1, 30 });
        // The wheel values of channel 0 and of the note's own channel are added: 20 + 30 = 50.
        EXPECT_EQ (rig.engine->lead.voices[0].modSource[2], 50);

        synthEngineSetControllerNumber (*rig, 0, 1, 21);
        synthEngineSetControllerNumber (*rig, 0, 6, 1);      // ignored slot
        synthEngineSetControllerNumber (*rig, 5, 1, 1);      // ignored part
        rig.midi (0, { 0xB1, 21, 5 });
        // Controller 21 now moves the wheel of channel 1. The 20 that channel 0 sent under the old
        // number is kept, so the sum is 20 + 5 = 25.
        EXPECT_EQ (rig.engine->lead.voices[0].modSource[2], 25);

        const int16_t before = rig.engine->reverbSendGain[0];
        rig.midi (0, { 0xB1, 91, 127 });                     // only channel 0 moves the send
        EXPECT_EQ (rig.engine->reverbSendGain[0], before);
        rig.midi (0, { 0xB0, 91, 127 });
        EXPECT_GT (rig.engine->reverbSendGain[0], before);
    }

    TEST (EngineMidi, PartsWithoutPatchesOrMixStayQuiet)
    {
        // With false the rig hands the engine no patches. Notes must then start no voice, and the
        // controller for the send must do no harm.
        test::EngineRig rig (false);
        rig.midi (0, { 0x90, 60, 100, 0xB0, 91, 127 });
        rig.midi (2, { 0x90, 40, 100 });
        EXPECT_FALSE (PolySynthPart::anyVoiceActive (rig.engine->lead));
        EXPECT_EQ (rig.engine->bass.voice.active, 0);
        EXPECT_EQ (rig.engine->reverbSendGain[0], 17000);
        for (int w : rig.render (20))
            ASSERT_EQ (w, 0);
    }
}
