#include "editor/PatternMidiFile.h"

#include <benchmark/benchmark.h>

namespace
{
enum class StartOrder
{
    ascending,
    descending
};

// numNotes one-step notes on consecutive steps, so each note-off shares its
// tick with the next note's note-on. Listed in descending order, every note
// belongs before all the events already placed: the worst case for a writer
// that searches back from the end for each event's place.
std::vector<SequencerNote> patternOf (int numNotes, StartOrder order)
{
    std::vector<SequencerNote> notes;

    for (int i = 0; i < numNotes; ++i)
    {
        const auto startStep = order == StartOrder::ascending ? i : numNotes - 1 - i;
        notes.push_back ({ 36 + i % 48, startStep, 1, 100.0f });
    }

    return notes;
}

// The whole file made in memory, as the export does before it writes to disk;
// the disk write is left out.
void exportToMemory (benchmark::State& state, StartOrder order)
{
    const auto notes = patternOf (static_cast<int> (state.range (0)), order);
    size_t bytes = 0;

    for (auto _ : state)
    {
        juce::MemoryOutputStream out;
        writePatternMidiFile (notes, SorveluneAudioProcessor::ExportFilter::mainNotes, out);
        bytes = out.getDataSize();
        benchmark::DoNotOptimize (out.getData());
    }

    state.SetComplexityN (state.range (0));
    state.SetBytesProcessed ((int64_t) (bytes * state.iterations()));
    state.counters["fileBytes"] = (double) bytes;
}
} // namespace

// The fitted complexity in the report should come out as N or NlgN, whatever the order.
BENCHMARK_CAPTURE (exportToMemory, ascending, StartOrder::ascending)
    ->Unit (benchmark::kMillisecond)->Arg (1000)->Arg (10000)->Arg (100000)->Complexity();
BENCHMARK_CAPTURE (exportToMemory, descending, StartOrder::descending)
    ->Unit (benchmark::kMillisecond)->Arg (1000)->Arg (10000)->Arg (100000)->Complexity();
