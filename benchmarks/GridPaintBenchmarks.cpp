/*
 * Times painting the whole sequencer grid into an offscreen image for each pairing of note count
 * and loop length. Each run uses a processor filled with the same seeded random pattern, a
 * fractional play position, a selection of steps 4 to 11 and the large window's zoom. Every timed
 * iteration repaints the same component into the same image.
 */
#include "editor/SequencerComponent.h"

#include <benchmark/benchmark.h>

namespace
{
// The grid as the large window lays it out: a 700 x 392 viewport, so 7-pixel
// rows and the horizontal zoom that fits the whole loop into the view.
void fitToLargeWindow (SequencerComponent& grid, int totalSteps)
{
    constexpr int viewportWidth = 700;
    constexpr int viewportHeight = 392;

    grid.viewportHeight = viewportHeight;
    // Set before the horizontal zoom, together with the 392-pixel viewport height.
    grid.setVerticalZoomFactor (0.35f);
    // One step wider than the loop must fit into 650 pixels. For 32 steps: 650 / 660 ≈ 0.98. For
    // 128 steps: 650 / 2580 ≈ 0.252, just above the 0.25 floor.
    grid.setZoomFactor (juce::jmax (0.25f, static_cast<float> (viewportWidth - 50)
                                              / static_cast<float> (totalSteps * 20 + 20)));
}

void fillPattern (SorveluneAudioProcessor& processor, int count)
{
    // The fixed seed makes every run and every argument pair start from the same sequence of
    // random numbers.
    juce::Random random (1234);
    processor.notes.clear();

    for (int i = 0; i < count; ++i)
        processor.notes.push_back ({ 12 + random.nextInt (73), random.nextInt (processor.totalSteps),
                                     1 + random.nextInt (8), 100.0f });
}

void gridPaint (benchmark::State& state)
{
    SorveluneAudioProcessor processor;
    processor.totalSteps = static_cast<int> (state.range (1));
    fillPattern (processor, static_cast<int> (state.range (0)));
    processor.currentPlayStep = 5.5;

    SequencerComponent grid { processor };
    fitToLargeWindow (grid, processor.totalSteps);
    grid.selectionStartStep = 4;
    grid.selectionEndStep = 11;

    juce::Image image (juce::Image::ARGB, grid.getWidth(), grid.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        grid.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }

    state.counters["width"] = grid.getWidth();
    state.counters["height"] = grid.getHeight();
}
} // namespace

BENCHMARK (gridPaint)
    ->ArgNames ({ "notes", "steps" })
    ->Args ({ 32, 32 })
    ->Args ({ 1000, 32 })
    ->Args ({ 5000, 32 })
    ->Args ({ 32, 128 })
    ->Args ({ 1000, 128 })
    ->Args ({ 5000, 128 })
    ->Unit (benchmark::kMillisecond);
