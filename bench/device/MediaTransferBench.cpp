// Sending a preset with one sample of 2 or 20 MB through the device tree's file requests, as the link's
// message-thread side sees it: the device-tree wrapper that stands for the link takes the write
// request and builds the write's transfer record, which is what the command layer does on the
// message thread before its own threads take over (they read the file's bytes as the blocks go
// out). Figures, as counters:
//   sliceMs        the longest the message thread was busy in one go (the send call)
//   readMs         one plain read of the sample, the baseline run beside it
//   sliceVsRead    sliceMs / readMs
//   fileWriteMB    what the run-time tree still holds of the write requests after the send
//   recordMB       the transfer records' bytes before the link starts sending them
//   linkReadMs     the link's own threads filling the blocks from the file, one after another
// BM_WriteRequestCarryingTheBytes is the former request, side by side: the file read whole on the
// message thread and put into "fileWrite" as Base64, decoded there into the record's blocks.
#include "content/Base64Text.h"
#include "device/commands/PelundFileFuncs.h"
#include "device/instances/DeviceMediaTransfer.h"
#include "library/PresetEntry.h"
#include "shell/SystemFolders.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
    const juce::String serial { "K2A0001234" };
    const juce::Uuid presetUuid ("0123456789abcdef0123456789abcdef");
    const juce::Uuid sampleUuid ("00000000000000000000000000000501");

    double megabytes (double bytes)  { return bytes / (1024.0 * 1024.0); }

    double recordMegabytes (const std::vector<BulkTransferRecord>& records)
    {
        double bytes = 0;
        for (const auto& record : records)
            for (const auto& block : record.blocks)
                bytes += (double) block.size();

        return megabytes (bytes);
    }

    juce::File makeSample (const juce::File& folder, size_t sampleBytes)
    {
        folder.deleteRecursively();
        folder.createDirectory();

        const auto sample = folder.getChildFile ("Pad_" + sampleUuid.toString() + ".wav");
        juce::MemoryBlock bytes (sampleBytes);
        juce::Random random (1);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        sample.replaceWithData (bytes.getData(), bytes.getSize());
        return sample;
    }

    void BM_SendSample (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto sampleBytes = (size_t) state.range (0) * 1024 * 1024;
        const auto folder = SystemFolders::getTemporaryFolder().getChildFile ("solvane-transfer-bench");
        const auto sample = makeSample (folder, sampleBytes);

        PresetEntry preset (KiruMode::Drums);
        preset.setUuid (presetUuid);
        preset.setName ("Big");
        juce::ValueTree set ("SampleSet"), sound ("SampledSound");
        sound.setProperty ("fileName", sample.getFileName(), nullptr);
        sound.setProperty ("subdirectory", "Big", nullptr);
        set.appendChild (sound, nullptr);
        preset.getSoundPreset().appendChild (set, nullptr);
        const auto presetFile = folder.getChildFile ("Kiru_" + presetUuid.toString() + ".veltpreset");
        preset.save (presetFile);

        for (auto _ : state)
        {
            juce::ValueTree persistent ("PelundType"), runtime ("PelundType");
            KiruDeviceProperties link;
            CommProperties linkState;
            link.attachOrCreate (runtime);
            linkState.attachOrCreate (runtime);
            linkState.setConnectedStatus (ConnectionStatus::connected, false);
            linkState.setHardwareSerialNumber (serial);

            MediaLocations presets (MediaLocations::Ids::PresetLocations), samples (MediaLocations::Ids::SampleLocations);
            presets.attachOrCreate (persistent);
            samples.attachOrCreate (persistent);
            presets.addUrl (presetUuid, juce::URL (presetFile), 1);
            samples.addUrl (sampleUuid, juce::URL (sample), 1);

            std::vector<BulkTransferRecord> records;
            link.onFileWrite = [&records] (KiruDeviceProperties::Bytes bytes) { records.push_back (PelundFileFuncs::makeFileWriteRecord (bytes)); };
            link.onFileWriteLocalFile = [&records] (juce::File file, juce::int64 count) { records.push_back (PelundFileFuncs::makeFileWriteRecord (file, count)); };
            link.setListening (true);

            DeviceMediaTransfer transfer;
            transfer.initialise (persistent, runtime);

            const auto readStart = juce::Time::getMillisecondCounterHiRes();
            juce::MemoryBlock plain;
            sample.loadFileAsData (plain);
            const auto readMs = juce::Time::getMillisecondCounterHiRes() - readStart;

            const auto start = juce::Time::getMillisecondCounterHiRes();
            transfer.sendPresetToDevice (KiruMode::Drums, preset.getTree(), serial, {}, {});
            const auto sliceMs = juce::Time::getMillisecondCounterHiRes() - start;

            state.counters["recordMB"] = recordMegabytes (records);

            const auto linkStart = juce::Time::getMillisecondCounterHiRes();
            for (auto& record : records)
                if (record.fillBlock)
                    for (auto& block : record.blocks)
                        record.fillBlock (block);
            state.counters["linkReadMs"] = juce::Time::getMillisecondCounterHiRes() - linkStart;

            state.counters["sliceMs"] = sliceMs;
            state.counters["readMs"] = readMs;
            state.counters["sliceVsRead"] = sliceMs / readMs;
            const auto deviceTree = runtime.getChildWithName ("Kiru");
            const auto requestBytes = deviceTree["fileWrite"].toString().getNumBytesAsUTF8()
                                    + deviceTree["fileWriteLocalFile"].toString().getNumBytesAsUTF8();
            state.counters["fileWriteMB"] = megabytes ((double) requestBytes);
        }

        folder.deleteRecursively();
    }

    void BM_WriteRequestCarryingTheBytes (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto folder = SystemFolders::getTemporaryFolder().getChildFile ("solvane-transfer-bench-bytes");
        const auto sample = makeSample (folder, (size_t) state.range (0) * 1024 * 1024);

        for (auto _ : state)
        {
            juce::ValueTree runtime ("PelundType");
            KiruDeviceProperties link, writer;
            link.attachOrCreate (runtime);
            writer.attachExisting (runtime);

            std::vector<BulkTransferRecord> records;
            link.onFileWrite = [&records] (KiruDeviceProperties::Bytes bytes) { records.push_back (PelundFileFuncs::makeFileWriteRecord (bytes)); };
            link.setListening (true);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            juce::MemoryBlock contents;
            sample.loadFileAsData (contents);
            writer.setForced (KiruDeviceProperties::Ids::fileWrite, Base64Text::encode (contents.getData(), contents.getSize()), false);
            state.counters["sliceMs"] = juce::Time::getMillisecondCounterHiRes() - start;
            state.counters["fileWriteMB"] = megabytes ((double) link.getTree()["fileWrite"].toString().getNumBytesAsUTF8());
            state.counters["recordMB"] = recordMegabytes (records);
        }

        folder.deleteRecursively();
    }
}

BENCHMARK (BM_SendSample)->Arg (2)->Arg (20)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_WriteRequestCarryingTheBytes)->Arg (2)->Arg (20)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();
