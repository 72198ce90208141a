#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The grid and the processor run on real framework objects, which need JUCE's
// message machinery. It lives exactly as long as the run: started before the
// first benchmark and shut down before main returns, not among the static
// destructors, where its shutdown would run on objects already destroyed.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
