#pragma once

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

inline bool operator== (const SequencerNote& a, const SequencerNote& b)
{
    return a.midiNote == b.midiNote && a.startStep == b.startStep && a.durationSteps == b.durationSteps
           && a.velocity == b.velocity;
}

inline void PrintTo (const SequencerNote& note, std::ostream* out)
{
    *out << "(" << note.midiNote << ", " << note.startStep << ", " << note.durationSteps << ", " << note.velocity << ")";
}

using Notes = std::vector<SequencerNote>;

inline SequencerNote note (int midiNote, int startStep, int durationSteps = 1)
{
    return { midiNote, startStep, durationSteps, 100.0f };
}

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
