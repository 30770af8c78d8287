/*
 * Tests turning an audio file or a recording into a sample instrument and then into a saved preset
 * with its own sample pool. A rig puts the shared and user folders inside a temporary folder,
 * writes template presets and makes tones with sox. The importer reads a source and hands it to
 * the engine; a save then takes the source path the importer remembers, finds a template, writes
 * the pool's WAV files and the preset, and announces the change. Results are read back with
 * outside tools such as soxi, xmllint and aubio, and tests skip when a tool they need is missing.
 */
#include "samples/SampleImporter.h"
#include "samples/SampleRecordController.h"

#include "library/PresetEntry.h"
#include "shell/Pathfinder.h"

#include "SamplesRig.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace
{
    // Member order matters here: the overrides are built from the folder and the importer refers
    // to the engine, so each must be declared after what it uses and is destroyed before it.
    struct ImporterRig
    {
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        std::unique_ptr<EngineAudioSource> engine = std::make_unique<EngineAudioSource>();
        std::unique_ptr<SampleImporter> importer = std::make_unique<SampleImporter> (*engine);

        ~ImporterRig()
        {
            importer.reset();
        }

        // The importer looks for its templates here, so a test that expects a save to work must
        // first write one into this folder.
        juce::File sharedPresets (KiruMode::ModeId mode) const
        {
            return Pathfinder::getModePresetsFolder (importer->getSharedCommonFolder(), mode, true);
        }

        // Where saved presets land, in the folder of the mode the preset is saved for.
        juce::File userPresets (KiruMode::ModeId mode) const
        {
            return Pathfinder::getModePresetsFolder (importer->getUserCommonFolder(), mode, false);
        }

        juce::File samplePools() const
        {
            return importer->getUserCommonFolder().getChildFile ("SamplePools");
        }

        /** A factory-like template preset of the mode in the shared folder. */
        juce::File writeTemplate (KiruMode::ModeId mode, const juce::String& fileName, const juce::String& name = "Template")
        {
            PresetEntry preset (mode);
            // The read-only and factory flags, the artist and the tag are values a user's preset
            // must not inherit; ASaveWritesAPresetAndItsPool checks that each one has been
            // replaced.
            preset.setName (name);
            preset.setReadOnly (true);
            preset.setFactory (true);
            preset.setArtist ("Veltrano");
            preset.setTags ({ "#factory" });
            const auto file = sharedPresets (mode).getChildFile (fileName);
            EXPECT_TRUE (file.replaceWithText (MediaEntry::toFileText (preset.getTree())));
            return file;
        }

        /** A sox-made file: 440 Hz in the first channel, the second silent. */
        juce::File makeTone (const juce::String& fileName, double seconds = 3.0, int channels = 2)
        {
            const auto file = folder / fileName;
            juce::StringArray args { "sox", "-n", "-r", "44100", "-c", juce::String (channels) };
            // The 16-bit depth is asked for where the format stores plain samples; the two lossy
            // formats go without it.
            if (! fileName.endsWith (".mp3") && ! fileName.endsWith (".ogg"))
                args.addArray ({ "-b", "16" });
            // An MP3 is made in two steps: sox writes a WAV beside it, and an encoder then turns
            // that into the file returned. Other formats are written by sox directly.
            const auto intermediate = fileName.endsWith (".mp3") ? folder / (fileName + ".wav") : file;
            args.addArray ({ intermediate.getFullPathName(), "synth", juce::String (seconds), "sine", "440" });
            // Output channel 1 takes the tone and channel 2 takes nothing, so a reader that mixed
            // the channels or picked the second would show a lower level.
            if (channels == 2)
                args.addArray ({ "remix", "1", "0" });
            args.addArray ({ "gain", "-6" });
            const auto r = test::tool (args);
            EXPECT_EQ (r.exitCode, 0) << r.output;

            if (fileName.endsWith (".mp3"))
            {
                // Either encoder will do: lame is used when it is there, ffmpeg otherwise, both at
                // 192 kbit/s.
                const auto encode = test::haveTool ("lame")
                    ? test::tool ({ "lame", "--quiet", "-b", "192", intermediate.getFullPathName(), file.getFullPathName() })
                    : test::tool ({ "ffmpeg", "-loglevel", "error", "-y", "-i", intermediate.getFullPathName(), "-b:a", "192k", file.getFullPathName() });
                EXPECT_EQ (encode.exitCode, 0) << encode.output;
            }
            return file;
        }

        /** Every file below the test folder, relative to it. */
        juce::StringArray allFiles() const
        {
            juce::StringArray names;
            for (const auto& f : folder.get().findChildFiles (juce::File::findFiles, true))
                names.add (f.getRelativePathFrom (folder.get()));
            return names;
        }
    };

    bool haveSox() { return test::haveTool ("sox"); }
}

TEST (SampleImporter, FormatsGiveTwentySecondsOfTheFirstChannel)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";
    const bool canMp3 = test::haveTool ("lame") || test::haveTool ("ffmpeg");

    ImporterRig rig;
    for (juce::String name : { "tone.wav", "tone.aiff", "tone.flac", "tone.ogg", "tone.mp3" })
    {
        if (name.endsWith (".mp3") && ! canMp3)
            continue;
        // 30 seconds is longer than the importer keeps, so the frame count below shows the cut: 20
        // * 44100 = 882000 out of 1323000.
        const auto file = rig.makeTone (name, 30.0);
        juce::AudioBuffer<float> audio;
        float rate = 0;
        ASSERT_TRUE (rig.importer->readAudioFile (file.getFullPathName(), audio, rate)) << name;
        EXPECT_EQ (rate, 44100.0f) << name;
        EXPECT_EQ (audio.getNumChannels(), 1) << name;
        EXPECT_EQ (audio.getNumSamples(), 20 * 44100) << name;
        // The first channel is the tone at -6 dB; the second, silent one would read 0.
        EXPECT_NEAR (audio.getRMSLevel (0, 44100, 10 * 44100), 0.5 / std::sqrt (2.0), 0.02) << name;
        EXPECT_TRUE (rig.importer->importMelodic (file.getFullPathName(), "Tone", KiruMode::Lead)) << name;
    }
}

TEST (SampleImporter, UnreadableFilesFailWithTheirLines)
{
    ImporterRig rig;
    const auto empty = rig.folder / "empty.wav";
    empty.create();
    const auto text = rig.folder / "text.wav";
    text.replaceWithText ("not audio at all");
    const auto headerOnly = rig.folder / "header.wav";
    {
        juce::WavAudioFormat wav;
        // The writer owns the stream and finishes the header when it is destroyed at the end of
        // this block. That leaves a valid WAV of zero frames, closed before the importer opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (headerOnly), 44100, 1, 16, {}, 0));
    }

    struct Case { juce::String path; juce::String line; };
    // The first four fail before a reader exists, the relative path among them. The last one opens
    // but has no frames, so it gets a line of its own.
    const Case cases[] = {
        { empty.getFullPathName(), "Unable to create reader for audio file " },
        { text.getFullPathName(), "Unable to create reader for audio file " },
        { (rig.folder / "missing.wav").getFullPathName(), "Unable to create reader for audio file " },
        { "relative.wav", "Unable to create reader for audio file " },
        { headerOnly.getFullPathName(), "No samples available in " },
    };

    for (const auto& c : cases)
    {
        test::ScopedLogCapture log;
        EXPECT_FALSE (rig.importer->importMelodic (c.path, "Name", KiruMode::Lead)) << c.path;
        EXPECT_TRUE (log.contains ("(SampleImporter) -> " + c.line + c.path)) << c.path;
        // A failed read logs two lines, the particular cause and this general one, and
        // lastSourceFile still holds the path that was tried.
        EXPECT_TRUE (log.contains ("(SampleImporter) -> Error reading audio file: " + c.path)) << c.path;
        EXPECT_EQ (rig.importer->lastSourceFile, c.path);
    }
}

TEST (SampleImporter, DrumsHasNoInstrument)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";
    ImporterRig rig;
    const auto file = rig.makeTone ("tone.wav");
    test::ScopedLogCapture log;
    // The file itself reads well; the failure comes from the engine, which makes no instrument for
    // Drums. The pending name is set even so.
    EXPECT_FALSE (rig.importer->importMelodic (file.getFullPathName(), "Kick", KiruMode::Drums));
    EXPECT_TRUE (log.contains ("Audio engine error making instrument for Kick"));
    EXPECT_EQ (rig.importer->pendingSampleName, "Kick");
}

TEST (SampleImporter, TemplateOrder)
{
    ImporterRig rig;
    EXPECT_EQ (SampleImporter::makeTemplatePattern ("Kiru"), "Kiru_*.veltpreset");
    // An empty template name leaves out the underscore as well, so the pattern matches a preset of
    // any name.
    EXPECT_EQ (SampleImporter::makeTemplatePattern (""), "*.veltpreset");

    {
        test::ScopedLogCapture log;
        EXPECT_EQ (rig.importer->findTemplatePreset (KiruMode::Bass, "Kiru"), "");
        EXPECT_TRUE (log.contains ("ERROR finding template preset for mode Bass"));
    }

    // With no preset called Kiru in the folder, whatever preset is there serves as the template.
    const auto other = rig.writeTemplate (KiruMode::Bass, "Other_0123.veltpreset");
    rig.sharedPresets (KiruMode::Bass).getChildFile ("Kiru_folder.veltpreset").createDirectory();   // a folder never counts
    EXPECT_EQ (rig.importer->findTemplatePreset (KiruMode::Bass, "Kiru"), other.getFullPathName());

    // Once a Kiru preset exists it is preferred, although the other one is still in the folder.
    const auto kiru = rig.writeTemplate (KiruMode::Bass, "Kiru_4567.veltpreset");
    EXPECT_EQ (rig.importer->findTemplatePreset (KiruMode::Bass, "Kiru"), kiru.getFullPathName());
    EXPECT_EQ (rig.importer->findTemplatePreset (KiruMode::Mixer, "Kiru"), "");
}

TEST (SampleImporter, NoTemplateFailsTheSave)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";
    ImporterRig rig;
    // savePreset works from lastSourceFile, so setting the field stands in for an import when the
    // instrument itself is not under test.
    rig.importer->lastSourceFile = rig.makeTone ("tone.wav").getFullPathName();
    test::ScopedLogCapture log;
    EXPECT_FALSE (rig.importer->savePreset ("Bassy", KiruMode::Bass, "Kiru"));
    EXPECT_TRUE (log.contains ("ERROR finding template preset for mode Bass"));
    EXPECT_TRUE (log.contains ("ERROR writing preset file."));
    // The presets folder may be absent or present but empty; either way no file was left in it.
    EXPECT_FALSE (rig.userPresets (KiruMode::Bass).exists() && rig.userPresets (KiruMode::Bass).getNumberOfChildFiles (juce::File::findFiles) > 0);
}

TEST (SampleImporter, UnparseableTemplatesFail)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";

    // The four are text that is no XML, a name built from an entity declared in the file, a
    // document type pointing at an external file, and well-formed XML with the wrong root element.
    const juce::String texts[] = {
        "no xml here",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE PresetEntry [<!ENTITY x \"boom\">]>\n<PresetEntry name=\"&x;\"/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE PresetEntry SYSTEM \"file:///etc/passwd\">\n<PresetEntry/>",
        "<?xml version=\"1.0\"?>\n<SongEntry/>",
    };

    for (const auto& text : texts)
    {
        // A fresh rig for each text, so the bad template is the sole preset the importer can find
        // and no earlier file can stand in for it.
        ImporterRig rig;
        const auto templateFile = rig.sharedPresets (KiruMode::Lead).getChildFile ("Kiru_bad.veltpreset");
        templateFile.replaceWithText (text);
        rig.importer->lastSourceFile = rig.makeTone ("tone.wav").getFullPathName();
        test::ScopedLogCapture log;
        EXPECT_FALSE (rig.importer->savePreset ("Bad", KiruMode::Lead, "Kiru")) << text;
        // The line carries the template's path, which shows that the file was found and that
        // loading it is what failed.
        EXPECT_TRUE (log.contains ("ERROR loading template preset data from " + templateFile.getFullPathName())) << text;
    }
}

TEST (SampleImporter, ASaveWritesAPresetAndItsPool)
{
    if (! haveSox() || ! test::haveTool ("soxi"))
        GTEST_SKIP() << "sox missing";

    ImporterRig rig;
    rig.writeTemplate (KiruMode::Lead, "Kiru_0000.veltpreset");
    const auto tone = rig.makeTone ("My Tone.wav");
    ASSERT_TRUE (rig.importer->importMelodic (tone.getFullPathName(), "My Tone", KiruMode::Lead));

    // Counts announcements. Change messages are delivered later by the message loop, so the test
    // has to pump messages before the count can move.
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    rig.importer->addChangeListener (&counter);

    ASSERT_TRUE (rig.importer->savePreset ("My Tone", KiruMode::Lead, "Kiru"));
    const juce::File saved (rig.importer->savedPresetFile);
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (saved.getParentDirectory(), rig.userPresets (KiruMode::Lead));
    // The file name drops the space of "My Tone" and adds the preset's uuid, while the name
    // attribute checked below keeps it.
    EXPECT_EQ (saved.getFileName(), "MyTone_" + rig.importer->getPresetUuid().toString() + ".veltpreset");
    EXPECT_TRUE (test::pumpMessagesUntil ("the import's change message", [&] { return counter.count == 1; }));
    // The counter is destroyed before the rig, so it must be taken off the importer's list first.
    rig.importer->removeChangeListener (&counter);

    // Independent readers of the file.
    EXPECT_EQ (test::tool ({ SOLVANE_XMLLINT, "--noout", saved.getFullPathName() }).exitCode, 0);
    EXPECT_TRUE (test::tool ({ "file", saved.getFullPathName() }).output.contains ("CRLF"));
    // Asks xmllint for a value in the saved file, so the checks do not lean on the program's own
    // XML reading.
    auto xpath = [&] (const juce::String& path)
    {
        return test::tool ({ SOLVANE_XMLLINT, "--xpath", path, saved.getFullPathName() }).output.trim();
    };
    EXPECT_EQ (xpath ("string(/PresetEntry/@name)"), "My Tone");
    EXPECT_EQ (xpath ("string(/PresetEntry/@uuid)"), rig.importer->getPresetUuid().toString());
    EXPECT_EQ (xpath ("string(/PresetEntry/@tagList)"), "#custom");
    EXPECT_EQ (xpath ("string(/PresetEntry/@readOnly)"), "0");
    EXPECT_EQ (xpath ("string(/PresetEntry/@factory)"), "0");
    EXPECT_EQ (xpath ("string(/PresetEntry/@artist)"), "") << "the template's maker is not the user's sample's author";
    EXPECT_TRUE (xpath ("string(//@coverImageRef)").contains (SampleImporter::coverImageName));
    const auto description = xpath ("string(/PresetEntry/@description)").toStdString();
    // Weekday, two-digit day, month, year, then hours and minutes joined by a hyphen instead of a
    // colon.
    EXPECT_TRUE (std::regex_match (description, std::regex ("User sample created on [A-Z][a-z]{2} \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}-\\d{2}")))
        << description;
    EXPECT_EQ (xpath ("count(/PresetEntry/SoundPreset)"), "1");
    EXPECT_EQ (xpath ("count(/PresetEntry/SoundPreset/SampleSet/SampledSound)").getIntValue() > 0, true);

    // The pool: 16-bit mono 48 kHz files inside SamplePools/User.
    const juce::File pool (rig.importer->samplePoolFolder);
    ASSERT_TRUE (pool.isDirectory());
    EXPECT_TRUE (pool.isAChildOf (rig.samplePools().getChildFile ("User")));
    auto wavs = pool.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_FALSE (wavs.isEmpty());
    // The source is a 44.1 kHz stereo file, so 48000 and a single channel show that the pool holds
    // converted audio and not a copy.
    for (const auto& wav : wavs)
    {
        EXPECT_EQ (test::tool ({ "soxi", "-r", wav.getFullPathName() }).output.trim(), "48000");
        EXPECT_EQ (test::tool ({ "soxi", "-c", wav.getFullPathName() }).output.trim(), "1");
        EXPECT_EQ (test::tool ({ "soxi", "-b", wav.getFullPathName() }).output.trim(), "16");
    }
}

namespace
{
    /** A recording of a 440 Hz tone through the record controller, on a Null device whose
        input plays it at 44.1 kHz; the controller keeps its file while this lives. */
    struct ToneRecording
    {
        // The controller works on the manager and the player, so it is declared after them, and
        // the destructor releases it before closing the device.
        juce::AudioDeviceManager manager;
        juce::AudioSourcePlayer player;
        std::unique_ptr<SampleRecordController> controller;

        juce::File record (double seconds)
        {
            constexpr double rate = 44100.0;
            // 441 frames are 10 ms at 44.1 kHz, so a recording of 2 seconds is 88200 / 441 = 200
            // pumped blocks.
            constexpr int block = 441;
            NullAudioDevice::Settings settings;
            settings.numInputs = 1;
            settings.inputLoop = test::SamplesRig::sine (1, (int) rate, rate, 440.0, 0.5f);   // 440 whole cycles
            // The device renders just when pump is called, which lets the loop below pace the
            // input to the recorder.
            settings.manualPumping = true;
            EXPECT_EQ (NullAudioDeviceType::openNullDevice (manager, std::move (settings), rate, block, test::SamplesRig::bits ({ 0 })), "");
            auto* device = dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice());
            // Without a Null device there is nothing to record, and the caller gets an empty file
            // path.
            if (device == nullptr)
                return {};

            controller = std::make_unique<SampleRecordController> (manager, player);
            EXPECT_TRUE (controller->startRecording()) << controller->getLastError();
            for (int i = 0; i < (int) (seconds * rate) / block; ++i)
            {
                device->pump (1);
                juce::Thread::sleep (1);   // never faster than the writer drains
            }
            EXPECT_TRUE (controller->stopRecording());
            return controller->getTempFile();
        }

        ~ToneRecording()
        {
            controller.reset();
            manager.closeAudioDevice();
        }
    };

    double soxiNumber (const juce::String& option, const juce::File& file)
    {
        // Takes the last line of the output, in case others come before the number. Output that is
        // no number reads as 0, which fails the comparisons made with it.
        return juce::StringArray::fromLines (test::tool ({ "soxi", option, file.getFullPathName() }).output.trim())
                   .strings.getLast().getDoubleValue();
    }

    /** ffprobe's rate of a file's first audio stream (soxi reads no MP3 here). */
    double sourceRate (const juce::File& file)
    {
        return test::tool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate",
                             "-of", "csv=p=0", file.getFullPathName() }).output.trim().getDoubleValue();
    }

    /** The preset's first sound (the source itself; the others are its octave copies) and its
        pool file. */
    struct SavedSound
    {
        juce::ValueTree sound;
        juce::File wav;
    };

    // Runs the whole path from source to pool: import, save, then load the saved preset again and
    // look up its first sound. It needs a template called Kiru in the Lead folder. The pool folder
    // is that of the latest save, so the result must be built before another one.
    SavedSound saveAndFindFirstSound (ImporterRig& rig, const juce::File& source)
    {
        EXPECT_TRUE (rig.importer->importMelodic (source.getFullPathName(), "Tone", KiruMode::Lead)) << source.getFullPathName();
        EXPECT_TRUE (rig.importer->savePreset ("Tone", KiruMode::Lead, "Kiru")) << source.getFullPathName();
        PresetEntry saved (KiruMode::Lead);
        EXPECT_TRUE (saved.load (juce::File (rig.importer->savedPresetFile)).wasOk());
        const auto sound = saved.getTree().getChildWithName ("SoundPreset").getChildWithName ("SampleSet").getChild (0);
        return { sound, juce::File (rig.importer->samplePoolFolder).getChildFile (sound["fileName"].toString()) };
    }
}

TEST (SampleImporter, A44kToneImportedOrRecordedIs440HzAt48kInThePool)
{
    if (! haveSox() || ! test::haveTool ("soxi") || ! test::haveTool ("aubiopitch") || ! test::haveTool ("lame"))
        GTEST_SKIP() << "sox, aubio or lame missing";

    struct Case
    {
        const char* what;
        double seconds;
        std::function<juce::File (ImporterRig&, ToneRecording&)> source;
    };
    const Case cases[] = {
        { "WAV import",  3.0, [] (ImporterRig& rig, ToneRecording&) { return rig.makeTone ("tone.wav"); } },
        { "FLAC import", 3.0, [] (ImporterRig& rig, ToneRecording&) { return rig.makeTone ("tone.flac"); } },
        { "MP3 import",  3.0, [] (ImporterRig& rig, ToneRecording&) { return rig.makeTone ("tone.mp3"); } },
        { "recording",   2.0, [] (ImporterRig&, ToneRecording& recording) { return recording.record (2.0); } },
    };

    for (const auto& c : cases)
    {
        ImporterRig rig;
        ToneRecording recording;
        rig.writeTemplate (KiruMode::Lead, "Kiru_0000.veltpreset");

        // The same tone made at 48 kHz: the length the sound-region search leaves of it.
        const auto reference = rig.folder / "reference.wav";
        ASSERT_EQ (test::tool ({ "sox", "-n", "-r", "48000", "-c", "1", "-b", "16", reference.getFullPathName(),
                                 "synth", juce::String (c.seconds), "sine", "440", "gain", "-6" }).exitCode, 0);
        // The reference goes through the same import and save as the source, so whatever the
        // importer trims from one it trims from the other. Its pool file is measured after the
        // second save, which therefore has to leave it in place.
        const auto expected = saveAndFindFirstSound (rig, reference);
        ASSERT_TRUE (expected.wav.existsAsFile());

        const auto source = c.source (rig, recording);
        // Makes sure the source really is at 44.1 kHz; at 48 kHz there would be nothing to convert
        // and the checks below would prove little.
        ASSERT_EQ (sourceRate (source), 44100.0) << c.what;
        const auto stored = saveAndFindFirstSound (rig, source);
        ASSERT_TRUE (stored.wav.existsAsFile()) << c.what << ": " << stored.wav.getFullPathName();

        EXPECT_EQ (soxiNumber ("-r", stored.wav), 48000.0) << c.what;
        // Frames stored unconverted but labelled 48 kHz would shorten 3 s to 3 * 44100 / 48000 =
        // 2.76 s, far outside this tolerance.
        EXPECT_NEAR (soxiNumber ("-D", stored.wav), soxiNumber ("-D", expected.wav), 0.01) << c.what << ": the sound keeps its length";

        const auto r = test::runPython ({ juce::File (SOLVANE_TESTS_DIR).getChildFile ("engine/sample_analysis.py").getFullPathName(),
                                          "pitch", stored.wav.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // The same mistake would raise the pitch to 440 * 48000 / 44100 = 478.9 Hz, so a tolerance
        // of 1 Hz catches it.
        EXPECT_NEAR (r.output.trim().getDoubleValue(), 440.0, 1.0) << c.what << ": aubio's pitch of the pool file";
        // The pitch stored in the preset is checked apart from the audio, since the two could
        // disagree even when the file is right.
        EXPECT_NEAR (stored.sound["pitch"].toString().getDoubleValue(), 440.0, 1.0) << c.what << ": the pitch the set gives it";
    }
}

TEST (SampleImporter, NamesInFileNames)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";

    ImporterRig rig;
    rig.writeTemplate (KiruMode::Chords, "Kiru_0000.veltpreset");
    rig.importer->lastSourceFile = rig.makeTone ("tone.wav").getFullPathName();

    const juce::String forty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    struct Case { juce::String name; juce::String namePart; };
    // The file name takes at most 19 characters of the name, after spaces are dropped. The
    // shortening applies to the file name alone: the preset loaded back still has its full name.
    const Case cases[] = {
        { forty, forty.substring (0, 19) },
        { "A name with spaces", "Anamewithspaces" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (rig.importer->savePreset (c.name, KiruMode::Chords, "Kiru")) << c.name;
        const juce::File saved (rig.importer->savedPresetFile);
        const auto expected = c.namePart + "_" + rig.importer->getPresetUuid().toString() + ".veltpreset";
        EXPECT_EQ (saved.getFileName(), expected);
        PresetEntry entry (KiruMode::Chords);
        ASSERT_TRUE (entry.load (saved).wasOk());
        EXPECT_EQ (entry.getName(), c.name);
    }
    // 19 letters, an underscore, 32 uuid digits and the 11 characters of the extension come to 63.
    // The last case, with 15 letters, comes to 59.
    EXPECT_EQ (juce::File (rig.importer->savedPresetFile).getFileName().length() <= 63, true);
}

TEST (SampleImporter, TwoSavesOfOneSoundAreTwoPresets)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";

    ImporterRig rig;
    rig.writeTemplate (KiruMode::Lead, "Kiru_0000.veltpreset");
    rig.importer->lastSourceFile = rig.makeTone ("tone.wav").getFullPathName();
    ASSERT_TRUE (rig.importer->savePreset ("Twice", KiruMode::Lead, "Kiru"));
    // Path and uuid are copied here because the next save overwrites both in the importer.
    const auto first = rig.importer->savedPresetFile;
    const auto firstUuid = rig.importer->getPresetUuid();
    ASSERT_TRUE (rig.importer->savePreset ("Twice", KiruMode::Lead, "Kiru"));
    EXPECT_NE (rig.importer->savedPresetFile, first);
    EXPECT_NE (rig.importer->getPresetUuid(), firstUuid);
    // Saving again under the same name adds a file and does not replace the first: the new uuid
    // keeps the two names apart.
    EXPECT_EQ (rig.userPresets (KiruMode::Lead).getNumberOfChildFiles (juce::File::findFiles, "*.veltpreset"), 2);
}

TEST (SampleImporter, ASaveInDrumsIsALeadPreset)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";

    ImporterRig rig;
    rig.writeTemplate (KiruMode::Lead, "Kiru_0000.veltpreset");
    rig.importer->lastSourceFile = rig.makeTone ("tone.wav").getFullPathName();
    EXPECT_EQ (SampleImporter::saveModeFor (KiruMode::Drums), KiruMode::Lead);
    EXPECT_EQ (SampleImporter::saveModeFor (KiruMode::Bass), KiruMode::Bass);
    // The one template is in the Lead folder, so the template search has to switch from Drums to
    // Lead as well, not just the place of the saved file.
    ASSERT_TRUE (rig.importer->savePreset ("Drummy", KiruMode::Drums, "Kiru"));
    EXPECT_EQ (juce::File (rig.importer->savedPresetFile).getParentDirectory(), rig.userPresets (KiruMode::Lead));
}

TEST (SampleImporter, AnUnwritablePresetsFolderFailsTheSave)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";

    // A read-only folder (not for root, who writes anywhere) and a file where the folder goes.
    for (const bool readOnly : { true, false })
    {
        // Root ignores the permission, so the read-only case would not fail for it; the case with
        // a file in the way still runs.
        if (readOnly && ::geteuid() == 0)
            continue;

        ImporterRig rig;
        rig.writeTemplate (KiruMode::Lead, "Kiru_0000.veltpreset");
        rig.importer->lastSourceFile = rig.makeTone ("tone.wav").getFullPathName();
        const auto lead = rig.importer->getUserCommonFolder().getChildFile ("Presets/Lead");
        if (readOnly)
        {
            ASSERT_TRUE (lead.createDirectory());
            // The folder exists but no file can be created in it, so the failure comes at writing
            // the preset.
            ASSERT_TRUE (lead.setReadOnly (true));
        }
        else
        {
            // The parent is a real folder and "Lead" is a plain file inside it, so the presets
            // folder cannot be created at all.
            ASSERT_TRUE (lead.getParentDirectory().createDirectory());
            ASSERT_TRUE (lead.replaceWithText ("in the way"));
        }

        struct Counter : juce::ChangeListener
        {
            int count = 0;
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        } counter;
        rig.importer->addChangeListener (&counter);

        test::ScopedLogCapture log;
        EXPECT_FALSE (rig.importer->savePreset ("Nowhere", KiruMode::Lead, "Kiru")) << readOnly;
        EXPECT_TRUE (log.contains ("ERROR writing preset file.")) << readOnly;
        EXPECT_EQ (rig.importer->savedPresetFile, "") << readOnly;
        // Folders are counted as well as files, so an emptied pool folder left behind would fail
        // this too. A User folder that was never made also gives 0.
        EXPECT_EQ (rig.samplePools().getChildFile ("User").findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0)
            << "no sample of a preset that was not saved is left";
        // Gives an announcement that was already posted the chance to arrive; without pumping, the
        // count would be 0 whatever the importer did.
        test::pumpMessages (50);
        EXPECT_EQ (counter.count, 0) << "nothing announced";
        rig.importer->removeChangeListener (&counter);
        // Entries of a read-only folder cannot be removed, so write permission is given back
        // before the rig and its test folder go.
        if (readOnly)
            lead.setReadOnly (false);
    }
}

TEST (SampleImporter, OutsideNamesStayInsideTheUserPool)
{
    if (! haveSox())
        GTEST_SKIP() << "sox missing";

    ImporterRig rig;
    rig.writeTemplate (KiruMode::Lead, "Kiru_0000.veltpreset");
    const auto dots = rig.makeTone ("...wav");   // base name ".."
    // The source's base name ".." is passed as the sample name too, so the import is tried with a
    // name that means the parent folder.
    ASSERT_TRUE (rig.importer->importMelodic (dots.getFullPathName(), dots.getFileNameWithoutExtension(), KiruMode::Lead));

    // Paths upwards, the parent folder itself, an absolute path and backslashes. Each save must
    // succeed, so such names are made into usable file names and not refused.
    for (juce::String name : { "../../x", "..", "/tmp/abs", "a\\..\\..\\b" })
        ASSERT_TRUE (rig.importer->savePreset (name, KiruMode::Lead, "Kiru")) << name;

    const auto userPool = rig.samplePools().getChildFile ("User");
    // Searches the entire test folder and not just the pool, so a WAV written a few levels too
    // high is found as well. The tone made above is the one file allowed outside.
    for (const auto& f : rig.folder.get().findChildFiles (juce::File::findFiles, true, "*.wav"))
    {
        if (f != dots)
        {
            EXPECT_TRUE (f.isAChildOf (userPool)) << f.getFullPathName();
        }
    }
    // The shared folder is accepted because the template written at the start lies there; the
    // saved presets belong in the user's Lead folder.
    for (const auto& f : rig.folder.get().findChildFiles (juce::File::findFiles, true, "*.veltpreset"))
        EXPECT_TRUE (f.getParentDirectory() == rig.userPresets (KiruMode::Lead) || f.getParentDirectory() == rig.sharedPresets (KiruMode::Lead))
            << f.getFullPathName();
    // The absolute name points outside the test folder, where the searches above do not look, so
    // it is checked by itself.
    EXPECT_FALSE (juce::File ("/tmp/abs").exists());
}
