#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Every benchmark program runs with JUCE's message manager alive, as the engine's timers
// need it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
