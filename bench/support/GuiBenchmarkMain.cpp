// The main of the benchmarks that put components on screen: JUCE's GUI side lives for the whole
// run and shuts down before the program's static objects go (a function-local initialiser would
// shut down after them, into objects already destroyed).
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
