#include "PatternRules.h"

#include <map>

using namespace PatternRules;

void SorveluneAudioProcessor::duplicateNotesInRange (int rangeStart, int rangeEnd, int offsetSteps)
{
    const juce::ScopedLock lock (patternLock);

    if (rangeStart < 0 || rangeEnd < 0 || totalSteps < 1)
        return;

    // A negative offset places the copies right after the range.
    const auto offset = offsetSteps >= 0 ? static_cast<juce::int64> (offsetSteps)
                                         : std::abs (static_cast<juce::int64> (rangeStart) - rangeEnd) + 1;
    saveStateForUndo();

    const auto lastStep = totalSteps - 1;
    const auto window = windowBetween (std::min (rangeStart, lastStep), std::min (rangeEnd, lastStep));

    // Collected first, so that a copy landing in the range is not copied again.
    std::vector<SequencerNote> originals;
    std::copy_if (notes.begin(), notes.end(), std::back_inserter (originals), [&window] (const SequencerNote& note)
    {
        return isMelodyNote (note) && window.overlaps (note);
    });

    for (const auto& original : originals)
    {
        // The remainder keeps the sign of the start: a note stored before step 0 has no place to go.
        const auto start = (original.startStep + offset) % totalSteps;

        if (start < 0)
            continue;

        // Copies are cut at the loop end rather than wrapped.
        const auto length = start + original.durationSteps > totalSteps ? totalSteps - start : original.durationSteps;
        notes.push_back ({ original.midiNote, static_cast<int> (start), static_cast<int> (length), original.velocity });
    }
}

void SorveluneAudioProcessor::clearNotesInRange (int rangeStart, int rangeEnd)
{
    if (rangeStart < 0 || rangeEnd < 0)
        return;

    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto window = windowBetween (rangeStart, rangeEnd);
    removeNotesWhere (notes, [&window] (const SequencerNote& note) { return isMelodyNote (note) && window.overlaps (note); });
}

void SorveluneAudioProcessor::clearBaseAreaNotes (int rangeStart, int rangeEnd)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto range = resolveStepRange (rangeStart, rangeEnd, totalSteps);
    removeNotesWhere (notes, [&range] (const SequencerNote& note) { return isBaseAreaNote (note) && range.contains (note); });
}

void SorveluneAudioProcessor::shiftAllNotes (int delta)
{
    const juce::ScopedLock lock (patternLock);

    if (totalSteps < 1)
        return;

    saveStateForUndo();

    // Wraps around the loop; a note near the end keeps its length and may reach past it.
    for (auto& note : notes)
        if (isMelodyNote (note))
            note.startStep = static_cast<int> (((static_cast<juce::int64> (note.startStep) + delta) % totalSteps + totalSteps) % totalSteps);

    sortByStartStep (notes);
}

void SorveluneAudioProcessor::thinDuplicateNotes (int rangeStart, int rangeEnd)
{
    juce::Random random;
    thinDuplicateNotes (rangeStart, rangeEnd, random);
}

// Keeps one note of each stack of equal pitch and start, then takes one more
// note from the most crowded step.
void SorveluneAudioProcessor::thinDuplicateNotes (int rangeStart, int rangeEnd, juce::Random& random)
{
    const juce::ScopedLock lock (patternLock);
    saveStateForUndo();

    const auto window = resolveStepRange (rangeStart, rangeEnd, totalSteps).window;
    std::map<std::pair<int, int>, std::vector<size_t>> stacks; // (startStep, midiNote) -> indices in list order

    for (size_t i = 0; i < notes.size(); ++i)
        if (isMelodyNote (notes[i]) && window.overlaps (notes[i]))
            stacks[{ notes[i].startStep, notes[i].midiNote }].push_back (i);

    std::vector<bool> marked (notes.size(), false);
    std::map<int, std::vector<size_t>> survivorsByStep;

    for (auto& [key, stack] : stacks)
    {
        for (auto k = stack.size(); k >= 2; --k)
            std::swap (stack[k - 1], stack[static_cast<size_t> (drawBelow (random, static_cast<juce::int64> (k)))]);

        for (size_t i = 1; i < stack.size(); ++i)
            marked[stack[i]] = true;

        survivorsByStep[key.first].push_back (stack.front());
    }

    if (! survivorsByStep.empty())
    {
        size_t mostCrowded = 0;

        for (auto& entry : survivorsByStep)
        {
            std::sort (entry.second.begin(), entry.second.end()); // list order within the step
            mostCrowded = std::max (mostCrowded, entry.second.size());
        }

        std::vector<const std::vector<size_t>*> crowdedSteps;

        for (const auto& entry : survivorsByStep)
            if (entry.second.size() == mostCrowded)
                crowdedSteps.push_back (&entry.second);

        const auto& chosenStep = *crowdedSteps[static_cast<size_t> (drawBelow (random, static_cast<juce::int64> (crowdedSteps.size())))];
        marked[chosenStep[static_cast<size_t> (drawBelow (random, static_cast<juce::int64> (mostCrowded)))]] = true;
    }

    removeMarkedNotes (notes, marked);
}
