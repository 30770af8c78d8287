// Every save the user makes, on a real small file system with too little room left: each fails,
// says why in its own words, and leaves the earlier file byte for byte with nothing beside it;
// with room again, each succeeds and the file changes.
#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "engine/SampleSetManager.h"
#include "samples/SampleImporter.h"
#include "samples/SampleRecordController.h"
#include "samples/SamplesRig.h"
#include "export/ExportFixture.h"
#include "firmware/service/FirmwareInstaller.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "library/PresetEntry.h"
#include "shell/Pathfinder.h"
#include "shell/SystemFolders.h"
#include "shell/ValueTreeFile.h"
#include "support/SmallFileSystem.h"
#include "support/TestHelpers.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/ImageSelectorView.h"
#include "ui/library/LibraryViews.h"
#include "ui/library/MetadataContentBase.h"
#include "ui/perform/SampleView.h"
#include "ui/library/MetadataEditorDialogContent.h"
#include "ui/library/SongLibraryTileListActionsDialogContent.h"
#include "../ui/library/LibraryTestKit.h"
#include "ui/share/ShareExportRig.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Hidden names in a folder other than the file system's filler: left-over temporary files. */
    juce::StringArray hiddenIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != ".filler")
                names.add (entry.getFile().getFileName());

        return names;
    }

    juce::String bigText (int version)
    {
        return juce::String::repeatedString ("version " + juce::String (version) + " ", 20000);
    }

    /** One kind of save: where its file lies below the root, and a save of the given version that
        gives what the program said when it failed (empty when it succeeded). */
    struct DiskCase
    {
        const char* name;
        std::function<juce::File (const juce::File& root)> target;
        std::function<juce::String (const juce::File& root, int version, test::ScopedLogCapture& log)> save;
    };

    /** What the device sent, in a folder off the small file system: made while there is room. */
    juce::File receivedCopy (int version)
    {
        const auto copied = test::processRootFolder().getChildFile ("received")
                                .getChildFile ("Copied_0123456789abcdef0123456789abcdef.veltpreset");
        copied.getParentDirectory().createDirectory();
        copied.replaceWithText ("<PresetEntry description=\"" + bigText (version) + "\"/>");
        return copied;
    }

    juce::String presetSave (const juce::File& root, int version, test::ScopedLogCapture&)
    {
        PresetEntry preset (KiruMode::Drums);
        preset.setUuid (juce::Uuid ("0123456789abcdef0123456789abcdef"));
        preset.setName ("Full");
        preset.setDescription (bigText (version));
        const auto saved = preset.save (root.getChildFile ("Presets/Drum/Full_0123456789abcdef0123456789abcdef.veltpreset"));
        return saved.failed() ? saved.getErrorMessage() : juce::String();
    }

    juce::File libraryPreset (const juce::File&)
    {
        return SystemFolders::getDocumentsFolder().getChildFile ("Veltrano/Common/Presets/Drum/Copied_0123456789abcdef0123456789abcdef.veltpreset");
    }

    juce::String copyFromDevice (const juce::File& root, int version, test::ScopedLogCapture& log)
    {
        const auto copied = test::processRootFolder().getChildFile ("received").getChildFile (libraryPreset (root).getFileName());
        juce::ignoreUnused (version);

        if (MetadataContentBase::movePresetIntoLibrary (copied, 0) != juce::File())
            return {};

        EXPECT_TRUE (copied.existsAsFile()) << "the copy from the device stays when the move fails";
        const auto lines = log.lines();
        return lines.joinIntoString ("\n").fromFirstOccurrenceOf ("Moving the copied preset", true, false);
    }

    juce::String settingsSave (const juce::File& root, int version, test::ScopedLogCapture& log)
    {
        juce::ValueTree tree ("PersistentRoot");
        {
            ValueTreeFile settings;
            settings.useManualTicks();
            settings.bind (tree, root.getChildFile ("app.properties"));
            tree.setProperty ("UserUUID", bigText (version), nullptr);
            // Destruction writes what is unsaved, synchronously.
        }
        const auto text = log.lines().joinIntoString ("\n");
        return text.contains ("Failed to write") ? text.fromFirstOccurrenceOf ("Failed to write", true, false) : juce::String();
    }

    juce::File sampleFile (const juce::File& root)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile ("Pool"), false, "*.wav"))
            return entry.getFile();

        return root.getChildFile ("Pool/none.wav");
    }

    juce::String sampleSetWrite (const juce::File& root, int version, test::ScopedLogCapture&)
    {
        // The same sound each time, at another gain, so the same pool file is written again.
        static std::unique_ptr<juce::ValueTree> state;
        static std::unique_ptr<SampleSetManager> manager;
        static juce::StringArray errors;
        const auto source = root.getParentDirectory().getChildFile ("source.wav");

        if (version == 1)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (source.createOutputStream().release(), 48000, 1, 16, {}, 0));
            juce::AudioBuffer<float> sine (1, 48000);
            for (int i = 0; i < sine.getNumSamples(); ++i)
                sine.setSample (0, i, 0.5f * std::sin ((float) i * 0.0576f));
            writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
            writer.reset();

            state = std::make_unique<juce::ValueTree> ("VeltranoAudioEngine");
            manager = std::make_unique<SampleSetManager> (*state, 0, [] (int, const stSampleSet*, const int16_t* const*) {});
            manager->errorCallback = [] (const juce::String& e) { errors.add (e); };
            root.getChildFile ("Pool").createDirectory();
            manager->getSampleSetTree().setProperty (SampleSetUtilities::localDirectoryId, root.getFullPathName(), nullptr);

            juce::ValueTree sound (SampleSetUtilities::sampledSoundType);
            sound.setProperty (SampleSetUtilities::sampleIndexId, 0, nullptr);
            sound.setProperty (SampleSetUtilities::nameId, "Kick", nullptr);
            juce::ValueTree import (SampleSetUtilities::sampleFileImportType);
            import.setProperty (SampleSetUtilities::filePathId, source.getFullPathName(), nullptr);
            import.setProperty (SampleSetUtilities::pitchId, "440", nullptr);
            sound.appendChild (import, nullptr);
            manager->getSampleSetTree().appendChild (sound, nullptr);
        }
        else
        {
            SampleSetUtilities::findSampledSound (manager->getSampleSetTree(), 0).getChild (0)
                .setProperty (SampleSetUtilities::importGainId, juce::String (1.0 / version), nullptr);
        }

        errors.clear();
        manager->writeSampleSet (root.getChildFile ("Pool").getFullPathName());
        const auto said = errors.joinIntoString ("\n");

        if (version == 3)
        {
            manager.reset();
            state.reset();
        }

        return said;
    }

    /** Every file below the folder with its bytes, hidden ones too, the filler aside. */
    std::map<juce::String, juce::MemoryBlock> filesBelow (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            if (f.getFileName() != ".filler")
                f.loadFileAsData (files[f.getRelativePathFrom (folder)]);
        return files;
    }

    /**
        A sample saved as a preset as the sample page does it: the sound becomes the engine's
        instrument (importMelodic) and SAVE makes the Lead preset "Take" with its pool in
        SamplePools/User/Take. Each version is another tone (330 Hz + 110 Hz x version), recorded
        on a Null device or imported from a file, both off the small disk: only the pool and the
        presets lie on it.
    */
    struct SampleSave
    {
        enum Source { recording, import };

        EngineAudioSource engine;
        SampleImporter importer { engine };
        juce::AudioDeviceManager manager;
        juce::AudioSourcePlayer player;
        std::unique_ptr<SampleRecordController> recorder;
        juce::File sources = test::processRootFolder().getChildFile ("samples");

        static inline juce::String lastSaved;   // outlives the rig: the target of version 3

        SampleSave()
        {
            sources.createDirectory();
            PresetEntry preset (KiruMode::Lead);
            preset.setName ("Template");
            const auto folder = Pathfinder::getModePresetsFolder (importer.getSharedCommonFolder(), KiruMode::Lead, true);
            EXPECT_TRUE (folder.getChildFile ("Kiru_0000.veltpreset").replaceWithText (MediaEntry::toFileText (preset.getTree())));
        }

        ~SampleSave()
        {
            recorder.reset();
            manager.closeAudioDevice();
        }

        static juce::AudioBuffer<float> tone (int version, double rate)
        {
            return test::SamplesRig::sine (1, (int) rate, rate, 330.0 + 110.0 * version, 0.5f);   // whole cycles in a second
        }

        juce::File record (int version)
        {
            test::TemporaryFolderOn temporary (sources.getChildFile ("tmp"));
            NullAudioDevice::Settings settings;
            settings.numInputs = 1;
            settings.inputLoop = tone (version, 48000.0);
            settings.manualPumping = true;
            EXPECT_EQ (NullAudioDeviceType::openNullDevice (manager, std::move (settings), 48000.0, 512, test::SamplesRig::bits ({ 0 })), "");
            auto* device = dynamic_cast<NullAudioDevice*> (manager.getCurrentAudioDevice());
            recorder = std::make_unique<SampleRecordController> (manager, player);
            if (device == nullptr || ! recorder->startRecording())
                return {};
            for (int i = 0; i < 94; ++i)   // a second
            {
                device->pump (1);
                juce::Thread::sleep (2);
            }
            recorder->stopRecording();
            return recorder->getTempFile();
        }

        juce::File importFile (int version)
        {
            const auto file = sources.getChildFile ("Take" + juce::String (version) + ".wav");
            file.deleteFile();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
            const auto audio = tone (version, 44100.0);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            return file;
        }

        /** Empty when saved; else what the page shows under "Error creating new preset.". The
            disk's files and the source are checked to be as they were. */
        juce::String save (Source kind, int version)
        {
            const auto source = kind == recording ? record (version) : importFile (version);
            EXPECT_TRUE (source.existsAsFile());
            juce::MemoryBlock sourceBytes;
            source.loadFileAsData (sourceBytes);
            const auto home = SystemFolders::getDocumentsFolder().getParentDirectory();
            const auto before = filesBelow (home);

            importer.importMelodic (source.getFullPathName(), "Take", KiruMode::Lead);
            if (importer.savePreset ("Take", KiruMode::Lead, SampleView::templatePrefix))
            {
                lastSaved = importer.savedPresetFile;
                return {};
            }

            EXPECT_TRUE (filesBelow (home) == before) << "every earlier file as it was, nothing new beside them";
            juce::MemoryBlock kept;
            EXPECT_TRUE (source.loadFileAsData (kept) && kept == sourceBytes) << "the recording or file is kept";
            return importer.getLastError();
        }
    };

    /** The first sample of the last preset saved: the sound itself, in its pool folder. */
    juce::File lastSavedSample (const juce::File&)
    {
        PresetEntry preset (KiruMode::Lead);
        if (SampleSave::lastSaved.isEmpty() || preset.load (juce::File (SampleSave::lastSaved)).failed())
            return {};
        const auto sound = preset.getTree().getChildWithName ("SoundPreset").getChildWithName ("SampleSet").getChild (0);
        return SystemFolders::getDocumentsFolder().getChildFile ("Veltrano/Common/SamplePools")
                   .getChildFile (sound["pool"].toString()).getChildFile (sound["subdirectory"].toString())
                   .getChildFile (sound["fileName"].toString());
    }

    juce::String sampleSave (SampleSave::Source kind, int version)
    {
        static std::unique_ptr<SampleSave> rig;
        if (version == 1)
        {
            SampleSave::lastSaved.clear();
            rig = std::make_unique<SampleSave>();
        }
        const auto said = rig->save (kind, version);
        if (version == 3)
            rig.reset();
        return said;
    }

    juce::String midiExport (const juce::File& root, int version, test::ScopedLogCapture& log)
    {
        exporttest::ExportRun run (root.getChildFile ("Song.mid"));
        run.start ("midi", exporttest::makeSong ("Song", 120.0f), 200 * version);

        if (! run.waitForEnd())
            return "the export did not end";

        if (run.log.statuses.contains ("success"))
            return {};

        return log.lines().joinIntoString ("\n").fromFirstOccurrenceOf ("Export failed", true, false);
    }

    juce::File roadSongFile;

    /** A song of the user's in the library, its file in the user's songs folder, under the
        library's views with the messages they show recorded: what a user clicks in. */
    struct SongRoad
    {
        SongRoad()
        {
            controller.setSize (375, 667);
            controller.setTrees (trees.application, trees.device);
            registerLibraryViews (controller);
            controller.registerView (ViewNames::messageDialog, [this] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v)
                                     -> std::unique_ptr<SolvaneView>
            {
                messages.push_back (d.getChildWithName ("MessageDialog").createCopy());
                return std::make_unique<SolvaneDialog> (d, a, v);
            });
            controller.navigateHome (ViewNames::songs);

            song = libtest::makeSong ({ "Full" });
            // Bigger than the room left, and small enough for the editor's field to lay out at once.
            song.setProperty ("description", juce::String::repeatedString ("A long description. ", 1000), nullptr);
            const auto file = SongLibrary::userSongFile ("Full", juce::Uuid (song["uuid"].toString()));
            roadSongFile = file;
            SongEntry entry (song);
            entry.setUrl (file);
            EXPECT_TRUE (entry.save (file).wasOk());
            MediaLocations (MediaLocations::Ids::SongLocations, trees.application)
                .addUrl (entry.getUuid(), juce::URL (file), MediaLocations::computeCrc (juce::URL (file)));
            trees.songLibrary().appendChild (song, nullptr);
        }

        ~SongRoad()
        {
            controller.clearViews();
        }

        /** A view of the song opened as its opener would, and the dialog's content. */
        template <typename Content>
        Content* open (const juce::String& viewName)
        {
            SolvaneViewProperties request (viewName, true);
            request.getTree().setProperty ("Uuid", song["uuid"], nullptr);
            request.setReferenceType ("SongEntry");
            controller.navigateTo (request.getTree());
            auto* dialog = dynamic_cast<SolvaneDialog*> (controller.getCurrentView());
            return dialog != nullptr ? dynamic_cast<Content*> (dialog->getContent()) : nullptr;
        }

        /** What the one message shown since `before` said: empty when it is a plain message that
            says the action was done, its text otherwise. */
        juce::String saidSince (size_t before, const std::function<bool (const juce::String&)>& saysDone) const
        {
            if (messages.size() != before + 1)
                return "messages shown: " + juce::String ((int) (messages.size() - before));

            const auto& message = messages.back();
            const auto text = message["MessageProperty"].toString();
            return message["DialogTypeProperty"].toString() == "message" && saysDone (text) ? juce::String() : text;
        }

        libtest::Trees trees;
        ViewController controller;
        std::vector<juce::ValueTree> messages;
        juce::ValueTree song;
    };

    std::unique_ptr<SongRoad>& songRoad (int version)
    {
        static std::unique_ptr<SongRoad> road;

        if (version == 1)
            road = std::make_unique<SongRoad>();

        return road;
    }

    juce::File latestDuplicate;

    juce::Array<juce::File> songFiles()
    {
        return SongLibrary::userSongFile ("x", juce::Uuid()).getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.veltsong");
    }

    juce::String songDuplicate (const juce::File&, int version, test::ScopedLogCapture&)
    {
        auto& road = songRoad (version);
        const auto before = songFiles();
        const auto shown = road->messages.size();
        auto* sheet = road->open<SongLibraryTileListActionsDialogContent> (ViewNames::songListActions);
        EXPECT_NE (sheet, nullptr);

        if (sheet == nullptr)
            return "no sheet";

        sheet->getDuplicateButton().triggerClick();
        test::pumpMessagesUntil ("a message", [&] { return road->messages.size() > shown; });
        const auto folder = before[0].getParentDirectory().getFullPathName();
        const auto said = road->saidSince (shown, [&] (const juce::String& text)
                                           { return text.startsWith ("Full is duplicated as ") && text.endsWith (" in " + folder + "."); });
        const auto after = songFiles();

        if (said.isEmpty())
        {
            for (const auto& file : after)
                if (! before.contains (file))
                    latestDuplicate = file;
        }
        else
        {
            EXPECT_EQ (after, before) << "no copy, whole or cut, is left when the duplicate fails";
        }

        if (version == 3)
            road.reset();

        return said;
    }

    juce::String coverChange (const juce::File&, int version, test::ScopedLogCapture&)
    {
        auto& road = songRoad (version);
        const auto shown = road->messages.size();
        auto* editor = road->open<MetadataEditorDialogContent> (ViewNames::metadataEditor);
        EXPECT_NE (editor, nullptr);

        if (editor == nullptr)
            return "no editor";

        editor->getCoverButton().triggerClick();
        test::pumpMessagesUntil ("the image selector", [&] { return dynamic_cast<ImageSelectorView*> (road->controller.getCurrentView()) != nullptr; });
        auto* selector = dynamic_cast<ImageSelectorView*> (road->controller.getCurrentView());
        EXPECT_NE (selector, nullptr);

        if (selector == nullptr)
            return "no image selector";

        const auto cover = "Cover" + juce::String (version) + "_2fa91425cb0088539d2c67eda13ffe79.png";
        const auto libraryCover = [&road]
        {
            SongLibrary library;
            library.attachExisting (road->trees.device);
            return library.findByUuid (juce::Uuid (road->song["uuid"].toString())).getChildWithName ("Visuals")
                       .getChildWithName ("CoverArt")["coverImageRef"].toString();
        };
        const auto coverBefore = libraryCover();
        selector->chooseImage (juce::File ("/somewhere").getChildFile (cover));
        editor->save();
        test::pumpMessages (50);

        const auto said = road->messages.size() == shown ? juce::String() : road->saidSince (shown, [] (const juce::String&) { return false; });
        EXPECT_EQ (libraryCover(), said.isEmpty() ? cover : coverBefore) << "the library's song changes only with its file";

        // The message, then the editor with the user's choice, which a close drops.
        road->controller.clearViews();
        road->controller.navigateHome (ViewNames::songs);

        if (version == 3)
            road.reset();

        return said;
    }

    /** Share to WAV or MIDI by the share dialog in a view controller, its save dialog answered
        with Song.wav or Song.mid below the root: what the message over the dialog says when the
        export failed (the dialog stays under it for another try); empty when it succeeded and
        said where the file went. The file changes with each version: a slower tempo makes a
        longer WAV, more repeats a longer MIDI file. */
    juce::String shareExport (const juce::String& kind, const juce::File& file, int version)
    {
        // Lead plays 96 short notes a bar, so that 30 repeats of the MIDI file are some 40 KiB.
        looptest::LoopBuilder lead;
        for (uint32_t i = 0; i < 96; ++i)
            lead.note (i * 20, 0, (uint8_t) (60 + i % 12), 100, 0, 10);
        juce::ValueTree song ("SongEntry");
        song.setProperty ("name", "Song", nullptr);
        song.setProperty ("tempo", 240.0f - 20.0f * (float) (version - 1), nullptr);
        song.appendChild (looptest::makePart ("Lead", lead.bytes, 1), nullptr);

        sharetest::ShareRig rig (song);
        if (! rig.share (kind, file, kind == "MIDI" ? 30 * version : 1))
            return "the export did not end";

        const auto said = rig.message();
        if (said == file.getFileName() + " is saved in " + file.getParentDirectory().getFullPathName() + ".")
            return {};
        EXPECT_EQ (rig.views(), juce::StringArray ({ "Root", ViewNames::shareSong, ViewNames::messageDialog }))
            << "the message comes over the share dialog";
        return said.isEmpty() ? juce::String ("nothing was said") : said;
    }

    juce::String shareToWav (const juce::File& root, int version, test::ScopedLogCapture&)
    {
        return shareExport ("Audio", root.getChildFile ("Song.wav"), version);
    }

    juce::String shareToMidi (const juce::File& root, int version, test::ScopedLogCapture&)
    {
        return shareExport ("MIDI", root.getChildFile ("Song.mid"), version);
    }

    /** An update archive of the user's own (a ZIP of one Kiru 2 file), off the small file system. */
    juce::File updateArchive (int version)
    {
        const auto archive = test::processRootFolder().getChildFile ("received").getChildFile ("update.zip");
        archive.getParentDirectory().createDirectory();
        archive.deleteFile();

        juce::ZipFile::Builder builder;
        const auto text = bigText (version);
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, "kiru.bin", {});
        juce::FileOutputStream out (archive);
        builder.writeToStream (out, nullptr);
        return archive;
    }

    /** Says every file went on, so that the job ends well when the unpack did. */
    struct AcceptingInstaller : FirmwareInstaller
    {
        void installUpdate (FirmwareUpdaterService& service) override
        {
            service.setStatusAndLog (FirmwareUpdateProperties::Status::uploadSuccessful);
        }
    };

    juce::File firmwareFile (const juce::File& root)
    {
        return root.getChildFile ("UpdateUtilities/dropped/kiru.bin");
    }

    juce::String firmwareStaging (const juce::File& root, int version, test::ScopedLogCapture&)
    {
        // A connected Kiru 2, for the generation check.
        juce::ValueTree branch ("PelundType");
        CommProperties link;
        link.attachOrCreate (branch);
        link.setHardwareSerialNumber ("0123456789");
        link.setConnectedStatus (ConnectionStatus::connected, true);
        KiruDeviceProperties device;
        device.attachOrCreate (branch);

        const auto archive = updateArchive (version);
        FirmwareUpdaterService::deleteInstance();
        auto& service = FirmwareUpdaterService::getInstance (root.getChildFile ("UpdateUtilities").getFullPathName(), {}, branch);
        service.setInstaller (std::make_unique<AcceptingInstaller>());

        EXPECT_TRUE (service.updateFromFiles ({ archive.getFullPathName() }, "/dev/ttyTEST0"));
        EXPECT_TRUE (test::pumpMessagesUntil ("the firmware service's thread to end", [&] { return ! service.isThreadRunning(); }));
        const auto said = service.getLastError();
        FirmwareUpdaterService::deleteInstance();
        test::pumpMessages (20);

        EXPECT_EQ (hiddenIn (root.getChildFile ("UpdateUtilities")), juce::StringArray()) << "nothing is left beside the folder";
        return said;
    }

    const DiskCase diskCases[] = {
        { "preset save",       [] (const juce::File& r) { return r.getChildFile ("Presets/Drum/Full_0123456789abcdef0123456789abcdef.veltpreset"); }, presetSave },
        { "copy from device",  libraryPreset, copyFromDevice },
        { "settings save",     [] (const juce::File& r) { return r.getChildFile ("app.properties"); }, settingsSave },
        { "sample set write",  sampleFile, sampleSetWrite },
        { "MIDI export",       [] (const juce::File& r) { return r.getChildFile ("Song.mid"); }, midiExport },
        { "recording saved as a preset", lastSavedSample,
          [] (const juce::File&, int version, test::ScopedLogCapture&) { return sampleSave (SampleSave::recording, version); } },
        { "import saved as a preset", lastSavedSample,
          [] (const juce::File&, int version, test::ScopedLogCapture&) { return sampleSave (SampleSave::import, version); } },
        { "song duplicate",    [] (const juce::File&) { return latestDuplicate; }, songDuplicate },
        { "cover change",      [] (const juce::File&) { return roadSongFile; }, coverChange },
        { "share to WAV",      [] (const juce::File& r) { return r.getChildFile ("Song.wav"); }, shareToWav },
        { "share to MIDI",     [] (const juce::File& r) { return r.getChildFile ("Song.mid"); }, shareToMidi },
        { "firmware staging",  firmwareFile, firmwareStaging },
    };

    class FullDisk : public ::testing::TestWithParam<DiskCase>
    {
    protected:
        /** A case that stopped early leaves no song road for the end of the process to destroy. */
        void TearDown() override    { songRoad (0).reset(); }
    };
}

TEST_P (FullDisk, ASaveWithTooLittleRoomFailsSaysWhyAndKeepsTheEarlierFile)
{
    const auto& c = GetParam();
    // 2 MiB: room for a WAV file of a few seconds and its replacement beside it.
    test::SmallFileSystem disk (2 * 1024 * 1024);
    test::ScopedFolderOverrides overrides (disk / "home");
    const auto root = disk / "items";
    ASSERT_TRUE (root.createDirectory().wasOk());
    const auto reason = disk.isMounted() ? "No space left on device" : "File too large";

    {
        test::ScopedLogCapture log;
        receivedCopy (1);
        ASSERT_EQ (c.save (root, 1, log), "") << "with room, the first save succeeds";
    }

    const auto target = c.target (root);
    const auto earlier = bytesOf (target);
    ASSERT_GT (earlier.getSize(), 0u) << target.getFullPathName();

    receivedCopy (2);

    {
        test::ScopedLogCapture log;
        disk.leaveRoom (4096);
        const auto said = c.save (root, 2, log);
        disk.makeRoom();

        EXPECT_TRUE (said.contains (reason)) << "what was said: " << said;
        EXPECT_TRUE (said.contains (target.getParentDirectory().getFullPathName())) << "the path is named: " << said;
        EXPECT_EQ (bytesOf (target), earlier) << "the earlier file is kept byte for byte";
        EXPECT_EQ (hiddenIn (target.getParentDirectory()), juce::StringArray()) << "no temporary file is left";
    }

    receivedCopy (3);

    {
        test::ScopedLogCapture log;
        EXPECT_EQ (c.save (root, 3, log), "") << "with room again, the save succeeds";
        EXPECT_NE (bytesOf (c.target (root)), earlier);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, FullDisk, ::testing::ValuesIn (diskCases),
                          [] (const ::testing::TestParamInfo<DiskCase>& param)
                          {
                              return juce::String (param.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzMIDIWAV ")
                                  .replaceCharacter (' ', '_').toStdString();
                          });
