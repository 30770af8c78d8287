// A device folder listing of 1,000 and 10,000 presets taken in as the program does: the link's
// thread turns the pulled records into the listing text (PelundFileFuncs::listingText), the
// message thread hands it to the second-generation instance, which enters every line into the
// preset library in steps and sorts the list. Figures, as counters:
//   linkMs      the link thread's CPU time for the text
//   messageMs   the message thread's CPU time from the listing's arrival until its last line is in
//   totalMs     the two together
//   perEntryUs  totalMs per entry, in microseconds: a 10,000-entry listing within 3x of ten times
//               the 1,000-entry one keeps this within 3x too
//   heapMB      what the process's resident memory grew by over the run (its idle size before)
// The folders are the run's own temporary ones (SOLVANE_DOCUMENTS_DIR and the others).
#include "device/commands/PelundFileFuncs.h"
#include "device/instances/PelundDeviceInstance.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "shell/ByteOrder.h"
#include "shell/SystemFolders.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace
{
    const juce::String serial { "K2A0001234" };

    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    double residentMB()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    /** The listing records of `count` presets, as the device sends them. */
    PelundFileFuncs::Bytes listingRecords (int count)
    {
        PelundFileFuncs::Bytes bytes;

        for (int i = 0; i < count; ++i)
        {
            const auto name = "Preset%20" + juce::String (i) + "_" + juce::String::formatted ("%032x", i + 1) + ".veltpreset";
            const auto* text = name.toRawUTF8();
            bytes.insert (bytes.end(), text, text + name.getNumBytesAsUTF8());
            bytes.push_back (0);
            ByteOrder::appendBigEndian16 (bytes, 0x0010);
            ByteOrder::appendBigEndian16 (bytes, (std::uint16_t) (i * 7919));
        }

        return bytes;
    }

    /** The instance with the link's trees but no link, as the directory sync's tests use it. */
    class LinklessInstance : public PelundDeviceInstance
    {
    public:
        LinklessInstance() : PelundDeviceInstance ({}) {}

        void createComm() override
        {
            CommProperties link;
            link.attachOrCreate (runtimeTree);
            KiruDeviceProperties mirror;
            mirror.attachOrCreate (runtimeTree);
            bindDeviceTrees();
        }
    };

    /** Folders of the run's own, never the user's. */
    void useOwnFolders()
    {
        static const auto root = [] {
            auto folder = SystemFolders::getTemporaryFolder().getChildFile ("solvane-listing-bench");
            folder.deleteRecursively();
            for (const auto* name : { "Documents", "Public", "Temp" })
                folder.getChildFile (name).createDirectory();
            setenv ("SOLVANE_DOCUMENTS_DIR", folder.getChildFile ("Documents").getFullPathName().toRawUTF8(), 1);
            setenv ("SOLVANE_PUBLIC_DOCUMENTS_DIR", folder.getChildFile ("Public").getFullPathName().toRawUTF8(), 1);
            setenv ("SOLVANE_TEMP_DIR", folder.getChildFile ("Temp").getFullPathName().toRawUTF8(), 1);
            return folder;
        }();
        juce::ignoreUnused (root);
    }

    void BM_TakeInListing (benchmark::State& state)
    {
        useOwnFolders();
        juce::ScopedJuceInitialiser_GUI juce;
        const auto count = (int) state.range (0);
        const auto records = listingRecords (count);
        double linkMs = 0, messageMs = 0, heapMB = 0;

        for (auto _ : state)
        {
            juce::ValueTree persistentRoot ("PersistentRoot"), runtimeRoot ("RuntimeRoot");
            auto instance = std::make_unique<LinklessInstance>();
            instance->initialise (persistentRoot, runtimeRoot);
            instance->attachAppProperties();
            instance->createComm();
            instance->createMediaManagers();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            const auto runtimeTree = runtimeRoot.getChildWithName ("PelundType");
            CommProperties link;
            link.attachExisting (runtimeTree);
            link.setConnectedStatus (ConnectionStatus::connected, false);
            link.setHardwareSerialNumber (serial);
            KiruDeviceProperties device;
            device.attachExisting (runtimeTree);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            const auto idleMB = residentMB();

            // The link's thread (here the same thread, timed alone).
            const auto linkStart = threadCpuMs();
            const auto text = PelundFileFuncs::listingText (records);
            linkMs = threadCpuMs() - linkStart;

            const auto messageStart = threadCpuMs();
            device.setFileListDirectoryPath ("/Presets/Lead");
            device.setFileListDirectoryData (text);

            while (instance->getListingIntake().isEntering())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            messageMs = threadCpuMs() - messageStart;
            heapMB = residentMB() - idleMB;

            instance.reset();
            FirmwareUpdaterService::deleteInstance();
        }

        state.counters["linkMs"] = linkMs;
        state.counters["messageMs"] = messageMs;
        state.counters["totalMs"] = linkMs + messageMs;
        state.counters["perEntryUs"] = (linkMs + messageMs) * 1000.0 / count;
        state.counters["heapMB"] = heapMB;
    }
}

BENCHMARK (BM_TakeInListing)->Arg (1000)->Arg (10000)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
