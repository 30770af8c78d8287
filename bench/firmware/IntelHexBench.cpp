// Parsing a 2 MB firmware image written as Intel HEX (about 5.8 MB of text, made by the tests'
// tests/firmware/make_hex.py), beside two independent readers run on the same file when they are
// installed: python3-intelhex's load and srec_cat's conversion to binary. Figures, ms each, one core:
//   parseMs        IntelHexReader::parse of the text already in memory
//   intelhexMs     python3 -c "intelhex.IntelHex(file)" (interpreter start-up included), or -1
//   srecCatMs      srec_cat file -intel -o out -binary, or -1
// The goal is parseMs under 50.
#include "firmware/IntelHexReader.h"
#include "shell/SystemFolders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
    const juce::File& imageFile()
    {
        static const juce::File file = []
        {
            const auto folder = SystemFolders::getTemporaryFolder().getChildFile ("HexBench");
            folder.createDirectory();
            const auto hex = folder.getChildFile ("image.hex");

            if (! hex.existsAsFile())
            {
                juce::ChildProcess make;
                make.start (juce::StringArray { "/usr/bin/python3", SOLVANE_BENCH_TESTS_DIR "/firmware/make_hex.py",
                                                hex.getFullPathName(), folder.getChildFile ("image.json").getFullPathName(), "7", "2097152" });
                make.waitForProcessToFinish (300000);
            }

            return hex;
        }();

        return file;
    }

    double runMs (const juce::String& command)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto code = std::system (command.toRawUTF8());
        return code == 0 ? juce::Time::getMillisecondCounterHiRes() - start : -1.0;
    }

    void parseImage (benchmark::State& state)
    {
        juce::MemoryBlock text;
        imageFile().loadFileAsData (text);
        IntelHexReader reader;

        for (auto _ : state)
            benchmark::DoNotOptimize (reader.parse (text));

        state.counters["textMB"] = (double) text.getSize() / 1.0e6;
        state.counters["segments"] = (double) reader.getNumSegments();
    }

    void independentReaders (benchmark::State& state)
    {
        const auto hex = imageFile().getFullPathName().quoted();

        for (auto _ : state)
        {
            state.counters["intelhexMs"] = runMs ("/usr/bin/python3 -c 'import sys, intelhex; intelhex.IntelHex(sys.argv[1])' " + hex + " 2>/dev/null");
            state.counters["srecCatMs"] = runMs ("srec_cat " + hex + " -intel -o /dev/null -binary 2>/dev/null");
        }
    }
}

BENCHMARK (parseImage)->Unit (benchmark::kMillisecond);
BENCHMARK (independentReaders)->Unit (benchmark::kMillisecond)->Iterations (1);
