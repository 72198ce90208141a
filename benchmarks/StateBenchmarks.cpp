#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int patternSize = 1000;

// A 1000-note pattern, stored into all eight preset slots as well.
void fillLargeState (SorveluneAudioProcessor& processor)
{
    juce::Random random (1);
    processor.notes.clear();

    for (int i = 0; i < patternSize; ++i)
        processor.notes.push_back ({ 12 + random.nextInt (90), random.nextInt (128), 1 + random.nextInt (8), 100.0f });

    for (auto& preset : processor.presets)
    {
        preset.notes = processor.notes;
        preset.attackTime = 0.37f;
        preset.hasData = true;
    }
}

void stateWrite (benchmark::State& state)
{
    SorveluneAudioProcessor processor;
    fillLargeState (processor);
    size_t bytes = 0;

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        bytes = block.getSize();
        benchmark::DoNotOptimize (block.getData());
    }

    state.SetBytesProcessed ((int64_t) (bytes * state.iterations()));
    state.counters["stateBytes"] = (double) bytes;
}

void stateRead (benchmark::State& state)
{
    SorveluneAudioProcessor processor;
    fillLargeState (processor);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        benchmark::DoNotOptimize (processor.notes.data());
    }

    state.SetBytesProcessed ((int64_t) (block.getSize() * state.iterations()));
}
} // namespace

BENCHMARK (stateWrite)->Unit (benchmark::kMillisecond);
BENCHMARK (stateRead)->Unit (benchmark::kMillisecond);
