/*
 * Lets the tests run complete device instances without hardware and away from the user's own
 * folders. idleLinkOptions() supplies a link with nothing to connect to, and makeBundle() the
 * archive an instance unpacks. The two recording classes append to a list the test owns, so device
 * and UI steps can be seen in one common order. InstanceTest holds the folders and root trees and
 * deletes the process-wide firmware service after each test.
 */
#pragma once

#include "device/instances/DeviceTypeRegistry.h"
#include "device/instances/PelundDeviceInstance.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "harness/FakeMidiSystem.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace instances_test
{
    /** A link that finds no serial port and no MIDI device: it starts its threads and waits. */
    inline CommOptions idleLinkOptions()
    {
        /* Each call makes its own FakeMidiSystem, so links with options from separate calls do not
           share one. */
        CommOptions options;
        options.listSerialPorts = [] { return juce::StringArray(); };
        options.midiSystem = std::make_shared<FakeMidiSystem>();
        return options;
    }

    /** A ZIP archive in memory with the given entries (path, content), deflated. */
    inline juce::MemoryBlock makeBundle (const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        juce::ZipFile::Builder builder;

        /* The builder takes ownership of the stream, and the stream keeps its own copy of the
           text. The 9 asks for the strongest compression. The fixed time, where month 0 is
           January, keeps the clock out of the archive. */
        for (const auto& [path, content] : entries)
            builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true),
                              9, path, juce::Time (2026, 0, 1, 12, 0));

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    /** The UI side of a type, recording what the registry asks of it. */
    class TestUiInstance : public UiInstance
    {
    public:
        TestUiInstance (const juce::Identifier& deviceTypeId, juce::StringArray& callsToUse)
            : UiInstance (deviceTypeId), calls (callsToUse) {}

        /* The prefix tells this call apart from the device instance's entries when both write to
           the same list. */
        void attach() override                      { calls.add ("ui.attach"); }
        /* Left out of the record on purpose of the list: a test that compares calls will not see
           it. */
        void registerViews (ViewController&) override {}

        juce::StringArray& calls;
    };

    /** The second-generation instance, recording each operation before running it. */
    class RecordingPelundInstance : public PelundDeviceInstance
    {
    public:
        RecordingPelundInstance (CommOptionsSource source, juce::StringArray& callsToUse, const juce::MemoryBlock* bundleToUse)
            : PelundDeviceInstance (std::move (source)), calls (callsToUse), bundle (bundleToUse) {}

        /* The name is added before the base class runs, so if one operation calls another of
           these, the outer one is listed first. */
        void initialise (juce::ValueTree p, juce::ValueTree r) override   { calls.add ("initialise");                PelundDeviceInstance::initialise (p, r); }
        void attachAppProperties() override                                 { calls.add ("attachAppProperties");       PelundDeviceInstance::attachAppProperties(); }
        void createComm() override                                          { calls.add ("createComm");                PelundDeviceInstance::createComm(); }
        void startFirmwareUpdateCheck() override                            { calls.add ("startFirmwareUpdateCheck");  PelundDeviceInstance::startFirmwareUpdateCheck(); }
        void createMediaManagers() override                                 { calls.add ("createMediaManagers");       PelundDeviceInstance::createMediaManagers(); }
        void enable() override                                              { calls.add ("enable");                    PelundDeviceInstance::enable(); }
        void disable() override                                             { calls.add ("disable");                   PelundDeviceInstance::disable(); }

        /* A null bundle gives empty bytes, the case of a program without content. Otherwise the
           bytes are those of the test's own block. */
        ArchiveBytes getContentBundle() const override
        {
            return bundle != nullptr ? ArchiveBytes { bundle->getData(), bundle->getSize() } : ArchiveBytes {};
        }

        juce::StringArray& calls;
        /* Not owned, and may be null; the block must outlive the instance. */
        const juce::MemoryBlock* bundle;
    };

    /** Root trees, folders of its own and a clean firmware service for each test. */
    class InstanceTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            /* Runs after the test's body, so instances held in local variables are already gone
               when the service is deleted. */
            FirmwareUpdaterService::deleteInstance();
        }

        /* Must stay above overrides, which is built from it and, in reverse order, destroyed
           before it. */
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides { folder.get() };
        juce::ValueTree persistentRoot { "PersistentRoot" };
        juce::ValueTree runtimeRoot { "RuntimeRoot" };
    };
}
