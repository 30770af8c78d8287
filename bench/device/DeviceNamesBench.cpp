// The names of the presets only the device holds, read over the link as the program does: the
// second-generation instance with its real link to the Python device peer (kiru_peer.py over a
// socat pair), whose store holds `presets` presets spread over the four preset folders, none of
// them on this computer. Each file's name is its preset's name without the spaces
// ("KitDusk0042_<uuid>.veltpreset" for "Kit Dusk 0042"), so the library first shows the stand-ins
// named after the files and then, one by one, the names inside. The presets page is on screen at
// 375 x 667, on the device's active mode (Drums), and the settings are kept in an "app.properties"
// of the run's own, as the program keeps them.
//   names/10000        the first connection: every name read (or the run's 300 s are up)
// Figures, as counters (times from the link's connection, in seconds):
//   listed_s           every preset is in the library (the listings entered)
//   first_page_s       every tile in the page's view shows the name inside its file, from the moment
//                      the page was scrolled to the first of the device's presets once they were
//                      listed (they follow the factory presets, which fill its top; goal: 2 s)
//   all_named_s        every preset shows it (goal: 30 s; 0 when the run ended first)
//   named              the presets that show it at the end, and names_per_s their rate
//   max_poll_gap_ms    the longest time between two high-priority polls (the active mode's GET,
//                      as the peer saw them) from the connection until the last name (goal: 250 ms);
//                      max_poll_gap_names_ms the same once every preset was listed
//   cpu_s              the program's processor time over the same span, every thread but the
//                      harness's reader of the peer's events; cpu_ms_per_name the same per name
//   cache_bytes_per_name  what the names add to the saved settings (their XML as app.properties
//                      holds it, with and without the names; goal: under 200)
//   app_properties_kb  the saved file at the end
// The folders are the run's own (SOLVANE_DOCUMENTS_DIR and the others). Run the Release build
// under Xvfb with SOLVANE_NO_OPENGL=1 (scripts/bench.sh device_names_bench); the peer needs
// python3-serial, python3-crcmod and socat.
#include "harness/DevicePeerProcess.h"
#include "harness/PeerLinkOptions.h"
#include "support/TestHelpers.h"

#include "comm/state/CommProperties.h"
#include "device/instances/PelundDeviceInstance.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "library/MediaEntry.h"
#include "library/MediaLocations.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "shell/ValueTreeFile.h"
#include "ui/library/PresetLibraryView.h"
#include "ui/model/SolvaneViewProperties.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace
{
    constexpr double runLimitSeconds = 300.0;
    const char* const folderWords[] { "Kit", "Bass", "Chord", "Lead" };
    const char* const folderNames[] { "Drum", "Bass", "Chord", "Lead" };
    const char* const moods[] { "Dusk", "Glass", "Warm", "Deep", "Bright", "Soft", "Wide", "Dry" };

    double nowSeconds()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** The process's processor time in seconds. */
    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
             + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1.0e6;
    }

    juce::String readSmallFile (const juce::String& path)
    {
        std::ifstream in (path.toStdString());
        std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        return juce::String (text);
    }

    /** The calling thread's processor time in seconds. */
    double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec / 1.0e9;
    }

    /** The processor time of the threads the main thread started without naming them (they carry
        its name): the peer harness's event reader, which is no part of the program. */
    double harnessThreadsCpuSeconds()
    {
        const auto self = (int) getpid();
        const auto mainName = readSmallFile ("/proc/self/task/" + juce::String (self) + "/comm").trim();
        double seconds = 0.0;

        if (auto* dir = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (dir))
            {
                const auto tid = juce::String (entry->d_name).getIntValue();

                if (tid <= 0 || tid == self)
                    continue;

                const auto task = "/proc/self/task/" + juce::String (tid);

                if (readSmallFile (task + "/comm").trim() != mainName)
                    continue;

                // utime and stime are fields 14 and 15, after the name in parentheses.
                const auto stat = readSmallFile (task + "/stat").fromLastOccurrenceOf (")", false, false);
                const auto fields = juce::StringArray::fromTokens (stat, " ", "");
                if (fields.size() > 13)
                    seconds += (fields[12].getDoubleValue() + fields[13].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK);
            }

            closedir (dir);
        }

        return seconds;
    }

    /** The preset files of the device's store, and what each one's name inside is, by uuid. */
    std::unordered_map<juce::String, juce::String> writeStore (const juce::File& store, int count)
    {
        std::unordered_map<juce::String, juce::String> names;

        for (int i = 0; i < count; ++i)
        {
            const int folder = i % 4;
            const auto inside = juce::String (folderWords[folder]) + " " + moods[(i / 4) % 8] + " " + juce::String (i).paddedLeft ('0', 5);
            const juce::Uuid uuid (juce::String::formatted ("%08x", i + 1) + "4b1d4e5f8a9b0c1d2e3f4a5b");

            PresetEntry preset (static_cast<KiruMode::ModeId> (folder));
            preset.setUuid (uuid);
            preset.setName (inside);

            const auto file = store.getChildFile ("Presets").getChildFile (folderNames[folder])
                                   .getChildFile (inside.removeCharacters (" ") + "_" + uuid.toString() + ".veltpreset");
            file.getParentDirectory().createDirectory();
            file.replaceWithText (MediaEntry::toFileText (preset.getTree()));
            names[uuid.toString()] = inside;
        }

        return names;
    }

    /** The XML of a tree as the settings file holds it. */
    size_t xmlBytes (const juce::ValueTree& tree)
    {
        if (auto xml = tree.createXml())
            return (size_t) xml->toString().getNumBytesAsUTF8();

        return 0;
    }

    /** The persistent tree without the names read from device files: the "DeviceNames" cache, and
        the names kept on device copies' locations. */
    juce::ValueTree withoutNames (const juce::ValueTree& persistentRoot)
    {
        auto copy = persistentRoot.createCopy();
        std::function<void (juce::ValueTree)> strip = [&strip] (juce::ValueTree tree)
        {
            for (int i = tree.getNumChildren(); --i >= 0;)
            {
                auto child = tree.getChild (i);

                if (child.hasType ("DeviceNames"))
                    tree.removeChild (i, nullptr);
                else
                    strip (child);
            }

            if (tree.hasType (MediaLocations::Ids::Location))
                tree.removeProperty ("name", nullptr);
        };
        strip (copy);
        return copy;
    }

    void runMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** The presets of the library that show the name inside their files. */
    int countNamed (const juce::ValueTree& library, const std::unordered_map<juce::String, juce::String>& names, int* listed)
    {
        int named = 0, all = 0;

        for (const auto& list : library)
        {
            for (const auto& entry : list)
            {
                const auto found = names.find (entry[MediaEntry::Ids::uuid].toString());

                if (found == names.end())
                    continue;

                ++all;
                named += entry[MediaEntry::Ids::name].toString() == found->second ? 1 : 0;
            }
        }

        *listed = all;
        return named;
    }

    /** Whether the page's view is full of presets, every one of the device's showing its name inside. */
    bool firstPageNamed (PresetLibraryView& page, const std::unordered_map<juce::String, juce::String>& names)
    {
        auto* list = page.getTileList();

        if (list == nullptr)
            return false;

        const auto shown = list->getShownArea();
        int inView = 0, fromDevice = 0;

        for (int i = 0; i < list->getNumTiles(); ++i)
        {
            const auto cell = list->getCellBounds (i);

            if (cell.getY() >= shown.getBottom())
                break;

            if (! cell.intersects (shown))
                continue;

            const auto entry = list->getEntry (i);

            if (! entry.isValid())
                continue;

            ++inView;
            const auto found = names.find (entry[MediaEntry::Ids::uuid].toString());

            // The factory presets beside the device's own have their names already.
            if (found == names.end())
                continue;

            if (entry[MediaEntry::Ids::name].toString() != found->second)
                return false;

            ++fromDevice;
        }

        // A view of factory presets alone says nothing.
        return inView > 0 && fromDevice > 0;
    }

    /** Scrolls the page, as a user would, to the first of the device's presets, which follow the
        factory presets in its name order (and a preset named from its file goes before those
        still named after theirs, so that the view stays on the named ones); false when it shows none. */
    bool scrollToTheDevicesPresets (PresetLibraryView& page, const std::unordered_map<juce::String, juce::String>& names)
    {
        auto* list = page.getTileList();
        auto* viewport = page.getViewport();
        int first = -1;

        for (int i = 0; list != nullptr && i < list->getNumTiles(); ++i)
        {
            if (names.count (list->getEntry (i)[MediaEntry::Ids::uuid].toString()) > 0)
            {
                first = i;
                break;
            }
        }

        if (viewport == nullptr || first < 0)
            return false;

        viewport->setViewPosition (0, list->getCellBounds (first).getY());
        return true;
    }

    /** The longest time between two of the active mode's polls (GET 1/3) in the peer's record, in
        [from, to] on the peer's clock. */
    double maxPollGapMs (const PeerRecord& record, double from, double to)
    {
        double last = 0.0, widest = 0.0;

        for (const auto& frame : record.frames())
        {
            if (frame.time < from || frame.time > to || ! frame.startsWith ({ 0x02, 0x01, 0x00, 0x03 }))
                continue;

            if (last > 0.0)
                widest = juce::jmax (widest, (frame.time - last) * 1000.0);

            last = frame.time;
        }

        return widest;
    }

    /** The instance with the link to the peer, as the program starts it. */
    class LinkedInstance : public PelundDeviceInstance
    {
    public:
        explicit LinkedInstance (const juce::String& port)
            : PelundDeviceInstance ([port] { return peerLinkOptions (port); }) {}
    };

    void BM_DeviceNames (benchmark::State& state)
    {
        const auto count = (int) state.range (0);

        for (auto _ : state)
        {
            test::ScopedTestFolder folder;
            test::ScopedFolderOverrides overrides { folder.get() };
            const auto names = writeStore (folder / "store", count);

            DevicePeerProcess peer;
            (folder / "link").createDirectory();

            if (! peer.start (folder / "link", { "--store", (folder / "store").getFullPathName() }))
            {
                state.SkipWithError ("the peer did not start (python3-serial, python3-crcmod, socat)");
                return;
            }

            juce::ValueTree persistentRoot ("PersistentRoot"), runtimeRoot ("RuntimeRoot");
            auto settings = std::make_unique<ValueTreeFile>();
            const auto settingsFile = folder / "app.properties";
            settings->bind (persistentRoot, settingsFile);

            auto instance = std::make_unique<LinkedInstance> (peer.getPortPath());
            instance->initialise (persistentRoot, runtimeRoot);
            instance->attachAppProperties();
            instance->createComm();
            instance->createMediaManagers();

            const auto persistentTree = persistentRoot.getChildWithName ("PelundType");
            const auto runtimeTree = runtimeRoot.getChildWithName ("PelundType");

            auto page = std::make_unique<PresetLibraryView> (SolvaneViewProperties ("PRESETS").getTree(), persistentTree, runtimeTree);
            page->setSize (375, 667);
            page->addToDesktop (0);
            page->setTopLeftPosition (0, 0);
            page->setVisible (true);
            runMessages (300);

            CommProperties link;
            link.attachExisting (runtimeTree);
            instance->enable();

            const auto start = nowSeconds();

            while (! (link.isConnected() && link.getHardwareSerialNumber().isNotEmpty()) && nowSeconds() - start < 60.0)
                runMessages (1);

            const auto connected = nowSeconds();
            const auto cpuStart = processCpuSeconds() - harnessThreadsCpuSeconds();
            const auto library = runtimeTree.getChildWithName (PresetLibrary::Ids::treeType);
            double listedAt = 0.0, scrolledAt = 0.0, firstPageAt = 0.0, allNamedAt = 0.0, lastCount = 0.0;
            int named = 0, listed = 0;
            double checksCpu = 0.0;

            while (nowSeconds() - connected < runLimitSeconds)
            {
                runMessages (5);
                const auto t = nowSeconds() - connected;
                // The checks are the bench's own work, taken off the program's processor time.
                const auto checkStart = threadCpuSeconds();

                if (scrolledAt > 0.0 && firstPageAt == 0.0 && firstPageNamed (*page, names))
                    firstPageAt = t - scrolledAt;

                // Counted every tenth of a second: a pass over every entry.
                if (t - lastCount >= 0.1)
                {
                    lastCount = t;
                    named = countNamed (library, names, &listed);
                }

                checksCpu += threadCpuSeconds() - checkStart;

                if (t != lastCount)
                    continue;

                if (listedAt == 0.0 && listed == count)
                {
                    listedAt = t;
                    scrolledAt = scrollToTheDevicesPresets (*page, names) ? t : 0.0;
                }

                if (named == count)
                {
                    allNamedAt = t;
                    break;
                }
            }

            const auto end = nowSeconds();
            const auto cpu = processCpuSeconds() - harnessThreadsCpuSeconds() - cpuStart - checksCpu;
            const auto cacheBytes = (double) xmlBytes (persistentRoot) - (double) xmlBytes (withoutNames (persistentRoot));

            page.reset();
            instance.reset();
            settings.reset();       // writes what is unsaved
            FirmwareUpdaterService::deleteInstance();

            state.counters["listed_s"] = listedAt;
            state.counters["first_page_s"] = firstPageAt;
            state.counters["all_named_s"] = allNamedAt;
            state.counters["named"] = named;
            state.counters["names_per_s"] = named / juce::jmax (0.001, end - connected);
            const auto record = peer.sync();
            state.counters["max_poll_gap_ms"] = maxPollGapMs (record, connected, end);
            state.counters["max_poll_gap_names_ms"] = listedAt > 0.0 ? maxPollGapMs (record, connected + listedAt, end) : 0.0;
            state.counters["cpu_s"] = cpu;
            state.counters["cpu_ms_per_name"] = cpu * 1000.0 / juce::jmax (1, named);
            state.counters["cache_bytes_per_name"] = cacheBytes / juce::jmax (1, named);
            state.counters["app_properties_kb"] = (double) settingsFile.getSize() / 1024.0;
        }
    }
}

BENCHMARK (BM_DeviceNames)->Name ("names")->Arg (10000)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
