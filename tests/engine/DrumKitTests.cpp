// The drum kit: its decays, gains, note frequencies and tails, note dispatch, voice choice for
// sample drums, the shaker's gate, the cymbal table, and sums that must not wrap.
#include "EngineTestRig.h"
#include "PlainTestSupport.h"
#include "SampleFixture.h"

#include "engine/dsp/CymbalTable.h"
#include "engine/dsp/KitFunctions.h"
#include "engine/dsp/KitRecordLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>
#include <string>

namespace
{
    using namespace KitRecordLayout;

    // Shifts each word down by 16 bits and sums the absolute values, in 64 bits so that the sum
    // can't overflow. The shift rounds downwards: 131072 counts 2 and 65535 counts 0, but -1
    // counts 1. A result of 0 therefore means no negative word and none of 65536 or more.
    int64_t energy (const std::vector<int32_t>& words)
    {
        int64_t e = 0;
        for (auto w : words)
            e += std::abs (int64_t (w) >> 16);
        return e;
    }

    TEST (DrumKit, DecayCoefficient)
    {
        struct Case { int byte, coefficient; };
        // Both ends of the byte range and two points between; the coefficient falls as the byte
        // rises. The entry for 128 spells out its sum: 31 << 7 >> 6 is 62, and 96 more gives 158.
        const Case cases[] = { { 0, 15968 }, { 255, 96 }, { 200, 98 }, { 128, ((16 + 15) << 7 >> 6) + 96 } };
        for (const auto& c : cases)
            EXPECT_EQ (kitDecayCoefficient (c.byte), c.coefficient) << c.byte;
    }

    TEST (DrumKit, DefaultGainsAndTails)
    {
        test::EngineRig rig;
        rig.setKit();
        const auto& k = rig.engine->kit;

        EXPECT_EQ (k.gainLeft[0], 6750);
        EXPECT_EQ (k.gainRight[0], 6750);
        EXPECT_EQ (k.tailDecay[0], 916);
        EXPECT_EQ (k.gainReverb[1], 803);
        EXPECT_EQ (k.gainLeft[shakerInstrument], 1573) << "the shaker's sides are twice the others'";
        EXPECT_EQ (k.gainReverb[shakerInstrument], 475);

        // Pan -127 on drum 0: left 277/150 and right 23/150 of the centre gain.
        rig.kitRecord[size_t (drumMix (0) + 1)] = static_cast<uint8_t> (-127);
        rig.setKit();
        // 150 + 127 = 277 and 150 - 127 = 23, so the sides come to 12465 and 1035. They still add
        // up to 13500, twice the centre gain.
        EXPECT_NEAR (k.gainLeft[0], 6750.0 * 277 / 150, 1.0);
        EXPECT_NEAR (k.gainRight[0], 6750.0 * 23 / 150, 1.0);
    }

    TEST (DrumKit, NoteFrequencies)
    {
        // The first argument is the frequency of note 9, five octaves below note 69: 13.75 * 32 =
        // 440.
        EXPECT_NEAR (kitNoteFrequency (13.75f, 69), 440.0, 1e-3);
        EXPECT_NEAR (kitNoteFrequency (13.75f, 31), 49.0, 0.005);

        // Notes below -1 have a negative octave: they scale down instead of shifting.
        for (int n = 30; n > -128; --n)
        {
            const double expected = 440.0 * std::exp2 ((n - 69) / 12.0);
            // Compared as a ratio because the values get tiny: note -127 is about 0.0053 Hz, where
            // a fixed tolerance in Hz would accept almost anything.
            EXPECT_NEAR (kitNoteFrequency (13.75f, n) / expected, 1.0, 1e-4) << n;
        }
    }

    TEST (DrumKit, DrumStartsBentAboveItsNote)
    {
        struct Case { int bendDepth; int noteByte; double ratio; };
        // The ratios follow (1 + 0.762 * depth / 127)^4: depth 64 gives 1.384^4 = 3.669, depth 127
        // gives 1.762^4 = 9.639, and depth -127 starts at 0.238^4, about 0.0032 of the note.
        const Case cases[] = { { 64, 31, 3.669 }, { 127, 31, 9.639 }, { 0, 31, 1.0 }, { -127, 31, std::pow (1.0 - 0.762, 4) } };

        for (const auto& c : cases)
        {
            test::EngineRig rig;
            rig.kitRecord[size_t (drumSound (0) + 4)] = static_cast<uint8_t> (c.bendDepth);
            rig.kitRecord[size_t (drumNote (0))] = static_cast<uint8_t> (c.noteByte);
            rig.setKit();
            rig.midi (3, { 0x90, 36, 100 });
            const auto& d = rig.engine->kit.drums[0];
            // Target and increment are phase steps per frame, 2^32 being one cycle at 48 kHz, so
            // 49 Hz is a step of about 4384446. The target stays at the note itself whatever the
            // bend; only the starting increment carries the bend.
            EXPECT_NEAR (double (d.target) * 48000.0 / 4294967296.0, 49.0, 0.01);
            EXPECT_NEAR (double (d.increment) / d.target, c.ratio, 0.002) << c.bendDepth;
        }

        // Note byte 100 bent by 127 passes the 32-bit increment: it saturates.
        test::EngineRig rig;
        rig.kitRecord[size_t (drumSound (0) + 4)] = 127;
        // Note 100 is about 2637 Hz, and 9.639 times that is about 25418 Hz. The largest int32_t
        // step stands for just under 24000 Hz, so the bent start doesn't fit.
        rig.kitRecord[size_t (drumNote (0))] = 100;
        rig.setKit();
        rig.midi (3, { 0x90, 36, 127 });
        EXPECT_EQ (rig.engine->kit.drums[0].increment, std::numeric_limits<int32_t>::max());
        rig.render (200);
        EXPECT_LT (rig.engine->kit.drums[0].increment, std::numeric_limits<int32_t>::max()) << "and glides down";
    }

    TEST (DrumKit, TailStartsAfterItsDelay)
    {
        for (int delay : { 0, 1, 127 })
        {
            test::EngineRig rig;
            rig.kitRecord[size_t (drumMix (0) + 3)] = static_cast<uint8_t> (delay);
            rig.setKit();
            rig.midi (3, { 0x90, 36, 100 });
            int blocks = 0;
            // One block at a time, so that the count is exact: the block that first makes tailLeft
            // nonzero is included, and a delay of 127 gives 128. The bound of 300 lies well above
            // that and ends the loop if the tail never starts.
            while (rig.engine->kit.tailLeft[0] == 0 && blocks < 300)
            {
                rig.render (1);
                ++blocks;
            }
            EXPECT_EQ (blocks, delay + 1) << "tailDelay " << delay;
            EXPECT_GT (rig.engine->kit.tailLeft[0], 0);
        }
    }

    TEST (DrumKit, NothingPlaysBeforeAKitRecord)
    {
        test::EngineRig rig;
        // One call carries three messages: a drum's note, the shaker's note and controller 2,
        // which drives the shaker. No setKit comes before them.
        rig.midi (3, { 0x90, 36, 127, 0x90, 70, 127, 0xB0, 2, 127 });
        const auto out = rig.render (100);
        EXPECT_EQ (energy (out), 0);
        EXPECT_EQ (rig.engine->kit.shaker.energy, 0);
        EXPECT_EQ (rig.engine->kit.shaker.shakeTarget, 0);
    }

    TEST (DrumKit, EveryInstrumentSounds)
    {
        // The default notes: drums 36 38 39 43 45, cymbals 42 49 51, shaker 70.
        for (int note : { 36, 38, 39, 43, 45, 42, 49, 51, 70 })
        {
            test::EngineRig rig;
            rig.setKit();
            rig.midi (3, { 0x90, note, 110 });
            EXPECT_GT (energy (rig.render (100)), 1000) << note;
        }
    }

    TEST (DrumKit, NoteOffChannelRule)
    {
        struct Case { int onChannel, offStatus; bool released; };
        // A drum is released only by an off on the channel that started it. In the last case the
        // note on with velocity 0 stands for an off on channel 0, while the drum was started on
        // channel 3, so it keeps its decay.
        const Case cases[] = { { 0, 0x80, true }, { 3, 0x83, true }, { 3, 0x84, false }, { 3, 0x90, false } };

        for (const auto& c : cases)
        {
            test::EngineRig rig;
            rig.setKit();
            rig.midi (3, { 0x90 | c.onChannel, 36, 100 });
            rig.midi (3, { c.offStatus, 36, c.offStatus >= 0x90 ? 0 : 64 });
            // A struck drum decays at the rate of sound byte 11, and the release swaps in the rate
            // of byte 10, so a changed decay shows the release. This needs a record in which the
            // two bytes give different coefficients.
            const bool released = rig.engine->kit.drums[0].decay != kitDecayCoefficient (rig.kitRecord[size_t (drumSound (0) + 11)]);
            EXPECT_EQ (released, c.released) << c.onChannel << " off " << c.offStatus;
        }

        // Bit 7 of the channel releases whatever channel started it.
        test::EngineRig rig;
        rig.setKit();
        rig.midi (3, { 0x95, 36, 100 });
        DrumKitPart::noteOff (rig.engine->kit, 0x80, 36);
        EXPECT_EQ (rig.engine->kit.drums[0].decay, kitDecayCoefficient (rig.kitRecord[size_t (drumSound (0) + 10)]));
        // A release leaves 255 here, a value outside the MIDI channels 0 to 15.
        EXPECT_EQ (rig.engine->kit.channel[0], 255);
    }

    /** A kit rig with a sample set whose range j plays slot j, each slot a loud sample. */
    struct SampleKit
    {
        // Declared before the rig, and so destroyed after it, because the rig is handed addresses
        // inside this member.
        test::SampleFixture samples { 3 };
        test::EngineRig rig;

        explicit SampleKit (int ranges = 16, int length = 48000)
        {
            rig.lookup = samples.lookup;
            samples.set.numRanges = static_cast<uint8_t> (ranges);
            for (int j = 0; j < ranges; ++j)
            {
                // The last range gets no threshold, since n ranges need only n - 1 splits: with 16
                // ranges, entries 0 to 14 are set.
                if (j < ranges - 1)
                    samples.set.noteThreshold[j] = static_cast<uint8_t> (10 + j);
                samples.set.numLayers[j] = 1;
                samples.set.sampleIndex[j][0] = static_cast<uint16_t> (j);
                std::vector<int16_t> noise (static_cast<size_t> (length));
                // Repeatable noise that stays within 20000 either way. For i = 1, 7919 % 2001 -
                // 1000 is 916, which makes the sample 18320.
                for (int i = 0; i < length; ++i)
                    noise[size_t (i)] = static_cast<int16_t> (((i * 7919) % 2001 - 1000) * 20);
                samples.setSample (j, noise, -1.0f);
            }
            sampleLookupAttach (rig.lookup, 3, &samples.set, samples.pointers);
            rig.setKit (&samples.set);
        }

        /** The MIDI note of sample drum j. */
        int noteOf (int j) const    { return rig.kitRecord[size_t (midiNote (firstSampleDrumInstrument + j))]; }
    };

    TEST (DrumKit, SampleDrumSoundsInTheBlockOfItsNote)
    {
        SampleKit kit;
        kit.rig.render (4);
        kit.rig.midi (3, { 0x90, kit.noteOf (0), 120 });
        const auto block = kit.rig.render (1);
        EXPECT_GT (energy (block), 0) << "MIDI, resolve, render: the sample sounds at once";
    }

    TEST (DrumKit, SampleDrumPlaysItsRange)
    {
        SampleKit kit;
        kit.rig.midi (3, { 0x90, kit.noteOf (5), 120 });
        const auto& player = kit.rig.engine->kit.sampleVoices[0].player;
        // Each part has 96 slots in the lookup, and the set is attached to part 3, so its slot 5
        // is 3 * 96 + 5 = 293.
        EXPECT_EQ (player.reference.sampleIndex, 3 * 96 + 5);
        EXPECT_EQ (kit.rig.engine->kit.voiceInstrument[0], firstSampleDrumInstrument + 5);

        // Three ranges serve sample drums 0 to 2. Drum 3 finds none, so voice 0 keeps 255, the
        // mark of a free voice.
        SampleKit few (3);
        few.rig.midi (3, { 0x90, few.noteOf (3), 120 });
        EXPECT_EQ (few.rig.engine->kit.voiceNote[0], 255) << "a sample drum past the set's ranges is silent";
    }

    TEST (DrumKit, SampleVoiceChoice)
    {
        SampleKit kit;
        auto& k = kit.rig.engine->kit;

        for (int j = 0; j < 4; ++j)
        {
            kit.rig.midi (3, { 0x90, kit.noteOf (j), 100 });
            EXPECT_EQ (k.voiceNote[j], kit.noteOf (j));
            // The waits are 11, 8, 5 and 2 blocks, so after the loop voice 0 has played for 26
            // blocks, voice 1 for 15, voice 2 for 7 and voice 3 for 2. The samples are equally
            // long, so the oldest voice has the least left.
            kit.rig.render (2 + 3 * (3 - j));     // the first voices have played longest
        }

        kit.rig.midi (3, { 0x90, kit.noteOf (2), 100 });
        EXPECT_EQ (k.voiceNote[2], kit.noteOf (2)) << "a repeated note reuses its voice";
        EXPECT_EQ (k.voiceInstrument[2], firstSampleDrumInstrument + 2);

        // Voice 2 just restarted; voice 0 has the fewest samples left.
        kit.rig.render (1);
        kit.rig.midi (3, { 0x90, kit.noteOf (6), 100 });
        EXPECT_EQ (k.voiceNote[0], kit.noteOf (6)) << "the fifth takes the voice nearest its end";
        EXPECT_EQ (k.voiceInstrument[0], firstSampleDrumInstrument + 6);

        // A looping sample never ends, so it is taken last.
        kit.samples.infos[7].loopStart = 0;
        kit.samples.infos[7].loopEnd = 1000;
        kit.rig.midi (3, { 0x90, kit.noteOf (7), 100 });
        kit.rig.render (3);
        // The looping drum took whichever voice was due, so its index is looked up rather than
        // assumed.
        int loopVoice = -1;
        for (int v = 0; v < 4; ++v)
            if (k.voiceInstrument[v] == firstSampleDrumInstrument + 7)
                loopVoice = v;
        ASSERT_GE (loopVoice, 0);
        // Note 200 is above the MIDI range, so no voice holds it and the reuse of a repeated note
        // can't decide. The choice rests on what each voice has left to play.
        EXPECT_NE (DrumKitPart::chooseSampleVoice (k, 200), loopVoice);
    }

    TEST (DrumKit, OneNoteStartsASynthDrumAndASampleDrum)
    {
        SampleKit kit;
        // Moves sample drum 0 onto the default note of synth drum 0; the record is then set again
        // so that the kit takes the change.
        kit.rig.kitRecord[size_t (midiNote (firstSampleDrumInstrument))] = 36;
        kit.rig.setKit (&kit.samples.set);
        kit.rig.midi (3, { 0x90, 36, 100 });
        EXPECT_GT (kit.rig.engine->kit.drums[0].amplitude, 0);
        EXPECT_EQ (kit.rig.engine->kit.voiceNote[0], 36);
    }

    TEST (DrumKit, ShakerGate)
    {
        struct Case { int mode; bool noteOn, noteOff; bool follows; };
        // Mode 1 follows the controller without any note. Mode 0 follows it only between the
        // shaker's note on and its note off.
        const Case cases[] = { { 1, false, false, true }, { 0, false, false, false }, { 0, true, false, true }, { 0, true, true, false } };

        for (const auto& c : cases)
        {
            test::EngineRig rig;
            rig.kitRecord[size_t (shakerSound)] = static_cast<uint8_t> (c.mode);
            rig.kitRecord[size_t (shakerSound + 1)] = 0;      // strikes add no energy
            rig.setKit();
            if (c.noteOn)
                rig.midi (3, { 0x90, 70, 100 });
            if (c.noteOff)
                rig.midi (3, { 0x80, 70, 0 });
            rig.midi (3, { 0xB0, 2, 120 });
            rig.render (4);
            EXPECT_EQ (rig.engine->kit.shaker.shake > 0, c.follows) << "mode " << c.mode << " on " << c.noteOn << " off " << c.noteOff;
        }
    }

    TEST (DrumKit, CymbalTable)
    {
        const int first[8] = { -73, -4, 99, 109, 43, -14, -49, -6 };
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (cymbalTable[i], first[i]);

        int sum = 0;
        for (int i = 0; i < cymbalTableSize; ++i)
        {
            EXPECT_GE (cymbalTable[i], -127);
            EXPECT_LE (cymbalTable[i], 127);
            sum += cymbalTable[i];
        }
        EXPECT_EQ (sum, 640);

        // The script beside the table writes this very table.
        const auto script = test::plain::testsDir() / "../source/engine/dsp";
        // With -c, sys.argv[1] is the folder passed last. It goes to the front of the import path,
        // so the generator beside the table is the one that gets imported.
        const auto r = test::plain::runPython ({ "-c", "import sys; sys.path.insert(0, sys.argv[1]); import make_cymbal_table as m; "
                                                       "print(','.join(str(v) for v in m.make()))", script.string() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        std::vector<int> values;
        std::istringstream text (r.output);
        // The last piece still ends in the newline from print; std::stoi stops at the first
        // character that isn't a digit, so it does no harm.
        for (std::string value; std::getline (text, value, ',');)
            values.push_back (std::stoi (value));
        ASSERT_EQ (int (values.size()), cymbalTableSize);
        for (int i = 0; i < cymbalTableSize; ++i)
            ASSERT_EQ (values[size_t (i)], cymbalTable[i]) << i;
    }

    TEST (DrumKit, ExtremeRecordsStayInside)
    {
        // Colour 0 jitters before the cymbal table, colour 255 at pitch 255 runs past it; grit and
        // ensnare at full push the drum's sums; every tail at full level pushes the tail sums.
        test::EngineRig rig;
        auto& r = rig.kitRecord;
        for (int c = 0; c < numCymbals; ++c)
        {
            r[size_t (cymbalSound (c) + 2)] = 255;
            r[size_t (cymbalSound (c) + 3)] = c == 0 ? 0 : 255;
            r[size_t (cymbalSound (c) + 4)] = 255;
            r[size_t (cymbalSound (c) + 8)] = 255;
        }
        for (int d = 0; d < numSynthDrums; ++d)
        {
            r[size_t (drumSound (d) + 1)] = 255;
            r[size_t (drumSound (d) + 12)] = 255;
            r[size_t (drumSound (d) + 13)] = 255;
            r[size_t (drumSound (d) + 16)] = 255;
            r[size_t (drumSound (d) + 4)] = 127;
            r[size_t (drumNote (d))] = 127;
            r[size_t (drumMix (d))] = 255;
            r[size_t (drumMix (d) + 2)] = 255;
        }
        rig.setKit();
        // Strikes the five synth drums and three cymbals again every 37 blocks, 740 blocks in all,
        // so new hits at full velocity land on what earlier ones left in the sums.
        for (int b = 0; b < 20; ++b)
        {
            rig.midi (3, { 0x90, 36, 127, 0x90, 38, 127, 0x90, 39, 127, 0x90, 43, 127, 0x90, 45, 127,
                           0x90, 42, 127, 0x90, 49, 127, 0x90, 51, 127 });
            rig.render (37);
        }
        EXPECT_GT (energy (rig.render (10)), 0);
    }
}
