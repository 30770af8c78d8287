// Rendered samples and kit hits checked by independent tools: sox makes the samples, numpy,
// scipy and aubio measure what the engine plays.
#include "EngineTestRig.h"
#include "SampleFixture.h"
#include "../support/GoldenFiles.h"
#include "../support/TestHelpers.h"

#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/KitRecordLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Renders parts of the engine to WAV files and lets outside programs judge the sound. A test
    // builds a rig, attaching samples where it needs them, sends MIDI bytes, renders in blocks of
    // 32 frames at 48 kHz, passes the words to writeWav and reads figures back from a Python
    // script through analyse. The order matters: samples are set and attached before the patch or
    // kit that plays them, and MIDI goes in before the block that should sound it. The last test
    // also holds a whole render against a stored golden file.
    const juce::File tests (SOLVANE_TESTS_DIR);

    /** A 16-bit mono WAV file made by sox, as samples. */
    std::vector<int16_t> soxSample (const juce::File& file, const juce::StringArray& synth)
    {
        juce::StringArray args { "sox", "-n", "-r", "48000", "-b", "16", file.getFullPathName() };
        args.addArray (synth);
        const auto r = test::runProcess (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        EXPECT_NE (reader, nullptr);
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer (1, int (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        std::vector<int16_t> samples (size_t (buffer.getNumSamples()));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[size_t (i)] = static_cast<int16_t> (std::lround (std::clamp (buffer.getSample (0, i) * 32768.0f, -32768.0f, 32767.0f)));
        return samples;
    }

    /** The engine's stereo words as a 48 kHz 16-bit stereo WAV file, through JUCE's writer. */
    void writeWav (const juce::File& file, const std::vector<int32_t>& words)
    {
        // A JUCE file output stream appends to an existing file, so an old one has to go first.
        file.deleteFile();
        const int frames = int (words.size() / 2);
        juce::AudioBuffer<float> buffer (2, frames);
        // Words are interleaved left, right, with the 16-bit sample in the upper half. Adding
        // 32,768 rounds to nearest before the shift; in 64 bits the largest word, 2,147,483,647,
        // gives 32,768 and is clamped to 32,767 instead of overflowing.
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, f, float (std::clamp<int64_t> ((int64_t (words[size_t (2 * f + c)]) + 32768) >> 16, -32768, 32767)) / 32768.0f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    // Runs a script from the engine test folder and returns its trimmed output by line. A failed
    // run is reported but still returns; StringArray then gives an empty string for a missing
    // index, which reads as 0.
    juce::StringArray analyse (const juce::String& script, juce::StringArray args)
    {
        args.insert (0, tests.getChildFile ("engine/" + script).getFullPathName());
        const auto r = test::runPython (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        juce::StringArray lines;
        lines.addLines (r.output.trim());
        return lines;
    }

    double cents (double hz, double reference)     { return 1200.0 * std::log2 (hz / reference); }

    struct SoundTest : ::testing::Test
    {
        test::ScopedTestFolder folder;
    };

    /** Part 0 plays the default sample instrument over a one-sample set. */
    struct SampleInstrument
    {
        // Declared before the rig and so destroyed after it: the engine is handed the addresses of
        // this set and its pointer table.
        test::SampleFixture samples { 0 };
        test::EngineRig rig;

        SampleInstrument (const std::vector<int16_t>& data, float pitch)
        {
            samples.setSample (0, data, pitch);
            sampleLookupAttach (rig.lookup, 0, &samples.set, samples.pointers);
            rig.synthPatches[0] = EnginePatchDefaults::samplePatch();
            synthEngineSetSynthPatch (*rig, 0, rig.synthPatches[0].data(), &samples.set);
        }
    };

    TEST_F (SoundTest, SampleInstrumentPlaysTheNotesPitch)
    {
        SampleInstrument instrument (soxSample (folder / "s.wav", { "synth", "2", "sine", "1000" }), 1000.0f);
        instrument.rig.midi (0, { 0x90, 69, 100 });
        // One block is rendered apart because the player's rate is worked out while rendering. 440
        // x 8192 / 1000 is 3604.48, which is cut to 3604.
        auto words = instrument.rig.render (1);
        EXPECT_EQ (instrument.rig.engine->lead.voices[0].player.rate, 3604) << "440 x 8192 / 1000";
        // With the first block this makes 3,000 x 32 = 96,000 frames, 2 s. At 0.44 of its own
        // speed the 2 s sample would last about 4.5 s, so the analysis never meets its end.
        const auto rest = instrument.rig.render (2999);
        words.insert (words.end(), rest.begin(), rest.end());

        const auto wav = folder / "sample-69.wav";
        writeWav (wav, words);
        const double expected = 3604.0 / 8192.0 * 1000.0;      // 439.94 Hz
        const double peak = analyse ("render_analysis.py", { "peak", wav.getFullPathName() })[0].getDoubleValue();
        // The cut rate is about 0.23 cents flat of 440 Hz. The tight limit therefore holds the
        // render to the rate in use, the wider one to the note.
        EXPECT_NEAR (cents (peak, expected), 0.0, 0.5);
        EXPECT_NEAR (cents (peak, 440.0), 0.0, 1.0);
        const double aubio = analyse ("render_analysis.py", { "aubio", wav.getFullPathName() })[0].getDoubleValue();
        EXPECT_NEAR (cents (aubio, 440.0), 0.0, 2.0);
    }

    TEST_F (SoundTest, UnpitchedSampleSoundsAlikeOnEveryNote)
    {
        const auto sine = soxSample (folder / "s.wav", { "synth", "2", "sine", "1000" });
        double peaks[2] = {};
        const int notes[2] = { 40, 80 };

        // Each note gets a fresh instrument, so no voice of the first sounds in the second. Notes
        // 40 and 80 lie 40 semitones apart: a sample that followed them would differ tenfold in
        // frequency.
        for (int i = 0; i < 2; ++i)
        {
            SampleInstrument instrument (sine, -1.0f);
            instrument.rig.midi (0, { 0x90, notes[i], 100 });
            const auto wav = folder / ("unpitched-" + juce::String (notes[i]) + ".wav");
            writeWav (wav, instrument.rig.render (2500));
            peaks[i] = analyse ("kit_analysis.py", { "peak", wav.getFullPathName(), "0.2", "1.2" })[0].getDoubleValue();
        }

        EXPECT_NEAR (cents (peaks[0], 1000.0), 0.0, 1.0);
        EXPECT_NEAR (cents (peaks[1], peaks[0]), 0.0, 0.5);
    }

    /** The default kit with sample drum 0 (note 37) playing a sox noise hit. */
    struct KitWithSample
    {
        test::SampleFixture samples { 3 };
        test::EngineRig rig;

        explicit KitWithSample (const std::vector<int16_t>& hit)
        {
            samples.setSample (0, hit, -1.0f);
            sampleLookupAttach (rig.lookup, 3, &samples.set, samples.pointers);
            rig.setKit (&samples.set);
        }
    };

    TEST_F (SoundTest, KitHitsStartInTheirBlocks)
    {
        // No fade-in, and a fade-out over the last 0.18 s: the noise starts at full level and dies
        // away, so it has one clear onset.
        const auto hit = soxSample (folder / "hit.wav", { "synth", "0.2", "whitenoise", "fade", "0", "0.2", "0.18" });
        const int notes[] = { 36, 38, 42, 49, 70, 37 };

        // Alone, each instrument is silent before its note's block and sounds within it.
        for (int note : notes)
        {
            KitWithSample kit (hit);
            const auto before = kit.rig.render (10);
            kit.rig.midi (3, { 0x99, note, 120 });
            const auto block = kit.rig.render (1);
            EXPECT_TRUE (std::all_of (before.begin(), before.end(), [] (int32_t w) { return w == 0; })) << note;
            EXPECT_TRUE (std::any_of (block.begin(), block.end(), [] (int32_t w) { return w != 0; })) << note;
        }

        // Together, 250 ms apart: aubio finds one onset per hit, close to its time. The kit's
        // reverb is off here: its early reflections, about 170 ms on, are onsets of their own.
        KitWithSample kit (hit);
        kit.rig.mixPatch[size_t (EngineParameters::findParameter (EngineParameters::mixPatch, "drumsReverbLevel"))] = 0;
        synthEngineSetMixPatch (*kit.rig, kit.rig.mixPatch.data());
        std::vector<int32_t> words;
        juce::StringArray args { "onsets", (folder / "kit.wav").getFullPathName() };
        int block = 0;
        for (size_t i = 0; i < std::size (notes); ++i)
        {
            // At 32 frames a block, 150 blocks are 0.1 s and 375 are 0.25 s. Each pass renders
            // just the distance from the last hit, then sends the next one, which sounds at the
            // start of the following render. Its expected time is due x 32 / 48,000, so 0.35 s for
            // the second hit.
            const int due = 150 + int (i) * 375;        // 100 ms + 250 ms apart, in blocks
            const auto gap = kit.rig.render (due - block);
            words.insert (words.end(), gap.begin(), gap.end());
            kit.rig.midi (3, { 0x99, notes[i], 120 });
            block = due;
            args.add (juce::String (due * 32 / 48000.0, 4));
        }
        const auto tail = kit.rig.render (600);
        words.insert (words.end(), tail.begin(), tail.end());
        writeWav (folder / "kit.wav", words);

        const auto lines = analyse ("kit_analysis.py", args);
        // The script prints a line for each hit, then the number of onsets and the onsets found: 6
        // + 2 = 8. The length has to be asserted, since a missing line would read as 0 and pass
        // the limit of 3.
        ASSERT_EQ (lines.size(), int (std::size (notes)) + 2);
        for (size_t i = 0; i < std::size (notes); ++i)
            EXPECT_LE (lines[int (i)].getDoubleValue(), 3.0) << "note " << notes[i] << "; onsets " << lines[lines.size() - 1];
        EXPECT_EQ (lines[int (std::size (notes))].getIntValue(), int (std::size (notes))) << "one onset per hit";
    }

    TEST_F (SoundTest, KickGlidesDownToItsNote)
    {
        test::EngineRig rig;
        rig.setKit();
        rig.midi (3, { 0x99, 36, 120 });
        const auto wav = folder / "kick.wav";
        writeWav (wav, rig.render (900));
        const auto lines = analyse ("kit_analysis.py", { "glide", wav.getFullPathName() });
        // Missing lines would read as 0, so both figures have to be there first. The late one must
        // lie between 45 and 53, with the early one above it.
        ASSERT_EQ (lines.size(), 2);
        const double early = lines[0].getDoubleValue(), late = lines[1].getDoubleValue();
        EXPECT_GT (early, late);
        EXPECT_NEAR (late, 49.0, 4.0);
    }

    TEST_F (SoundTest, CymbalIsBrighterThanTheKick)
    {
        double centroid[2] = {};
        const int notes[2] = { 36, 49 };
        for (int i = 0; i < 2; ++i)
        {
            test::EngineRig rig;
            rig.setKit();
            rig.midi (3, { 0x99, notes[i], 120 });
            const auto wav = folder / ("hit-" + juce::String (notes[i]) + ".wav");
            writeWav (wav, rig.render (300));
            centroid[i] = analyse ("kit_analysis.py", { "centroid", wav.getFullPathName() })[0].getDoubleValue();
        }
        EXPECT_GT (centroid[1], 2.0 * centroid[0]);
    }

    TEST_F (SoundTest, KitAndSamplesGoldenRender)
    {
        // A looping pitched sample on part 0 (synth mode 4, bent and modulated), two sample drums
        // (one pitched, one flammed) and the synthesised kit, rendered block by block as the
        // owner does. Samples are made here, so the golden depends on the engine alone.
        test::SampleFixture lead { 0 }, drums { 3 };
        test::EngineRig rig;

        std::vector<int16_t> tone (6000), hit (9000), click (700);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t> (std::lround (20000.0 * std::sin (2.0 * 3.14159265358979 * 220.0 * double (i) / 48000.0)));
        // A multiplicative hash of the index serves as noise, so the data is the same on each run.
        // The remainder less 2,000 lies within -2,000..2,000; times 12 it peaks at 24,000, and the
        // last factor fades it in a straight line. The largest product, 2,000 x 12 x 9,000 = 216
        // million, fits an int.
        for (size_t i = 0; i < hit.size(); ++i)
            hit[i] = static_cast<int16_t> ((int (i * 2654435761u >> 20) % 4001 - 2000) * 12 * int (hit.size() - i) / int (hit.size()));
        for (size_t i = 0; i < click.size(); ++i)
            click[i] = static_cast<int16_t> (i < 40 ? 30000 - 1500 * int (i) : (i % 9 < 4 ? 4000 : -4000));

        // The loop of 4,582 samples holds 21 periods of 220 Hz (218.18 samples each), so the wave
        // joins itself almost without a step.
        lead.setSample (0, tone, 220.0f, 1200, 5782);
        sampleLookupAttach (rig.lookup, 0, &lead.set, lead.pointers);
        rig.synthPatches[0] = EnginePatchDefaults::samplePatch();
        synthEngineSetSynthPatch (*rig, 0, rig.synthPatches[0].data(), &lead.set);

        drums.set.numRanges = 2;
        drums.set.noteThreshold[0] = 40;
        drums.set.numLayers[1] = 1;
        drums.set.sampleIndex[1][0] = 1;
        drums.setSample (0, hit, 300.0f);
        drums.setSample (1, click, -1.0f);
        sampleLookupAttach (rig.lookup, 3, &drums.set, drums.pointers);
        using namespace KitRecordLayout;
        rig.kitRecord[size_t (sampleDrumSound (1) + 26)] = 3;      // flamCount
        rig.kitRecord[size_t (sampleDrumSound (1) + 27)] = 90;     // flamRate
        rig.kitRecord[size_t (sampleDrumSound (0) + 6)] = 60;      // bendDepth
        rig.kitRecord[size_t (sampleDrumSound (0) + 14)] = 120;    // rectify ramp start
        rig.setKit (&drums.set);

        struct Hit { int block, part; std::vector<int> bytes; };
        const Hit hits[] = {
            { 0,    0, { 0x90, 57, 110 } },
            { 10,   3, { 0x99, 36, 120, 0x99, 37, 127 } },
            { 200,  3, { 0x99, 40, 100, 0x99, 42, 90 } },
            { 300,  0, { 0xE0, 0, 80, 0xB0, 1, 90 } },
            { 400,  3, { 0x99, 38, 110, 0x99, 49, 120, 0x99, 70, 127 } },
            { 600,  0, { 0x80, 57, 64, 0x90, 64, 90 } },
            { 700,  3, { 0x99, 37, 60, 0x89, 49, 0 } },
            { 1100, 0, { 0x80, 64, 30 } },
        };

        std::vector<int32_t> words;
        size_t next = 0;
        for (int block = 0; block < 2000; ++block)
        {
            // next only moves forward, so hits has to stay sorted by block: an entry placed too
            // late in the list would never match and would hold back those after it. The bytes go
            // in before the block is rendered, so they take effect in it.
            for (; next < std::size (hits) && hits[next].block == block; ++next)
            {
                std::vector<uint8_t> bytes (hits[next].bytes.begin(), hits[next].bytes.end());
                synthEngineProcessMidi (*rig, hits[next].part, bytes.data(), int (bytes.size()));
            }
            const auto b = rig.render (1);
            words.insert (words.end(), b.begin(), b.end());
        }

        const auto out = folder / "kit-and-samples.wav";
        writeWav (out, words);
        EXPECT_TRUE (test::fileMatchesGolden ("engine/kit-and-samples.wav", out));
        // The golden comparison alone would accept silence if the stored file were silent too; the
        // level rules that out.
        EXPECT_GT (analyse ("render_analysis.py", { "level", out.getFullPathName() })[0].getDoubleValue(), 0.05);
    }
}
