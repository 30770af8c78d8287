// The factory presets as they sound: one phrase per part played through every preset of the part by
// the engine's render path (the audio source, as the export and the audition play it, sampled
// presets with their sample sets from the bundle's pool), and held notes of every sampled
// instrument. Nothing here is compared with a stored render: what is asked is that presets
// differ from each other, sound, do not clip, and that sampled notes sustain.

#include "FactoryBundle.h"

#include "engine/EngineAudioSource.h"
#include "engine/SampleSetUtilities.h"
#include "library/PresetEntry.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int velocity = 100;

    struct PhraseNote
    {
        double start, length;   // seconds
        int note;
    };

    /** What every preset of a part plays: held notes, short ones and (for chords) chords, so that
        attack, sustain and release all count. */
    struct Phrase
    {
        KiruMode::ModeId mode;
        std::vector<PhraseNote> notes;
        double seconds;
    };

    const std::vector<Phrase>& phrases()
    {
        static const std::vector<Phrase> all {
            { KiruMode::Lead,   { { 0.0, 1.2, 72 }, { 1.4, 0.2, 74 }, { 1.7, 0.2, 76 }, { 2.0, 1.0, 79 } }, 4.5 },
            { KiruMode::Chords, { { 0.0, 1.5, 60 }, { 0.0, 1.5, 64 }, { 0.0, 1.5, 67 },
                                  { 2.0, 0.25, 57 }, { 2.0, 0.25, 60 }, { 2.0, 0.25, 64 },
                                  { 2.5, 0.25, 62 }, { 2.5, 0.25, 65 }, { 2.5, 0.25, 69 } }, 4.5 },
            { KiruMode::Bass,   { { 0.0, 1.0, 36 }, { 1.2, 0.2, 43 }, { 1.5, 0.2, 40 }, { 1.8, 0.8, 36 } }, 4.0 },
            // Kick, snare, clap, the toms, the hat, crash, ride and shaker, a beat at 120.
            { KiruMode::Drums,  { { 0.0, 0.2, 36 }, { 0.25, 0.1, 42 }, { 0.5, 0.2, 38 }, { 0.75, 0.1, 42 },
                                  { 1.0, 0.2, 36 }, { 1.25, 0.1, 70 }, { 1.5, 0.2, 39 }, { 1.75, 0.1, 70 },
                                  { 2.0, 0.2, 45 }, { 2.25, 0.2, 43 }, { 2.5, 0.5, 49 }, { 2.5, 0.2, 36 },
                                  { 3.0, 0.2, 51 }, { 3.25, 0.2, 51 }, { 3.5, 0.2, 38 } }, 5.0 },
        };
        return all;
    }

    //==============================================================================================
    /** The preset in its part of a fresh engine (the bundle's pool registered), the notes played
        at the 32-frame block that holds their time; stereo at 48 kHz. */
    juce::AudioBuffer<float> render (const juce::ValueTree& presetTree, const std::vector<PhraseNote>& notes, double seconds)
    {
        const PresetEntry preset (presetTree);
        EngineAudioSource engine;
        juce::StringArray errors;
        engine.setMessageCallback ([&errors] (const juce::String& text) { errors.add (text); });
        engine.addPoolDirectory (factorytest::content().getChildFile ("SamplePools").getFullPathName());
        const int part = KiruMode::toDevicePartIndex (preset.getMode());
        EXPECT_TRUE (engine.loadPatch (part, preset.getSoundPreset().createCopy(), {})) << preset.getName();
        engine.flushSampleSetHandovers();
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");

        std::multimap<int, std::array<uint8_t, 3>> events;
        for (const auto& n : notes)
        {
            events.insert ({ (int) std::lround (n.start * sampleRate), { 0x90, (uint8_t) n.note, (uint8_t) velocity } });
            events.insert ({ (int) std::lround ((n.start + n.length) * sampleRate), { 0x80, (uint8_t) n.note, 0 } });
        }

        const int frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> out (2, frames);
        engine.prepareToPlay (EngineAudioSource::blockFrames, sampleRate);
        auto next = events.begin();
        for (int at = 0; at < frames; at += EngineAudioSource::blockFrames)
        {
            const int length = std::min (EngineAudioSource::blockFrames, frames - at);
            for (; next != events.end() && next->first < at + length; ++next)
                engine.sendMidi (part, next->second.data(), 3);
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, at, length));
        }
        engine.releaseResources();
        return out;
    }

    float peakOf (const juce::AudioBuffer<float>& audio)
    {
        return std::max (audio.getMagnitude (0, 0, audio.getNumSamples()), audio.getMagnitude (1, 0, audio.getNumSamples()));
    }

    double rmsOf (const juce::AudioBuffer<float>& audio, int start, int length)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = start; i < start + length; ++i)
                sum += (double) audio.getSample (c, i) * audio.getSample (c, i);
        return std::sqrt (sum / (2.0 * length));
    }

    double decibels (double value)   { return 20.0 * std::log10 (std::max (value, 1e-9)); }

    //==============================================================================================
    /** The measure two presets are compared by: the spectrum in third octaves and the level over
        time, both in dB relative to the render's own total (so loudness alone never counts as a
        different sound), each clamped at -60 dB (what lies below is silence in both). */
    struct Fingerprint
    {
        std::vector<double> bands;       // third octaves from 31.5 Hz to 16 kHz
        std::vector<double> envelope;    // 50 ms windows

        static Fingerprint of (const juce::AudioBuffer<float>& audio)
        {
            constexpr int order = 12, size = 1 << order, hop = size / 2;
            constexpr double floorDb = -60.0;
            const int frames = audio.getNumSamples();

            std::vector<float> mono ((size_t) frames);
            for (int i = 0; i < frames; ++i)
                mono[(size_t) i] = 0.5f * (audio.getSample (0, i) + audio.getSample (1, i));

            juce::dsp::FFT fft (order);
            juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
            std::vector<double> power (size / 2 + 1, 0.0);
            std::vector<float> block (2 * size);
            for (int start = 0; start + size <= frames; start += hop)
            {
                std::fill (block.begin(), block.end(), 0.0f);
                std::copy (mono.begin() + start, mono.begin() + start + size, block.begin());
                window.multiplyWithWindowingTable (block.data(), size);
                fft.performFrequencyOnlyForwardTransform (block.data());
                for (int bin = 0; bin <= size / 2; ++bin)
                    power[(size_t) bin] += (double) block[(size_t) bin] * block[(size_t) bin];
            }

            Fingerprint f;
            double total = 0.0;
            for (auto p : power)
                total += p;
            for (int k = -15; k <= 12; ++k)
            {
                const double centre = 1000.0 * std::pow (2.0, k / 3.0);
                double sum = 0.0;
                for (int bin = 1; bin <= size / 2; ++bin)
                {
                    const double hz = bin * sampleRate / size;
                    if (hz >= centre * std::pow (2.0, -1.0 / 6.0) && hz < centre * std::pow (2.0, 1.0 / 6.0))
                        sum += power[(size_t) bin];
                }
                f.bands.push_back (std::max (floorDb, 10.0 * std::log10 (std::max (sum / total, 1e-12))));
            }

            const int windowFrames = (int) (0.05 * sampleRate);
            std::vector<double> levels;
            for (int start = 0; start + windowFrames <= frames; start += windowFrames)
                levels.push_back (rmsOf (audio, start, windowFrames));
            const double loudest = *std::max_element (levels.begin(), levels.end());
            for (auto level : levels)
                f.envelope.push_back (std::max (floorDb, decibels (level / loudest)));
            return f;
        }

        /** The root-mean-square difference in dB of the bands: how far apart the timbres are. */
        double timbreDistanceTo (const Fingerprint& other) const     { return rmsDifference (bands, other.bands); }

        /** The root-mean-square difference in dB of the envelopes: how far apart the shapes are. */
        double envelopeDistanceTo (const Fingerprint& other) const   { return rmsDifference (envelope, other.envelope); }

        /** Timbre and shape together, added as the two sides of a right angle. */
        double distanceTo (const Fingerprint& other) const
        {
            return std::hypot (timbreDistanceTo (other), envelopeDistanceTo (other));
        }

    private:
        static double rmsDifference (const std::vector<double>& a, const std::vector<double>& b)
        {
            double sum = 0.0;
            for (size_t i = 0; i < a.size(); ++i)
                sum += (a[i] - b[i]) * (a[i] - b[i]);
            return std::sqrt (sum / (double) a.size());
        }
    };

    // Why 8 dB together: a change of 1 dB in a single third-octave band is about the smallest a
    // listener hears in a steady sound, and a root-mean-square difference of 4 dB across every
    // band (or across the level, window by window) is heard at once; but two presets 4 to 8 dB
    // apart are heard as one sound set two ways, as a lead and the same lead folded, held alike.
    // Twice that, 8 dB, is the distance between sounds a listener names apart: a plucked and a
    // held one, a dark and a bright one.
    // Why 2 dB of timbre besides: a kit cut short is far from itself in shape and yet is the same
    // drums; the timbre alone must differ by 2 dB on average in every band, twice the smallest
    // change heard in one band, for the part to offer another instrument and not only another
    // length. Two renders of one preset give 0; a preset and itself at another level give almost 0.
    constexpr double minimumDistanceDb = 8.0;
    constexpr double minimumTimbreDistanceDb = 2.0;

    //==============================================================================================
    struct Rendered
    {
        juce::String name;
        juce::AudioBuffer<float> audio;
        Fingerprint fingerprint;
    };

    std::vector<juce::ValueTree> presetsOf (KiruMode::ModeId mode)
    {
        std::vector<juce::ValueTree> presets;
        for (const auto& file : factorytest::filesBelow ("Presets/" + juce::String (KiruMode::getInfo (mode).singularName), "*.veltpreset"))
        {
            PresetEntry preset (KiruMode::Invalid);
            EXPECT_TRUE (preset.load (file).wasOk()) << file.getFullPathName();
            presets.push_back (preset.getTree());
        }
        return presets;
    }

    const Phrase& phraseOf (KiruMode::ModeId mode)
    {
        return *std::find_if (phrases().begin(), phrases().end(), [mode] (const Phrase& p) { return p.mode == mode; });
    }

    /** Every preset of the part through the part's phrase, rendered once for the suite's process
        (each test runs in a process of its own, so only its part is rendered). */
    class FactoryPresetSounds : public ::testing::TestWithParam<KiruMode::ModeId>
    {
    protected:
        static void TearDownTestSuite()     { byPart.clear(); }

        static const std::vector<Rendered>& rendered (KiruMode::ModeId mode)
        {
            if (byPart.count (mode) == 0)
            {
                auto& list = byPart[mode];
                for (const auto& preset : presetsOf (mode))
                {
                    auto audio = render (preset, phraseOf (mode).notes, phraseOf (mode).seconds);
                    auto fingerprint = Fingerprint::of (audio);
                    list.push_back ({ PresetEntry (preset).getName(), std::move (audio), std::move (fingerprint) });
                }
            }
            return byPart.at (mode);
        }

    private:
        static inline std::map<KiruMode::ModeId, std::vector<Rendered>> byPart;
    };

    std::string partName (const ::testing::TestParamInfo<KiruMode::ModeId>& info)
    {
        return KiruMode::getName (info.param).toStdString();
    }
}

//==================================================================================================
TEST_P (FactoryPresetSounds, NoPresetIsSilentOrClips)
{
    const auto& presets = rendered (GetParam());
    ASSERT_GE (presets.size(), 4u);

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name.toStdString());
        const auto& audio = preset.audio;
        const double rms = decibels (rmsOf (audio, 0, audio.getNumSamples()));
        const double peak = decibels (peakOf (audio));

        // Loud enough to hear beside the other parts at their usual levels, and below full scale
        // everywhere (the limiter holds the mix under it; a sample there means the sound clips).
        EXPECT_GT (rms, -40.0);
        EXPECT_GT (peak, -24.0);
        EXPECT_LT (peak, -0.1);
    }
}

TEST_P (FactoryPresetSounds, NoTwoPresetsOfThePartSoundAlike)
{
    const auto& presets = rendered (GetParam());

    for (size_t a = 0; a < presets.size(); ++a)
        for (size_t b = a + 1; b < presets.size(); ++b)
        {
            SCOPED_TRACE ((presets[a].name + " and " + presets[b].name).toStdString());
            EXPECT_GT (presets[a].fingerprint.distanceTo (presets[b].fingerprint), minimumDistanceDb);
            EXPECT_GT (presets[a].fingerprint.timbreDistanceTo (presets[b].fingerprint), minimumTimbreDistanceDb);
        }
}

TEST_P (FactoryPresetSounds, TheMeasureFindsAPresetAlikeWithItselfAtAnyLevel)
{
    // Two presets made equal must fail the test above: the same preset rendered again measures 0,
    // and so does the same render 12 dB quieter, so a copy that is only quieter does not pass for
    // a sound of its own.
    const auto& phrase = phraseOf (GetParam());
    const auto presets = presetsOf (GetParam());
    ASSERT_FALSE (presets.empty());

    const auto& first = rendered (GetParam()).front();
    const auto again = Fingerprint::of (render (presets.front(), phrase.notes, phrase.seconds));
    EXPECT_LT (first.fingerprint.distanceTo (again), 0.01);

    auto quieter = first.audio;
    quieter.applyGain (0.25f);
    EXPECT_LT (first.fingerprint.distanceTo (Fingerprint::of (quieter)), 0.01);
}

INSTANTIATE_TEST_SUITE_P (EveryPart, FactoryPresetSounds,
                          ::testing::Values (KiruMode::Lead, KiruMode::Chords, KiruMode::Bass, KiruMode::Drums), partName);

//==================================================================================================
namespace
{
    struct SampledZone
    {
        juce::String instrument, name, file;
        int loopStart, loopEnd, rootNote;
    };

    /** Every zone of every sampled factory preset, with its pool file. */
    std::vector<std::pair<juce::ValueTree, std::vector<SampledZone>>> sampledInstruments()
    {
        using U = SampleSetUtilities;
        std::vector<std::pair<juce::ValueTree, std::vector<SampledZone>>> instruments;
        for (const auto& file : factorytest::filesBelow ("Presets", "*.veltpreset"))
        {
            PresetEntry preset (KiruMode::Invalid);
            EXPECT_TRUE (preset.load (file).wasOk());
            if (! preset.hasSampledSounds())
                continue;

            std::vector<SampledZone> zones;
            for (const auto& sound : preset.getSoundPreset().getChildWithName (U::sampleSetType))
            {
                const auto wav = factorytest::content().getChildFile ("SamplePools")
                                     .getChildFile (sound[U::poolId].toString())
                                     .getChildFile (sound[U::subdirectoryId].toString())
                                     .getChildFile (sound[U::fileNameId].toString());
                const double pitch = sound[U::pitchId].toString().getDoubleValue();
                zones.push_back ({ preset.getName(), sound[U::nameId].toString(), wav.getFullPathName(),
                                   sound[U::loopStartId].toString().getIntValue(), sound[U::loopEndId].toString().getIntValue(),
                                   (int) std::lround (69.0 + 12.0 * std::log2 (pitch / 440.0)) });
            }
            instruments.emplace_back (preset.getTree(), zones);
        }
        return instruments;
    }

    juce::AudioBuffer<float> readWav (const juce::String& path)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << path;
            return {};
        }
        juce::AudioBuffer<float> samples (1, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, false);
        return samples;
    }
}

TEST (FactorySampledInstruments, EachHasSeveralZonesAndEveryLoopJoinsWithoutAStep)
{
    // The step the player makes from a loop's last sample back to its first, and the difference
    // between that first sample and the one the waveform holds after the loop's end: both below
    // 1/256 of full scale (-48 dB), well under the sample-to-sample steps of the tones themselves
    // (several hundredths), so the join is not heard as a click.
    constexpr float largestJoinStep = 1.0f / 256.0f;

    const auto instruments = sampledInstruments();
    ASSERT_GE (instruments.size(), 2u);

    for (const auto& [preset, zones] : instruments)
    {
        SCOPED_TRACE (PresetEntry (preset).getName().toStdString());
        ASSERT_GE (zones.size(), 3u);
        EXPECT_GE (zones.back().rootNote - zones.front().rootNote, 24) << "zones across two octaves at least";

        for (const auto& zone : zones)
        {
            SCOPED_TRACE (zone.name.toStdString());
            const auto samples = readWav (zone.file);
            ASSERT_GT (samples.getNumSamples(), 0);
            const auto* s = samples.getReadPointer (0);

            // A sustain loop of half a second or more, after the attack, inside the sample.
            EXPECT_GE (zone.loopEnd - zone.loopStart, (int) (0.5 * sampleRate));
            EXPECT_GE (zone.loopStart, (int) (0.05 * sampleRate));
            ASSERT_LT (zone.loopEnd, samples.getNumSamples());

            EXPECT_LT (std::abs (s[zone.loopStart] - s[zone.loopEnd - 1]), largestJoinStep);
            EXPECT_LT (std::abs (s[zone.loopStart] - s[zone.loopEnd]), largestJoinStep);
        }
    }
}

TEST (FactorySampledInstruments, AHeldNoteSustainsFourSecondsWithinThreeDecibelsAndThenFades)
{
    // Each zone's own note (played at the sample's own rate), held and let go; levels in 50 ms
    // windows over the 4 s after the attack, which has ended when the player reaches the loop.
    constexpr double window = 0.05;

    for (const auto& [preset, zones] : sampledInstruments())
        for (const auto& zone : zones)
        {
            SCOPED_TRACE (zone.name.toStdString());
            const double attackEnd = zone.loopStart / sampleRate + window;
            const double held = attackEnd + 4.2;
            const auto audio = render (preset, { { 0.0, held, zone.rootNote } }, held + 2.5);
            const auto level = [&audio] (double at) { return decibels (rmsOf (audio, (int) (at * sampleRate), (int) (window * sampleRate))); };

            double lowest = 1000.0, highest = -1000.0;
            for (double at = attackEnd; at + window <= attackEnd + 4.0; at += window)
            {
                lowest = std::min (lowest, level (at));
                highest = std::max (highest, level (at));
            }
            EXPECT_LE (highest - lowest, 3.0) << "from " << lowest << " to " << highest << " dB";
            EXPECT_GT (lowest, -40.0);

            // A release tail: still there a tenth of a second after the note off, gone after two.
            EXPECT_GT (level (held + 0.1), lowest - 6.0);
            EXPECT_LT (level (held + 2.0), highest - 40.0);
        }
}
