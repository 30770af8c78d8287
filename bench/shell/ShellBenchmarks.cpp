#include "shell/ValueTreeHelpers.h"
#include "shell/ValueTreeWrapper.h"
#include "shell/VeltLogger.h"

#include <benchmark/benchmark.h>

namespace
{
    // What a caller pays for one log line: formatting and one append under the lock.
    void logLine (benchmark::State& state)
    {
        struct Discard : juce::Logger { void logMessage (const juce::String&) override {} } discard;
        VeltLogger::setCurrentLogger (&discard);

        for (auto _ : state)
            VeltLogger::log ("Bench", "queueActiveMode sent with sequence number 17");

        VeltLogger::flushNow();
        VeltLogger::setCurrentLogger (nullptr);
    }
    BENCHMARK (logLine);

    // The device state is compared by tree CRC after every listing: a tree of songs of typical size.
    void treeCrc (benchmark::State& state)
    {
        juce::ValueTree library ("SongLibrary");
        for (int i = 0; i < state.range (0); ++i)
        {
            juce::ValueTree song ("SongEntry");
            song.setProperty ("name", "Song " + juce::String (i), nullptr);
            song.setProperty ("uuid", juce::Uuid().toString(), nullptr);
            song.setProperty ("tempo", 120, nullptr);
            library.appendChild (song, nullptr);
        }

        for (auto _ : state)
            benchmark::DoNotOptimize (calculateTreeCrc32 (library));
    }
    BENCHMARK (treeCrc)->Arg (10)->Arg (1000);

    // A setter with one listening wrapper: the path of every device reply.
    void wrapperSet (benchmark::State& state)
    {
        struct Listening : ValueTreeWrapper
        {
            Listening() : ValueTreeWrapper ("Kiru") {}
            int heard = 0;
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++heard; }
        } writer, listener;

        writer.createNewTree();
        listener.attachExisting (writer.getTree());
        listener.setListening (true);

        const juce::Identifier tempo ("tempo");
        int value = 0;

        for (auto _ : state)
            writer.setInt (++value, tempo, false);

        benchmark::DoNotOptimize (listener.heard);
    }
    BENCHMARK (wrapperSet);
}
