#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// A pattern of the given size in one list, where a write or read that walks
// the list once per note would show most.
void fillPattern (SorveluneAudioProcessor& processor, int numNotes)
{
    juce::Random random (1);
    processor.notes.clear();

    for (int i = 0; i < numNotes; ++i)
        processor.notes.push_back ({ 12 + random.nextInt (90), random.nextInt (128), 1 + random.nextInt (8), 100.0f });
}

void stateWrite (benchmark::State& state)
{
    SorveluneAudioProcessor processor;
    fillPattern (processor, static_cast<int> (state.range (0)));
    size_t bytes = 0;

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        bytes = block.getSize();
        benchmark::DoNotOptimize (block.getData());
    }

    state.SetComplexityN (state.range (0));
    state.SetBytesProcessed ((int64_t) (bytes * state.iterations()));
    state.counters["stateBytes"] = (double) bytes;
}

void stateRead (benchmark::State& state)
{
    SorveluneAudioProcessor processor;
    fillPattern (processor, static_cast<int> (state.range (0)));

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        benchmark::DoNotOptimize (processor.notes.data());
    }

    state.SetComplexityN (state.range (0));
    state.SetBytesProcessed ((int64_t) (block.getSize() * state.iterations()));
}
} // namespace

// The fitted complexity in the report should come out as N: time per note stays flat.
BENCHMARK (stateWrite)->Unit (benchmark::kMillisecond)->Arg (1000)->Arg (10000)->Arg (100000)->Complexity();
BENCHMARK (stateRead)->Unit (benchmark::kMillisecond)->Arg (1000)->Arg (10000)->Arg (100000)->Complexity();
