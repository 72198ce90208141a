#pragma once

#include "engine/PluginProcessor.h"
#include "tests/SequencerNoteTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

// A host play head that reports whatever position the test sets.
struct TestPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// The first seed whose draws satisfy the predicate, so a test can pin the
// random choices an operation makes and check its exact result.
inline juce::int64 seedWhere (const std::function<bool (juce::Random&)>& drawsMatch)
{
    for (juce::int64 seed = 1;; ++seed)
    {
        juce::Random random (seed);

        if (drawsMatch (random))
            return seed;
    }
}

// A processor with an empty pattern and default settings.
class EngineTest : public ::testing::Test
{
protected:
    EngineTest() { processor.notes.clear(); }

    void setNotes (Notes notes) { processor.notes = std::move (notes); }

    SorveluneAudioProcessor processor;
};
