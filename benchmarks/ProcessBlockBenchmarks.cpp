// processBlock while the transport plays a pattern with four voices sounding.
// "percent_of_block" is the time one block takes to process, in percent of
// the time the block lasts when played: below 100 keeps up with real time.
// For a figure that does not depend on the machine, count the instructions
// per block under callgrind, collecting only inside processBlock:
//   valgrind --tool=callgrind --toggle-collect='SorveluneAudioProcessor::processBlock(*'
//       sorvelune_benchmarks --benchmark_filter='block:64/notes:1000'
// and divide the total by the calls of processBlock (callgrind_annotate --tree=caller).

#include "engine/PluginProcessor.h"
#include "TestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;

// numNotes notes spread evenly over a 32-step loop, each four steps long, so
// that at least four notes sound at every moment.
std::vector<SequencerNote> patternOf (int numNotes)
{
    std::vector<SequencerNote> notes;

    for (int i = 0; i < numNotes; ++i)
        notes.push_back ({ 36 + (i * 7) % 60, (i * 32) / numNotes, 4, 100.0f });

    return notes;
}

void processBlockWhilePlaying (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto numNotes = static_cast<int> (state.range (1));

    SorveluneAudioProcessor processor;
    sorvelune::TestTransport transport;
    transport.setSampleRate (sampleRate);
    transport.setTempo (120.0);
    transport.setPlaying (true);

    processor.setPlayHead (&transport);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.notes = patternOf (numNotes);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (2048);

    const auto processOneBlock = [&]
    {
        midi.clear();
        processor.processBlock (buffer, midi);
        transport.advance (blockSize);
    };

    // Into the pattern, so that all four voices sound from the first timed block.
    for (int i = 0; i < 20000 / blockSize; ++i)
        processOneBlock();

    const auto started = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        processOneBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const auto playedSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["percent_of_block"] = 100.0 * elapsed.count() / playedSeconds;
}
} // namespace

BENCHMARK (processBlockWhilePlaying)
    ->ArgNames ({ "block", "notes" })
    ->ArgsProduct ({ { 64, 512 }, { 32, 1000 } });
