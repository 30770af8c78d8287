// The engine against plain Python models of its behaviour (tests/engine/*_model.py): the echo
// send block by block, and the melodic parts' note bookkeeping under long random event streams.
#include "EngineTestRig.h"
#include "PlainTestSupport.h"

#include "engine/dsp/DelayEffect.h"
#include "engine/dsp/EffectsMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    namespace plain = test::plain;

    // Takes int, so a byte passed to it prints as a decimal number and not as a character.
    std::string str (int x)                          { return std::to_string (x); }

    /** x with the given number of decimals, or with %.9g. */
    std::string fixed (double x, int decimals)
    {
        // snprintf cuts a text that doesn't fit the buffer and never writes past it. At the nine
        // decimals used for voices that takes a value of more than 50 digits before the point.
        char text[64];
        std::snprintf (text, sizeof (text), "%.*f", decimals, x);
        return text;
    }

    std::string number (double x)
    {
        // Nine significant digits are enough to get the same 32-bit float back, so a float written
        // this way reaches the scripts without loss.
        char text[64];
        std::snprintf (text, sizeof (text), "%.9g", x);
        return text;
    }

    // Puts commas between the items and adds no brackets; callers write those, so an empty list
    // becomes "[]" and not broken JSON.
    std::string join (const std::vector<std::string>& items)
    {
        std::string out;
        for (size_t i = 0; i < items.size(); ++i)
            out += (i > 0 ? "," : "") + items[i];
        return out;
    }

    /** A small repeatable random source: a value below n. */
    struct Lcg
    {
        uint32_t seed;
        // The state wraps modulo 2^32, and its lowest eight bits are dropped because the low bits
        // of such a generator repeat after few steps. n must not be 0, as it is a divisor. From
        // seed 5 the state becomes 1022226848, shifted down 3993073, so next (24) gives 1.
        uint32_t operator() (uint32_t n) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % n; }
    };

    /** Writes the cases, one JSON object a line, and runs a model script on them (its arguments,
        then the file). */
    plain::Result runModel (const char* script, const std::string& lines, std::vector<std::string> args = {})
    {
        // Declared first and held until the return, so the case file still exists while the script
        // reads it.
        plain::ScopedFolder folder;
        const auto file = folder / "cases.jsonl";
        // A failed write comes back as exit code -1 with a text, so the caller's check for exit
        // code 0 fails and prints the reason.
        if (! plain::writeFile (file, lines.data(), lines.size()))
            return { -1, "cannot write " + file.string() };
        // The script goes in front and the case file at the end, with the caller's arguments
        // between them: { "0" } becomes script, 0, cases.jsonl.
        args.insert (args.begin(), (plain::testsDir() / "engine" / script).string());
        args.push_back (file.string());
        return plain::runPython (args);
    }

    // Stores each sample as two bytes, low byte first, whatever the byte order of the machine. The
    // step through uint16_t keeps the bit pattern of negative samples: -2 is 0xFFFE and is written
    // as FE FF.
    bool writeSamples (const std::filesystem::path& file, const std::vector<int16_t>& samples)
    {
        std::vector<uint8_t> bytes;
        for (auto s : samples)
            bytes.insert (bytes.end(), { uint8_t (uint16_t (s) & 0xFF), uint8_t (uint16_t (s) >> 8) });
        return plain::writeFile (file, bytes.data(), bytes.size());
    }

    // The inverse of writeSamples. An odd last byte is dropped by the division, and an empty file
    // gives an empty vector, so callers must compare the size before they index.
    std::vector<int16_t> readSamples (const std::filesystem::path& file)
    {
        const auto bytes = plain::readFile (file);
        std::vector<int16_t> samples (bytes.size() / 2);
        // Bytes are read as unsigned. A low byte of 0x80 or more read as a signed char would be
        // sign-extended and overwrite the high byte in the or below.
        const auto* b = reinterpret_cast<const uint8_t*> (bytes.data());
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t> (uint16_t (b[2 * i] | (b[2 * i + 1] << 8)));
        return samples;
    }

    /** Bursts of full-scale noise (the feedback saturates), long silences (the feedback fades
        toward its floor once the echo has died), signals too small to count as loud, and a tone,
        over enough blocks to wrap the line several times. */
    std::vector<int16_t> delayInput (int blocks)
    {
        // A block is 16 samples, so the 4000 blocks of the test make 64000 samples.
        std::vector<int16_t> x (size_t (blocks) * 16);
        uint32_t seed = 99;
        // Uses the upper 16 bits of the state, and subtracting 32768 spreads them over the whole
        // int16 range, -32768 to 32767.
        auto noise = [&seed] { seed = seed * 1664525u + 1013904223u; return int32_t (seed >> 16) - 32768; };

        for (size_t i = 0; i < x.size(); ++i)
        {
            const int block = int (i / 16);
            int32_t v = 0;
            // Blocks 60 to 1799, 2000 to 2599 and 2610 onward match no branch and stay 0. The
            // longest silence is therefore 1740 blocks, and the short burst at 2600 hits the echo
            // again after one of the pauses.
            if (block < 60 || (block >= 2600 && block < 2610))
                v = noise();
            else if (block >= 1800 && block < 1900)
                v = noise() / 2048;                                  // at most 16: never loud
            else if (block >= 1900 && block < 2000)
                v = int32_t (12000.0 * std::sin (double (i) * 0.05));
            x[i] = static_cast<int16_t> (v);
        }
        return x;
    }

    // Each case runs the whole input through a new DelayEffect, then has the script compute the
    // same output from the same file and settings, and compares the two sample by sample with no
    // tolerance.
    TEST (EngineModels, DelayMatchesItsModelBlockForBlock)
    {
        // Mix bytes 28..32 (time, low cut, low pass, feedback, tempo sync), the starting tempo, and
        // a tempo change part-way (block, tempo; block -1 for none).
        const struct { const char* name; uint8_t bytes[5]; float tempo; int changeBlock; float changeTempo; } cases[] = {
            { "default mix", { 72, 30, 255, 100, 0 }, 120.0f, -1, 0.0f },
            { "shortest, full feedback, filters closed", { 0, 0, 0, 255, 0 }, 120.0f, -1, 0.0f },
            { "longest, full feedback, strong low cut", { 127, 200, 128, 255, 0 }, 120.0f, -1, 0.0f },
            { "sync 3, tempo change mid-way", { 72, 30, 200, 200, 3 }, 120.0f, 1500, 61.5f },
            { "sync 9 at a slow tempo", { 0, 90, 255, 255, 9 }, 97.25f, 2200, 250.0f },
            { "no feedback", { 40, 10, 255, 0, 0 }, 120.0f, -1, 0.0f },
        };

        const int blocks = 4000;
        const auto input = delayInput (blocks);
        plain::ScopedFolder folder;
        // One input file serves all cases. It is written before the loop, and the scripts get it
        // by path.
        const auto in = folder / "in.raw";
        ASSERT_TRUE (writeSamples (in, input));

        for (const auto& c : cases)
        {
            // New memory and a new effect for each case, so no echo or feedback state carries over
            // from the case before.
            auto memory = std::make_unique<EffectsMemory>();
            DelayEffect delay;
            delayEffectAttach (delay, *memory);
            // The effect gets the five bytes directly, so index 0 here is mix byte 28 and index 4
            // is mix byte 32. They belong to the cases table, which outlives the effect.
            delay.patch = c.bytes;
            delayEffectSetTempo (delay, c.tempo);
            // Called once the memory, patch and tempo are all in place, so that block 0 already
            // runs with this case's own settings.
            delayEffectUpdateReadOffset (delay);

            std::vector<int16_t> out (input.size());
            for (int b = 0; b < blocks; ++b)
            {
                // The tempo changes before the block is processed, so block changeBlock is the
                // first one run after it. With -1 no block matches. The read offset isn't updated
                // by hand here, unlike at the start.
                if (b == c.changeBlock)
                    delayEffectSetTempo (delay, c.changeTempo);
                delayEffectProcess (delay, input.data() + 16 * b, out.data() + 16 * b);
            }

            // Every case reuses this file name. The assertion on the exit code ends the test
            // before a file left by an earlier case could be taken for this one's result.
            const auto expectedFile = folder / "expected.raw";
            const auto r = plain::runPython ({ (plain::testsDir() / "engine/delay_model.py").string(),
                                               str (c.bytes[0]), str (c.bytes[1]), str (c.bytes[2]), str (c.bytes[3]), str (c.bytes[4]),
                                               number (c.tempo), str (c.changeBlock), number (c.changeTempo),
                                               in.string(), expectedFile.string() });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto expected = readSamples (expectedFile);
            // The search below indexes both vectors up to out.size(), so unequal lengths have to
            // stop the test here.
            ASSERT_EQ (expected.size(), out.size()) << c.name;

            // Finds the first unequal sample, so that a failure names one place instead of
            // thousands. If all are equal the index ends at out.size(). Sample 1234 would be
            // reported as block 77, sample 2.
            size_t firstDifference = 0;
            while (firstDifference < out.size() && out[firstDifference] == expected[firstDifference])
                ++firstDifference;
            EXPECT_EQ (firstDifference, out.size()) << c.name << ": block " << firstDifference / 16 << " sample " << firstDifference % 16;

            // The echo is really there (the comparison is not one of two silences).
            int64_t energy = 0;
            for (auto s : out)
                energy += std::abs (s);
            EXPECT_GT (energy, 0) << c.name;
        }
    }

    /** A random MIDI stream for one part in the shapes a caller sends: running status wherever the
        status repeats, notes on a few channels and a narrow range (so that notes meet on voices),
        velocity-0 note-offs, mostly for notes that were sent (at most maxSounding at a time), pedals (mostly up) with values on both sides of 64, the three modulation
        controllers, both pressures, bends, program changes, clock bytes and system-exclusive runs
        between messages, and controller 123 only early on (so that the age counter later reaches
        its renumbering point). */
    std::vector<uint8_t> randomStream (uint32_t seed, int messages, size_t maxSounding)
    {
        std::vector<uint8_t> out;
        // Notes are removed only when their note-off is sent. Controller 123 doesn't clear the
        // list, so later note-offs can arrive for notes it has already ended.
        std::vector<std::pair<uint8_t, uint8_t>> sounding;     // (channel, note) of note-ons sent
        // No message has status 0, so the first one always sends its status byte.
        uint8_t running = 0;
        Lcg next { seed };

        auto emit = [&] (uint8_t status, std::initializer_list<uint8_t> data)
        {
            // Leaves the status out when it repeats, except about one time in eight, so both forms
            // occur. Two note-ons on channel 1 can come out as 91 3C 64 3E 5A. The extra draw
            // happens only when the status is the same.
            if (status != running || next (8) == 0)
                out.push_back (status);
            running = status;
            // The data comes as a braced list, whose elements are evaluated left to right. The
            // random draws in it therefore keep their order, and a seed gives the same stream with
            // every compiler.
            out.insert (out.end(), data);
        };

        for (int m = 0; m < messages; ++m)
        {
            // Picks the message in thousandths. The last five values give controller 123 during
            // the first fiftieth of the messages (2800 of 140000) and add nothing after that, so a
            // stream can hold fewer messages than asked for.
            const uint32_t kind = next (1000);
            // Channel 15 about one time in five, otherwise channels 0 to 3.
            const auto c = static_cast<uint8_t> (next (5) == 0 ? 15 : next (4));
            // Nine neighbouring notes, 58 to 66, so the same note often returns on the same or on
            // another channel.
            const auto note = static_cast<uint8_t> (58 + next (9));

            // With nothing sounding, all of 0 to 629 are note-ons. With maxSounding notes held,
            // all of them are note-offs. In between, 0 to 399 start a note and 400 to 629 end one,
            // which makes the number of held notes rise towards the limit and stay near it.
            if (kind < 630 && (sounding.empty() || (kind < 400 && sounding.size() < maxSounding)))
            {
                emit (uint8_t (0x90 | c), { note, uint8_t (1 + next (127)) });
                // The same channel and note can be in the list twice, as nothing checks for it, so
                // the part also meets a note-on for a note that is already held. Each entry gets a
                // note-off of its own.
                sounding.emplace_back (c, note);
            }
            else if (kind < 630)
            {
                // Mostly the note-off of a note that was sent, sometimes as a note-on of velocity 0.
                auto [offChannel, offNote] = std::pair<uint8_t, uint8_t> (c, note);
                // About one time in five the random channel and note are kept and the list is left
                // alone, so the part also gets note-offs for notes it may not hold.
                if (! sounding.empty() && next (5) != 0)
                {
                    const size_t i = next (uint32_t (sounding.size()));
                    std::tie (offChannel, offNote) = sounding[i];
                    sounding.erase (sounding.begin() + long (i));
                }
                if (next (6) == 0)
                    emit (uint8_t (0x90 | offChannel), { offNote, 0 });
                else
                    emit (uint8_t (0x80 | offChannel), { offNote, uint8_t (next (128)) });
            }
            else if (kind < 760)
                emit (uint8_t (0xB0 | c), { uint8_t (next (2) == 0 ? 64 : 66), uint8_t (next (6) == 0 ? next (128) : (next (8) == 0 ? 127 : 0)) });
            else if (kind < 840)
            {
                static constexpr uint8_t numbers[] = { 74, 1, 113, 2, 91 };
                emit (uint8_t (0xB0 | c), { numbers[next (5)], uint8_t (next (128)) });
            }
            else if (kind < 880)
                emit (uint8_t (0xD0 | c), { uint8_t (next (128)) });
            else if (kind < 920)
                emit (uint8_t (0xA0 | c), { note, uint8_t (next (128)) });
            else if (kind < 975)
                emit (uint8_t (0xE0 | c), { uint8_t (next (128)), uint8_t (next (128)) });
            else if (kind < 982)
                emit (uint8_t (0xC0 | c), { uint8_t (next (128)) });
            else if (kind < 990)
            {
                // No channel message has status 0xF8, so setting running to it forces the next
                // message to send its status byte again.
                out.push_back (0xF8);
                running = 0xF8;
            }
            else if (kind < 995)
            {
                // System exclusive ends running status in the MIDI standard, so the next message
                // has to carry its status. The two data bytes stay below 128, since a higher one
                // would read as a status.
                out.insert (out.end(), { 0xF0, uint8_t (next (128)), uint8_t (next (128)), 0xF7 });
                running = 0xF7;
            }
            else if (m < messages / 50)
                emit (uint8_t (0xB0 | c), { 123, 0 });
        }
        return out;
    }

    template <typename Int>
    std::string list (const Int* values, int n)
    {
        // Each value goes through int, so arrays of bytes become numbers. n may be 0 and then
        // gives "[]".
        std::vector<std::string> items;
        for (int i = 0; i < n; ++i)
            items.push_back (str (int (values[i])));
        return "[" + join (items) + "]";
    }

    std::string channelJson (const MidiChannelState& s)
    {
        // A run of members without the outer braces, so partJson can put it first in either form
        // of its object.
        return "\"bend\":" + list (s.bend, 16) + ",\"pressure\":" + list (s.pressure, 16)
             + ",\"cc\":[" + list (s.controllerA, 16) + "," + list (s.controllerB, 16) + "," + list (s.controllerC, 16) + "]"
             + ",\"pedals\":" + list (s.pedals, 16);
    }

    std::string voiceJson (const SynthVoice& v)
    {
        // The two floats are written with a fixed nine decimals, unlike the %.9g of number, so
        // small values keep fewer significant digits.
        return "{\"active\":" + str (v.active) + ",\"stage\":" + str (int (v.ampEnv.stage))
             + ",\"mod\":" + list (v.modSource, 4) + ",\"pitch\":" + fixed (double (v.pitchMultiplier), 9)
             + ",\"freq\":" + fixed (double (v.noteFreq), 9) + "}";
    }

    std::string partJson (SynthEngine& e, int part)
    {
        // The Bass has one voice and a stack of held notes, while the other parts have six slots
        // with ages, so the two objects have different members.
        if (part == 2)
        {
            // Only the first stackCount entries are written. Values left in the arrays above that
            // don't count as state.
            const auto& b = e.bass;
            return "{" + channelJson (b.channels) + ",\"stack\":[" + list (b.stackNote, b.stackCount) + "," + list (b.stackChannel, b.stackCount)
                 + "," + list (b.stackFlags, b.stackCount) + "],\"velocity\":" + str (b.latestVelocity)
                 + ",\"voice\":" + voiceJson (b.voice) + "}";
        }

        // Part 0 is the Lead; any other value that gets here selects the Chords.
        const auto& p = part == 0 ? e.lead : e.chords;
        std::vector<std::string> voices;
        for (const auto& v : p.voices)
            voices.push_back (voiceJson (v));
        return "{" + channelJson (p.channels) + ",\"note\":" + list (p.note, 6) + ",\"channel\":" + list (p.channel, 6)
             + ",\"age\":" + list (p.age, 6) + ",\"flags\":" + list (p.flags, 6) + ",\"counter\":" + str (p.ageCounter)
             + ",\"voices\":[" + join (voices) + "]}";
    }

    std::string activeJson (SynthEngine& e, int part)
    {
        // The single Bass voice is put in a list too, so the scripts read one shape for every
        // part.
        if (part == 2)
            return "[" + str (e.bass.voice.active) + "]";
        std::vector<std::string> a;
        for (const auto& v : (part == 0 ? e.lead : e.chords).voices)
            a.push_back (str (v.active));
        return "[" + join (a) + "]";
    }

    // Feeds a long random stream in small pieces and writes one line for each: the bytes, how many
    // the engine used, the note state right after them, and the active voices after some
    // rendering. The script gets all the lines in a single run at the end.
    TEST (EngineModels, MelodicPartsKeepTheirNotesAsTheModelDoes)
    {
        for (int part : { 0, 2 })
        {
            test::EngineRig rig (false);
            // Short envelopes, a quiet, strongly damped string and filter mode 1, so that released
            // voices end within a hundred blocks or so and later notes find free voices again.
            auto& patch = rig.synthPatches[size_t (part)];
            // These bytes have to be changed before synthEngineSetSynthPatch below passes the
            // patch to the engine.
            for (int byte : { 36, 39, 43, 46, 50, 53, 70, 73, 74 })
                patch[size_t (byte)] = 0;
            patch[76] = 1;
            patch[72] = 255;
            synthEngineSetMixPatch (*rig, rig.mixPatch.data());
            synthEngineSetSynthPatch (*rig, part, patch.data(), nullptr);

            // The Lead gets the longer stream and may hold up to six notes, as many as it has
            // slots. The Bass gets up to three on its one voice, so its stack fills.
            const auto stream = randomStream (uint32_t (17 + part), part == 0 ? 140000 : 30000, part == 0 ? 6 : 3);
            // A separate source for piece sizes, ranges and render lengths, so changing those
            // leaves the MIDI stream as it was.
            Lcg next { 5 };

            std::string lines;
            // Bytes given to the engine but not yet used by it.
            std::vector<uint8_t> pending;
            size_t pos = 0;
            int endings = 0, releases = 0;

            for (int chunk = 0; pos < stream.size(); ++chunk)
            {
                // null tells the script that the bend ranges didn't change before this piece.
                std::string ranges = "null";
                // New ranges every 700th chunk, first at chunk 699. They are set before the bytes
                // are processed, so bends in this same piece already meet them. The master range
                // is 0 to 24 and the other 0 to 48.
                if (chunk % 700 == 699)
                {
                    const int master = int (next (25)), others = int (next (49));
                    synthEngineSetMasterBendRange (*rig, part, master);
                    synthEngineSetBendRange (*rig, part, others);
                    ranges = "[" + str (master) + "," + str (others) + "]";
                }

                // 1 to 24 bytes, cut without regard to message borders, so a message is often
                // split between two calls.
                const size_t n = std::min (stream.size() - pos, size_t (1 + next (24)));
                pending.insert (pending.end(), stream.begin() + long (pos), stream.begin() + long (pos + n));
                // The engine returns how many bytes it used, and the rest is offered again in
                // front of the next piece. The recorded line holds only the new bytes, while this
                // count can include older ones.
                const int used = synthEngineProcessMidi (*rig, part, pending.data(), int (pending.size()));
                pending.erase (pending.begin(), pending.begin() + used);

                // The state is taken before rendering, because rendering can end voices and the
                // script is meant to check the effect of the bytes alone.
                std::string line = "{\"bytes\":" + list (stream.data() + pos, int (n)) + ",\"ranges\":" + ranges
                                 + ",\"consumed\":" + str (used) + ",\"state\":" + partJson (*rig, part);
                pos += n;

                // Counts pieces that find the Bass voice in its release stage, so one long release
                // can count several times.
                releases += rig.engine->bass.voice.ampEnv.stage == VoiceEnvelope::stageRelease ? 1 : 0;
                const auto before = activeJson (*rig, part);
                // Mostly 0 to 5 blocks, with 25 every 25th piece and 100 every 300th. The test for
                // 300 must come first, since chunk 299 also satisfies the one for 25.
                rig.render (int (chunk % 300 == 299 ? 100 : (chunk % 25 == 24 ? 25 : next (6))));
                const auto after = activeJson (*rig, part);
                // Counts pieces whose rendering changed the list of active voices, so two voices
                // that end together count once.
                endings += before != after ? 1 : 0;
                lines += line + ",\"activeAfter\":" + after + "}\n";
            }

            // Voices end now and then, so that notes find free voices; the Bass voice is released
            // now and then (its stack rarely empties for long enough to let it end).
            if (part == 0)
                EXPECT_GT (endings, 100);
            else
                EXPECT_GT (releases, 50);

            // A mismatch is recorded with EXPECT and not ASSERT, so the second part is still run
            // when the first one fails.
            const auto r = runModel ("midi_part_model.py", lines, { str (part) });
            EXPECT_EQ (r.exitCode, 0) << "part " << part << ": " << r.output;
        }
    }

    // Each case builds a new engine, sets tempo, mix, patches and send controllers, and hands the
    // resulting gains to the script together with the inputs that led to them.
    TEST (EngineModels, MixGainsMatchTheModel)
    {
        // Random mix records (any byte values, tempo sync mostly 0..9), synth patches' level and
        // send bytes (or no patch), send controllers moved on channel 0, and tempos.
        Lcg next { 41 };
        std::string lines;

        for (int i = 0; i < 600; ++i)
        {
            test::EngineRig rig (false);
            for (auto& b : rig.mixPatch)
                b = static_cast<uint8_t> (next (256));
            // Three times in four a value of 0 to 9, otherwise any byte. Without this line nearly
            // all the cases would have a sync value above 9.
            rig.mixPatch[32] = static_cast<uint8_t> (next (4) == 0 ? next (256) : next (10));
            // Gives 2.5 to 302.25 in steps of a quarter. Such values are exact in a float and in
            // two decimals, so the script gets precisely the tempo that the engine used.
            const float tempo = float (10 + next (1200)) * 0.25f;
            synthEngineSetTempo (*rig, tempo);
            synthEngineSetMixPatch (*rig, rig.mixPatch.data());

            std::vector<std::string> patches, controllers;
            for (int p = 0; p < 3; ++p)
            {
                auto& patch = rig.synthPatches[size_t (p)];
                // About one part in five gets no patch at all, and null tells the script so. The
                // engine then has to form the gains without one.
                if (next (5) == 0)
                {
                    patches.push_back ("null");
                }
                else
                {
                    // Only these three bytes are random. They are also all that the script is told
                    // of the patch, so the rest stays as the rig set it.
                    for (int b : { 93, 94, 95 })
                        patch[size_t (b)] = static_cast<uint8_t> (next (256));
                    synthEngineSetSynthPatch (*rig, p, patch.data(), nullptr);
                    patches.push_back (list (patch.data() + 93, 3));
                }

                const auto c = static_cast<uint8_t> (next (128)), d = static_cast<uint8_t> (next (128));
                // One status byte for two controllers: 92 and its value follow by running status,
                // so five bytes carry both messages.
                const uint8_t cc[] = { 0xB0, 91, c, 92, d };
                synthEngineProcessMidi (*rig, p, cc, 5);
                controllers.push_back ("[" + str (c) + "," + str (d) + "]");
            }

            const auto& e = *rig.engine;
            // Read without rendering a block, so the gains must be up to date as soon as the
            // setters and controllers have been handled.
            const std::string engine = "{\"headroom\":" + str (e.headroom) + ",\"left\":" + list (e.mainLeftGain, 3)
                + ",\"right\":" + list (e.mainRightGain, 3) + ",\"reverbSend\":" + list (e.reverbSendGain, 3)
                + ",\"delaySend\":" + list (e.delaySendGain, 3) + ",\"readOffset\":" + str (e.delay.readOffset)
                + ",\"reverbFeedback\":" + str (e.reverb.feedbackGain) + ",\"reverbDamping\":" + str (e.reverb.damping)
                + ",\"drumGain\":" + str (e.drumGain) + ",\"drumReverbGain\":" + str (e.drumReverbGain) + "}";
            lines += "{\"mix\":" + list (rig.mixPatch.data(), 52) + ",\"patches\":[" + join (patches)
                     + "],\"controllers\":[" + join (controllers) + "],\"tempo\":" + fixed (tempo, 2)
                     + ",\"engine\":" + engine + "}\n";
        }

        // All 600 cases go to the script in one file, which avoids starting Python for each.
        const auto r = runModel ("mix_model.py", lines);
        EXPECT_EQ (r.exitCode, 0) << r.output;
    }

    // Like list, but for floats, which list would cut to whole numbers.
    template <typename T>
    std::string numbers (const T* values, int n)
    {
        std::vector<std::string> items;
        for (int i = 0; i < n; ++i)
            items.push_back (number (double (values[i])));
        return "[" + join (items) + "]";
    }

    std::string envelopeJson (const EnvelopeParams& e)
    {
        // Times are written as integers and levels as %.9g, following the types of the fields.
        return "{\"attack\":" + str (e.attack) + ",\"peakVelocity\":" + number (e.peakVelocity)
             + ",\"decay\":" + str (e.decay) + ",\"sustain\":" + number (e.sustain)
             + ",\"sustainVelocity\":" + number (e.sustainVelocity) + ",\"release\":" + str (e.release)
             + ",\"releaseVelocity\":" + number (e.releaseVelocity) + "}";
    }

    std::string rampsJson (const RampSet& r)
    {
        return "{\"start\":" + list (r.startLevel, 3) + ",\"end\":" + list (r.endLevel, 3) + ",\"time\":" + list (r.time, 3) + "}";
    }

    // Loads random patches into part 0, gives its first voice four modulation sources, and writes
    // out the scaled parameters that result. No audio is rendered.
    TEST (EngineModels, PatchBytesScaleIntoVoiceParametersAsTheModelDoes)
    {
        // Random patches over every byte value (destinations 15 and up, lfoMode and wgMode other
        // than 0 and 1 included) and random modulation source values.
        Lcg next { 1234 };
        std::string lines;

        for (int i = 0; i < 400; ++i)
        {
            test::EngineRig rig (false);
            auto& patch = rig.synthPatches[0];
            for (auto& b : patch)
                b = static_cast<uint8_t> (next (256));
            // The twelve destination bytes are 104, 106 and so on up to 126. About two in three
            // become 0 to 14; the others keep their random byte, which is mostly beyond the last
            // destination.
            for (int s = 0; s < 12; ++s)
                if (next (3) != 0)
                    patch[size_t (104 + 2 * s)] = static_cast<uint8_t> (next (15));      // mostly real destinations
            synthEngineSetSynthPatch (*rig, 0, patch.data(), nullptr);

            auto& v = rig.engine->lead.voices[0];
            uint8_t sources[4];
            for (int s = 0; s < 4; ++s)
            {
                sources[s] = static_cast<uint8_t> (next (256));
                // All four sources are set before applyMatrix runs once. modValue is read without
                // a block being rendered, so it needs this direct call.
                SynthVoice::setModSource (v, s, sources[s]);
            }
            SynthVoice::applyMatrix (v);

            const auto& envelopes = rig.engine->lead.envelopes;
            // Gathers single fields of the voice into arrays so that the list writers can print
            // them. The script reads them by position, so their order must not change.
            const float levels[] = { v.osc1Level, v.osc2Level, v.ringLevel, v.noiseLevel };
            const int waveguide[] = { v.waveguide.mixBack, v.waveguide.mixForward, v.waveguide.feedback };
            const float amounts[] = { v.filterEnvAmount, v.keyTrack, v.resonanceEnvAmount };
            const float lfo[] = { v.lfoRateOffset, v.lfoRateScale };
            const std::string voice = "{\"amp\":" + envelopeJson (envelopes[0]) + ",\"vca2\":" + envelopeJson (envelopes[1])
                + ",\"filter\":" + envelopeJson (envelopes[2]) + ",\"osc1Ramps\":" + rampsJson (v.osc1Ramps)
                + ",\"osc2Ramps\":" + rampsJson (v.osc2Ramps) + ",\"levels\":" + numbers (levels, 4)
                + ",\"waveguide\":" + list (waveguide, 3) + ",\"filterAmounts\":" + numbers (amounts, 3)
                + ",\"lfo\":" + numbers (lfo, 2) + ",\"mod\":" + numbers (v.modValue, SynthVoice::numDestinations) + "}";
            // The patch is written as bytes from 0 to 255, so a signed field of -1 appears as 255.
            lines += "{\"patch\":" + list (patch.data(), 128) + ",\"sources\":" + list (sources, 4)
                     + ",\"voice\":" + voice + "}\n";
        }

        const auto r = runModel ("patch_scaling_model.py", lines);
        EXPECT_EQ (r.exitCode, 0) << r.output;
    }
}

