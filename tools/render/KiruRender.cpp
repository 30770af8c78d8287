// kiru_render --midi IN.mid --out OUT.wav [--preset FILE.veltpreset] [--part N] [--tail SECONDS]
//             [--content FOLDER] [--library FOLDER]
//
// Renders a Standard MIDI File through the sound engine with the default patches (or a preset's
// SynthPatch in part N, and its MixPatch, if it has one, in the mixer) into a 48 kHz 16-bit stereo
// WAV file. Without --part, MIDI channel 10 plays the drum part, 2 Chords, 3 Bass and every other
// channel Lead, each on the part's channel 1; with --part N everything goes to part N on its own
// channels. Events apply before the 32-frame block that holds their time; the first tempo event
// sets the delay's tempo. A preset with a KitPatch loads it into the drum part (part 3) over the
// default kit. A sampled preset plays its samples from the pools in the "SamplePools" folders of
// --content (the shared factory content) and --library (a user's library); a pool neither holds,
// or a sample that does not read, is an error naming it. A MIDI file without a note is refused.
// Prints one line on success; on missing or malformed input prints one error line and exits with
// 1. --help prints the usage.
#include "engine/dsp/EffectsMemory.h"
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/EngineWorkBuffers.h"
#include "engine/dsp/KitRecordLayout.h"
#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SampleSet.h"
#include "engine/dsp/SynthEngine.h"
#include "engine/SampleSetManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockFrames = 32;

    const char* const usage = "usage: kiru_render --midi IN.mid --out OUT.wav [--preset FILE.veltpreset] [--part N] "
                              "[--tail SECONDS] [--content FOLDER] [--library FOLDER]";

    struct Options
    {
        juce::File midi, out, preset, content, library;
        int part = -1;
        double tailSeconds = 2.0;
        bool help = false;
    };

    struct Failure
    {
        juce::String message;
    };

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.+-eE"))
            return false;
        value = t.getDoubleValue();
        return std::isfinite (value);
    }

    Options parseArguments (const juce::StringArray& args)
    {
        Options o;
        bool haveMidi = false, haveOut = false;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            if (a == "--help" || a == "-h")
            {
                o.help = true;
                return o;
            }
            if (i + 1 >= args.size())
                throw Failure { "missing value after " + a };
            const auto& v = args[++i];

            if (a == "--midi")          { o.midi = juce::File::getCurrentWorkingDirectory().getChildFile (v); haveMidi = true; }
            else if (a == "--out")      { o.out = juce::File::getCurrentWorkingDirectory().getChildFile (v); haveOut = true; }
            else if (a == "--preset")   { o.preset = juce::File::getCurrentWorkingDirectory().getChildFile (v); }
            else if (a == "--content" || a == "--library")
            {
                const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (v);
                if (! folder.isDirectory())
                    throw Failure { "no folder " + folder.getFullPathName() };
                (a == "--content" ? o.content : o.library) = folder;
            }
            else if (a == "--part")
            {
                if (! v.containsOnly ("0123456789") || v.isEmpty() || v.getIntValue() > 3)
                    throw Failure { "--part must be 0, 1, 2 or 3, not \"" + v + "\"" };
                o.part = v.getIntValue();
            }
            else if (a == "--tail")
            {
                double t = 0;
                if (! parseNumber (v, t) || t < 0.0 || t > 600.0)
                    throw Failure { "--tail must be a number of seconds from 0 to 600, not \"" + v + "\"" };
                o.tailSeconds = t;
            }
            else
            {
                throw Failure { "unknown argument " + a };
            }
        }

        if (! haveMidi || ! haveOut)
            throw Failure { usage };

        return o;
    }

    // Leading spaces, an optional sign, then the digits up to the first other character; 0 when none.
    int plainDecimal (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (*p == ' ')
            ++p;
        int sign = 1;
        if (*p == '-' || *p == '+')
            sign = (*p++ == '-') ? -1 : 1;
        int64_t value = 0;
        while (*p >= '0' && *p <= '9' && value < 100000)
            value = value * 10 + (*p++ - '0');
        return static_cast<int> (sign * value);
    }

    /** Reads a patch tree's properties by parameter id over a base record, then range-tests it. */
    template <size_t Size>
    void readPatchTree (const juce::ValueTree& patch, EngineParameterTable table, std::array<uint8_t, Size>& bytes, const juce::File& file)
    {
        for (size_t i = 0; i < table.size(); ++i)
            if (! table[i].isReserved())
                bytes[i] = static_cast<uint8_t> (plainDecimal (patch.getProperty (table[i].id).toString()) & 0xFF);

        const int failing = EngineParameters::firstFailingRow (table, bytes);
        if (failing >= 0)
            throw Failure { "preset " + file.getFileName() + ": " + juce::String (table[size_t (failing)].id) + " is out of range" };
    }

    /** One kit block's rows read from an instrument child over the kit record, then range-tested. */
    void readKitBlock (const juce::ValueTree& child, EngineParameterTable table, std::array<uint8_t, 903>& kit, int offset, const juce::File& file)
    {
        for (size_t i = 0; i < table.size(); ++i)
            if (! table[i].isReserved() && child.hasProperty (table[i].id))
                kit[size_t (offset) + i] = static_cast<uint8_t> (plainDecimal (child.getProperty (table[i].id).toString()) & 0xFF);

        if (! EngineParameters::isBlockInRange (table, std::span<const uint8_t> (kit.data() + offset, table.size())))
            throw Failure { "preset " + file.getFileName() + ": " + child.getType().toString() + " is out of range" };
    }

    /** A KitPatch's instrument children over the kit record: sound and mix rows, note and MIDI
        note; instruments without a child keep theirs. */
    void readKitPatch (const juce::ValueTree& patch, std::array<uint8_t, 903>& kit, const juce::File& file)
    {
        using namespace KitRecordLayout;
        namespace T = EngineParameters;

        for (const auto& child : patch)
        {
            const int index = plainDecimal (child.getProperty ("index").toString());
            int instrument = -1;

            if (child.hasType ("DrumPatch") && index >= 0 && index < numSynthDrums)
            {
                readKitBlock (child, T::drumPatch, kit, drumSound (index), file);
                readKitBlock (child, T::drumMix, kit, drumMix (index), file);
                kit[size_t (drumNote (index))] = static_cast<uint8_t> (plainDecimal (child.getProperty ("note").toString()));
                instrument = index;
            }
            else if (child.hasType ("CymbalPatch") && index >= 0 && index < numCymbals)
            {
                readKitBlock (child, T::cymbalPatch, kit, cymbalSound (index), file);
                readKitBlock (child, T::instrumentMix, kit, cymbalMix (index), file);
                instrument = firstCymbalInstrument + index;
            }
            else if (child.hasType ("ShakerPatch"))
            {
                readKitBlock (child, T::shakerPatch, kit, shakerSound, file);
                readKitBlock (child, T::instrumentMix, kit, shakerMix, file);
                instrument = shakerInstrument;
            }
            else if (child.hasType ("SampleDrumPatch") && index >= 0 && index < numSampleDrums)
            {
                readKitBlock (child, T::sampleDrumPatch, kit, sampleDrumSound (index), file);
                readKitBlock (child, T::drumMix, kit, sampleDrumMix (index), file);
                kit[size_t (sampleDrumNote (index))] = static_cast<uint8_t> (plainDecimal (child.getProperty ("note").toString()));
                instrument = firstSampleDrumInstrument + index;
            }

            if (instrument >= 0 && child.hasProperty ("midiNote"))
                kit[size_t (midiNote (instrument))] = static_cast<uint8_t> (plainDecimal (child.getProperty ("midiNote").toString()) & 127);
        }
    }

    /** The preset's SynthPatch (into the synth record), KitPatch (into the kit record) and
        MixPatch (into the mix record), any of them; a preset with none fails. Its sample set, if
        it has one, is returned, with whether it plays in the kit (a KitPatch without a SynthPatch). */
    struct PresetSampleSet
    {
        juce::ValueTree sampleSet;
        bool kit = false;
    };

    PresetSampleSet readPreset (const juce::File& file, std::array<uint8_t, 128>* synth, std::array<uint8_t, 903>& kit, std::array<uint8_t, 52>& mix)
    {
        if (! file.existsAsFile())
            throw Failure { "cannot read preset " + file.getFullPathName() };

        const auto xml = juce::parseXML (file);
        if (xml == nullptr)
            throw Failure { "preset " + file.getFileName() + " is not XML" };

        const auto tree = juce::ValueTree::fromXml (*xml);
        const auto sound = tree.hasType ("SoundPreset") ? tree : tree.getChildWithName ("SoundPreset");
        const auto synthPatch = sound.getChildWithName ("SynthPatch");
        const auto mixPatch = sound.getChildWithName ("MixPatch");
        const auto kitPatch = sound.getChildWithName ("KitPatch");

        if (! synthPatch.isValid() && ! mixPatch.isValid() && ! kitPatch.isValid())
            throw Failure { "preset " + file.getFileName() + " holds no SynthPatch, KitPatch or MixPatch" };

        if (kitPatch.isValid())
            readKitPatch (kitPatch, kit, file);

        if (synthPatch.isValid())
        {
            if (synth == nullptr)
                throw Failure { "a SynthPatch needs a melodic part (0, 1 or 2)" };
            readPatchTree (synthPatch, EngineParameters::synthPatch, *synth, file);
        }

        if (mixPatch.isValid())
            readPatchTree (mixPatch, EngineParameters::mixPatch, mix, file);

        return { sound.getChildWithName (SampleSetUtilities::sampleSetType), kitPatch.isValid() && ! synthPatch.isValid() };
    }

    /** A preset's sample set read into its part's manager from the pools of the folders given,
        and the engine's lookup that finds the samples while it renders. */
    class PresetSamples
    {
    public:
        PresetSamples (int partToUse, const juce::ValueTree& sampleSet, const Options& options)
            : part (partToUse),
              manager (state, part, [this] (int, const stSampleSet* handed, const int16_t* const* data)
              {
                  sampleLookupAttach (lookup, part, handed, data);
                  set = handed;
              })
        {
            juce::StringArray errors;
            manager.errorCallback = [&errors] (const juce::String& text) { errors.add (text); };

            juce::StringArray folders;
            for (const auto& given : { options.content, options.library })
                if (given != juce::File())
                    folders.add (given.getChildFile ("SamplePools").getFullPathName());
            for (const auto& folder : folders)
                manager.addPoolDirectory (folder);

            const auto presetName = options.preset.getFileName();
            for (const auto& sound : sampleSet)
            {
                const auto pool = sound[SampleSetUtilities::poolId].toString();
                if (pool.isNotEmpty() && manager.findPoolDirectory (pool) == juce::File())
                    throw Failure { "preset " + presetName + " plays samples of the pool \"" + pool + "\", which is in none of "
                                    + (folders.isEmpty() ? juce::String ("the folders given (no --content or --library)")
                                                         : folders.joinIntoString (", ")) };
            }

            // Samples without a pool are the user's own, in the library's "User" pool.
            const auto local = options.library.getChildFile ("SamplePools").getChildFile (SampleSetUtilities::userPoolName);
            const bool loaded = manager.loadSampleSet (options.library != juce::File() ? local.getFullPathName() : juce::String(), sampleSet);
            manager.handOverNow();
            if (! loaded || ! errors.isEmpty())
                throw Failure { "preset " + presetName + ": " + (errors.isEmpty() ? juce::String ("its samples did not load")
                                                                                  : errors.joinIntoString ("; ")) };
        }

        const stSampleSet* getSet() const noexcept   { return set; }
        SampleLookup& getLookup() noexcept           { return lookup; }

    private:
        int part;
        juce::ValueTree state { "KiruRender" };
        SampleLookup lookup {};
        const stSampleSet* set = nullptr;
        SampleSetManager manager;
    };

    struct Event
    {
        int block;
        int part;
        std::array<uint8_t, 3> bytes;
        int length;
    };

    struct Song
    {
        std::vector<Event> events;
        std::optional<double> tempo;
        double lengthSeconds = 0;
    };

    int routeToPart (int channel, int forcedPart)
    {
        if (forcedPart >= 0)
            return forcedPart;
        switch (channel)
        {
            case 9:  return 3;
            case 1:  return 1;
            case 2:  return 2;
            default: return 0;
        }
    }

    Song readMidi (const juce::File& file, int forcedPart)
    {
        if (! file.existsAsFile())
            throw Failure { "cannot read MIDI file " + file.getFullPathName() };

        juce::FileInputStream in (file);
        juce::MidiFile midi;
        if (! in.openedOk() || ! midi.readFrom (in, true) || midi.getTimeFormat() == 0)
            throw Failure { "MIDI file " + file.getFileName() + " is malformed" };

        midi.convertTimestampTicksToSeconds();
        Song song;
        double firstTempoTime = 1.0e300;

        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            const auto* track = midi.getTrack (t);
            for (const auto* holder : *track)
            {
                const auto& m = holder->message;
                const double time = m.getTimeStamp();
                if (! std::isfinite (time) || time < 0.0 || time > 36000.0)
                    throw Failure { "MIDI file " + file.getFileName() + " has an event time out of range" };

                song.lengthSeconds = std::max (song.lengthSeconds, time);

                if (m.isTempoMetaEvent())
                {
                    if (time < firstTempoTime)
                    {
                        firstTempoTime = time;
                        song.tempo = 60.0 / m.getTempoSecondsPerQuarterNote();
                    }
                    continue;
                }

                const int size = m.getRawDataSize();
                const auto* raw = m.getRawData();
                if (m.isMetaEvent() || m.isSysEx() || size < 1 || size > 3 || raw[0] < 0x80 || raw[0] >= 0xF0)
                    continue;

                Event e {};
                e.block = static_cast<int> (std::floor (time * sampleRate / blockFrames));
                const int channel = raw[0] & 0x0F;
                e.part = routeToPart (channel, forcedPart);
                e.length = size;
                for (int i = 0; i < size; ++i)
                    e.bytes[size_t (i)] = raw[i];
                if (forcedPart < 0)
                    e.bytes[0] = static_cast<uint8_t> (raw[0] & 0xF0);
                song.events.push_back (e);
            }
        }

        // A file without a note would come out as silence that looks like a render.
        if (std::none_of (song.events.begin(), song.events.end(), [] (const Event& e)
                          { return (e.bytes[0] & 0xF0) == 0x90 && e.length == 3 && e.bytes[2] > 0; }))
            throw Failure { "MIDI file " + file.getFileName() + " holds no notes: there is nothing to render" };

        std::stable_sort (song.events.begin(), song.events.end(), [] (const Event& a, const Event& b) { return a.block < b.block; });
        return song;
    }

    void writeWav (const juce::File& file, const std::vector<int16_t>& samples)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            throw Failure { "cannot write " + file.getFullPathName() };

        // The sizes are unsigned 32-bit fields; run() refuses a render that would not fit them.
        const auto dataBytes = static_cast<uint32_t> (samples.size() * 2);
        out.write ("RIFF", 4);
        out.writeInt (static_cast<int> (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);                 // PCM
        out.writeShort (2);                 // stereo
        out.writeInt (48000);
        out.writeInt (48000 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (static_cast<int> (dataBytes));
        // The file's samples are little-endian, as this processor's are: the buffer goes in one
        // write (a call per sample cost about 2 % of a whole run).
        if constexpr (std::endian::native == std::endian::little)
            out.write (samples.data(), samples.size() * sizeof (int16_t));
        else
            for (auto s : samples)
                out.writeShort (s);
        out.flush();

        if (out.getStatus().failed())
            throw Failure { "cannot write " + file.getFullPathName() };
    }

    int16_t toPcm16 (int32_t w)
    {
        const int64_t s = (int64_t (w) + 32768) >> 16;
        return static_cast<int16_t> (s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
    }

    int run (const juce::StringArray& args)
    {
        const auto options = parseArguments (args);
        if (options.help)
        {
            std::printf ("%s\n", usage);
            return 0;
        }
        const auto song = readMidi (options.midi, options.part);

        auto engine = std::make_unique<SynthEngine>();
        auto work = std::make_unique<EngineWorkBuffers>();
        auto effects = std::make_unique<EffectsMemory>();
        auto mix = EnginePatchDefaults::mixPatch();
        std::array<std::array<uint8_t, 128>, 3> patches;
        for (auto& p : patches)
            p = EnginePatchDefaults::synthPatch();
        auto kit = EnginePatchDefaults::kitRecord();

        const int target = options.part < 0 ? 0 : options.part;
        int samplePart = target;
        std::unique_ptr<PresetSamples> presetSamples;
        if (options.preset != juce::File())
        {
            const auto read = readPreset (options.preset, target <= 2 ? &patches[size_t (target)] : nullptr, kit, mix);
            samplePart = read.kit ? 3 : target;
            if (read.sampleSet.isValid())
                presetSamples = std::make_unique<PresetSamples> (samplePart, read.sampleSet, options);
        }
        const auto* set = presetSamples != nullptr ? presetSamples->getSet() : nullptr;

        synthEngineInit (*engine);
        synthEngineAttachMemory (*engine, *work, *effects);
        if (presetSamples != nullptr)
            synthEngineSetSampleLookup (*engine, &presetSamples->getLookup());
        synthEngineSetMixPatch (*engine, mix.data());
        for (int p = 0; p < 3; ++p)
            synthEngineSetSynthPatch (*engine, p, patches[size_t (p)].data(), p == samplePart ? set : nullptr);
        synthEngineSetKitPatch (*engine, kit.data(), samplePart == 3 ? set : nullptr);
        if (song.tempo)
            synthEngineSetTempo (*engine, static_cast<float> (*song.tempo));

        const double seconds = song.lengthSeconds + options.tailSeconds;
        const auto blocks = static_cast<int64_t> (std::ceil (seconds * sampleRate / blockFrames));
        // Refused before any memory is taken: a WAV file's RIFF size holds at most 4 GiB, about
        // 6 hours 12 minutes of this stereo 16-bit audio.
        constexpr int64_t maxDataBytes = int64_t (0xffffffff) - 36;
        if (blocks * blockFrames * 4 > maxDataBytes)
            throw Failure { juce::String (seconds, 1) + " s of audio is longer than a WAV file holds ("
                            + juce::String (double (maxDataBytes / 4) / sampleRate, 1) + " s)" };
        // Sized before the clock starts: the loop times the render, not the first touch of the
        // buffer's pages.
        std::vector<int16_t> samples (static_cast<size_t> (blocks * blockFrames * 2));

        const auto started = std::chrono::steady_clock::now();
        size_t next = 0;

        for (int64_t block = 0; block < blocks; ++block)
        {
            for (; next < song.events.size() && song.events[next].block <= block; ++next)
            {
                const auto& e = song.events[next];
                synthEngineProcessMidi (*engine, e.part, e.bytes.data(), e.length);
            }

            if (presetSamples != nullptr)
                sampleLookupResolve (presetSamples->getLookup());
            const int32_t* bus = synthEngineRender (*engine, true);
            int16_t* to = samples.data() + block * 2 * blockFrames;
            for (int i = 0; i < 2 * blockFrames; ++i)
                to[i] = toPcm16 (bus[i]);
        }

        const double taken = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        writeWav (options.out, samples);

        std::printf ("rendered %.3f s of audio in %.3f s\n", double (blocks * blockFrames) / sampleRate, taken);
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        std::fprintf (stderr, "kiru_render: %s\n", f.message.toRawUTF8());
        return 1;
    }
}
