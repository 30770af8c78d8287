// A device folder listing of 1,000 and 10,000 presets taken in as the program does: the link's
// thread turns the pulled records into the listing text (PelundFileFuncs::listingText), the
// message thread hands it to the second-generation instance, which enters every line into the
// preset library in steps and sorts the list. The names come in no order (a device lists its
// files as its file system holds them), none of them is on this computer. Two forms:
//   shown 0   the listing taken in, no page open
//   shown 1   the same with the presets page on screen at 375 x 667, showing the listed part:
//             its tiles follow the library, and the run ends once the page has painted
// Figures, as counters:
//   linkMs      the link thread's CPU time for the text
//   messageMs   the message thread's CPU time from the listing's arrival until its last line is
//               in (and, shown, the page has laid out and painted)
//   totalMs     the two together
//   perEntryUs  totalMs per entry, in microseconds: a 10,000-entry listing within 3x of ten times
//               the 1,000-entry one keeps this within 3x too
//   heapMB      what the process's resident memory grew by over the run (its idle size before,
//               the page already on screen, after handing back what earlier runs freed)
// The folders are the run's own temporary ones (SOLVANE_DOCUMENTS_DIR and the others). Run the
// Release build under Xvfb with SOLVANE_NO_OPENGL=1 (scripts/bench.sh device_listing_bench).
#include "device/commands/PelundFileFuncs.h"
#include "device/instances/PelundDeviceInstance.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "shell/ByteOrder.h"
#include "shell/SystemFolders.h"
#include "ui/model/SolvaneViewProperties.h"
#include "ui/library/PresetLibraryView.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <malloc.h>
#include <ctime>
#include <fstream>

namespace
{
    const juce::String serial { "K2A0001234" };
    const juce::String listedFolder { "/Presets/Drum" };     // the part the page shows first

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

    /** The listing records of `count` presets, as the device sends them: entry i names preset
        (i * 7919) mod count, so the names come in no order. */
    PelundFileFuncs::Bytes listingRecords (int count)
    {
        PelundFileFuncs::Bytes bytes;

        for (int i = 0; i < count; ++i)
        {
            const auto n = (int) (((juce::int64) i * 7919) % count);
            const auto name = "Preset%20" + juce::String (n) + "_" + juce::String::formatted ("%032x", n + 1) + ".veltpreset";
            const auto* text = name.toRawUTF8();
            bytes.insert (bytes.end(), text, text + name.getNumBytesAsUTF8());
            bytes.push_back (0);
            ByteOrder::appendBigEndian16 (bytes, 0x0010);
            ByteOrder::appendBigEndian16 (bytes, (std::uint16_t) (n * 7919));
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

    void runMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    void BM_TakeInListing (benchmark::State& state)
    {
        useOwnFolders();
        const auto count = (int) state.range (0);
        const bool shown = state.range (1) != 0;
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
            runMessages (50);

            const auto persistentTree = persistentRoot.getChildWithName ("PelundType");
            const auto runtimeTree = runtimeRoot.getChildWithName ("PelundType");
            CommProperties link;
            link.attachExisting (runtimeTree);
            link.setConnectedStatus (ConnectionStatus::connected, false);
            link.setHardwareSerialNumber (serial);
            KiruDeviceProperties device;
            device.attachExisting (runtimeTree);

            std::unique_ptr<PresetLibraryView> page;

            if (shown)
            {
                page = std::make_unique<PresetLibraryView> (SolvaneViewProperties ("PRESETS").getTree(), persistentTree, runtimeTree);
                page->setSize (375, 667);
                page->addToDesktop (0);
                page->setTopLeftPosition (0, 0);
                page->setVisible (true);
            }

            runMessages (300);
            // What earlier runs freed goes back to the system first: the growth is this run's own.
            malloc_trim (0);
            const auto idleMB = residentMB();

            // The link's thread (here the same thread, timed alone).
            const auto linkStart = threadCpuMs();
            const auto text = PelundFileFuncs::listingText (records);
            linkMs = threadCpuMs() - linkStart;

            const auto messageStart = threadCpuMs();
            device.setFileListDirectoryPath (listedFolder);
            device.setFileListDirectoryData (text);

            while (instance->getListingIntake().isEntering())
                runMessages (1);

            // The page's repaints and layouts that the last lines posted; idle time costs no CPU.
            if (shown)
                runMessages (300);

            messageMs = threadCpuMs() - messageStart;
            heapMB = residentMB() - idleMB;

            page.reset();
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

BENCHMARK (BM_TakeInListing)->ArgNames ({ "entries", "shown" })->ArgsProduct ({ { 1000, 10000 }, { 0, 1 } })
    ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
