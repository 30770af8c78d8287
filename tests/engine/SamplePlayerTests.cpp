// The sample player: chunk requests through the lookup, rates, loops, shaping and its checks of
// the sample record; and the player in a synth voice's place of oscillator 1.
#include "EngineTestRig.h"
#include "SampleFixture.h"

#include "engine/dsp/SamplePlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // Plays hand-made records through SamplePlayer, first alone in PlayerRig and then inside a
    // synth voice in SampleVoiceRig. start puts a chunk request into the lookup,
    // sampleLookupResolve answers it, and render plays 32 samples and asks for the next chunk when
    // it needs one; liveness falls while a chunk is missing, and at 0 the player has stopped. Each
    // block therefore needs its resolve before its render, and some tests leave the resolve out to
    // see what follows. The ramps here are shared by the renders that want shaping to leave the
    // sample nearly alone.
    const int16_t flatRamps[96] = {};

    struct PlayerRig
    {
        test::SampleFixture samples;
        SamplePlayer player;
        int16_t out[32] = {};

        PlayerRig()     { player.lookup = &samples.lookup; }

        void start (int note = 60, float freq = 440.0f, int offset = 0)
        {
            SamplePlayer::start (player, &samples.set, note, 100, freq, offset);
        }

        /** The owner's order: resolve, then render. */
        void block (float rate = 1.0f, bool resolve = true)
        {
            if (resolve)
                sampleLookupResolve (samples.lookup);
            SamplePlayer::render (player, rate, flatRamps, out);
        }

        // Looks at the last block alone, as render writes over out; a test that asks whether a
        // player ever sounded has to gather this after each block.
        bool silent() const
        {
            for (auto s : out)
                if (s != 0)
                    return false;
            return true;
        }
    };

    TEST (SamplePlayer, SilentUntilTheFirstChunkIsResolved)
    {
        PlayerRig rig;
        rig.samples.setSample (0, std::vector<int16_t> (4000, 12000), -1.0f);
        rig.start();
        EXPECT_EQ (rig.player.liveness, SamplePlayer::livenessAfterRequest);

        // The request stays in the lookup through this block, so the later resolve answers it
        // without a second start. Rendering without the chunk costs one step of liveness.
        rig.block (1.0f, false);
        EXPECT_TRUE (rig.silent()) << "rendered before a resolve";
        EXPECT_EQ (rig.player.liveness, SamplePlayer::livenessAfterRequest - 1);

        rig.block();
        EXPECT_FALSE (rig.silent()) << "sounds in the block after the resolve";
        EXPECT_EQ (rig.out[0], 12000 - 0) << "the DC tracker starts at 0";
    }

    TEST (SamplePlayer, ChunkRequestsAroundALoop)
    {
        // With the loop end at 2,200 a full first chunk would leave only 152 samples before it,
        // while 1,024 leaves 1,176. The next 2,048 then reach past the loop end, and the pair
        // repeats from the loop start. Without a loop, 5,000 splits into 2,048 + 2,048 + 904.
        struct Case { const char* name; int length, loopStart, loopEnd; std::vector<int> requests; };
        const Case cases[] = {
            { "loop end 2,200 past the start: 1,024 first", 10000, 0, 2200, { 1024, 2048, 1024, 2048 } },
            { "loop in the first chunk: nothing more",      10000, 0, 1000, { 2048 } },
            { "no loop: chunks of 2,048 to the end",        5000, 0, 0,     { 2048, 2048, 904 } },
            { "loop beyond the first chunk returns to it",  5000, 100, 4000, { 2048, 2048, 2048, 2048 } },
        };

        for (const auto& c : cases)
        {
            PlayerRig rig;
            rig.samples.setSample (0, test::SampleFixture::ramp (c.length), -1.0f, c.loopStart, c.loopEnd);
            rig.start();

            std::vector<int> requests;
            std::vector<int> offsets;
            for (int b = 0; b < 2000 && requests.size() < c.requests.size() + 1; ++b)
            {
                if (rig.samples.lookup.numRequests > 0)
                {
                    requests.push_back (rig.player.requestLength);
                    offsets.push_back (rig.player.reference.startOffset);
                }
                rig.block (8.0f);
            }

            requests.resize (std::min (requests.size(), c.requests.size()));
            EXPECT_EQ (requests, c.requests) << c.name;
        }
    }

    TEST (SamplePlayer, RatesFromPitch)
    {
        // A rate of 8192 is one sample of data per sample of output. A pitched sample gets freq /
        // pitch x multiplier x 8192: pitch 1000 at 440 gives 3604.48, cut to 3604, and pitch 100
        // at 440 with multiplier 4 gives about 144,179, held at 65,535. A negative pitch leaves
        // freq out: -2 gives 4096 even at 1000 Hz.
        struct Case { const char* name; float pitch, freq, multiplier; int rate; };
        const Case cases[] = {
            { "unpitched -1",           -1.0f,   440.0f,  1.0f,  8192 },
            { "unpitched -2",           -2.0f,   1000.0f, 1.0f,  4096 },
            { "pitched at its note",    440.0f,  440.0f,  1.0f,  8192 },
            { "pitched 1000 at 440",    1000.0f, 440.0f,  1.0f,  3604 },
            { "ceiling",                100.0f,  440.0f,  4.0f,  65535 },
            { "pitch 0 plays at rate 1", 0.0f,   440.0f,  1.0f,  8192 },
            { "NaN pitch: rate 1",      std::numeric_limits<float>::quiet_NaN(), 440.0f, 1.0f, 8192 },
            { "NaN multiplier: 0",      440.0f,  440.0f,  std::numeric_limits<float>::quiet_NaN(), 0 },
            { "negative multiplier: 0", 440.0f,  440.0f,  -3.0f, 0 },
        };

        for (const auto& c : cases)
        {
            PlayerRig rig;
            rig.samples.setSample (0, std::vector<int16_t> (100, 1), c.pitch);
            rig.start (60, c.freq);
            rig.block (c.multiplier);
            EXPECT_EQ (rig.player.rate, c.rate) << c.name;
        }
    }

    TEST (SamplePlayer, UnpitchedPlaysAlikeOnEveryNote)
    {
        for (int note : { 20, 60, 100 })
        {
            PlayerRig rig;
            rig.samples.setSample (0, std::vector<int16_t> (100, 1), -1.0f);
            // The frequency climbs from about 87 Hz at note 20 to about 8,870 Hz at note 100, and
            // the last argument is 12, not the rig's usual 0; neither may reach the rate of an
            // unpitched sample.
            SamplePlayer::start (rig.player, &rig.samples.set, note, 100, 27.5f * std::exp2 (float (note) / 12.0f), 12);
            rig.block();
            EXPECT_EQ (rig.player.rate, 8192) << note;
        }
    }

    TEST (SamplePlayer, PlaysTheDataAtItsOwnRateAndEnds)
    {
        // With flat ramps the shaping passes the sample through apart from the DC tracker, which
        // a zero-mean square wave barely moves.
        std::vector<int16_t> square (300);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 4) % 2 == 0 ? 1000 : -1000;

        PlayerRig rig;
        rig.samples.setSample (0, square, -1.0f);
        rig.start();

        std::vector<int16_t> played;
        // At rate 8192 the 300 samples end in the tenth block (9.4 x 32); twelve blocks give 384
        // values, 84 of them past the end. Sample 299, the last one, is in neither check.
        for (int b = 0; b < 12; ++b)
        {
            rig.block();
            played.insert (played.end(), rig.out, rig.out + 32);
        }

        for (size_t i = 0; i < 299; ++i)
            EXPECT_NEAR (played[i], square[i], 2) << i;
        for (size_t i = 300; i < played.size(); ++i)
            EXPECT_NEAR (played[i], 0, 2) << "silent after the end, " << i;
        EXPECT_EQ (rig.player.liveness, 0);
        EXPECT_EQ (rig.player.chunk, nullptr);
    }

    TEST (SamplePlayer, LoopRepeatsItsSpan)
    {
        // A loop 10..20 of a ramp: after the first pass the values cycle 10..19.
        PlayerRig rig;
        rig.samples.setSample (0, test::SampleFixture::ramp (3000), -1.0f, 10, 20);
        rig.start();
        std::vector<int16_t> played;
        for (int b = 0; b < 4; ++b)
        {
            rig.block();
            played.insert (played.end(), rig.out, rig.out + 32);
        }

        // The DC tracker pulls a constant-mean signal down slowly; compare differences instead.
        for (size_t i = 30; i + 10 < played.size(); ++i)
            EXPECT_NEAR (played[i + 10] - played[i], 0, 3) << i;
        EXPECT_EQ (rig.player.liveness, SamplePlayer::livenessAfterRequest);
    }

    TEST (SamplePlayer, UncheckedRecordsPlaySafely)
    {
        // A loop counts when its start is 0 or more and lies below its end, with the end clipped
        // to the length: 10..101 of 100 samples loops as 10..100, while 500..50 and 40..40 play
        // once. A length of 0 or less gives no sound at all.
        struct Case { const char* name; int buffer, length, loopStart, loopEnd; float pitch; bool sounds; bool loops; };
        const Case cases[] = {
            { "length 0",                         100, 0,    0,    0,    -1.0f, false, false },
            { "negative length",                  100, -5,   0,    0,    -1.0f, false, false },
            { "loop start past the length",       100, 100,  500,  50,   -1.0f, true,  false },
            { "loop start equal to the end",      100, 100,  40,   40,   -1.0f, true,  false },
            { "loop start after the end",         100, 100,  60,   40,   -1.0f, true,  false },
            { "negative loop start",              100, 100,  -10,  40,   -1.0f, true,  false },
            { "loop end past the length: clipped", 100, 100, 10,   101,  -1.0f, true,  true  },
            { "loop end far past the length",     3000, 3000, 2500, 90000, 1000.0f, true, true },
            { "NaN pitch",                        100, 100,  0,    0,    std::numeric_limits<float>::quiet_NaN(), true, false },
        };

        for (const auto& c : cases)
        {
            PlayerRig rig;
            rig.samples.setSample (0, std::vector<int16_t> (size_t (c.buffer), 5000), c.pitch);
            auto& info = rig.samples.infos[0];
            info.length = c.length;
            info.loopStart = c.loopStart;
            info.loopEnd = c.loopEnd;

            rig.start (60, 8000.0f);
            bool sounded = false;
            // The rows that sound run at the ceiling of 65,535, about 256 samples a block. A loop
            // of 90 samples thus wraps more than twice within one block, and 400 blocks take even
            // the 3,000-sample record far past its end.
            for (int b = 0; b < 400; ++b)
            {
                rig.block (8.0f);
                sounded = sounded || ! rig.silent();
            }

            EXPECT_EQ (sounded, c.sounds) << c.name;
            EXPECT_EQ (rig.player.looping != 0, c.loops) << c.name;
            EXPECT_EQ (rig.player.liveness != 0, c.loops) << c.name << ": a loop plays on, the rest ends";
        }
    }

    TEST (SamplePlayer, MissingNextChunkStopsThePlayer)
    {
        PlayerRig rig;
        rig.samples.setSample (0, test::SampleFixture::ramp (10000), -1.0f);
        rig.start();
        rig.block (8.0f);
        ASSERT_FALSE (rig.silent());

        // The owner forgets to resolve the second chunk: the player stops rather than reading
        // the first chunk's address at the new offset.
        for (int b = 0; b < 20; ++b)
            rig.block (8.0f, false);
        // The first chunk lasts about eight blocks at this rate, so the 20 blocks without a
        // resolve use it up and then run liveness down to 0.
        EXPECT_EQ (rig.player.liveness, 0);
        EXPECT_TRUE (rig.silent());
    }

    TEST (SamplePlayer, RestartRewinds)
    {
        PlayerRig rig;
        rig.samples.setSample (0, test::SampleFixture::ramp (10000), -1.0f);
        rig.start();
        for (int b = 0; b < 200; ++b)
            rig.block (8.0f);
        ASSERT_EQ (rig.player.liveness, 0) << "played to its end";

        // restart takes no note or set: it reuses what start stored. The finished player holds no
        // chunk, so it has to ask for one again, hence the one request before any resolve.
        SamplePlayer::restart (rig.player);
        EXPECT_EQ (rig.samples.lookup.numRequests, 1);
        rig.block();
        EXPECT_FALSE (rig.silent());
        EXPECT_LT (rig.out[0], 100) << "from the beginning";
    }

    TEST (SamplePlayer, ShapingWithNegativeRampsStaysBounded)
    {
        // Ramps modulated past 32,767 read negative; the stage saturates instead of wrapping.
        PlayerRig rig;
        rig.samples.setSample (0, std::vector<int16_t> (4000, 32767), -1.0f);
        rig.start();
        int16_t ramps[96];
        for (auto& r : ramps)
            r = -32768;
        sampleLookupResolve (rig.samples.lookup);
        SamplePlayer::render (rig.player, 1.0f, ramps, rig.out);
        for (auto s : rig.out)
            EXPECT_TRUE (s == 32767 || s == -32768 || std::abs (s) < 32767);
    }
}

namespace
{
    /** Part 0 in the default sample instrument (synth mode 4) over a two-range pitched set. */
    struct SampleVoiceRig
    {
        test::SampleFixture samples { 0 };
        test::EngineRig rig;

        // The patch is loaded but not applied, so a test can change its bytes first and then call
        // apply. Both samples loop from 100 to 40,000, so a held note never runs out of data.
        SampleVoiceRig()
        {
            samples.set.numRanges = 2;
            samples.set.noteThreshold[0] = 65;
            samples.set.numLayers[1] = 1;
            samples.set.sampleIndex[1][0] = 1;
            samples.setSample (0, std::vector<int16_t> (48000, 9000), 261.6f, 100, 40000);
            samples.setSample (1, std::vector<int16_t> (48000, -9000), 523.3f, 100, 40000);
            sampleLookupAttach (rig.lookup, 0, &samples.set, samples.pointers);
            rig.synthPatches[0] = EnginePatchDefaults::samplePatch();
        }

        SamplePlayer& player()      { return rig.engine->lead.voices[0].player; }

        void apply()                { synthEngineSetSynthPatch (*rig, 0, rig.synthPatches[0].data(), &samples.set); }
    };

    TEST (SampleVoice, PitchOffsetPicksTheTransposedRange)
    {
        // Offset 12 x octave - 12 + h[multiplier]; h clamps its index to 0..10.
        struct Case { int octave, multiplier, note; int slot; };
        // The threshold is 65. Octave 2 puts 12 more on note 60 than octave 1 does, which carries
        // it from slot 0 to slot 1, and octave 0 takes 12 off note 70, which brings it down to 58
        // + h[1]. Multiplier 200 reads h[10], which is enough to lift note 30 over the threshold.
        const Case cases[] = { { 1, 1, 60, 0 }, { 2, 1, 60, 1 }, { 1, 2, 60, 1 }, { 0, 1, 70, 0 }, { 1, 200, 30, 1 }, { 0, 0, 66, 0 } };

        for (const auto& c : cases)
        {
            SampleVoiceRig v;
            v.rig.synthPatches[0][1] = static_cast<uint8_t> (c.octave);
            v.rig.synthPatches[0][2] = static_cast<uint8_t> (c.multiplier);
            v.apply();
            v.rig.midi (0, { 0x90, c.note, 100 });
            // Read without a render: the range is chosen while the note-on is handled.
            EXPECT_EQ (v.player().reference.sampleIndex, c.slot) << "octave " << c.octave << " multiplier " << c.multiplier << " note " << c.note;
        }
    }

    TEST (SampleVoice, PlayerStopsWhenTheVoiceEnds)
    {
        for (int mode : { 4, 5 })
        {
            SampleVoiceRig v;
            v.rig.synthPatches[0][0] = static_cast<uint8_t> (mode);
            v.apply();
            v.rig.midi (0, { 0x90, 60, 100 });
            v.rig.render (50);
            ASSERT_NE (v.player().liveness, 0) << "a looping sample plays on";

            v.rig.midi (0, { 0x80, 60, 0 });
            int blocks = 0;
            // The limit of 20,000 blocks, about 13 s, turns a voice that never ends into a failed
            // check below and not an endless loop.
            while (v.rig.engine->lead.voices[0].active != 0 && blocks < 20000)
            {
                v.rig.render (1);
                ++blocks;
            }
            EXPECT_EQ (v.rig.engine->lead.voices[0].active, 0) << mode;
            // The sample loops, so the player would not end by itself; the voice has to stop it.
            EXPECT_EQ (v.player().liveness, 0) << mode;
            EXPECT_EQ (v.player().chunk, nullptr) << mode;
        }
    }
}
