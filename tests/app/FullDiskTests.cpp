// Every save the user makes, on a real small file system with too little room left: each fails,
// says why in its own words, and leaves the earlier file byte for byte with nothing beside it;
// with room again, each succeeds and the file changes.
#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "engine/SampleSetManager.h"
#include "export/ExportFixture.h"
#include "firmware/service/FirmwareInstaller.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "library/PresetEntry.h"
#include "shell/SystemFolders.h"
#include "shell/ValueTreeFile.h"
#include "support/SmallFileSystem.h"
#include "support/TestHelpers.h"
#include "ui/library/MetadataContentBase.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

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
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return ! service.isThreadRunning(); }, 30000));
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
        { "firmware staging",  firmwareFile, firmwareStaging },
    };

    class FullDisk : public ::testing::TestWithParam<DiskCase> {};
}

TEST_P (FullDisk, ASaveWithTooLittleRoomFailsSaysWhyAndKeepsTheEarlierFile)
{
    const auto& c = GetParam();
    test::SmallFileSystem disk (1024 * 1024);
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
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzMIDI ")
                                  .replaceCharacter (' ', '_').toStdString();
                          });
