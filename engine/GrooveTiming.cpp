#include "PatternRules.h"

using namespace PatternRules;

namespace
{
constexpr juce::int64 grooveCycle = 32;

// Positions within a 32-step cycle that notes are pulled towards.
const std::vector<juce::int64> grooveTableA { 1, 5, 11, 17, 23, 29 };
const std::vector<juce::int64> grooveTableB { 1, 4, 7, 11, 17, 21, 24, 27 };

// The nearest table position around the cycle; on a tie the earlier entry wins.
juce::int64 nearestGroovePosition (const std::vector<juce::int64>& table, juce::int64 position)
{
    auto nearest = table.front();
    auto nearestDistance = grooveCycle;

    for (const auto candidate : table)
    {
        const auto distance = std::abs (position - candidate);
        const auto circularDistance = std::min (distance, grooveCycle - distance);

        if (circularDistance < nearestDistance)
        {
            nearest = candidate;
            nearestDistance = circularDistance;
        }
    }

    return nearest;
}

// Where a note lands: at the nearest groove position of its own 32-step
// cycle, but never outside its beat of four steps, the window or the loop.
int grooveStartOf (const SequencerNote& note, const std::vector<juce::int64>& table, juce::int64 rotation,
                   const StepWindow& window, int totalSteps)
{
    const juce::int64 start = note.startStep;
    const auto relative = start - window.from;
    const auto position = ((relative - rotation) % grooveCycle + grooveCycle) % grooveCycle;
    const auto groovePosition = nearestGroovePosition (table, position);
    auto target = window.from + grooveCycle * (relative / grooveCycle) + (groovePosition + rotation) % grooveCycle;

    const auto beatStart = start / 4 * 4;
    target = std::min (std::max (target, beatStart), beatStart + 3);

    target = std::max (target, window.from);

    if (target + note.durationSteps > window.to)
        target = std::max (window.from, window.to - note.durationSteps);

    // A note longer than the loop cannot end inside it; it starts at the loop start.
    target = std::max<juce::int64> (0, std::min (target, static_cast<juce::int64> (totalSteps) - note.durationSteps));

    return static_cast<int> (target);
}
} // namespace

void SorveluneAudioProcessor::applyGroove (bool (*affects) (const SequencerNote&), int rangeStart, int rangeEnd, juce::Random& random)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto& table = random.nextBool() ? grooveTableA : grooveTableB;
    const juce::int64 rotation = random.nextInt (static_cast<int> (grooveCycle));
    const auto window = resolveStepRange (rangeStart, rangeEnd, totalSteps).window;

    for (auto& note : notes)
        if (affects (note) && window.overlaps (note))
            note.startStep = grooveStartOf (note, table, rotation, window, totalSteps);

    sortByStartStep (notes);
}

void SorveluneAudioProcessor::applyTimingGaps (int rangeStart, int rangeEnd)
{
    juce::Random random;
    applyTimingGaps (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::applyTimingGaps (int rangeStart, int rangeEnd, juce::Random& random)
{
    applyGroove (isMelodyNote, rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::applyTimingGapsForBaseArea (int rangeStart, int rangeEnd)
{
    juce::Random random;
    applyTimingGapsForBaseArea (rangeStart, rangeEnd, random);
}

void SorveluneAudioProcessor::applyTimingGapsForBaseArea (int rangeStart, int rangeEnd, juce::Random& random)
{
    applyGroove (isBaseAreaNote, rangeStart, rangeEnd, random);
}
